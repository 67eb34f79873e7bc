// Library texts: definition scanning, use records, the use command's name
// check, include expansion with its line numbers, loading of used
// libraries and compiling of pending functions.
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/library_text_fixture.h"

namespace kvx {
namespace {

using LibraryTextTest = LibraryTextFixture;

struct Found {
  int rc;
  std::string name, qualifier;
  int line;
};

// Calls ScanDefinition until the text ends and collects what it reports. pos and line keep their
// values between calls, so each call goes on where the previous one stopped; pos = -1 stands
// before the first character. The end of the text adds no element, while another error becomes the
// last element, with the line taken from the context, and ends the loop.
std::vector<Found> ScanAll(EngineContext* ctx, const std::string& text, bool header_required) {
  std::vector<Found> found;
  int32_t pos = -1, line = 1;
  int priv = 0, hidden = 0;
  for (;;) {
    const char* name = nullptr;
    const char* qual = nullptr;
    int32_t nl = 0, ql = 0;
    const int rc = ScanDefinition(ctx, text.data(), static_cast<int32_t>(text.size()), &pos, &line,
                                  &name, &nl, &qual, &ql, &priv, &hidden, header_required, false);
    if (rc == kErrEof) break;
    if (rc != kOk) {
      found.push_back({rc, "", "", ctx->error_line});
      break;
    }
    // The name and the qualifier come as a pointer with a length, so they are copied by length.
    // qual is null when the definition has no qualifier.
    found.push_back({rc, std::string(name, nl), qual ? std::string(qual, ql) : "", line});
  }
  return found;
}

TEST_F(LibraryTextTest, ScanDefinitionHeaders) {
  struct Case {
    const char* text;
    bool header_required;
    std::vector<Found> want;
  } cases[] = {
      {"function f(x)\ny=1;\nfunction [a,b] = g(x)\n", true, {{0, "f", "", 1}, {0, "g", "", 3}}},
      {"function y = shape::area(s)\n", true, {{0, "area", "shape", 1}}},
      {"function shape::area\n", true, {{0, "area", "shape", 1}}},
      {"% lib\nuse a\n\ndefine big = 10\n", true, {{0, "big", "", 4}}},
      {"function [a,b] g(x)\n", true, {{kErrBadFunHeader, "", "", 1}}},
      {"\nfunction y = \n", true, {{kErrBadFunHeader, "", "", 2}}},
      {"use a\nx = 1;\nfunction f\n", true, {{kErrExpectedFunHeader, "", "", 2}}},
      {"x = 1;\nfunction f\n", false, {{0, "f", "", 2}}},
      {"define 3x = 1\n", true, {{kErrBadDefinition, "", "", 1}}},
      {"function f\ninclude other\n", true, {{0, "f", "", 1}, {kErrIncludeNotPermitted, "", "", 2}}},
      {"function f\nendfunction\nz = 1;\n", true, {{0, "f", "", 1}, {kErrExpectedFunHeader, "", "", 3}}},
      {"_pragma line 40\nfunction f\n", true, {{0, "f", "", 41}}},
  };
  for (const Case& c : cases) {
    const std::vector<Found> got = ScanAll(ctx, c.text, c.header_required);
    ASSERT_EQ(got.size(), c.want.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].rc, c.want[i].rc) << c.text;
      EXPECT_EQ(got[i].name, c.want[i].name) << c.text;
      EXPECT_EQ(got[i].qualifier, c.want[i].qualifier) << c.text;
      EXPECT_EQ(got[i].line, c.want[i].line) << c.text;
    }
  }
}

