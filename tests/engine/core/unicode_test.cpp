/*
 * Tests the Unicode and text helpers that work on plain buffers, without an engine context.
 * Category and case lookups are checked against hand-picked units, the run table's own structure
 * and, where installed, the system's character database. The UTF-8 tests turn units into bytes and
 * back, and check the length functions, invalid input and full buffers. The rest cover bounded
 * copying, comparing, searching and appending, where a length of -1 means the text runs to its
 * NUL.
 */
#include "engine/core/unicode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/unicode_tables.h"

namespace kvx {
namespace {

TEST(UnicodeCategoryTest, KnownUnits) {
  struct Case {
    char16_t unit;
    int category;
  } cases[] = {
      {0x0041, kCatLu}, {0x0061, kCatLl}, {0x0020, kCatZs}, {0x0100, kCatLu}, {0x0101, kCatLl},
      {0x0000, kCatCc}, {0x0030, kCatNd}, {0x01C5, kCatLt}, {0x4E00, kCatLo}, {0x9FFF, kCatLo},
      {0xAC00, kCatLo}, {0xD800, kCatCs}, {0xDFFF, kCatCs}, {0xE000, kCatCo}, {0xFFFF, kCatCn},
      {0x2028, kCatZl}, {0x20AC, kCatSc}, {0x0378, kCatCn},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnicodeCategory(c.unit), c.category) << std::hex << int(c.unit);
  }
  EXPECT_STREQ(UnicodeCategoryName(UnicodeCategory(u'A')), "Lu");
  EXPECT_STREQ(UnicodeCategoryName(kCatCn), "Cn");
  EXPECT_STREQ(UnicodeCategoryName(30), "");
}

// Adds up the run lengths and requires each run to start at the total so far, which rules out gaps
// and overlaps. The sum must be 0x10000, the number of 16-bit units.
TEST(UnicodeCategoryTest, RunsCoverTheWholePlane) {
  long total = 0;
  for (int i = 0; i < kUnicodeRunCount; ++i) {
    ASSERT_EQ(kUnicodeRunStarts[i], total) << i;
    // A long run counts blocks of 256 units, so length 2 covers 512. It takes up two table
    // entries; the second must have length 0 and is skipped.
    if (kUnicodeRuns[i].kind == kUnicodeKindLong) {
      ASSERT_LT(i + 1, kUnicodeRunCount);
      ASSERT_EQ(kUnicodeRuns[i + 1].length, 0);
      total += kUnicodeRuns[i].length * 256L;
      ++i;
    } else {
      ASSERT_GT(kUnicodeRuns[i].length, 0);
      total += kUnicodeRuns[i].length;
    }
  }
  EXPECT_EQ(total, 0x10000);
}

TEST(CaseConvertTest, Table) {
  struct Case {
    char16_t unit;
    bool upper;
    char16_t result;
  } cases[] = {
      {u'a', true, u'A'},     {u'A', false, u'a'},    {u'A', true, u'A'},
      {u'z', false, u'z'},    {0x0101, true, 0x0100}, {0x0100, false, 0x0101},
      {0x01C5, true, 0x01C5}, {0x01C5, false, 0x01C5}, {0x00FF, true, 0x0178},
      {0x0178, false, 0x00FF}, {0x0131, true, 0x0049}, {0x0130, false, 0x0069},
      {0x03C3, true, 0x03A3}, {0x0436, true, 0x0416}, {u'5', true, u'5'},
      {0xFF41, true, 0xFF21},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int(CaseConvert(c.unit, c.upper)), int(c.result)) << std::hex << int(c.unit);
  }
  std::u16string text = u"Hello, Wörld";
  ConvertTextCase(text.data(), text.size(), true);
  EXPECT_EQ(text, u"HELLO, WÖRLD");
  ConvertTextCase(text.data(), text.size(), false);
  EXPECT_EQ(text, u"hello, wörld");
}

// Every BMP entry of the character database agrees with the table.
TEST(UnicodeCategoryTest, AgreesWithCharacterDatabase) {
  std::ifstream in("/usr/share/unicode/UnicodeData.txt");
  if (!in) GTEST_SKIP() << "UnicodeData.txt not installed";
  static const char* names[] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
                                "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ';')) f.push_back(field);
    // getline yields no field after a final semicolon, so a line with an empty last column gives
    // 14 fields. Padding to 15 keeps f[12] and f[13] valid in any case.
    f.resize(15);
    unsigned long cp = std::stoul(f[0], nullptr, 16);
    if (cp > 0xFFFF) break;
    char16_t u = static_cast<char16_t>(cp);
    ASSERT_STREQ(names[UnicodeCategory(u)], f[2].c_str()) << std::hex << cp;
    // Fields 13 and 12 hold the simple lower and upper case mappings. Title-case letters have
    // mappings too but are not compared, in line with the table test above, where U+01C5 stays
    // unchanged.
    if (f[2] == "Lu" && !f[13].empty()) {
      ASSERT_EQ(CaseConvert(u, false), std::stoul(f[13], nullptr, 16)) << std::hex << cp;
    }
    if (f[2] == "Ll" && !f[12].empty()) {
      ASSERT_EQ(CaseConvert(u, true), std::stoul(f[12], nullptr, 16)) << std::hex << cp;
    }
    ++checked;
  }
  EXPECT_GT(checked, 15000);
}

