// The library search path: its setters, the candidates built from its
// entries and the hint, the refusal of candidates too long for their
// buffer, and the built-in that shows and sets the path.
#include <string>
#include <vector>

#include "engine/compiler/search_path.h"
#include "engine/core/text_value.h"
#include "tests/support/library_text_fixture.h"

namespace kvx {
namespace {

// Candidates handed to the reader, and the one that reads (or its answer).
struct Tried {
  // An owned copy, so checks made after the search do not depend on the buffer the candidate was
  // passed in.
  std::string candidate;
  bool url;
};
std::vector<Tried> g_tried;
std::string g_readable;
// Shared by the tests here, so a test that changes it has to put kErrFileNotFound back.
int g_other_answer = kErrFileNotFound;

// Records before it compares, so a candidate that succeeds is the last one in g_tried. The buffer
// is left untouched; a success shows only in the return code and in the length of 1.
int RecordingReader(const char* candidate, bool url, char*, int32_t, int32_t* out_length) {
  g_tried.push_back({candidate, url});
  if (candidate == g_readable) {
    if (out_length) *out_length = 1;
    return kOk;
  }
  return g_other_answer;
}

struct CandidateCase {
  std::string path;
  const char* extension;
  const char* hint;
  std::vector<std::string> tried;
};

// An entry without a % is a directory: the name and extension are added, with a slash only if the
// entry does not end in one. With a %, the entry is a pattern: %f gives "lib.kvb", %b gives "lib",
// %s gives ".kvb" or nothing when there is no extension, and %% gives one percent sign. An empty
// entry means the bare file name, but a closing semicolon adds no entry, so ";a;" gives two
// candidates. The directory of the hint is tried before the path.
TEST(SearchPathTest, CandidatesInOrder) {
  // 250 characters and "/lib.kvb" make 258, so these cases hold only while kMaxCandidateChars is
  // below that.
  const std::string long_dir(250, 'd');
  const std::vector<CandidateCase> cases = {
      {";", "kvb", nullptr, {"lib.kvb"}},
      {"", "kvb", nullptr, {"lib.kvb"}},
      {"a/;b", "kvb", nullptr, {"a/lib.kvb", "b/lib.kvb"}},
      {";a;", "kvb", nullptr, {"lib.kvb", "a/lib.kvb"}},
      {"a;;b", nullptr, nullptr, {"a/lib", "lib", "b/lib"}},
      {"d/%f", "kvb", nullptr, {"d/lib.kvb"}},
      {"d/%b.x", "kvb", nullptr, {"d/lib.x"}},
      {"d/%b%s", nullptr, nullptr, {"d/lib"}},
      {"d/%b%s", "kvb", nullptr, {"d/lib.kvb"}},
      {"p%%q/%f", "kvb", nullptr, {"p%q/lib.kvb"}},
      {"a", "kvb", "h/dir/file.kvb", {"h/dir/lib.kvb", "a/lib.kvb"}},
      {"a", "kvb", "file.kvb", {"lib.kvb", "a/lib.kvb"}},
      // A candidate that does not fit is not cut but skipped.
      {long_dir + ";b", "kvb", nullptr, {"b/lib.kvb"}},
      {long_dir + "/%f;b", "kvb", nullptr, {"b/lib.kvb"}},
  };
  for (const CandidateCase& c : cases) {
    LibrarySearchPath path;
    SetLibraryPath(&path, c.path.c_str(), -1);
    g_tried.clear();
    // Nothing can be read, so the search has to run through all candidates and ends in
    // kErrFileNotFound.
    g_readable.clear();
    EXPECT_EQ(FindLibraryFile(&path, "lib", c.extension, c.hint, nullptr, &RecordingReader, nullptr,
                              0, nullptr, nullptr),
              kErrFileNotFound)
        << c.path;
    std::vector<std::string> got;
    for (const Tried& t : g_tried) got.push_back(t.candidate);
    EXPECT_EQ(got, c.tried) << c.path;
  }
}

TEST(SearchPathTest, LongestCandidateThatFits) {
  LibrarySearchPath path;
  char out[kCandidatePathBytes];
  // The added "/lib.kvb" has 8 characters, so this directory gives a candidate of exactly
  // kMaxCandidateChars, and one more "d" is already too long.
  const std::string fits(kMaxCandidateChars - 8, 'd');  // + "/lib.kvb"
  EXPECT_TRUE(BuildCandidatePath(&path, fits.data(), static_cast<int32_t>(fits.size()), "lib", "kvb", out));
  EXPECT_EQ(std::string(out), fits + "/lib.kvb");
  const std::string over = fits + "d";
  EXPECT_FALSE(BuildCandidatePath(&path, over.data(), static_cast<int32_t>(over.size()), "lib", "kvb", out));
  // A refusal leaves an empty string, not the start of the candidate or the result of the call
  // before.
  EXPECT_STREQ(out, "");
}

TEST(SearchPathTest, FirstReadCandidateWinsAndUrlsAreFlagged) {
  struct Case {
    const char* path;
    const char* readable;
    int32_t url;
  };
  // The flag belongs to the candidate, not to the whole path, and the colon in "c:/x" does not
  // make it a URL.
  for (const Case& c : {Case{"http://example/%f;b", "http://example/lib.kvb", 1},
                        Case{"c:/x;b", "c:/x/lib.kvb", 0}, Case{"a;b;c", "b/lib.kvb", 0}}) {
    LibrarySearchPath path;
    SetLibraryPath(&path, c.path, -1);
    g_tried.clear();
    g_readable = c.readable;
    // Starts at -1 so that a 0 proves the search wrote the flag.
    int32_t url = -1, length = 0;
    char candidate[kCandidatePathBytes];
    EXPECT_EQ(FindLibraryFile(&path, "lib", "kvb", nullptr, candidate, &RecordingReader, nullptr, 0,
                              &length, &url),
              kOk);
    EXPECT_EQ(url, c.url) << c.path;
    EXPECT_STREQ(candidate, c.readable);
    // The winner is also the last one tried: with "a;b;c" and "b/lib.kvb" readable, the entry "c"
    // is not reached.
    EXPECT_EQ(g_tried.back().candidate, c.readable);
    EXPECT_EQ(g_tried.back().url, c.url == 1);
  }
}

TEST(SearchPathTest, ReaderFailureOtherThanNotFoundIsReported) {
  LibrarySearchPath path;
  SetLibraryPath(&path, "a;b", -1);
  g_readable.clear();
  g_other_answer = kErrDataOverflow;
  EXPECT_EQ(FindLibraryFile(&path, "lib", "kvb", nullptr, nullptr, &RecordingReader, nullptr, 0,
                            nullptr, nullptr),
            kErrDataOverflow);
  // Restored before the next search, whose expected kErrFileNotFound has to come from the null
  // reader and not from this global.
  g_other_answer = kErrFileNotFound;
  EXPECT_EQ(FindLibraryFile(&path, "lib", "kvb", nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                            nullptr),
            kErrFileNotFound);
}

TEST(SearchPathTest, SettersKeepThePathWithinItsRoom) {
  LibrarySearchPath path;
  char buffer[kLibraryPathBytes];
  // A path that was never set reads as ";", which is one empty entry.
  EXPECT_EQ(std::string(buffer, GetLibraryPath(&path, buffer, sizeof buffer)), ";");
  SetLibraryPath(&path, "", 0);
  // Appending puts a semicolon first even when the path is empty, hence ";a". A length of -1 takes
  // the text up to its terminator, while the 2 below takes only "bc" of "bcd".
  AppendLibraryPath(&path, "a", -1);
  AppendLibraryPath(&path, "bcd", 2);
  EXPECT_EQ(std::string(buffer, GetLibraryPath(&path, buffer, sizeof buffer)), ";a;bc");
  // The count returned is what the given room allows, here 2, not the 5 characters of ";a;bc".
  EXPECT_EQ(GetLibraryPath(&path, buffer, 2), 2);

  const std::string huge(2000, 'x');
  SetLibraryPath(&path, huge.c_str(), -1);
  EXPECT_EQ(GetLibraryPath(&path, buffer, sizeof buffer), kMaxLibraryPathChars);
  AppendLibraryPath(&path, "y", -1);  // full: unchanged
  EXPECT_EQ(std::string(path.text), huge.substr(0, kMaxLibraryPathChars));
  // Two characters are left free: the semicolon takes one and "y" the other, so "z" is cut off.
  // Unlike a candidate, a path that is too long is shortened.
  SetLibraryPath(&path, huge.c_str(), kMaxLibraryPathChars - 2);
  AppendLibraryPath(&path, "yz", -1);
  EXPECT_EQ(std::string(path.text), huge.substr(0, kMaxLibraryPathChars - 2) + ";y");
}

using LibraryPathBuiltinTest = LibraryTextFixture;

TEST_F(LibraryPathBuiltinTest, ShowsAndSetsThePath) {
  LibrarySearchPath path;
  // The built-in receives the path to work on as an integer selector, so the object has to outlive
  // the calls.
  const auto sel = reinterpret_cast<uintptr_t>(&path);
  ASSERT_EQ(PushText(ctx, -1, "a"), kOk);
  ASSERT_EQ(PushText(ctx, -1, "b"), kOk);
  // Two inputs are joined in the order they were pushed, each followed by a semicolon; the one
  // output asked for is the resulting path.
  ASSERT_EQ(BuiltinLibraryPath(ctx, 2, 1, sel), kOk);
  EXPECT_STREQ(path.text, "a;b;");
  char* text = nullptr;
  int length = 0;
  ASSERT_EQ(GetText(ctx, 0, &text, &length), kOk);
  EXPECT_EQ(std::string(text, length), "a;b;");
  // Taken with that output still on the stack. The calls below ask for no output, so they have to
  // remove their input and come back to this depth.
  const int32_t depth = ctx->descriptor_top;

  ASSERT_EQ(PushText(ctx, -1, "one;;two;"), kOk);
  ASSERT_EQ(BuiltinLibraryPath(ctx, 1, 0, sel), kOk);
  EXPECT_STREQ(path.text, "one;;two;");
  EXPECT_EQ(ctx->descriptor_top, depth);
  // Without inputs or outputs the path is printed, one entry a line; the empty entry in
  // "one;;two;" becomes an empty line.
  ASSERT_EQ(BuiltinLibraryPath(ctx, 0, 0, sel), kOk);
  EXPECT_EQ(out, "one\n\ntwo\n");
  EXPECT_EQ(ctx->descriptor_top, depth);
}

// The function-file reader looks for NAME.m along the path (no hint); it is
// registered in no table, so it is called directly here.
TEST(SearchPathTest, FunctionFileReaderFindsNameDotMAlongThePath) {
  LibrarySearchPath path;
  // The middle entry is a pattern without %s or %f, so its candidate ends in ".src" and the ".m"
  // is not added.
  SetLibraryPath(&path, "lib;%b.src;fns", -1);
  const LibraryFileSource source{&path, &RecordingReader};
  struct Case {
    const char* readable;
    int rc;
    int32_t length, first_line;
  } cases[] = {{"fns/area.m", kOk, 1, 1}, {"none", kErrFileNotFound, 0, -5}};
  for (const Case& c : cases) {
    g_tried.clear();
    g_readable = c.readable;
    char buffer[8];
    // Preset to values the reader would not produce: a failed search sets the length to 0 but
    // leaves first_line at -5.
    int32_t length = 77, first_line = -5, url = -1;
    EXPECT_EQ(ReadFunctionFileHook(nullptr, "area", buffer, sizeof buffer, &length, &first_line,
                                   &url, &source),
              c.rc);
    // Both cases try all three entries, as the readable file belongs to the last. The assertion
    // has to stop the test here because the vector is indexed next.
    ASSERT_EQ(g_tried.size(), 3u);
    EXPECT_EQ(g_tried[0].candidate, "lib/area.m");
    EXPECT_EQ(g_tried[1].candidate, "area.src");
    EXPECT_EQ(g_tried[2].candidate, "fns/area.m");
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(first_line, c.first_line);
  }
  g_readable.clear();
  // A null source is answered as not found, and the null outputs have to be accepted as well.
  EXPECT_EQ(ReadFunctionFileHook(nullptr, "area", nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            kErrFileNotFound);
}

}  // namespace
}  // namespace kvx
