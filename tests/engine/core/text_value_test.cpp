/*
 * Tests text values on an engine context's two stacks: descriptors of three 32-bit words, and data
 * counted in 8-byte words. Text is pushed through the 8-bit, wide, UTF-8 or native entry points,
 * or written into a reserved buffer and finished, and the raw stack contents are then checked
 * through ReadValue. Native text depends on the codec chosen by SelectTextCodec, which stays set
 * in the context, so the order of those calls matters. The remaining tests cover copying text out
 * and the state of the stacks after a call has failed.
 */
#include "engine/core/text_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/text_codec.h"
#include "engine/core/values.h"
#include "tests/engine/core/core_test_fixture.h"

namespace kvx {
namespace {

// A value read straight from the stacks.
struct Value {
  uint32_t flags = 0, size = 0, aux = 0;
  uint32_t classCode = 0, rows = 0, cols = 0;
  std::u16string units;  // char rows
  std::string bytes;     // uint8 rows
  uint8_t* data = nullptr;
};

int ValueCount(EngineContext* ctx) { return ctx->descriptor_top / 3; }

// Walks down from both tops, taking three words off the descriptor pointer and the value's own
// size off the data position at each step. With sizes 3 and 4 from the top down, depth 1 starts 7
// words below data_top. Nothing checks the depth, so it must be less than ValueCount.
Value ReadValue(EngineContext* ctx, int depth) {
  Value v;
  const uint32_t* desc = DescriptorBase(ctx) + ctx->descriptor_top;
  int64_t pos = ctx->data_top;
  for (int d = 0; d <= depth; ++d) {
    desc -= 3;
    pos -= desc[1];
  }
  v.flags = desc[0], v.size = desc[1], v.aux = desc[2];
  v.data = reinterpret_cast<uint8_t*>(DataStackBase(ctx) + pos);
  if (IsBlockValue(v.flags) && (v.aux == kBlockCharArray || v.aux == kBlockNumericArray)) {
    // An array block opens with four 32-bit words: class code, number of dimensions, rows and
    // columns. The elements follow at byte 16.
    uint32_t h[4];
    std::memcpy(h, v.data, sizeof h);
    EXPECT_EQ(h[1], 2u);
    v.classCode = h[0], v.rows = h[2], v.cols = h[3];
    const uint32_t n = v.rows * v.cols;
    if (v.aux == kBlockCharArray) {
      v.units.resize(n);
      std::memcpy(v.units.data(), v.data + 16, 2 * n);
      // Sizes are whole 8-byte words, rounded up: 3 units take 16 + 6 = 22 bytes, so 3 words.
      EXPECT_EQ(v.size, (16 + 2 * n + 7) / 8);
    } else {
      v.bytes.assign(reinterpret_cast<char*>(v.data) + 16, n);
      EXPECT_EQ(v.size, (16 + n + 7) / 8);
    }
  }
  return v;
}

void ExpectCharRow(EngineContext* ctx, int depth, const std::u16string& expected) {
  const Value v = ReadValue(ctx, depth);
  EXPECT_EQ(v.flags, kFlagBlock);
  EXPECT_EQ(v.aux, kBlockCharArray);
  EXPECT_EQ(v.classCode, kClassChar);
  EXPECT_EQ(v.rows, expected.empty() ? 0u : 1u);
  EXPECT_EQ(v.cols, expected.size());
  EXPECT_EQ(v.units, expected);
}

class TextValueTest : public ::testing::Test {
 protected:
  // Must be declared before ctx, whose initializer reads it; members are initialized in
  // declaration order.
  ContextFixture fixture{16384};
  EngineContext* ctx = fixture.ctx;
  int64_t FreeBytes() const { return 8 * static_cast<int64_t>(ctx->data_capacity - ctx->data_top); }
};

TEST_F(TextValueTest, PushTextForms) {
  struct Case { const char* what; int kind; int length; std::string text; std::u16string expected; };
  // The kind selects the push function, and a length of -1 means the text ends at its NUL. With
  // length 2 the trailing z is left out. The literal with B is split because a hex escape would
  // otherwise take the B as another digit.
  const Case cases[] = {
      {"8-bit empty", 0, -1, "", u""},
      {"8-bit", 0, -1, "abc", u"abc"},
      {"8-bit high bytes", 0, 2, "\xC3\xA9z", u"\u00C3\u00A9"},
      {"utf8 two bytes", 1, -1, "\xC3\xA9", u"\u00E9"},
      {"utf8 lone continuation", 1, -1, "\x80", u""},
      {"utf8 invalid skipped", 1, -1, "A\xFF" "B\xC3", u"AB"},
      {"utf8 overlong skipped", 1, -1, "\xC0\xAF", u""},
      {"utf8 euro", 1, 3, "\xE2\x82\xAC", u"\u20AC"},
      {"utf8 4 bytes is a pair", 1, -1, "\xF0\x9F\x98\x80!", u"\U0001F600!"},
      {"native 8-bit", 2, -1, "\xC3\xA9", u"\u00C3\u00A9"},
  };
  for (const Case& c : cases) {
    int err = 0;
    if (c.kind == 0) err = PushText(ctx, c.length, c.text.c_str());
    if (c.kind == 1) err = PushUtf8Text(ctx, c.length, c.text.c_str());
    if (c.kind == 2) err = PushNativeText(ctx, c.length, c.text.c_str());
    ASSERT_EQ(err, kOk) << c.what;
    ASSERT_EQ(ValueCount(ctx), 1) << c.what;
    ExpectCharRow(ctx, 0, c.expected);
    ctx->descriptor_top = 0, ctx->data_top = 0;
  }
}

TEST_F(TextValueTest, PushWideAndNativeWithCodecs) {
  ASSERT_EQ(PushWideText(ctx, -1, u"a\u20AC"), kOk);
  ExpectCharRow(ctx, 0, u"a\u20AC");
  ASSERT_EQ(PushWideText(ctx, 1, u"xyz"), kOk);
  ExpectCharRow(ctx, 0, u"x");
  SelectTextCodec(ctx, 'u');
  ASSERT_EQ(PushNativeText(ctx, -1, "\xC3\xA9\xF0\x9F\x98\x80"), kOk);
  ExpectCharRow(ctx, 0, u"\u00E9\U0001F600");
  // Codec 's' joins the two bytes 0x82 0xA0 into the single unit 0x82A0, while the plain A stays
  // one unit.
  SelectTextCodec(ctx, 's');
  ASSERT_EQ(PushNativeText(ctx, -1, "A\x82\xA0"), kOk);
  ExpectCharRow(ctx, 0, u"A\x82A0");
  EXPECT_EQ(ValueCount(ctx), 4);
  ExpectCharRow(ctx, 3, u"a\u20AC");
}

TEST_F(TextValueTest, ReserveAndFinishInPlace) {
  ASSERT_EQ(PushText(ctx, -1, "below"), kOk);
  const int32_t base = ctx->data_top;

  int cap = 5;
  char* buf = nullptr;
  ASSERT_EQ(ReserveTextBuffer(ctx, &cap, &buf), kOk);
  EXPECT_EQ(cap, 5);
  std::memcpy(buf, "hello", 5);
  ASSERT_EQ(FinishTextBuffer(ctx, 3), kOk);
  ExpectCharRow(ctx, 0, u"hel");
  // The finished row starts where the reservation began. Its size follows the 3 characters kept,
  // not the 5 reserved: 16 + 6 bytes are 3 words, where five characters would need 4.
  EXPECT_EQ(ReadValue(ctx, 0).data, reinterpret_cast<uint8_t*>(DataStackBase(ctx) + base));
  EXPECT_EQ(ctx->data_top, base + 3);

  cap = 2;
  char16_t* wide = nullptr;
  ASSERT_EQ(ReserveWideTextBuffer(ctx, &cap, &wide), kOk);
  wide[0] = 0x20AC, wide[1] = 'x';
  ASSERT_EQ(FinishWideTextBuffer(ctx, 2), kOk);
  ExpectCharRow(ctx, 0, u"\u20ACx");

  const int32_t before = ctx->data_top;
  cap = 4;
  ASSERT_EQ(ReserveUtf8Buffer(ctx, &cap, &buf), kOk);
  EXPECT_EQ(cap, 4);
  // Two bytes make one unit, A makes another and the stray 0x80 is dropped, so 4 bytes finish as 2
  // characters.
  std::memcpy(buf, "\xC3\xA9" "A\x80", 4);
  ASSERT_EQ(FinishUtf8Buffer(ctx, 4), kOk);
  ExpectCharRow(ctx, 0, u"\u00E9A");
  EXPECT_EQ(ReadValue(ctx, 0).data, reinterpret_cast<uint8_t*>(DataStackBase(ctx) + before));

  ASSERT_EQ(ReserveNativeTextBuffer(ctx, &cap, &buf), kOk);
  ASSERT_EQ(FinishNativeTextBuffer(ctx, 0), kOk);
  ExpectCharRow(ctx, 0, u"");
  EXPECT_EQ(ValueCount(ctx), 5);
  ExpectCharRow(ctx, 4, u"below");
}

TEST_F(TextValueTest, FinishGuardsItsReservation) {
  EXPECT_EQ(FinishTextBuffer(ctx, 0), kErrWrongType);  // nothing reserved
  EXPECT_EQ(FinishUtf8Buffer(ctx, 0), kErrWrongType);
  int cap = 2;
  char* buf;
  ASSERT_EQ(ReserveTextBuffer(ctx, &cap, &buf), kOk);
  std::memcpy(buf, "xy", 2);
  ASSERT_EQ(FinishTextBuffer(ctx, 50), kOk);  // longer than reserved: cut to the reservation
  ExpectCharRow(ctx, 0, u"xy");
  EXPECT_EQ(ctx->data_top, 3);
}

TEST_F(TextValueTest, ReservationsOfTheFreeSpace) {
  const int64_t free0 = FreeBytes();
  int cap = kReserveAllFree;
  char* buf;
  ASSERT_EQ(ReserveTextBuffer(ctx, &cap, &buf), kOk);
  EXPECT_EQ(FreeBytes(), 2 * kTextReserveSlack);  // 24 characters stay unused
  EXPECT_EQ(cap, (free0 - 16) / 2 - kTextReserveSlack);
  ASSERT_EQ(FinishTextBuffer(ctx, 0), kOk);

  cap = kReserveHalfFree;
  ASSERT_EQ(ReserveTextBuffer(ctx, &cap, &buf), kOk);
  // The base is free0 although the empty row finished above now holds 16 bytes; the tolerance of
  // 24 bytes absorbs that and the rounding to words.
  EXPECT_NEAR(static_cast<double>(FreeBytes()), free0 / 2.0, 24.0);
  ASSERT_EQ(FinishTextBuffer(ctx, 0), kOk);

  const int64_t chars = (FreeBytes() - 16) / 2 - kTextReserveSlack;
  cap = kReserveAllFree;
  ASSERT_EQ(ReserveUtf8Buffer(ctx, &cap, &buf), kOk);
  EXPECT_EQ(cap, 2 * chars);  // granted in bytes
  ASSERT_EQ(FinishUtf8Buffer(ctx, 0), kOk);

  cap = static_cast<int>(free0);  // more than the stack holds
  EXPECT_EQ(ReserveTextBuffer(ctx, &cap, &buf), kErrDataOverflow);
}

TEST_F(TextValueTest, DecodedTextThatDoesNotFitFails) {
  int cap = kReserveAllFree;
  char* buf;
  ASSERT_EQ(ReserveUtf8Buffer(ctx, &cap, &buf), kOk);
  // Decoding turns cap ASCII bytes into cap 16-bit units, twice the space, while the bytes
  // themselves already fill nearly all of the stack.
  std::memset(buf, 'a', static_cast<size_t>(cap));  // every byte a character
  EXPECT_EQ(FinishUtf8Buffer(ctx, cap), kErrDataOverflow);
  // This failure does not roll back: both values stay on the stack until the caller discards them.
  ASSERT_EQ(ValueCount(ctx), 2);  // the written bytes and the wide reservation
  const Value bytes = ReadValue(ctx, 1);
  EXPECT_EQ(bytes.aux, kBlockNumericArray);
  EXPECT_EQ(bytes.classCode, kClassUint8);
  EXPECT_EQ(bytes.bytes.size(), static_cast<size_t>(cap));
}

TEST_F(TextValueTest, CopyTextToBufferBounds) {
  // U+0141 has the low byte 0x41, so narrowing shows up as a plain A.
  ASSERT_EQ(PushWideText(ctx, -1, u"ab\u0141"), kOk);
  char out[8];
  std::memset(out, '#', sizeof out);
  // Without a length pointer a terminator is added, so 3 characters need 4 bytes. The refused copy
  // leaves the start of the buffer alone.
  EXPECT_EQ(CopyTextToBuffer(ctx, 0, out, 3, nullptr), kErrObjTooLarge);
  EXPECT_EQ(out[0], '#');
  int n = -1;
  ASSERT_EQ(CopyTextToBuffer(ctx, 0, out, 3, &n), kOk);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::string(out, 4), "abA#");  // low byte only, no terminator
  EXPECT_EQ(CopyTextToBuffer(ctx, 0, out, 2, &n), kErrObjTooLarge);
  ASSERT_EQ(CopyTextToBuffer(ctx, 0, out, 4, nullptr), kOk);
  EXPECT_STREQ(out, "abA");
  EXPECT_EQ(CopyTextToBuffer(ctx, 1, out, 8, nullptr), kErrWrongType);  // nothing there

