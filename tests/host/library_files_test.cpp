// Library files read from temporary folders through the "+readlib" hook:
// search order, use slots, private functions, missing files, include depth,
// the reader (case-insensitive fallback, short buffers, empty and held
// files) and the refusal of cut candidates.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/compiler/command_text.h"
#include "engine/core/call_frame.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/interp/interpreter_loop.h"
#include "host/file_io.h"
#include "host/file_or_url.h"
#include "tests/support/command_runner.h"
#include "tests/support/library_text_fixture.h"

namespace kvx {
namespace {

// Gives a test its own root folder, an empty search path and a file I/O library that reads through
// both. A test writes library files, adds their folders in search order, then loads them directly
// with Use or through command text with Run.
class LibraryFilesTest : public LibraryTextFixture {
 protected:
  LibraryFilesTest() {
    char tmpl[] = "/tmp/kvxlibXXXXXX";
    root_ = mkdtemp(tmpl);
    // Starts with no folders, so a test finds just the libraries it has added itself.
    SetLibraryPath(&path_, "", 0);
    // The source points at path_, so folders added later need no new registration. ASSERT cannot
    // be used here, because it returns and a constructor does not allow that.
    EXPECT_EQ(RegisterFileioLibrary(ctx, &fileio_, &source_), kOk);
  }
  ~LibraryFilesTest() override { std::filesystem::remove_all(root_); }

