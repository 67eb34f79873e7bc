/*
 * Tests conversion between UTF-16 units and bytes under a codec chosen by a letter and stored in
 * the context as three hooks: mark detection, decoding and encoding. Encoding runs through
 * EncodeText, which adds line ends and a closing NUL, and works into a separate buffer or over its
 * own input. The two helpers surround these calls with a guard byte behind the capacity. Decoding
 * is tested by calling the hook in a loop that moves a byte position forward.
 */
#include "engine/core/text_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kvx {
namespace {

using Bytes = std::vector<uint8_t>;

class TextCodecTest : public ::testing::Test {
 protected:
  std::unique_ptr<EngineContext> owner = std::make_unique<EngineContext>();
  EngineContext* ctx = owner.get();

  // Encodes units into a separate buffer of the given capacity.
  bool Encode(int eol, const std::u16string& units, int capacity, std::string* out) {
    // The extra bytes hold 0xCC, so a write at the capacity is seen without leaving the vector.
    // Since n must stay below the capacity for the NUL to fit, the helper can't be used with a
    // capacity of 0.
    std::vector<uint8_t> buf(static_cast<size_t>(capacity) + 8, 0xCC);
    int n = -1;
    const bool ok = EncodeText(ctx, eol, units.data(), static_cast<int>(units.size()), buf.data(),
                               capacity, &n);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, capacity);
    EXPECT_EQ(buf[static_cast<size_t>(n)], 0) << "output not NUL-terminated";
    EXPECT_EQ(buf[static_cast<size_t>(capacity)], 0xCC) << "wrote past the capacity";
    out->assign(buf.begin(), buf.begin() + n);
    return ok;
  }

  // Encodes units in place in a buffer of the given capacity.
  bool EncodeInPlace(const std::u16string& units, int capacity, std::string* out) {
    std::vector<uint8_t> buf(static_cast<size_t>(capacity) + 8, 0xCC);
    // Copies no more than the buffer holds, while the full unit count is still passed on. With a
    // small capacity EncodeText has to shorten the input before reading it.
    const size_t bytes = std::min(2 * units.size(), static_cast<size_t>(capacity));
    std::memcpy(buf.data(), units.data(), bytes);
    int n = -1;
    // Input and output are the same address, so each byte written may replace a unit not yet read.
    const bool ok = EncodeText(ctx, kEolLf, reinterpret_cast<const char16_t*>(buf.data()),
                               static_cast<int>(units.size()), buf.data(), capacity, &n);
    EXPECT_GE(n, 0);
    EXPECT_EQ(buf[static_cast<size_t>(n)], 0);
    EXPECT_EQ(buf[static_cast<size_t>(capacity)], 0xCC) << "wrote past the capacity";
    out->assign(buf.begin(), buf.begin() + n);
    return ok;
  }
};

TEST_F(TextCodecTest, SelectAndReportLetters) {
  EXPECT_EQ(GetTextCodec(ctx), '8');
  for (char letter : {'u', 's', 'G'}) {
    SelectTextCodec(ctx, letter);
    EXPECT_EQ(GetTextCodec(ctx), letter);
  }
  // A letter with no codec selects '8' and clears the hooks the last codec had set, so callers
  // have to expect null hooks.
  SelectTextCodec(ctx, 'x');
  EXPECT_EQ(GetTextCodec(ctx), '8');
  EXPECT_EQ(ctx->codec_bom, nullptr);
  EXPECT_EQ(ctx->codec_decode, nullptr);
  EXPECT_EQ(ctx->codec_encode, nullptr);
}

TEST_F(TextCodecTest, ByteOrderMarkDetection) {
  const uint8_t bom[] = {0xEF, 0xBB, 0xBF, 'a'};
  EXPECT_EQ(SkipByteOrderMark(ctx, bom, 4), 0);  // no detector
  SelectTextCodec(ctx, 'u');
  EXPECT_EQ(SkipByteOrderMark(ctx, bom, 4), 3);
  // A mark that fills the whole input still counts; two of its three bytes do not.
  EXPECT_EQ(SkipByteOrderMark(ctx, bom, 3), 3);
  EXPECT_EQ(SkipByteOrderMark(ctx, bom, 2), 0);
  EXPECT_EQ(SkipByteOrderMark(ctx, bom + 1, 3), 0);
  SelectTextCodec(ctx, 's');
  EXPECT_EQ(SkipByteOrderMark(ctx, bom, 4), 0);
}