// A text counts as a script unless a definition or a visibility word comes before its first
// ordinary statement. Comments, blank lines, use and include lines are passed over and leave the
// question open. Keywords are compared as whole words: functional, defined and usea begin like
// function, define and use but make ordinary statements.
TEST_F(LibraryTextTest, ScriptTextIsToldByItsFirstStatement) {
  const struct {
    const char* text;
    bool script;
  } cases[] = {
      {"", true},
      {"x = 1;\n", true},
      {"function f\n", false},
      {"use a, b\ninclude c\nfunction f\n", false},
      {"useifexists a; define k = 1\n", false},
      {"% lib\n\n/* block\n */ // note\n  private\nfunction f\n", false},
      {"public\n", false},
      {"hideimplementation\nfunction f\n", false},
      {"includeifexists x\r\nprivate\r\n", false},
      {"\n_pragma line 0\nfunction f\n", false},  // an include after expansion
      {"use lib\nx = 1;\nfunction f\n", true},   // statements come first
      {"functional = 1;\n", true},
      {"defined(2)\n", true},
      {"usea = 1\nfunction f\n", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsScriptText(ctx, c.text, static_cast<int32_t>(std::strlen(c.text))), c.script) << c.text;
  // Only the given length is read.
  EXPECT_TRUE(IsScriptText(ctx, "function f\n", 4));
  // Fourteen characters take in the line "use a" with its line end (6) and the word function (8),
  // so the keyword decides even when the text ends right behind it.
  EXPECT_FALSE(IsScriptText(ctx, "use a\nfunction f\n", 14));
}

// Scans the same faulty header twice, first silent and then not. The return code is the same both
// times; what differs is whether the context receives an error record. The last two outputs before
// the flags may be null.
TEST_F(LibraryTextTest, ScanErrorIsRecordedUnlessSilent) {
  const std::string text = "function [a] g\n";
  int32_t pos = -1, line = 1, nl = 0, ql = 0;
  const char *name = nullptr, *qual = nullptr;
  EXPECT_EQ(ScanDefinition(ctx, text.data(), static_cast<int32_t>(text.size()), &pos, &line, &name, &nl,
                           &qual, &ql, nullptr, nullptr, true, true),
            kErrBadFunHeader);
  EXPECT_LT(ctx->current_error_record, 0);
  pos = -1;
  EXPECT_EQ(ScanDefinition(ctx, text.data(), static_cast<int32_t>(text.size()), &pos, &line, &name, &nl,
                           &qual, &ql, nullptr, nullptr, true, false),
            kErrBadFunHeader);
  EXPECT_GT(ctx->current_error_record, 0);
  EXPECT_EQ(ctx->error_line, 1);
}

// Used libraries are kept in the order of their last mention. Here a is named first, then b, c and
// a again, so a gives up its early place and the order is b, c, a. The use behind x = 1; counts
// too: a statement before it on the same line doesn't hide it.
TEST_F(LibraryTextTest, LastUseDecidesTheOrder) {
  const std::string text = "use a, b\nx = 1; use c\nuse a\n";
  ASSERT_EQ(RegisterLibraryUses(ctx, 0, text.data(), static_cast<int32_t>(text.size()), nullptr, 1,
                                false, false),
            kOk);
  EXPECT_EQ(Uses(0), (std::vector<int32_t>{Library("b"), Library("c"), Library("a")}));
  // The relation has a direction: the first index is the library being used, the second is its
  // user.
  EXPECT_TRUE(IsLibraryUsedBy(ctx, Library("a"), 0));
  EXPECT_FALSE(IsLibraryUsedBy(ctx, 0, Library("a")));
  EXPECT_EQ(Def(Library("a")).code, -1);  // used, not read yet
}

TEST_F(LibraryTextTest, UseRecordGrowsPastSixteenSlots) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "use lib" + std::to_string(i) + "\n";
  ASSERT_EQ(RegisterLibraryUses(ctx, 0, text.data(), static_cast<int32_t>(text.size()), nullptr, 1,
                                false, false),
            kOk);
  const std::vector<int32_t> used = Uses(0);
  ASSERT_EQ(used.size(), 20u);
  EXPECT_EQ(used.front(), Library("lib0"));
  EXPECT_EQ(used.back(), Library("lib19"));
}

