/*
 * Checks the conversion of text between numbered character sets, and the detection of a charset
 * declared in source text. In the tables, 2 is ASCII, 3 UTF-8, 4 UTF-16 with a byte order mark, 5
 * and 6 big- and little-endian UTF-16, 7 native order, 8 Latin-1 and 9 MacRoman. Plain conversions
 * go through a helper that first counts and then writes. The later tests follow source text from
 * finding the declaration, through the choice between a registered hook and the built-in
 * conversion, to the text rewritten in its own buffer.
 */
#include "engine/core/charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/error_codes.h"
#include "tests/engine/core/core_test_fixture.h"

namespace kvx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}

Bytes S(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Convert(const Bytes& in, int from, int to, char16_t replacement = 0) {
  // Starting at -1 shows whether the conversion sets the length at all; it has to do so even for
  // an unknown charset, where the result is empty.
  int n = -1;
  // A null output only counts the bytes. The second call has to arrive at the same length, because
  // callers size their buffer from the first.
  ConvertCharset(in.data(), static_cast<int>(in.size()), from, nullptr, &n, to, replacement);
  // The extra byte keeps the vector from being empty when nothing is produced. Its data pointer
  // could otherwise be null, and the second call would count instead of write.
  Bytes out(static_cast<size_t>(n) + 1, 0xCC);
  int m = -1;
  ConvertCharset(in.data(), static_cast<int>(in.size()), from, out.data(), &m, to, replacement);
  EXPECT_EQ(m, n) << "counted and written lengths differ";
  out.resize(static_cast<size_t>(m));
  return out;
}

struct ConvertCase {
  const char* what;
  Bytes in;
  int from;
  int to;
  char16_t replacement;
  Bytes expected;
};

TEST(ConvertCharset, ByteCases) {
  // Some rows derived: an ASCII source keeps 7 bits, so C1 becomes 41, while an ASCII destination
  // drops or replaces what does not fit. The units D83D DE00 combine to 10000 + (3D << 10) + 200 =
  // 1F600 (hex), which is F0 9F 98 80. A surrogate without its partner is encoded alone in three
  // bytes. In malformed UTF-8 each bad byte gives one zero unit, so F4 90 80 80 gives four.
  const ConvertCase cases[] = {
      {"ascii keeps 7 bits", B({0x41, 0xC1}), 2, 3, 0, B({0x41, 0x41})},
      {"latin1 C5 to utf8", B({0xC5}), 8, 3, 0, B({0xC3, 0x85})},
      {"latin1 80 is euro", B({0x80}), 8, 3, 0, B({0xE2, 0x82, 0xAC})},
      {"latin1 undefined 81", B({0x81}), 8, 6, 0, B({0x02, 0xF7})},
      {"macroman DB is euro", B({0xDB}), 9, 3, 0, B({0xE2, 0x82, 0xAC})},
      {"macroman F0 is U+F8FF", B({0xF0}), 9, 5, 0, B({0xF8, 0xFF})},
      {"macroman 80 is A umlaut", B({0x80, 0x41}), 9, 6, 0, B({0xC4, 0x00, 0x41, 0x00})},
      {"utf8 euro to macroman", B({0xE2, 0x82, 0xAC}), 3, 9, 0, B({0xDB})},
      {"utf8 euro to latin1", B({0xE2, 0x82, 0xAC}), 3, 8, 0, B({0x80})},
      {"U+F702 to latin1 first index", B({0x02, 0xF7}), 6, 8, 0, B({0x81})},
      {"unmappable dropped", B({0xE2, 0x88, 0x9E}), 3, 8, 0, B({})},
      {"unmappable replaced", B({0xE2, 0x88, 0x9E}), 3, 8, '?', B({'?'})},
      {"U+221E in macroman", B({0xE2, 0x88, 0x9E}), 3, 9, 0, B({0xB0})},
      {"ascii drops non-ascii", B({0xC3, 0xA9, 0x41}), 3, 2, 0, B({0x41})},
      {"ascii replaces non-ascii", B({0xC3, 0xA9}), 3, 2, '?', B({'?'})},
      {"A to code 4 has BOM", S("A"), 3, 4, 0, B({0xFE, 0xFF, 0x00, 0x41})},
      {"code 4 source skips its BOM", B({0xFE, 0xFF, 0x00, 0x41}), 4, 3, 0, S("A")},
      {"be to le", B({0x12, 0x34}), 5, 6, 0, B({0x34, 0x12})},
      {"odd trailing byte ignored", B({0x00, 0x41, 0x42}), 5, 3, 0, S("A")},
      {"utf8 2 and 3 bytes to be", B({0xC3, 0xA9, 0xE2, 0x82, 0xAC}), 3, 5, 0,
       B({0x00, 0xE9, 0x20, 0xAC})},
      {"invalid utf8 byte is unit 0", B({0x41, 0xFF, 0x42}), 3, 5, 0,
       B({0x00, 0x41, 0x00, 0x00, 0x00, 0x42})},
      {"truncated utf8 sequence", B({0xE2, 0x82}), 3, 6, 0, B({0, 0, 0, 0})},
      {"overlong utf8 rejected", B({0xC0, 0x80}), 3, 6, 0, B({0, 0, 0, 0})},
      {"pair from le to one 4-byte utf8", B({0x3D, 0xD8, 0x00, 0xDE}), 6, 3, 0,
       B({0xF0, 0x9F, 0x98, 0x80})},
      {"pair from be to one 4-byte utf8", B({0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x41}), 5, 3, 0,
       B({0xF0, 0x9F, 0x98, 0x80, 0x41})},
      {"4-byte utf8 to pair", B({0xF0, 0x9F, 0x98, 0x80}), 3, 5, 0,
       B({0xD8, 0x3D, 0xDE, 0x00})},
      {"max code point", B({0xF4, 0x8F, 0xBF, 0xBF}), 3, 5, 0, B({0xDB, 0xFF, 0xDF, 0xFF})},
      {"above U+10FFFF rejected", B({0xF4, 0x90, 0x80, 0x80}), 3, 5, 0,
       B({0, 0, 0, 0, 0, 0, 0, 0})},
      {"lone high surrogate", B({0x3D, 0xD8, 0x41, 0x00}), 6, 3, 0,
       B({0xED, 0xA0, 0xBD, 0x41})},
      {"lone high at end", B({0x3D, 0xD8}), 6, 3, 0, B({0xED, 0xA0, 0xBD})},
      {"lone low surrogate", B({0x00, 0xDE}), 6, 3, 0, B({0xED, 0xB8, 0x80})},
      {"two highs then low", B({0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE}), 6, 3, 0,
       B({0xED, 0xA0, 0xBD, 0xF0, 0x9F, 0x98, 0x80})},
      {"3-byte surrogate decodes", B({0xED, 0xA0, 0xBD}), 3, 5, 0, B({0xD8, 0x3D})},
      {"pair utf8 to utf8 unchanged", B({0xF0, 0x9F, 0x98, 0x80}), 3, 3, 0,
       B({0xF0, 0x9F, 0x98, 0x80})},
      {"empty to code 4 is the BOM", B({}), 3, 4, 0, B({0xFE, 0xFF})},
      {"unknown source", S("A"), 11, 3, 0, B({})},
      {"unknown destination", S("A"), 3, 1, 0, B({})},
  };
  for (const ConvertCase& c : cases) EXPECT_EQ(Convert(c.in, c.from, c.to, c.replacement), c.expected) << c.what;
}

// Code 7 follows the byte order of the host, so these expectations hold on little-endian machines
// only.
TEST(ConvertCharset, NativeOrderIsLittleEndianHere) {
  EXPECT_EQ(Convert(S("A"), 3, 7), B({0x41, 0x00}));
  EXPECT_EQ(Convert(B({0x41, 0x00}), 7, 3), S("A"));
}

TEST(ConvertCharset, EveryLatin1AndMacRomanByteRoundTrips) {
  for (int code : {8, 9}) {
    Bytes all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
    // The undefined Latin-1 bytes all map to U+F702, and converting back picks the first of them,
    // 81. That byte therefore stays in the list and the other four are removed, since they would
    // come back as 81.
    if (code == 8) {  // the undefined positions share one unit
      all.erase(std::remove_if(all.begin(), all.end(),
                               [](uint8_t b) { return b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }),
                all.end());
    }
    EXPECT_EQ(Convert(Convert(all, code, 3), 3, code), all) << code;
    // The same trip through UTF-16 with a byte order mark: the mark written on the way out has to
    // be skipped on the way back.
    EXPECT_EQ(Convert(Convert(all, code, 4), 4, code), all) << code;
  }
}

// Source and destination are the same buffer here, so growing output must not overwrite input that
// is still unread. The expected column stays empty, because the separate-buffer conversion
// supplies the reference.
TEST(ConvertCharset, InPlaceMatchesSeparateBuffers) {
  const ConvertCase cases[] = {
      {"latin1 to utf8", B({0x41, 0xC5, 0x80, 0xFF}), 8, 3, 0, {}},
      {"utf16 pair to utf8", B({0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0xE9, 0x00}), 6, 3, 0, {}},
      {"utf8 to utf16 with bom", B({0x41, 0xF0, 0x9F, 0x98, 0x80, 0xC3, 0xA9}), 3, 4, 0, {}},
      {"utf16 to ascii", B({0x41, 0x00, 0x42, 0x00}), 6, 2, 0, {}},
      {"macroman to le", B({0xDB, 0xF0, 0x41}), 9, 6, 0, {}},
  };
  for (const ConvertCase& c : cases) {
    const Bytes expected = Convert(c.in, c.from, c.to);
    const int64_t room = ConvertedSize(static_cast<int64_t>(c.in.size()), c.from, c.to, true);
    ASSERT_GE(room, static_cast<int64_t>(expected.size())) << c.what;
    // Takes the larger of the two sizes, because a conversion can shrink the text: the four bytes
    // of UTF-16 going to ASCII need room for only two, but the input has to fit first.
    Bytes buf(static_cast<size_t>(std::max<int64_t>(room, static_cast<int64_t>(c.in.size()))), 0);
    std::copy(c.in.begin(), c.in.end(), buf.begin());
    int n = -1;
    ConvertCharset(buf.data(), static_cast<int>(c.in.size()), c.from, buf.data(), &n, c.to, 0);
    buf.resize(static_cast<size_t>(n));
    EXPECT_EQ(buf, expected) << c.what;
  }
}

TEST(ConvertedSize, Formulas) {
  struct Case { int64_t n; int from, to; bool worst; int64_t expected; };
  // The sizes are upper limits, not exact lengths. Ten bytes of UTF-16 are five units and at most
  // 15 bytes of UTF-8, which both 18 and the worst case of 30 cover. An odd length rounds up, 11
  // to 6, and a byte order mark adds 2, 10 to 12. The last row needs 64-bit arithmetic throughout.
  const Case cases[] = {
      {10, 3, 2, true, 10},  {10, 6, 2, true, 5},   {11, 6, 2, true, 6},
      {10, 3, 3, true, 10},  {10, 8, 3, true, 30},  {10, 5, 3, true, 30},
      {10, 5, 3, false, 18}, {10, 3, 4, true, 32},  {10, 3, 6, false, 20},
      {10, 6, 5, true, 10},  {10, 6, 4, true, 12},  {10, 9, 7, true, 20},
      {10, 8, 8, true, 10},  {10, 6, 9, true, 6},   {3'000'000'000LL, 8, 3, true, 9'000'000'000LL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConvertedSize(c.n, c.from, c.to, c.worst), c.expected)
        << c.n << " " << c.from << "->" << c.to;
}

TEST(IsValidInCharset, Cases) {
  struct Case { Bytes in; int code; bool valid; };
  // For UTF-16 the odd length and the unit FFFE are what fail. The bytes FE FF are thus valid in
  // big-endian order but not in little-endian order, where they read as FFFE, and FF FE is the
  // reverse. With code 4 either mark may set the order, so FF FE passes.
  const Case cases[] = {
      {S("abc"), 2, true},
      {B({0x80}), 2, false},
      {B({0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}), 3, true},
      {B({0xC3}), 3, false},
      {B({0xC0, 0xAF}), 3, false},
      {B({0xF8, 0x80, 0x80, 0x80, 0x80}), 3, false},
      {B({0x00, 0x41, 0x00}), 4, false},
      {B({0xFF, 0xFE}), 4, true},
      {B({0x00, 0x41, 0xFF, 0xFE}), 5, false},
      {B({0xFE, 0xFF}), 5, true},
      {B({0xFE, 0xFF}), 6, false},
      {B({0xFF, 0xFE}), 6, true},
      {B({0xFE, 0xFF}), 7, false},
      {B({0x81, 0xFF}), 8, true},
      {B({0x81, 0xFF}), 9, true},
      {S("a"), 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidInCharset(c.in.data(), static_cast<int>(c.in.size()), c.code), c.valid)
        << c.code;
}

TEST(CountCharsInCharset, Cases) {
  const Bytes mixed = B({0x41, 0xFF, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80});
  // The count is in UTF-16 units: the four-byte sequence counts as two and the invalid byte as
  // one, so 1 + 1 + 1 + 2 = 5.
  EXPECT_EQ(CountCharsInCharset(mixed.data(), 8, 3), 5);  // A, invalid, e-acute, pair
  EXPECT_EQ(CountCharsInCharset(mixed.data(), 8, 8), 8);
  EXPECT_EQ(CountCharsInCharset(mixed.data(), 8, 2), 8);
  // Seven bytes of UTF-16 are three whole units; the odd byte at the end does not count. An
  // unknown charset, as in the next check, counts as 0.
  EXPECT_EQ(CountCharsInCharset(mixed.data(), 7, 6), 3);
  EXPECT_EQ(CountCharsInCharset(mixed.data(), 8, 12), 0);
}

TEST(Utf8Units, DecodeStepsAndEncode) {
  const Bytes b = B({0x41, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0x80});
  const int n = static_cast<int>(b.size());
  std::vector<char16_t> units;
  std::vector<bool> ok;
  // The loop ends only if decoding also moves past bad input, such as the lone 80 at the end. The
  // four-byte sequence takes two calls, one for each surrogate.
  for (int p = 0; p < n;) {
    // Preset to a value that is not expected anywhere, so a unit left unwritten by a failed decode
    // would show up instead of the expected 0.
    char16_t u = 0xFFFF;
    ok.push_back(DecodeUtf8Unit(b.data(), n, &p, &u));
    units.push_back(u);
  }
  EXPECT_EQ(units, (std::vector<char16_t>{0x41, 0x20AC, 0xD83D, 0xDE00, 0}));
  EXPECT_EQ(ok, (std::vector<bool>{true, true, true, true, false}));

  int p = 4;
  EXPECT_TRUE(Utf8Step(b.data(), n, &p));
  EXPECT_EQ(p, 8);
  // Unlike decoding, stepping stays where it is on an invalid byte, so a caller has to advance by
  // itself to get past it.
  EXPECT_FALSE(Utf8Step(b.data(), n, &p));
  EXPECT_EQ(p, 8);

  uint8_t out[3];
  // A null output returns only the length. 7FF is the largest unit that fits in two bytes.
  EXPECT_EQ(EncodeUtf8Unit(0x41, nullptr), 1);
  EXPECT_EQ(EncodeUtf8Unit(0x7FF, nullptr), 2);
  EXPECT_EQ(EncodeUtf8Unit(0x20AC, out), 3);
  EXPECT_EQ(Bytes(out, out + 3), B({0xE2, 0x82, 0xAC}));
}

struct DeclCase {
  const char* text;
  int code;
};

TEST(DetectCharset, DeclarationCases) {
  // A declaration counts only at the start of the first or second line, where CR, LF and CR LF are
  // each one line break and a leading UTF-8 mark is skipped. The keyword has to be in lower case.
  // No declaration gives 0, whereas a declaration with an unrecognized name gives 307. The ASCII
  // names accepted here are treated as UTF-8.
  const DeclCase cases[] = {
      {"x=1\n// charset=macintosh\n", 9},
      {"x=1\ny=2\n// charset=macintosh\n", 0},
      {"%charset=ISO-8859-1\n", 8},
      {"% Charset=latin1\n", 0},
      {"%\t charset=iso-latin-1", 8},
      {"// charset=UTF-8\n", 3},
      {"// charset=utf8", 3},
      {"// charset=ascii", 3},
      {"// charset=USASCII", 3},
      {"// charset=MacOSRoman", 9},
      {"// charset=latin1", 307},
      {"// charset=us-ascii", 307},
      {"// charset=", 0},  // fewer than nine bytes after the marker
      {"// charset= ", 307},
      {"\xEF\xBB\xBF% charset=macintosh", 9},
      {"a\r\n% charset=macintosh", 9},
      {"a\r% charset=macintosh", 9},
      {"a\n\n% charset=macintosh", 0},
      {"x % charset=macintosh", 0},
      {"/ charset=macintosh", 0},
      {"", 0},
  };
  for (const DeclCase& c : cases) {
    const Bytes t = S(c.text);
    EXPECT_EQ(DetectCharset(t.data(), static_cast<int>(t.size())), c.code) << c.text;
    // An unrecognized name also asks for conversion. That way the conversion step runs and can
    // report the error instead of the text passing through unnoticed.
    EXPECT_EQ(NeedsCharsetConversion(t.data(), static_cast<int>(t.size())),
              c.code != 0 && c.code != 3)
        << c.text;
  }
}

// Letters, digits, underscore and hyphen belong to the name, and the semicolon ends it. The result
// is a pointer with a length, so the name must not be read as a zero-terminated string.
TEST(FindCharsetDeclaration, NameIsTheRunOfNameBytes) {
  const Bytes t = S("// charset=mac_os-9;rest");
  const uint8_t* name = nullptr;
  int n = 0;
  ASSERT_TRUE(FindCharsetDeclaration(t.data(), static_cast<int>(t.size()), &name, &n));
  EXPECT_EQ(std::string(name, name + n), "mac_os-9");
}

TEST(ConvertDeclaredCharset, ConvertsUnknownFailsAndOverflowLeavesText) {
  Bytes buf = S("// charset=macintosh\ns='\xDB'\n");
  const int len0 = static_cast<int>(buf.size());
  // UTF-8 can need three bytes for one MacRoman byte, so three times the length is always enough.
  // Here only DB grows, to E2 82 AC, and the text gets two bytes longer.
  buf.resize(3 * buf.size());
  int len = len0;
  ASSERT_EQ(ConvertDeclaredCharset(nullptr, buf.data(), static_cast<int>(buf.size()), &len, 0), kOk);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + len), "// charset=macintosh\ns='\xE2\x82\xAC'\n");

  Bytes small = S("%charset=iso-8859-1\n\xC5");
  const Bytes original = small;
  len = static_cast<int>(small.size());
  // Room is judged by the worst case and not by the real result: the 21 bytes would become 22, but
  // 3 * 21 = 63 are demanded and 31 offered. The check comes before any change, so text and length
  // stay as they were.
  EXPECT_EQ(ConvertDeclaredCharset(nullptr, small.data(), len + 10, &len, 0), kErrDataOverflow);
  EXPECT_EQ(small, original);
  EXPECT_EQ(len, static_cast<int>(original.size()));

  Bytes unknown = S("%charset=klingon\n");
  len = static_cast<int>(unknown.size());
  EXPECT_EQ(ConvertDeclaredCharset(nullptr, unknown.data(), 100, &len, 0), kErrCharset);

  Bytes plain = S("%charset=utf-8\n\xC3\xA9");
  len = static_cast<int>(plain.size());
  // The capacity equals the length, which is enough because text declared as UTF-8 is left alone.
  EXPECT_EQ(ConvertSourceCharset(nullptr, plain.data(), len, &len), kOk);
  EXPECT_EQ(plain, S("%charset=utf-8\n\xC3\xA9"));
  EXPECT_EQ(GetCharsetConvertedSize(original.data(), static_cast<int>(original.size())),
            3 * static_cast<int64_t>(original.size()));
}

TEST(ConvertSourceCharset, WithoutHookUsesBuiltInConversion) {
  uintptr_t sel = 7;
  // A null context is allowed and simply has no hook, so the conversion below falls back to the
  // built-in one.
  EXPECT_EQ(FindConvertCharsetHook(nullptr, &sel), nullptr);
  Bytes buf = S("%charset=iso-8859-1\n\xC5");
  const int len0 = static_cast<int>(buf.size());
  buf.resize(3 * buf.size());
  int len = len0;
  ASSERT_EQ(ConvertSourceCharset(nullptr, buf.data(), static_cast<int>(buf.size()), &len), kOk);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + len), "%charset=iso-8859-1\n\xC3\x85");
}

