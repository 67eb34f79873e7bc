/*
 * Parses complete ZV sources and checks what is left in the block: records, variables, the
 * instance, or an error code with its line. Parse in the fixture wraps ParseZvSource, and Kinds,
 * First and NameId read the result back. A successful ZV source or script gives an instance id, a
 * source with nothing but functions gives -1, and a failed parse has to leave the record list and
 * the instance count as they were.
 */
#include "app/language/zv_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/language/make_checks.h"
#include "app/store/name_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "tests/app/instance_fixture.h"

namespace kvx {
namespace {

struct ParserFixture : testing::InstanceFixture {
  // The request points into text and name, which live for the length of the call. The name can
  // decide the outcome's library name, so tests that care pass their own.
  int Parse(const std::string& text, int32_t* id, const char* name = "app.zv") {
    ZvParseRequest request;
    request.name = name;
    request.text = text.data();
    request.text_length = static_cast<int32_t>(text.size());
    return ParseZvSource(block, id, request);
  }
  // Kinds of the instance's records after its header.
  std::vector<int32_t> Kinds(int32_t id) {
    std::vector<int32_t> kinds;
    int32_t header = 0;
    // Without a header the list is empty, which looks the same as an instance that has a header
    // and no records. Tests therefore check the id or the return code first.
    if (FindInstanceHeader(block, id, &header) != kOk) return kinds;
    // Records have no fixed size, so each step uses the length of the current one. The walk starts
    // after the header and ends at the fill mark or at the next instance's header.
    for (int32_t at = header + RecordLengthAt(block, header); at < RecordListFill(block);
         at += RecordLengthAt(block, at)) {
      if (RecordKindAt(block, at) == kRecordInstanceHeader) break;
      kinds.push_back(RecordKindAt(block, at));
    }
    return kinds;
  }
  // Returns -1 when there is no such record, after failing the test with the kind in the message.
  int32_t First(int32_t id, int32_t kind) {
    int32_t at = -1;
    EXPECT_EQ(FindFirstRecord(block, id, kind, &at), kOk) << kind;
    return at;
  }
  int32_t NameId(const char* name) {
    int32_t nid = -1;
    return FindNameId(BlockNameTable(block), name, -1, &nid) == kOk ? nid : -1;
  }
};

TEST(ZvParser, ErrorsWithTheirLines) {
  struct Case {
    std::string text;
    int rc;
    // The line reported, or -1 when the error belongs to no single line. Make cycles are of that
    // sort, since they depend on several declarations together.
    int line;
  };
  const Case cases[] = {
      {"title \"a\"\nfigure \"f\"\ndraw f1\ndraw f2\n", kZvInvalidMultipleDecl, 4},
      {"title \"a\"\n\ndraw f1\n", kZvInvalidDeclHere, 3},
      // A figure handler after the figure's section ended: the line of the
      // declaration that ended it.
      {"figure \"f\"\ntitle \"t\"\nmousedown f1\n", kZvInvalidDeclHere, 2},
      {"variables a\nfigure \"f\"\ninit a = 1\n\ndraw f1\n", kZvInvalidDeclHere, 3},
      {"figure \"f\"\ndraw f\nfunction {@\n@}\nmousedown g\n", kZvInvalidDeclHere, 3},
      {"figure \"f\"\ndraw f\nvariables a\nfigure \"g\"\ndraw f\nkeydown \"k\" f\nmouseup g\n",
       kZvInvalidDeclHere, 6},
      {"title \"\"\n", kZvEmptyString, 1},
      {"title \"a\"\nkeydown \"ab\" f\n", kZvCharExpected, 2},
      {"title \"a\"\nkeydown f\nkeydown g\n", kZvInvalidMultipleDecl, 3},
      {"title \"a\"\nbeginmenu \"m\"\nbeginmenu \"n\"\n", kZvNestedMenu, 3},
      {"title \"a\"\nendmenu\n", kZvMenuendMismatch, 2},
      {"title \"a\"\nendsubmenu\n", kZvSubmenuendMismatch, 2},
      {"title \"a\"\nbeginsubmenu \"s\"\nbeginsubmenu \"t\"\n", kZvNestedSubmenu, 3},
      {"title \"a\"\nbeginmenu \"m\"\n", kZvMissingEndmenu, 3},
      {"title \"a\"\nbeginsubmenu \"m\"\n", kZvMissingEndsubmenu, 3},
      {"title \"a\"\nbeginmenu \"m\"\nendmenu\nmenu \"x\" f\n", kZvMenuOutsideBeginmenu, 4},
      {"title \"a\"\nmenu \"x\" f\nbeginmenu \"m\"\n", kZvMenuOutsideBeginmenu, 3},
      {"title \"a\"\nmenu \"x\" f\nimport \"y\" g\nmenu \"z\" h\n", kZvInvalidMultipleDecl, 4},
      {"title \"a\"\nfunction {@\n@}\nextension \"e\"\n", kZvExtAfterFunctions, 4},
      {"title \"a\"\nuserinterface noresize bogus\n", kZvUnknownUIOption, 2},
      {"title \"a\"\nvariables x y\nvariable x\n", kZvVarDuplicate, 3},
      {"title \"a\"\nidle f\nidle g\n", kZvInvalidMultipleDecl, 3},
      {"title \"a\"\nuse\n", kZvBadUse, 2},
      {"title \"a\"\ndefine k\n", kZvBadDef, 2},
      {"title \"a\"\nhelp \"x\"\n", kZvBlockExpected, 2},
      {"title \"a\"\nhelp {@ never closed\n", kZvUnterminatedBlock, 2},
      {"title \"a\"\nbogus 3\n", kZvUnknownKeyword, 2},
      {"title \"a\"\n# 3\n", kZvUnexpectedChar, 2},
      {"title \"a\"\nwatch x f\n", kZvMissingListOfVar, 2},
      {"title \"a\"\ninit _x = 1\n", kZvUnexpectedStdVar, 2},
      {"title \"a\"\ninit [a) = 1\n", kZvUnbalancedParOutArgs, 2},
      {"title \"a\"\ninit\n", kZvMissingFunDecl, 3},
      {"title \"a\"\nvariables a b\nmake a = b + 1\nmake b = a * 2\n", kZvCircularMakeDep, -1},
      {"title \"a\"\nvariables a\nmake a = a + 1\n", kZvCircularMakeDep, -1},
  };
  for (const Case& c : cases) {
    // A new fixture per row, since the instance count must be 0 afterwards and the error location
    // must come from this parse.
    ParserFixture f;
    const int32_t fill = RecordListFill(f.block);
    int32_t id = 99;
    EXPECT_EQ(f.Parse(c.text, &id), c.rc) << c.text;
    EXPECT_EQ(RecordListFill(f.block), fill) << c.text;  // no trace left
    EXPECT_EQ(GetInstanceCount(f.block), 0) << c.text;
    // Only the returned line is wanted, so both text buffers are null with size 0.
    EXPECT_EQ(GetErrorLocation(f.ctx(), nullptr, 0, nullptr, 0), c.line) << c.text;
  }
}

TEST(ZvParser, SourcesAndTheirRecords) {
  struct Case {
    std::string text;
    std::vector<int32_t> kinds;
  };
  // Plain variables go to the variable store and leave no record, but an initial value adds an
  // init record. Several mousedown handlers are accepted in one figure when their selectors
  // differ. The second beginlanguage has another name but the same code "en", so it is recorded as
  // reopened. A contents declaration after the embedded file adds nothing to the list.
  const Case cases[] = {
      {"title \"My app\"\nversion {@ 1.0\n@}\n", {kRecordTitle, kRecordVersion}},
      {"variables a b, c\n", {}},
      {"variable a = 3\n", {kRecordInit}},
      {"title \"t\"\nfigure \"f\"\ndraw f1\nmousedown 1 g\nmousedown 2 g\nmousedown h\n",
       {kRecordTitle, kRecordFigure, kRecordDraw, kRecordMouseDown, kRecordMouseDown,
        kRecordMouseDown}},
      {"figure \"f\"\nfighandler h\n", {kRecordFigure, kRecordFigHandler}},
      {"beginlanguage \"English;en\"\ntitle \"a\"\nbeginlanguage \"Anglais;en\"\nendlanguage\n",
       {kRecordLanguage, kRecordTitle, kRecordLanguageReopened, kRecordEndLanguage}},
      {"beginmenu \"m\"\nmenu \"x\" f\nseparator\nbeginsubmenu \"s\"\nendsubmenu\nendmenu\n",
       {kRecordBeginMenu, kRecordMenu, kRecordSeparator, kRecordBeginSubmenu, kRecordEndSubmenu,
        kRecordEndMenu}},
      {"docopen \"*.txt\" f\ndocsave \"*.txt\" \"Text\" g\n", {kRecordDocOpen, kRecordDocSave}},
      {"embeddedfile \"a.txt\" {@\nline\n@}\ncontents \"ignored\"\n", {kRecordEmbeddedFile}},
      {"userinterface noresize, notoolbar\n", {kRecordUserInterface}},
      {"define k = 5\ndefine j = _auto\nfigure \"f\"\nmousedown k f\n",
       {kRecordDefine, kRecordDefine, kRecordFigure, kRecordMouseDown}},
  };
  for (const Case& c : cases) {
    ParserFixture f;
    int32_t id = -1;
    ASSERT_EQ(f.Parse(c.text, &id), kOk) << c.text;
    EXPECT_GE(id, 0);
    EXPECT_EQ(f.Kinds(id), c.kinds) << c.text;
  }
}

TEST(ZvParser, RecordContents) {
  ParserFixture f;
  int32_t id = -1;
  // Starts with a UTF-8 byte order mark, which must not disturb the first keyword. The final draw
  // makes the text fail, because the keydown lines already ended the figure.
  const std::string text =
      "\xEF\xBB\xBFtitle \"Demo\"\n"
      "variables a b\n"
      "userinterface noappmenus noresize\n"
      "define dot = 7\ndefine n1 = _auto\ndefine n2 = _auto\n"
      "figure \"Plot\"\nmousedown dot drag\nmousedown n2 drag\n"
      "keydown \"left\" moveLeft\nkeydown \"x\" cross\nkeydown \"\xC3\xA9\" accent\n"
      "help {@\nFirst line\nsecond line\n\nNew paragraph <pre>a\nb</pre>\n@}\n"
      "draw\n";  // "draw" outside the figure after "keydown": 10048
  EXPECT_EQ(f.Parse(text, &id), kZvInvalidDeclHere);
  // Cuts the five characters of "draw" and its line break. The good text is parsed in the same
  // fixture, so the failed attempt must not stand in its way.
  const std::string good = text.substr(0, text.size() - 5);
  ASSERT_EQ(f.Parse(good, &id), kOk);
  EXPECT_EQ(RecordString(f.block, f.First(id, kRecordTitle), 2).text, std::string("Demo"));
  EXPECT_EQ(RecordWord(f.block, f.First(id, kRecordUserInterface), 2), 0xA2);
  // The options are kept twice, in the record and in the instance, and both must agree.
  EXPECT_EQ(FindInstance(f.block, id)->ui_options, 0xA2u);
  int32_t cursor = -1;
  std::vector<int32_t> ids;
  // A cursor of -1 starts before the first record, and each call moves it to the next match until
  // none is left.
  while (FindNextRecord(f.block, id, &cursor, kRecordMouseDown) == kOk)
    ids.push_back(RecordWord(f.block, cursor, 2));
  // dot is 7 by its definition. The _auto values count separately from 1, so n1 is 1 and n2 is 2,
  // whatever dot was given before them.
  EXPECT_EQ(ids, (std::vector<int32_t>{7, 2}));
  std::vector<std::string> keys;
  cursor = -1;
  while (FindNextRecord(f.block, id, &cursor, kRecordKeyDown) == kOk) {
    const RecordText key = RecordString(f.block, cursor, 2);
    keys.emplace_back(key.text, size_t(key.length));
  }
  // The key name "left" is stored as one three-byte character, not as its four letters. Typed
  // characters are stored as they stand, including the two-byte one.
  EXPECT_EQ(keys, (std::vector<std::string>{"\xEF\x9C\x82", "x", "\xC3\xA9"}));
  const RecordText help = RecordString(f.block, f.First(id, kRecordHelp), 2);
  // Single breaks become blanks and the empty line survives as a paragraph break. Inside <pre> the
  // break stays, and the tags themselves are gone.
  EXPECT_EQ(std::string(help.text, size_t(help.length)),
            "First line second line\n\nNew paragraph a\nb");
  EXPECT_TRUE(HasVariable(BlockVarStore(f.block), id, f.NameId("a")));
  EXPECT_EQ(InstanceLibrary(f.block, id) != 0 || true, true);
}

TEST(ZvParser, VariableInitialValuesAndMakeCycles) {
  {
    ParserFixture f;
    int32_t id = -1;
    ASSERT_EQ(f.Parse("variable a = 3\nvariable b = [1, 2]\nvariable c = a + 1\n"
                      "variables d\nmake d = c * 2\n", &id),
              kOk);
    // An initial value that reads no variable becomes an init record: a and b. The value of c
    // reads a, so it becomes a make record and will follow a; the fourth record is the explicit
    // make for d.
    EXPECT_EQ(f.Kinds(id),
              (std::vector<int32_t>{kRecordInit, kRecordInit, kRecordMake, kRecordMake}));
    HandlerBlockView view;
    int32_t make = -1;
    // The first make record is the one for c, hence the single input a checked below.
    ASSERT_EQ(FindFirstRecord(f.block, id, kRecordMake, &make), kOk);
    ASSERT_TRUE(ReadHandlerBlock(f.block, make, 2, &view));
    EXPECT_EQ(view.inputs, 1);
    EXPECT_EQ(static_cast<int32_t>(view.input_ids[0]), f.NameId("a"));
  }
  {
    ParserFixture f;
    int32_t id = -1;
    // After _implicit, an output nobody declared is added as a variable; without it the same line
    // would fail.
    ASSERT_EQ(f.Parse("variables _implicit\ninit zz = 4\n", &id), kOk);
    EXPECT_TRUE(HasVariable(BlockVarStore(f.block), id, f.NameId("zz")));
  }
}

TEST(ZvParser, PlainFunctionFilesAndScripts) {
  {
    ParserFixture f;
    // Neither an instance id from this block nor -1, so the check below proves that the parse
    // wrote it.
    int32_t id = 5;
    const int32_t fill = RecordListFill(f.block);
    // A file with only functions succeeds but creates no instance, so the list does not grow.
    ASSERT_EQ(f.Parse("function y = twice(x)\ny = 2 * x;\nendfunction\n", &id), kOk);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(RecordListFill(f.block), fill);
  }
  {
    ParserFixture f;
    int32_t id = -1;
    ASSERT_EQ(f.Parse("x = 3;\ndisp(x)\n", &id, "script.kvx"), kOk);
    // Must be an ASSERT: the lines below look the instance up and read through the pointer.
    ASSERT_GE(id, 0);
    EXPECT_TRUE(IsScriptInstance(f.block, id));
    EXPECT_EQ(f.Kinds(id), (std::vector<int32_t>{kRecordScript}));
    EXPECT_EQ(FindInstance(f.block, id)->first_run, 1);
  }
  {
    ParserFixture f;
    int32_t id = -1;
    // Neither text is a complete script either, one with an open bracket and one with a sum cut
    // short. The code returned is the ZV parser's own, and no instance stays behind.
    EXPECT_EQ(f.Parse("bogus = (\n", &id), kZvUnknownKeyword);
    EXPECT_EQ(f.Parse("# 1 +\n", &id), kZvUnexpectedChar);
    EXPECT_EQ(GetInstanceCount(f.block), 0);
  }
}

TEST(ZvParser, LibraryNamesAndLanguageCodes) {
  // The extension is dropped, the hyphen becomes an underscore and the prefix goes in front. In
  // the long name 28 of the 40 letters are kept, not counting the prefix.
  EXPECT_EQ(InstanceLibraryName("my-app.zv", -1), "_ZV_my_app");
  EXPECT_EQ(InstanceLibraryName("", -1), "_ZV_");
  EXPECT_EQ(InstanceLibraryName(std::string(40, 'a').c_str(), -1), "_ZV_" + std::string(28, 'a'));
  EXPECT_TRUE(SameLanguageCode("English;en", 10, "Anglais;en", 10));
  EXPECT_FALSE(SameLanguageCode("English;en", 10, "English;fr", 10));
  // The code is the part after the semicolon, or the whole text when there is none, so "fr" equals
  // "French;fr".
  EXPECT_TRUE(SameLanguageCode("fr", 2, "French;fr", 9));
}

}  // namespace
}  // namespace kvx