// The use record stores the directory of the source path. From /usr/lib/kvx/mine.kvb it keeps
// everything up to and including the last slash, 13 characters, and 13 / 2 adds 6 to the word
// count in the header.
TEST_F(LibraryTextTest, UseRecordKeepsTheDirectory) {
  const std::string text = "use a\n";
  // The lambda returns a value, so it uses EXPECT_EQ: a failing ASSERT macro executes a bare
  // return, which compiles in void functions only.
  const int32_t lib = [&] {
    int32_t l = -1;
    EXPECT_EQ(FindOrAddLibrary(ctx, "mine", -1, false, &l), kOk);
    return l;
  }();
  ASSERT_EQ(RegisterLibraryUses(ctx, lib, text.data(), static_cast<int32_t>(text.size()),
                                "/usr/lib/kvx/mine.kvb", 1, false, false),
            kOk);
  const uint16_t* r = CodeBase(ctx) + Def(lib).code;
  EXPECT_STREQ(reinterpret_cast<const char*>(r + kUseRecordDirectoryWord), "/usr/lib/kvx/");
  EXPECT_EQ(r[kUseRecordHeaderWord], kUseRecordFixedWords + 13 / 2);
}

TEST_F(LibraryTextTest, BadNamesInUseLines) {
  for (const char* text : {"use 3d\n", "use a,\n", "x = 1;\n  use a, -b\n"}) {
    EXPECT_EQ(RegisterLibraryUses(ctx, 0, text, -1 + static_cast<int32_t>(std::strlen(text)) + 1,
                                  nullptr, 1, false, false),
              kErrBadLibName)
        << text;
  }
  // This refers to the last text of the loop, whose bad name stands on the second line, behind a
  // valid statement on the first.
  EXPECT_EQ(ctx->error_line, 2);
}

// UseLibrary takes a name as a string and not as program text, so the whole string must be one
// identifier, with .kvb allowed at its end. A line break, semicolon, comma or comment after a good
// start makes the call fail; the name is not cut at that point. An empty name and a leading digit
// fail as well.
TEST_F(LibraryTextTest, UseRefusesNamesThatAreNotIdentifiers) {
  texts["good"] = "function y = g(x)\ny = x;\n";
  struct Case {
    const char* name;
    int rc;
  } cases[] = {
      {"good", kOk},
      {"good.kvb", kOk},
      {"evil\nx = 1", kErrBadLibName},
      {"evil;x=1", kErrBadLibName},
      {"evil, other", kErrBadLibName},
      {"evil % comment", kErrBadLibName},
      {"", kErrBadLibName},
      {"9lives", kErrBadLibName},
  };
  for (const Case& c : cases) {
    int32_t used = -1;
    EXPECT_EQ(UseLibrary(ctx, c.name, -1, 0, &used), c.rc) << c.name;
    if (c.rc == kOk) {
      EXPECT_EQ(used, Library("good"));
    }
  }
  // A refused name leaves no entry behind, although several of the bad names begin with evil.
  EXPECT_EQ(Library("evil"), -1);
  EXPECT_EQ(Uses(0), std::vector<int32_t>{Library("good")});
  EXPECT_GE(Function("g", Library("good")), 0);
}

// top names a alone and a names b, so finding the functions of b shows that loading follows the
// uses of used libraries.
TEST_F(LibraryTextTest, DefineLoadsUsedLibrariesAndTheirUses) {
  texts["a"] = "use b\nfunction y = fa(x)\ny = x;\n";
  texts["b"] = "function y = fb(x)\ny = x;\nprivate\nfunction hb\n";
  const std::string text = "use a\nfunction main\nz = 1;\n";
  int32_t lib = -1;
  ASSERT_EQ(FindOrAddLibrary(ctx, "top", -1, true, &lib), kOk);
  ASSERT_EQ(DefineLibraryText(ctx, lib, text.data(), static_cast<int32_t>(text.size()), nullptr, 1, false,
                              true),
            kOk);
  EXPECT_GE(Function("main", lib), 0);
  EXPECT_GE(Function("fa", Library("a")), 0);
  // private affects the definitions that come after it: hb carries the flag, while fb stands
  // before the word and does not.
  const int32_t hb = Function("hb", Library("b"));
  ASSERT_GE(hb, 0);
  EXPECT_TRUE(EntryHasFlag(Def(hb), kDefPrivate));
  EXPECT_FALSE(EntryHasFlag(Def(Function("fb", Library("b"))), kDefPrivate));
  EXPECT_EQ(Def(Library("b")).code >= 0, true);  // loaded
  EXPECT_EQ(Def(Function("fa", Library("a"))).code, 0);  // defined, not compiled
}