// Trims the result to the length reported, even after an error, so a test sees how much was
// written before the buffer was full.
std::string Encode(const std::u16string& s, int capacity = 64, int* err = nullptr) {
  std::string out(static_cast<size_t>(capacity), '\0');
  int len = 0;
  int e = Utf8EncodeUnits(s.data(), static_cast<int>(s.size()), out.data(), capacity, &len);
  if (err) *err = e;
  out.resize(static_cast<size_t>(len));
  return out;
}

std::u16string Decode(const std::string& bytes, int capacity = 64, int* err = nullptr) {
  std::u16string out(static_cast<size_t>(capacity), u'\0');
  int n = 0;
  int e = Utf8DecodeUnits(bytes.data(), static_cast<int>(bytes.size()), out.data(), capacity,
                          &n);
  if (err) *err = e;
  out.resize(static_cast<size_t>(n));
  return out;
}

// Each row is encoded, decoded and measured both ways. U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3 and
// 0x80 | (0xE9 & 0x3F) = 0xA9. U+07FF and U+0800 lie on either side of the border between 2 and 3
// bytes.
TEST(Utf8Test, EncodeTable) {
  struct Case {
    std::u16string units;
    std::string bytes;
  } cases[] = {
      {u"A", "A"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u07FF", "\xDF\xBF"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      // A surrogate pair is one 4-byte sequence, not two 3-byte ones.
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      // Lone surrogates keep their unit as a 3-byte sequence.
      {std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"},
      {std::u16string(1, char16_t(0xDC00)) + u"x", "\xED\xB0\x80x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.units), c.bytes);
    EXPECT_EQ(Decode(c.bytes), c.units);
    EXPECT_EQ(Utf8EncodedLength(c.units.data(), static_cast<int64_t>(c.units.size())),
              static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(Utf8DecodedLength(c.bytes.data(), static_cast<int>(c.bytes.size())),
              static_cast<int64_t>(c.units.size()));
  }
}

TEST(Utf8Test, DecodeSkipsInvalidBytes) {
  EXPECT_EQ(Decode("\xC3\xA9" "A"), u"\u00E9A");
  EXPECT_EQ(Decode("\xFF" "A"), u"A");
  EXPECT_EQ(Decode("\xC3"), u"");                    // truncated sequence
  // Just the broken sequence is lost: the byte found where a continuation was due is read again as
  // a character of its own.
  EXPECT_EQ(Decode("\xE2\x82" "A"), u"A");           // missing continuation
  EXPECT_EQ(Decode("\x80\xBF" "b"), u"b");           // stray continuations
  EXPECT_EQ(Decode("\xF4\x90\x80\x80" "z"), u"z");   // beyond U+10FFFF
  EXPECT_EQ(Decode("\xF0\x9F\x98"), u"");            // truncated 4-byte sequence
}

TEST(Utf8Test, DecodeUtf8CharPositions) {
  const char* bytes = "\xFF\xC3\xA9";
  int pos = 0;
  char32_t cp = 0x1234;
  // False stands for an invalid byte, which is stepped over, and also for the end of input, so a
  // loop has to look at the position too.
  EXPECT_FALSE(DecodeUtf8Char(bytes, 3, &pos, &cp));
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(cp, 0x1234u);  // not written for an invalid byte
  EXPECT_TRUE(DecodeUtf8Char(bytes, 3, &pos, &cp));
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(cp, 0xE9u);
  EXPECT_FALSE(DecodeUtf8Char(bytes, 3, &pos, &cp));  // at the end
  EXPECT_TRUE(DecodeUtf8Char("Q", 1, nullptr, &cp));
  EXPECT_EQ(cp, char32_t('Q'));
}

TEST(Utf8Test, RoomRules) {
  char buf[8] = {};
  int pos = 0;
  // Three free bytes are needed even for ASCII, four for a 4-byte sequence.
  EXPECT_EQ(AppendUtf8Char(buf, &pos, 'a', 2), 0);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(AppendUtf8Char(buf, &pos, 'a', 3), 1);
  EXPECT_EQ(pos, 1);
  // The limit is the buffer's full size, not the room left: from position 1 a limit of 4 leaves 3
  // bytes, and 5 leaves the 4 needed.
  EXPECT_EQ(AppendUtf8Char(buf, &pos, 0x1F600, 4), 0);
  EXPECT_EQ(AppendUtf8Char(buf, &pos, 0x1F600, 5), 4);
  EXPECT_EQ(pos, 5);
  int err = 0;
  // Encoding a whole string has no such margin and fills the buffer to its last byte.
  EXPECT_EQ(Encode(u"abc", 2, &err), "ab");
  EXPECT_EQ(err, kErrDataOverflow);
  EXPECT_EQ(Encode(u"a\u00E9", 2, &err), "a");  // no half characters
  EXPECT_EQ(err, kErrDataOverflow);
  EXPECT_EQ(Encode(u"a\u00E9", 3, &err), "a\xC3\xA9");
  EXPECT_EQ(err, kOk);
  EXPECT_EQ(Decode("abc", 2, &err), u"ab");
  EXPECT_EQ(err, kErrDataOverflow);
  // A pair needs two units, so with room for one neither half is written.
  EXPECT_EQ(Decode("\xF0\x9F\x98\x80", 1, &err), u"");
  EXPECT_EQ(err, kErrDataOverflow);
}

TEST(TextHelpersTest, CopyText) {
  char buf[8];
  std::memset(buf, 'z', sizeof buf);
  CopyText(buf, 8, "abc", -1);
  EXPECT_STREQ(buf, "abc");
  std::memset(buf, 'z', sizeof buf);
  CopyText(buf, 3, "abcdef", -1);
  EXPECT_EQ(std::string(buf, 4), "abcz");  // no room for the terminator
  char overlap[16] = "0123456789";
  // Source and target overlap, so the copy must behave like memmove. A plain forward copy would
  // read characters it had already overwritten.
  CopyText(overlap + 2, 10, overlap, 6);
  EXPECT_STREQ(overlap, "01012345");
  char back[16] = "0123456789";
  CopyText(back, 10, back + 3, -1);
  EXPECT_STREQ(back, "3456789");
}

TEST(TextHelpersTest, TextEqualAndExtensions) {
  EXPECT_TRUE(TextEqual("abc", -1, "abcd", 3, false));
  EXPECT_TRUE(TextEqual("abc", -1, "ABC", -1, true));
  EXPECT_FALSE(TextEqual("abc", -1, "ABC", -1, false));
  EXPECT_FALSE(TextEqual("abc", 3, "abcd", 4, false));
  EXPECT_FALSE(TextEqual("abc", -1, "abcd", -1, false));
  EXPECT_FALSE(TextEqual("ab", -1, "abc", 3, false));
  EXPECT_TRUE(TextEqual("", -1, "x", 0, false));
  // These two differ by 0x20, just as upper and lower case letters do, so folding by that bit
  // alone would call them equal.
  EXPECT_FALSE(TextEqual("[", -1, "{", -1, true));  // only letters fold

  // Each suffix ends in a NUL and an empty suffix ends the list; the literal's implicit NUL
  // supplies that empty one.
  const char suffixes[] = "kvb\0hlp\0";
  EXPECT_TRUE(MatchExtension("lib.kvb", -1, suffixes, false));
  EXPECT_TRUE(MatchExtension("a.b/LIB.HLP", -1, suffixes, true));
  EXPECT_FALSE(MatchExtension("a.b/LIB.HLP", -1, suffixes, false));
  EXPECT_FALSE(MatchExtension("kvb", -1, suffixes, false));
  EXPECT_FALSE(MatchExtension("x.kvbx", -1, suffixes, false));
  EXPECT_TRUE(MatchExtension("x.kvb.txt", 5, suffixes, false));
}

TEST(TextHelpersTest, FindSubstring) {
  EXPECT_EQ(FindSubstring("hello world", -1, "world", -1), 6);
  EXPECT_EQ(FindSubstring("hello world", -1, "", -1), 0);
  EXPECT_EQ(FindSubstring("hello", -1, "hello!", -1), -1);
  EXPECT_EQ(FindSubstring("hello world", 8, "world", -1), -1);
  // The match at 0 fails on its third character, and the search must go back to 1 rather than go
  // on from there.
  EXPECT_EQ(FindSubstring("aaab", -1, "aab", -1), 1);
  EXPECT_EQ(TextLength("four"), 4);
}

TEST(TextHelpersTest, BoundedAppends) {
  char buf[16];
  std::memset(buf, '.', sizeof buf);
  int pos = 0;
  AppendRepeatedChar(buf, &pos, 'a', 8, 10);
  EXPECT_EQ(pos, 8);
  pos = 0;
  // Unlike AppendText and AppendChars below, repeated characters may fill the buffer right up to
  // the limit.
  AppendRepeatedChar(buf, &pos, 'b', 12, 10);
  EXPECT_EQ(pos, 10);
  EXPECT_EQ(buf[10], '.');

  pos = 2;
  // With limit 5, x and y go to indexes 2 and 3. No terminator is written either: index 4 still
  // holds its b.
  AppendText(buf, &pos, "xyzw", 5);  // never into the last byte
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(std::string(buf, 5), "bbxyb");
  pos = 0;
  EXPECT_EQ(AppendChars(buf, &pos, "hello", 5, 4), 3);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(AppendChars(buf, &pos, "hello", 5, 4), 0);

  char16_t wide[4] = {};
  pos = 1;
  AppendRepeatedChar16(wide, &pos, u'x', 5, 4);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"\0xxx", 4));
}

}  // namespace
}  // namespace kvx