// A "+convertcharset" hook that upper-cases the text and notes its selector.
int UpperCaseHook(EngineContext*, uint8_t* buffer, int, int* length, uintptr_t selector) {
  for (int k = 0; k < *length; ++k)
    if (buffer[k] >= 'a' && buffer[k] <= 'z') buffer[k] = static_cast<uint8_t>(buffer[k] - 32);
  // The return value reveals which selector arrived: any other than 42 turns into an error that
  // the tests can see.
  return selector == 42 ? kOk : kErrCharset;
}

LibraryEntry ConvertHookEntry(ConvertCharsetHook fn, uintptr_t selector) {
  LibraryEntry e{};
  // The entry has one function type for all kinds of functions, so the hook is stored through a
  // cast. It has to be cast back to its own type before it is called. The step through void (*)()
  // keeps compilers from warning about incompatible function types.
  e.function = reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(fn));
  e.selector = selector;
  // The hook is found by this exact name, plus sign included.
  std::strcpy(e.name, "+convertcharset");
  return e;
}

TEST(ConvertSourceCharset, RegisteredHookIsUsedBeforeBuiltInConversion) {
  ContextFixture fx(256 * 1024);
  uintptr_t sel = 7;
  EXPECT_EQ(FindConvertCharsetHook(fx.ctx, &sel), nullptr);
  // The selector is cleared from 7 to 0 when no hook is found, so a caller does not go on with an
  // old value.
  EXPECT_EQ(sel, 0u);
  // An entry without a function is passed over; the first one with one wins.
  const LibraryEntry table[] = {ConvertHookEntry(nullptr, 0), ConvertHookEntry(UpperCaseHook, 42),
                                ConvertHookEntry(ConvertDeclaredCharset, 0), LibraryEntry{}};
  // The empty entry at the end of the table terminates it, since no length is passed.
  ASSERT_EQ(RegisterLibrary(fx.ctx, table, false), kOk);
  EXPECT_EQ(FindConvertCharsetHook(fx.ctx, &sel), &UpperCaseHook);
  EXPECT_EQ(sel, 42u);

  Bytes buf = S("%charset=iso-8859-1\nab\xC5");
  int len = static_cast<int>(buf.size());
  ASSERT_EQ(ConvertSourceCharset(fx.ctx, buf.data(), len, &len), kOk);
  // The letters are in upper case but C5 is unchanged: once a hook has run, the built-in
  // conversion is not applied as well, although the text declares ISO-8859-1.
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + len), "%CHARSET=ISO-8859-1\nAB\xC5");
}

TEST(ConvertSourceCharset, HookWithoutSelectorGetsTheDefault) {
  ContextFixture fx(256 * 1024);
  const LibraryEntry table[] = {ConvertHookEntry(UpperCaseHook, 0), LibraryEntry{}};
  ASSERT_EQ(RegisterLibrary(fx.ctx, table, false), kOk);
  // Set after the table is registered, so the default has to be looked up when the hook is
  // searched for and not copied at registration. An entry whose selector is 0 receives it.
  SetDefaultSelector(fx.ctx, 42);
  uintptr_t sel = 0;
  EXPECT_EQ(FindConvertCharsetHook(fx.ctx, &sel), &UpperCaseHook);
  EXPECT_EQ(sel, 42u);
  // With 5 as the default, the hook refuses. Its error has to reach the caller, with no second
  // attempt by the built-in conversion.
  SetDefaultSelector(fx.ctx, 5);
  Bytes buf = S("x");
  int len = 1;
  // The hook's own error is returned.
  EXPECT_EQ(ConvertSourceCharset(fx.ctx, buf.data(), len, &len), kErrCharset);
}

}  // namespace
}  // namespace kvx