// Contrasts an optional use with a strict one when a library can't be found. useifexists succeeds
// and leaves neither an entry nor a use for gone. use returns kErrLibNotFound, but after working
// through the rest of its list, and it keeps an entry for gone.
TEST_F(LibraryTextTest, MissingLibrariesAfterTheOthers) {
  texts["there"] = "function t\n";
  int32_t lib = -1;
  ASSERT_EQ(FindOrAddLibrary(ctx, "top", -1, true, &lib), kOk);
  const std::string optional = "useifexists gone, there\n";
  EXPECT_EQ(DefineLibraryText(ctx, lib, optional.data(), static_cast<int32_t>(optional.size()), nullptr, 1,
                              false, false),
            kOk);
  EXPECT_EQ(Library("gone"), -1);
  EXPECT_EQ(Uses(lib), std::vector<int32_t>{Library("there")});

  texts["later"] = "function l\n";
  const std::string strict = "use gone, later\n";
  EXPECT_EQ(DefineLibraryText(ctx, lib, strict.data(), static_cast<int32_t>(strict.size()), nullptr, 1,
                              false, false),
            kErrLibNotFound);
  EXPECT_GE(Function("l", Library("later")), 0);  // loaded although "gone" failed before it
  EXPECT_EQ(Def(Library("gone")).code, 0);        // marked loaded, not retried
}

TEST_F(LibraryTextTest, ReadSourceAddsTheLineEndAndDropsTheMark) {
  texts["plain"] = "function f";
  // Returns the number of leading bytes to drop: 3 for the UTF-8 byte order mark, otherwise 0. The
  // length is tested first so that a shorter text is not read past its end.
  ctx->codec_bom = [](const uint8_t* b, int32_t n) -> int32_t {
    return n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
  };
  // The literal is in two pieces because a hexadecimal escape takes in every hex digit that
  // follows it, and the f of function is one.
  texts["marked"] = "\xEF\xBB\xBF" "function g\n";
  char buf[256];
  int32_t len = 0;
  ASSERT_EQ(ReadSourceText(ctx, "plain", -1, nullptr, true, nullptr, 0, false, buf, sizeof buf, &len,
                           nullptr, nullptr),
            kOk);
  EXPECT_EQ(std::string(buf, len), "function f\n");
  ASSERT_EQ(ReadSourceText(ctx, "marked", -1, nullptr, true, nullptr, 0, false, buf, sizeof buf, &len,
                           nullptr, nullptr),
            kOk);
  EXPECT_EQ(std::string(buf, len), "function g\n");
  EXPECT_EQ(ReadSourceText(ctx, "absent", -1, nullptr, true, nullptr, 0, false, buf, sizeof buf, &len,
                           nullptr, nullptr),
            kErrLibNotFound);
  // The source has 10 characters and the added line end makes 11, so a buffer of 10 bytes is too
  // small.
  EXPECT_EQ(ReadSourceText(ctx, "plain", -1, nullptr, true, nullptr, 0, false, buf, 10, &len, nullptr,
                           nullptr),
            kErrDataOverflow);
}

TEST_F(LibraryTextTest, IncludedTextKeepsTheOuterLineNumbers) {
  texts["main"] = "function a\ninclude inc\nfunction b\n\nfunction c\n";
  texts["inc"] = "function i1\n\nfunction i2\n";
  char buf[1024];
  int32_t len = 0;
  ASSERT_EQ(ReadSourceText(ctx, "main", -1, nullptr, true, nullptr, kIncludeDepth, false, buf, sizeof buf,
                           &len, nullptr, nullptr),
            kOk);
  const std::vector<Found> got = ScanAll(ctx, std::string(buf, len), true);
  const std::vector<std::pair<std::string, int>> want = {{"a", 1}, {"i1", 1}, {"i2", 3}, {"b", 3}, {"c", 5}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].rc, kOk);
    EXPECT_EQ(got[i].name, want[i].first);
    EXPECT_EQ(got[i].line, want[i].second) << want[i].first;
  }
}

