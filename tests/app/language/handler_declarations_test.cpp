/*
 * Checks how the text after a declaration keyword turns into handler blocks, declared variables
 * and watch lists. The fixture builds an instance by hand, with a header record and a library, and
 * then feeds it short pieces of source. A parse writes through a RecordWriter: on success the
 * record is finished and read back, on failure the writer is dropped unfinished. The rows of a
 * table share one fixture, so a variable declared by one row is still there for the next, and in
 * some tables the order of the rows matters.
 */
#include "app/language/handler_declarations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/store/name_table.h"
#include "engine/compiler/library_text.h"
#include "engine/core/error_codes.h"
#include "tests/app/instance_fixture.h"

namespace kvx {
namespace {

ZvText Text(const std::string& s) { return ZvText{s.data(), static_cast<int32_t>(s.size()), 0, 1}; }

struct DeclFixture : testing::InstanceFixture {
  int32_t id = -1;
  // The constructor fills in the instance, header offset and library once. Parse overwrites kind
  // and implicit on each call, so a test that calls ParseHandlerArgList directly has to set kind
  // itself.
  HandlerDeclaration decl;

  // The instance as the parser has it: header record, no level table yet.
  DeclFixture() {
    EXPECT_EQ(CreateInstanceMemory(block, &id), kOk);
    EXPECT_EQ(AppendInstanceHeader(block, id, "app", -1), kOk);
    decl.instance = id;
    EXPECT_EQ(FindInstanceHeader(block, id, &decl.header_offset), kOk);
    EXPECT_EQ(FindOrAddLibrary(ctx(), "_ZV_app", -1, true, &decl.library), kOk);
    // Word 3 of the header record holds the instance's library. It is patched in afterwards
    // because the header was appended before the library was looked up.
    BlockRecordList(block)[decl.header_offset + 3] = static_cast<uint32_t>(decl.library);
  }
  // A name id alone is not a variable: the id must also be added to the instance's variable store.
  // The checks are EXPECT because gtest's ASSERT macros do not compile in a function that returns
  // a value.
  int32_t Declare(const char* name) {
    int32_t nid = 0;
    EXPECT_EQ(AddNameAutoId(BlockNameTable(block), name, -1, &nid), kOk) << name;
    EXPECT_EQ(AddVariable(BlockVarStore(block), id, nid, false), kOk);
    return nid;
  }
  int32_t NameId(const char* name) {
    int32_t nid = -1;
    return FindNameId(BlockNameTable(block), name, -1, &nid) == kOk ? nid : -1;
  }
  // Parses the handler text into a new record of `kind`; the code, and the view when 0.
  int Parse(const std::string& text, int32_t kind, HandlerBlockView* view, bool implicit = false,
            int32_t* end = nullptr) {
    decl.kind = kind;
    decl.implicit = implicit;
    RecordWriter w(block, kind);
    ZvText t = Text(text);
    const int rc = ParseHandlerArgList(block, w, decl, t);
    // Set before the error return, so a caller can also see where a failed parse stopped.
    if (end != nullptr) *end = t.pos;
    if (rc != kOk) return rc;
    int32_t at = -1;
    EXPECT_EQ(w.Finish(&at), kOk);
    // The block starts at word 2, the first word after the record's own two. The view is filled in
    // on this path only, so after an error it must not be read.
    EXPECT_TRUE(ReadHandlerBlock(block, at, 2, view));
    return kOk;
  }
};

std::vector<int32_t> Ids(const uint32_t* ids, int32_t n) {
  return std::vector<int32_t>(ids, ids + n);
}

TEST(HandlerDeclarations, Forms) {
  DeclFixture f;
  const int32_t a = f.Declare("a"), b = f.Declare("b"), c = f.Declare("c");
  HandlerBlockView v;
  int32_t end = 0;

  // A bare name: the function's id, no inputs or outputs; the line break stays.
  ASSERT_EQ(f.Parse("  drawIt\nnext", kRecordDraw, &v, false, &end), kOk);
  EXPECT_EQ(v.function_id, f.NameId("drawIt"));
  EXPECT_EQ(v.inputs + v.outputs, 0);
  // Two blanks and six letters end at 8, the index of the line break, which is left for the
  // caller.
  EXPECT_EQ(end, 8);
  ASSERT_EQ(f.Parse("drawIt; x", kRecordDraw, &v, false, &end), kOk);
  // After a bare name the semicolon is consumed as well: six letters and the semicolon make 7.
  EXPECT_EQ(end, 7);

  // Outputs "=" an expression over no variable.
  ASSERT_EQ(f.Parse("[a, c] = deal(1, 2)", kRecordInit, &v), kOk);
  EXPECT_EQ(v.function_id, kHandlerInline);
  EXPECT_EQ(Ids(v.output_ids, v.outputs), (std::vector<int32_t>{a, c}));
  EXPECT_EQ(v.inputs, 0);
  EXPECT_GT(v.inline_word_count, 0);
  // Round brackets and a blank between the names work like square brackets and a comma.
  ASSERT_EQ(f.Parse("(a c) = deal(1, 2)", kRecordInit, &v), kOk);
  EXPECT_EQ(v.outputs, 2);
  ASSERT_EQ(f.Parse("c = 2 * 3;", kRecordInit, &v, false, &end), kOk);
  EXPECT_EQ(Ids(v.output_ids, v.outputs), (std::vector<int32_t>{c}));
  // Index 9 is the semicolon itself. After an expression it is left unread, unlike after a bare
  // name.
  EXPECT_EQ(end, 9);
  // A parenthesised expression is no output list.
  ASSERT_EQ(f.Parse("(max(1, 2))", kRecordInit, &v), kOk);
  EXPECT_EQ(v.outputs, 0);

  // The variables an expression names, once each, in order of first use.
  ASSERT_EQ(f.Parse("disp([b, _x, a, b, 'a'])\n", kRecordMouseDown, &v), kOk);
  // b comes first, _x is a standard variable and is left out, a follows, the second b is a repeat,
  // and 'a' is a string and not a name.
  EXPECT_EQ(Ids(v.input_ids, v.inputs), (std::vector<int32_t>{b, a}));
  ASSERT_EQ(f.Parse("c = a * 2", kRecordMake, &v), kOk);
  // c is set by the statement, so it counts as an output and not as an input.
  EXPECT_EQ(Ids(v.input_ids, v.inputs), (std::vector<int32_t>{a}));
  // An indexed variable is an input once, whatever its subscripts.
  ASSERT_EQ(f.Parse("c = b(end) + b(1:2) + a{2}(1) + a.f(end)", kRecordMake, &v), kOk);
  EXPECT_EQ(Ids(v.input_ids, v.inputs), (std::vector<int32_t>{b, a}));
  // Starts as true, so that the false expected below can only come from the parse.
  bool has_inputs = true;
  {
    RecordWriter w(f.block, kRecordInit);
    const std::string text = "c = 1 + 2";
    ZvText t{text.data(), static_cast<int32_t>(text.size()), 0, 1};
    f.decl.kind = kRecordInit;
    ASSERT_EQ(ParseHandlerArgList(f.block, w, f.decl, t, &has_inputs), kOk);
    EXPECT_FALSE(has_inputs);
    EXPECT_EQ(w.Finish(), kOk);
  }
  // An unknown name may be a function defined further down the source: its
  // call is resolved when the handler runs.
  EXPECT_EQ(f.Parse("nosuchname + 1", kRecordInit, &v), kOk);
  EXPECT_EQ(v.inputs, 0);
  // A compile error is the engine's, and the list is as before.
  const int32_t fill = RecordListFill(f.block);
  EXPECT_NE(f.Parse("1 + * 2", kRecordInit, &v), kOk);
  EXPECT_EQ(RecordListFill(f.block), fill);
}

TEST(HandlerDeclarations, OutputsAndErrors) {
  DeclFixture f;
  f.Declare("a");
  struct Case {
    std::string text;
    int32_t kind;
    bool implicit;
    int rc;
  };
  // Standard variables are accepted as outputs by handler kind: _cursor passes for a mouse-down
  // handler and fails for init. The first "zz = 1" row has to come before the implicit one, which
  // declares zz for good. The last row is a name of 30 characters.
  const Case cases[] = {
      {"(_cursor, a) = deal(1, 2)", kRecordMouseDown, false, kOk},
      {"_param = 3", kRecordMenu, false, kOk},
      {"_xdata = 3", kRecordExport, false, kOk},
      {"_idlerate = 3", kRecordIdle, false, kOk},
      {"_x = 1", kRecordInit, false, kZvUnexpectedStdVar},
      {"_cursor = 1", kRecordInit, false, kZvUnexpectedStdVar},
      {"zz = 1", kRecordInit, false, kZvVarNotFound},
      {"zz = 1", kRecordInit, true, kOk},
      {"[a) = 1", kRecordInit, false, kZvUnbalancedParOutArgs},
      {"[a b", kRecordInit, false, kZvUnterminatedOutArgs},
      {"[a] 1", kRecordInit, false, kZvMissingEqualInFunDecl},
      {"   \n  ", kRecordInit, false, kZvMissingFunDecl},
      {"a_function_name_longer_than_28", kRecordInit, false, kZvBadFunName},
  };
  for (const Case& c : cases) {
    HandlerBlockView v;
    EXPECT_EQ(f.Parse(c.text, c.kind, &v, c.implicit), c.rc) << c.text;
  }
  // The implicit output was declared.
  EXPECT_TRUE(HasVariable(BlockVarStore(f.block), f.id, f.NameId("zz")));
}

TEST(HandlerDeclarations, VariableStatements) {
  DeclFixture f;
  struct Case {
    std::string text;
    int rc;
    bool initial;
    std::vector<std::string> declared;
  };
  // The fourth row fails as a duplicate because the first row already declared x in the same
  // fixture. In "p; q" the semicolon ends the statement, so only p is looked up. An initial value
  // is reported through the flag, not evaluated here.
  const Case cases[] = {
      {"x y, z\n", kOk, false, {"x", "y", "z"}},
      {"p; q", kOk, false, {"p"}},
      {"r = 3 * 2", kOk, true, {"r"}},
      {"x", kZvVarDuplicate, false, {}},
      {"\n", kZvBadVarDecl, false, {}},
      {"a_variable_name_longer_than_28", kZvBadVarDecl, false, {}},
  };
  for (const Case& c : cases) {
    ZvText t = Text(c.text);
    bool initial = false;
    EXPECT_EQ(ParseDeclarationItem(f.block, f.id, t, false, &initial), c.rc) << c.text;
    EXPECT_EQ(initial, c.initial) << c.text;
    if (c.initial) {
      // With an initial value the position goes back to the start, so the caller can read "r = 3 *
      // 2" again as an output and its expression.
      EXPECT_EQ(t.pos, 0);
    }
    for (const std::string& name : c.declared)
      EXPECT_TRUE(HasVariable(BlockVarStore(f.block), f.id, f.NameId(name.c_str()))) << name;
  }
}

TEST(HandlerDeclarations, WatchLists) {
  DeclFixture f;
  const int32_t a = f.Declare("a"), b = f.Declare("b");
  struct Case {
    std::string text;
    bool implicit;
    int rc;
    std::vector<int32_t> words;
  };
  // The first stored word is the count and the ids follow, so "{a, b a}" gives 3, a, b, a: repeats
  // are kept, unlike in a handler's inputs. "_all" and an empty list both store a single 0.
  const Case cases[] = {
      {"_all", false, kOk, {0}},
      {"{a, b a}", false, kOk, {3, a, b, a}},
      {"{ }", false, kOk, {0}},
      {"{a nope}", false, kZvVarNotFound, {}},
      {"{a", false, kZvUnterminatedListOfVar, {}},
      {"{a ; b}", false, kZvUnexpectedCharInListOfVar, {}},
      {"a", false, kZvMissingListOfVar, {}},
      {"  ", false, kZvMissingListOfVar, {}},
  };
  for (const Case& c : cases) {
    RecordWriter w(f.block, kRecordWatch);
    ZvText t = Text(c.text);
    EXPECT_EQ(ParseVariableList(f.block, w, f.id, t, c.implicit), c.rc) << c.text;
    // A failed list is not finished, so there is no record to read back.
    if (c.rc != kOk) continue;
    int32_t at = -1;
    ASSERT_EQ(w.Finish(&at), kOk);
    std::vector<int32_t> words;
    for (int32_t i = 2; i < RecordLengthAt(f.block, at); ++i) words.push_back(RecordWord(f.block, at, i));
    EXPECT_EQ(words, c.words) << c.text;
  }
  // With implicit set, an unknown name is declared and not refused. Only the variable store
  // matters here, so the record is never finished.
  RecordWriter w(f.block, kRecordWatch);
  const std::string text = "{fresh}";
  ZvText t = Text(text);
  EXPECT_EQ(ParseVariableList(f.block, w, f.id, t, true), kOk);
  EXPECT_TRUE(HasVariable(BlockVarStore(f.block), f.id, f.NameId("fresh")));
}

}  // namespace
}  // namespace kvx