TEST_F(TextCodecTest, Utf8EncodingWithLineEnds) {
  SelectTextCodec(ctx, 'u');
  struct Case { int eol; std::u16string in; std::string out; };
  const Case cases[] = {
      {kEolLf, u"\u20AC", "\xE2\x82\xAC"},
      {kEolCr, u"a\nb", "a\rb"},
      {kEolLf, u"a\nb", "a\nb"},
      {kEolCrLf, u"a\nb\n", "a\r\nb\r\n"},
      {kEolLf, u"\U0001F600x", "\xF0\x9F\x98\x80x"},
      {kEolLf, u"\xD83D" u"a", "\xED\xA0\xBD" "a"},
      {kEolLf, u"\xDE00", "\xED\xB8\x80"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(Encode(c.eol, c.in, 64, &out));
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(TextCodecTest, EncodeStopsBeforeTheBufferEnds) {
  std::string out;
  SelectTextCodec(ctx, 'u');
  EXPECT_FALSE(Encode(kEolLf, u"abcdef", 8, &out));  // needs 5 bytes of room per unit
  // With 3 bytes written, 5 of the 8 are left and d is still accepted; with 4 written only 4 are
  // left, so e is refused and the result is false.
  EXPECT_EQ(out, "abcd");
  EXPECT_TRUE(Encode(kEolLf, u"abc", 8, &out));
  EXPECT_EQ(out, "abc");

  SelectTextCodec(ctx, 'x');  // no encoder: one byte per unit
  EXPECT_FALSE(Encode(kEolLf, u"abcdef", 5, &out));
  EXPECT_EQ(out, "abc");
  EXPECT_TRUE(Encode(kEolCrLf, u"a\nb", 6, &out));
  EXPECT_EQ(out, "a\r\nb");
  EXPECT_TRUE(Encode(kEolLf, u"\u0141z", 6, &out));  // low byte only
  EXPECT_EQ(out, "\x41z");

  int n = -1;
  uint8_t none[1];
  // Called directly because a capacity of 0 has no room even for the NUL, which the helper insists
  // on; the length must still be set to 0.
  EXPECT_FALSE(EncodeText(ctx, kEolLf, u"a", 1, none, 0, &n));
  EXPECT_EQ(n, 0);
}

TEST_F(TextCodecTest, EncodeInPlace) {
  SelectTextCodec(ctx, 'u');
  std::string out;
  EXPECT_TRUE(EncodeInPlace(u"a\u20ACb", 12, &out));
  EXPECT_EQ(out, "a\xE2\x82\xAC" "b");
  // Two units need 2 * 2 + 5 = 9 bytes, just below the capacity of 10, so nothing is cut and the
  // pair is encoded whole.
  EXPECT_TRUE(EncodeInPlace(u"\U0001F600", 10, &out));
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
  // 2 * 10 + 5 is not below 24: cut to 24 / 2 - 5 = 7 units.
  EXPECT_FALSE(EncodeInPlace(u"abcdefghij", 24, &out));
  EXPECT_EQ(out, "abcdefg");
  // A buffer of fewer than 10 bytes cuts to no unit at all.
  EXPECT_FALSE(EncodeInPlace(u"abc", 6, &out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(EncodeInPlace(u"a", 1, &out));
  EXPECT_EQ(out, "");
  // Wide characters overtake the unread units: stop 4 bytes before them.
  EXPECT_FALSE(EncodeInPlace(u"\u20AC\u20AC\u20AC\u20AC", 14, &out));
  EXPECT_EQ(out, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
}

TEST_F(TextCodecTest, Utf8DecoderHook) {
  SelectTextCodec(ctx, 'u');
  const uint8_t b[] = {0x41, 0xFF, 0xF0, 0x9F, 0x98, 0x80, 0xC3};
  std::u16string units;
  int p = 0;
  while (p < 7) {
    // The marker value shows whether a failed call touched the unit. Failures must also move the
    // position on, past 0xFF and the unfinished 0xC3 at the end, or this loop would not finish.
    char16_t u = 0x7777;
    if (ctx->codec_decode(b, &u, &p, 7)) units.push_back(u);
    else EXPECT_EQ(u, 0x7777) << "failed decode wrote a unit";
  }
  // Each successful call yields one unit, so the four-byte sequence comes out as a surrogate pair
  // over two calls.
  EXPECT_EQ(units, u"A\U0001F600");
}

TEST_F(TextCodecTest, DoubleByteCodec) {
  SelectTextCodec(ctx, 's');
  const uint8_t b[] = {0x41, 0x82, 0xA0, 0x83};
  std::u16string units;
  std::vector<bool> ok;
  for (int p = 0; p < 4;) {
    char16_t u = 0;
    ok.push_back(ctx->codec_decode(b, &u, &p, 4));
    if (ok.back()) units.push_back(u);
  }
  // The two bytes are joined without translation, the first as the high half: 0x82 and 0xA0 give
  // 0x82A0. The lead byte 0x83 with nothing after it fails.
  EXPECT_EQ(units, u"A\x82A0");
  EXPECT_EQ(ok, (std::vector<bool>{true, true, false}));

  std::string out;
  EXPECT_TRUE(Encode(kEolLf, u"A\x82A0", 16, &out));
  EXPECT_EQ(out, "A\x82\xA0");
  uint8_t buf[2];
  int p = 1;
  // One byte is left, so a two-byte character is refused with the position unchanged, while a
  // single byte still fits. The hook fills the buffer to its end and keeps no room for a NUL.
  EXPECT_FALSE(ctx->codec_encode(0x82A0, buf, &p, 2));
  EXPECT_EQ(p, 1);
  EXPECT_TRUE(ctx->codec_encode(0x41, buf, &p, 2));
  EXPECT_EQ(p, 2);
  EXPECT_FALSE(ctx->codec_encode(0x41, buf, &p, 2));
}

}  // namespace
}  // namespace kvx