TEST_F(LibraryTextTest, CompileErrorAfterAnIncludeNamesTheOuterLine) {
  texts["m"] = "include inc\nfunction f\n  x = (;\n";
  texts["inc"] = "% one\n% two\n";
  int32_t lib = -1;
  ASSERT_EQ(FindOrAddLibrary(ctx, "top", -1, true, &lib), kOk);
  ASSERT_EQ(UseLibrary(ctx, "m", -1, lib, nullptr), kOk);
  const int32_t f = Function("f", Library("m"));
  ASSERT_GE(f, 0);
  EXPECT_NE(CompileOnDemand(ctx, f, nullptr, 0, false, 1, false), kOk);
  EXPECT_EQ(ctx->error_line, 3);
}

TEST_F(LibraryTextTest, IncludeErrors) {
  // A chain of includes: four levels expand, the fifth include fails.
  for (int i = 0; i < 6; ++i)
    texts["c" + std::to_string(i)] = "function f" + std::to_string(i) + "\ninclude c" + std::to_string(i + 1) + "\n";
  texts["c6"] = "function f6\n";
  // This replaces the c4 made by the loop, so the chain ends here: c1, c2, c3 and c4 are the four
  // levels below c0.
  texts["c4"] = "function f4\n";
  char buf[4096];
  int32_t len = 0;
  EXPECT_EQ(ReadSourceText(ctx, "c0", -1, nullptr, true, nullptr, kIncludeDepth, false, buf, sizeof buf,
                           &len, nullptr, nullptr),
            kOk);
  texts["c4"] = "function f4\ninclude c5\n";
  EXPECT_EQ(ReadSourceText(ctx, "c0", -1, nullptr, true, nullptr, kIncludeDepth, false, buf, sizeof buf,
                           &len, nullptr, nullptr),
            kErrIncludeDepth);

  struct Case {
    const char* text;
    int rc;
    const char* expanded;
  } cases[] = {
      {"x\nincludeifexists nowhere\ny\n", kOk, "x\n\n_pragma line 0\n_pragma line 2\ny\n"},
      {"x\ninclude nowhere\n", kErrLibNotFound, nullptr},
      {"include\n", kErrIncludeSyntax, nullptr},
      {"include inc trailing\n", kErrIncludeSyntax, nullptr},
      {"include -x\n", kErrIncludeSyntax, nullptr},
  };
  // inc has to exist, so that the case with trailing text fails for its syntax and not for a
  // missing library.
  texts["inc"] = "z\n";
  for (const Case& c : cases) {
    texts["t"] = c.text;
    EXPECT_EQ(ReadSourceText(ctx, "t", -1, nullptr, true, nullptr, kIncludeDepth, false, buf, sizeof buf,
                             &len, nullptr, nullptr),
              c.rc)
        << c.text;
    // A missing optional include leaves its two numbering lines with nothing between them. The
    // second one says 2, the line of the include, so y keeps its number 3.
    if (c.expanded != nullptr && c.rc == kOk) {
      EXPECT_EQ(std::string(buf, len), c.expanded);
    }
  }
  texts["t"] = "include inc\n";
  // The include line has 12 bytes and inc has 2, yet 40 bytes are too few: the numbering lines go
  // into the same buffer and need room as well.
  EXPECT_EQ(ReadSourceText(ctx, "t", -1, nullptr, true, nullptr, kIncludeDepth, false, buf, 40, &len,
                           nullptr, nullptr),
            kErrDataOverflow);
}

// One untrusted part marks the whole result: main is not marked itself, but it includes web.
TEST_F(LibraryTextTest, UntrustedIncludeMakesTheTextUntrusted) {
  texts["main"] = "function a\ninclude web\n";
  texts["web"] = "function w\n";
  untrusted["web"] = 1;
  char buf[512];
  int32_t len = 0, sandboxed = 0;
  ASSERT_EQ(ReadSourceText(ctx, "main", -1, nullptr, true, nullptr, kIncludeDepth, false, buf, sizeof buf,
                           &len, nullptr, &sandboxed),
            kOk);
  EXPECT_EQ(sandboxed, 1);
}