  // Writes root/relative (creating its folder) and gives its path.
  std::string Write(const std::string& relative, const std::string& text) {
    const std::filesystem::path p = root_ + "/" + relative;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  void AddFolder(const std::string& relative) {
    const std::string dir = root_ + "/" + relative;
    AppendLibraryPath(&path_, dir.c_str(), -1);
  }
  // Hands back the result code without checking it, so tests can also expect particular errors.
  int Use(const char* name) {
    int32_t used = -1;
    return UseLibrary(ctx, name, -1, 0, &used);
  }
  // Runs command text as the driver does.
  int Run(const std::string& text) { return testing::RunCommandLine(ctx, text); }

  std::string root_;
  LibrarySearchPath path_;
  LibraryFileSource source_{&path_, &ReadFileOrUrl};
  FileioLibrary fileio_;
};

TEST_F(LibraryFilesTest, FirstFolderOfThePathWins) {
  Write("one/pick.kvb", "function y = from_one()\ny = 1;\n");
  Write("two/pick.kvb", "function y = from_two()\ny = 2;\n");
  Write("two/only.kvb", "function y = only_two()\ny = 2;\n");
  AddFolder("one");
  AddFolder("two");
  ASSERT_EQ(Use("pick"), kOk);
  // This file is in the second folder alone, which shows that the search goes on after a folder
  // without a match.
  ASSERT_EQ(Use("only"), kOk);
  // Function gives a negative number when the library has no such function.
  EXPECT_GE(Function("from_one", Library("pick")), 0);
  EXPECT_LT(Function("from_two", Library("pick")), 0);
  EXPECT_GE(Function("only_two", Library("only")), 0);
}

TEST_F(LibraryFilesTest, LastUseDecidesTheSlotOrder) {
  Write("lib/a.kvb", "function y = fa()\ny = 1;\n");
  Write("lib/b.kvb", "function y = fb()\ny = 2;\n");
  // The second "use a" moves a behind b, so the slots hold b and then a, although a was named
  // first.
  Write("lib/c.kvb", "use a, b\nuse a\nfunction y = fc()\ny = fa() + fb();\n");
  AddFolder("lib");
  ASSERT_EQ(Use("c"), kOk);
  EXPECT_EQ(Uses(Library("c")), (std::vector<int32_t>{Library("b"), Library("a")}));
  ASSERT_EQ(Run("x = fc()"), kOk) << err;
  EXPECT_EQ(out, "x =\n         3\n");
}

TEST_F(LibraryFilesTest, PrivateFunctionsStayInsideTheirLibrary) {
  Write("lib/vis.kvb",
        "function y = shown(x)\ny = hidden(x) + 1;\nprivate\nfunction y = hidden(x)\ny = 2 * x;\n");
  AddFolder("lib");
  // shown(3) calls hidden(3), which gives 6, and adds 1. The private function is thus reachable
  // from inside its library.
  ASSERT_EQ(Run("use vis\nx = shown(3)"), kOk) << err;
  EXPECT_EQ(out, "x =\n         7\n");
  EXPECT_NE(Run("z = hidden(3)"), kOk);
  // The output is still the first result, so the refused call printed nothing.
  EXPECT_EQ(out, "x =\n         7\n");
}

TEST_F(LibraryFilesTest, MissingFilesAndIncludeDepth) {
  // l0 includes l1 ... up to l5: four levels are expanded, the fifth fails.
  for (int k = 0; k < 5; ++k)
    Write("lib/l" + std::to_string(k) + ".kvb", "include l" + std::to_string(k + 1) + "\n");
  Write("lib/l5.kvb", "function y = deep()\ny = 5;\n");
  // Starting at l2, the chain is l2, l3, l4 and l5: exactly the four levels allowed. From l0 the
  // same l5 would be the fifth.
  Write("lib/m1.kvb", "include l2\n");
  Write("lib/holey.kvb", "includeifexists nothere\nfunction y = h()\ny = 0;\n");
  Write("lib/broken.kvb", "include nothere\n");
  AddFolder("lib");
  // A missing include gives the same code as a missing library, while includeifexists passes over
  // it.
  struct Case {
    const char* library;
    int rc;
  } cases[] = {{"nosuch", kErrLibNotFound}, {"l0", kErrIncludeDepth}, {"m1", kOk},
               {"holey", kOk},              {"broken", kErrLibNotFound}};
  for (const Case& c : cases) EXPECT_EQ(Use(c.library), c.rc) << c.library;
  // Included text becomes part of the library that includes it, so deep belongs to m1 and not to
  // l5.
  EXPECT_GE(Function("deep", Library("m1")), 0);
}

TEST_F(LibraryFilesTest, ReaderPrefersTheExactNameThenIgnoresCase) {
  const std::string dir = root_ + "/case/";
  // The names below differ in case alone, so the test needs a file system that tells them apart.
  Write("case/Mixed.KVB", "mixed");
  Write("case/exact.kvb", "lower");
  Write("case/EXACT.kvb", "upper");
  std::filesystem::create_directories(dir + "folder.kvb");
  struct Case {
    std::string candidate;
    // "Exact.kvb" matches neither file exactly and both when case is ignored; EXACT.kvb, the first
    // in byte order, is expected. Case is ignored for the file name but not for its folder, and a
    // folder named like a library is not a file.
    int rc;
    std::string text;
  } cases[] = {{dir + "mixed.kvb", kOk, "mixed"},    {dir + "exact.kvb", kOk, "lower"},
               {dir + "EXACT.kvb", kOk, "upper"},    {dir + "Exact.kvb", kOk, "upper"},
               {dir + "none.kvb", kErrFileNotFound, ""},
               {dir + "folder.kvb", kErrFileNotFound, ""},
               {root_ + "/CASE/mixed.kvb", kErrFileNotFound, ""}};
  for (const Case& c : cases) {
    char buffer[16] = {};
    int32_t length = -1;
    EXPECT_EQ(ReadFileOrUrl(c.candidate.c_str(), false, buffer, sizeof buffer, &length),
              c.rc)
        << c.candidate;
    if (c.rc == kOk) {
      EXPECT_EQ(std::string(buffer, length), c.text) << c.candidate;
    }
    // Without a buffer or a length the call is a plain test for the file and gives the same code
    // as a real read.
    EXPECT_EQ(ReadFileOrUrl(c.candidate.c_str(), false, nullptr, 0, nullptr), c.rc);
  }
  // Too small a buffer holds the first bytes and learns the length.
  char small[3];
  int32_t length = 0;
  EXPECT_EQ(ReadFileOrUrl((dir + "mixed.kvb").c_str(), false, small, 3, &length),
            kErrDataOverflow);
  EXPECT_EQ(std::string(small, 3), "mix");
  EXPECT_EQ(length, 5);
  // The preset -1 shows that the call does store a length. With no buffer that is 0, not the
  // file's 5.
  length = -1;
  EXPECT_EQ(ReadFileOrUrl((dir + "mixed.kvb").c_str(), false, nullptr, 0, &length), kOk);
  EXPECT_EQ(length, 0);
  // An empty file and a file that the file I/O library holds open are not read.
  Write("case/empty.kvb", "");
  EXPECT_EQ(ReadFileOrUrl((dir + "empty.kvb").c_str(), false, small, 3, &length),
            kErrFileNotFound);
  const std::string held = dir + "Mixed.KVB";
  // The open function takes the file name from the stack and leaves the descriptor there, which is
  // popped below.
  ASSERT_EQ(PushText(ctx, static_cast<int>(held.size()), held.data()), kOk);
  ASSERT_EQ(FileIoOpen(ctx, 1, 1, reinterpret_cast<uintptr_t>(&fileio_)), kOk);
  double fd = -1;
  ASSERT_EQ(PopRealScalar(ctx, &fd), kOk);
  ASSERT_GE(fd, 1024);
  EXPECT_EQ(ReadFileOrUrl(held.c_str(), false, small, 3, &length), kErrFileNotFound);
  CloseAllFileioFiles(&fileio_);
  // Once closed, the same file gets as far as the overflow of 5 bytes into 3. The refusal before
  // was therefore due to the open descriptor.
  EXPECT_EQ(ReadFileOrUrl(held.c_str(), false, small, 3, &length), kErrDataOverflow);
  // With the flag set, a path that was readable above is not found.
  EXPECT_EQ(ReadFileOrUrl((dir + "mixed.kvb").c_str(), true, nullptr, 0, nullptr),
            kErrFileNotFound);

  AddFolder("case");
  Write("case/MyLib.kvb", "function y = mine()\ny = 1;\n");
  // The folded name works through the search path too, and the library is known by the name used,
  // not by the file's spelling.
  EXPECT_EQ(Use("mylib"), kOk);
  EXPECT_GE(Function("mine", Library("mylib")), 0);
}

TEST_F(LibraryFilesTest, TooLongCandidateIsNotCutIntoAnotherFile) {
  // Cut at 254 characters, the candidate of "q" along this entry would
  // name other.kvb; it is refused instead.
  Write("other.kvb", "function y = wrong()\ny = 1;\n");
  std::string entry = root_ + "/";
  // Repeated slashes do not change which file a path names, so they pad it to the exact length.
  // With a root of 17 characters, 227 slashes are added: 18 + 227 + 9 = 254.
  entry += std::string(254 - entry.size() - std::string("other.kvb").size(), '/');
  entry += "other.kvb";
  ASSERT_EQ(entry.size(), 254u);
  char buffer[64];
  int32_t length = 0;
  // Proves that the padded path really opens other.kvb, so the failure below cannot come from a
  // wrong path.
  ASSERT_EQ(ReadFileOrUrl(entry.c_str(), false, buffer, sizeof buffer, &length), kOk);
  // Now the first 254 characters of the candidate still name the existing file, and the rest is
  // what a cut would lose.
  entry += "_folder";
  AppendLibraryPath(&path_, entry.c_str(), -1);
  EXPECT_EQ(Use("q"), kErrLibNotFound);
  EXPECT_LT(Function("wrong", Library("q")), 0);
}

}  // namespace
}  // namespace kvx