  ASSERT_EQ(PopTextToBuffer(ctx, out, 8, &n), kOk);
  EXPECT_EQ(ValueCount(ctx), 0);
  EXPECT_EQ(ctx->data_top, 0);
}

TEST_F(TextValueTest, GetTextNarrowsInPlace) {
  ASSERT_EQ(PushText(ctx, -1, ""), kOk);
  // An empty row is just its 16-byte header, so a terminator would land on the first free byte,
  // outside the value.
  uint8_t* freeStart = reinterpret_cast<uint8_t*>(DataStackBase(ctx) + ctx->data_top);
  freeStart[0] = 0xAB;
  char* text = nullptr;
  int n = -1;
  ASSERT_EQ(GetText(ctx, 0, &text, &n), kOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(freeStart[0], 0xAB);  // no terminator for empty text

  ASSERT_EQ(PushWideText(ctx, -1, u"x\u0142y"), kOk);
  ASSERT_EQ(GetText(ctx, 0, &text, &n), kOk);
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(text, "xBy");
}

TEST_F(TextValueTest, GetNativeTextReplacesTheValueAtItsDepth) {
  ASSERT_EQ(PushText(ctx, -1, "abc"), kOk);
  ASSERT_EQ(PushText(ctx, -1, "top"), kOk);
  char* text = nullptr;
  int n = -1;
  // With true, a NUL is stored as a fourth byte of the value, yet the reported length stays 3.
  ASSERT_EQ(GetNativeText(ctx, 1, true, &text, &n), kOk);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(ValueCount(ctx), 2);
  const Value v = ReadValue(ctx, 1);
  EXPECT_EQ(v.aux, kBlockNumericArray);
  EXPECT_EQ(v.classCode, kClassUint8);
  EXPECT_EQ(v.bytes, std::string("abc\0", 4));
  // The pointer leads into the value on the stack, just past its header, so it is good only while
  // that value stays in place.
  EXPECT_EQ(text, reinterpret_cast<char*>(v.data) + 16);
  ExpectCharRow(ctx, 0, u"top");
  EXPECT_EQ(CopyTextToBuffer(ctx, 1, text, 8, nullptr), kErrWrongType);

  SelectTextCodec(ctx, 'u');
  ASSERT_EQ(PushWideText(ctx, -1, u"\u00E9\u20AC\U0001F600"), kOk);
  ASSERT_EQ(GetNativeText(ctx, 0, false, &text, &n), kOk);
  EXPECT_EQ(std::string(text, static_cast<size_t>(n)),
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(ReadValue(ctx, 0).bytes.size(), 9u);
  EXPECT_EQ(ValueCount(ctx), 3);
  ExpectCharRow(ctx, 1, u"top");

  ASSERT_EQ(PushText(ctx, -1, ""), kOk);
  ASSERT_EQ(GetNativeText(ctx, 0, false, &text, &n), kOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ReadValue(ctx, 0).rows, 0u);
}

TEST_F(TextValueTest, GetNativeTextOutOfRoomLeavesTheStack) {
  SelectTextCodec(ctx, 'u');
  // Fill most of the stack with euro signs: 3 bytes each once encoded.
  int cap = kReserveAllFree;
  char16_t* wide;
  ASSERT_EQ(ReserveWideTextBuffer(ctx, &cap, &wide), kOk);
  // The units take 2 * cap bytes on the stack but 3 * cap once encoded, and little besides the
  // reservation slack is still free.
  for (int i = 0; i < cap; ++i) wide[i] = 0x20AC;
  ASSERT_EQ(FinishWideTextBuffer(ctx, cap), kOk);
  const int32_t top = ctx->data_top;
  char* text;
  int n;
  EXPECT_EQ(GetNativeText(ctx, 0, true, &text, &n), kErrDataOverflow);
  // Unlike the failing FinishUtf8Buffer above, this failure keeps the original char row as the
  // sole value, with its length unchanged.
  EXPECT_EQ(ValueCount(ctx), 1);
  EXPECT_EQ(ctx->data_top, top);
  EXPECT_EQ(ReadValue(ctx, 0).units.size(), static_cast<size_t>(cap));
}

}  // namespace
}  // namespace kvx