// CompileLibraryText defines and compiles in one go, so both functions have code right after it.
// Its seventh argument marks the compiled functions as sandboxed and its eighth allows existing
// code to be replaced. The flag follows the latest compile, so the third call clears what the
// first one set.
TEST_F(LibraryTextTest, CompileLibraryTextCompilesEveryDefinition) {
  const std::string text = "function y = sq(x)\ny = x;\nfunction y = cube(x)\ny = x;\n";
  int32_t lib = -1;
  ASSERT_EQ(FindOrAddLibrary(ctx, "mylib", -1, true, &lib), kOk);
  ASSERT_EQ(CompileLibraryText(ctx, lib, text.data(), static_cast<int32_t>(text.size()), nullptr, 1, true,
                               false, false),
            kOk);
  for (const char* name : {"sq", "cube"}) {
    const int32_t f = Function(name, lib);
    ASSERT_GE(f, 0) << name;
    EXPECT_GT(Def(f).code, 0) << name;
    EXPECT_TRUE(EntryHasFlag(Def(f), kDefSandboxed)) << name;
  }
  // Compiling again without replacing the code is refused; with it, it works.
  EXPECT_EQ(CompileLibraryText(ctx, lib, text.data(), static_cast<int32_t>(text.size()), nullptr, 1, false,
                               false, false),
            kErrFunAlreadyDefined);
  EXPECT_EQ(CompileLibraryText(ctx, lib, text.data(), static_cast<int32_t>(text.size()), nullptr, 1, false,
                               true, false),
            kOk);
  EXPECT_FALSE(EntryHasFlag(Def(Function("sq", lib)), kDefSandboxed));
  // 33 characters are one more than the 32 that DefineFunction accepts in
  // FirstUndefinedFunctionName.
  const std::string long_name = "function " + std::string(33, 'n') + "\n";
  EXPECT_EQ(CompileLibraryText(ctx, lib, long_name.data(), static_cast<int32_t>(long_name.size()), nullptr,
                               1, false, true, false),
            kErrNameTooLong);
}

// Follows h through two loads of app. Its code is 0 while it is merely defined and positive once
// compiled, and reads counts how often helper's text was fetched: 1 after the first load, 2 after
// resolving, 3 after the reload, 4 after the call on demand. The reload throws away the code of h
// but keeps its index, so h can be used throughout.
TEST_F(LibraryTextTest, ReloadDropsTheUsedLibrarysCode) {
  texts["helper"] = "function y = h(x)\ny = x;\n";
  const std::string text = "use helper\nfunction y = top(x)\ny = x;\n";
  int32_t lib = -1;
  ASSERT_EQ(FindOrAddLibrary(ctx, "app", -1, true, &lib), kOk);
  ASSERT_EQ(CompileLibraryText(ctx, lib, text.data(), static_cast<int32_t>(text.size()), nullptr, 1, false,
                               true, false),
            kOk);
  const int32_t h = Function("h", Library("helper"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(Def(h).code, 0);  // defined, compiled on demand
  ASSERT_EQ(ResolvePendingFunctions(ctx, true), kOk);
  EXPECT_GT(Def(h).code, 0);
  EXPECT_EQ(reads["helper"], 2);  // loaded, then read again for its function
  ASSERT_EQ(CompileLibraryText(ctx, lib, text.data(), static_cast<int32_t>(text.size()), nullptr, 1, false,
                               true, false),
            kOk);
  EXPECT_EQ(Def(h).code, 0);
  EXPECT_EQ(reads["helper"], 3);  // marked not loaded and read again
  // A call compiles it on demand from the library's text.
  ASSERT_EQ(CompileOnDemand(ctx, h, nullptr, 0, false, 1, false), kOk);
  EXPECT_GT(Def(h).code, 0);
  EXPECT_EQ(reads["helper"], 4);
}

// b is entered by name without a text, so its source has to be looked up in the text of its
// library. The result runs to the end of that text, b being the last function. The line counts
// from the top of the library: a comment, a, its statement and an empty line come first, which
// makes 5.
TEST_F(LibraryTextTest, FunctionSourceStartsAtItsDefinition) {
  texts["src"] = "% header\nfunction a\nx = 1;\n\nfunction y = b(x)\ny = x;\n";
  int32_t lib = -1;
  ASSERT_EQ(FindOrAddLibrary(ctx, "src", -1, true, &lib), kOk);
  int32_t b = -1;
  ASSERT_EQ(DefineFunction(ctx, "b", 1, nullptr, 0, lib, false, false, false, 0, &b), kOk);
  char buf[512];
  int32_t len = 0, line = 0;
  ASSERT_EQ(GetFunctionSource(ctx, b, buf, sizeof buf, &len, &line), kOk);
  EXPECT_EQ(std::string(buf, len), "function y = b(x)\ny = x;\n");
  EXPECT_EQ(line, 5);
  int32_t missing = -1;
  // zz has an entry but no definition in src, and an entry alone does not give a source.
  ASSERT_EQ(DefineFunction(ctx, "zz", 2, nullptr, 0, lib, false, false, false, 0, &missing), kOk);
  EXPECT_EQ(GetFunctionSource(ctx, missing, buf, sizeof buf, &len, &line), kErrSrcNotFound);
}

TEST_F(LibraryTextTest, EveryMissingFunctionIsReported) {
  texts["src"] = "function a\n";
  int32_t lib = -1;
  ASSERT_EQ(FindOrAddLibrary(ctx, "src", -1, true, &lib), kOk);
  int32_t x = -1, y = -1, a = -1;
  ASSERT_EQ(DefineFunction(ctx, "gone1", -1, nullptr, 0, lib, false, false, false, 0, &x), kOk);
  ASSERT_EQ(DefineFunction(ctx, "a", -1, nullptr, 0, lib, false, false, false, 0, &a), kOk);
  ASSERT_EQ(DefineFunction(ctx, "gone2", -1, nullptr, 0, lib, false, false, false, 0, &y), kOk);
  EXPECT_EQ(ResolvePendingFunctions(ctx, false), kErrFunNotFound);
  EXPECT_GT(Def(a).code, 0);  // the ones that exist are still compiled
  EXPECT_EQ(Def(x).code, 0);
  EXPECT_EQ(Def(y).code, 0);
  char text[128];
  size_t n = 0;
  // The message has room for one name and shows the last failure, gone2, so resolving went on
  // after gone1.
  GetErrorText(ctx, kErrFunNotFound, true, text, sizeof text, &n);
  EXPECT_STREQ(text, "Can't find function definition 'gone2'");
}

// Library and defined function entries are passed over; the name of a
// referenced one is cut to 31 characters.
TEST_F(LibraryTextTest, FirstUndefinedFunctionName) {
  char name[kUndefinedNameBytes];
  std::memset(name, 'x', sizeof name);
  GetFirstUndefinedFunctionName(ctx, name);
  EXPECT_STREQ(name, "");
  int32_t lib = -1;
  ASSERT_EQ(FindOrAddLibrary(ctx, "notyetread", -1, false, &lib), kOk);
  // A library entry can hold the same code value as a function that is merely referenced. This
  // makes sure that it does here, so that the entry is passed over for its kind and not for its
  // code.
  ASSERT_EQ(Def(lib).code, kDefReferenced);
  const std::string long_name(32, 'q');
  int32_t long_index = -1;
  ASSERT_EQ(DefineFunction(ctx, long_name.data(), 32, nullptr, 0, 0, false, false, false, 0,
                           &long_index),
            kOk);
  const std::string f = "function y = f(x)\ny = x;\n";
  ASSERT_EQ(DefineAndCompileFunction(ctx, "f", nullptr, 0, f.data(), static_cast<int32_t>(f.size()),
                                     1, false),
            kOk);
  ASSERT_EQ(DefineFunction(ctx, "gee", -1, nullptr, 0, 0, false, false, false, 0, nullptr), kOk);
  GetFirstUndefinedFunctionName(ctx, name);
  EXPECT_EQ(std::string(name), long_name.substr(0, 31));
  // Writing the code by hand takes the entry out of the undefined state without compiling it,
  // which leaves gee as the first.
  DefinitionTable(ctx)[long_index].code = kDefNotCompiled;  // its text became known
  GetFirstUndefinedFunctionName(ctx, name);
  EXPECT_STREQ(name, "gee");
}

}  // namespace
}  // namespace kvx
