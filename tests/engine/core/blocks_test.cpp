/*
 * Checks how values are stored as blocks of 8-byte words and taken apart again. Library blocks are
 * pushed and read under the type of the running library; other values are written to a buffer of
 * two header words and their data, then pushed back and compared. Inline-function blocks are built
 * by hand, and what follows their text is itself a value in that serialized form, which ties the
 * last tests to the earlier ones.
 */
#include "engine/core/blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core_test_fixture.h"
#include "container_test_values.h"
#include "engine/core/containers.h"

namespace kvx {
namespace {

using namespace testvalues;
using W = std::vector<uint64_t>;

TEST(Blocks, LibraryBlocksCarryTheRunningType) {
  ContextFixture f(1 << 16);
  // Without this the padding could be zero by chance and the check below would prove nothing.
  std::memset(DataStackBase(f.ctx), 0xAB, 64);  // stale bytes from earlier values
  // The sum is 137, which has to appear unchanged as the aux word of the pushed block.
  f.ctx->running_library_type = 7 + 128 + 2;
  uint8_t* data = nullptr;
  ASSERT_EQ(PushLibraryBlock(f.ctx, 20, &data), kOk);
  EXPECT_EQ(Desc(f.ctx, 0).flags, kFlagBlock);
  EXPECT_EQ(Desc(f.ctx, 0).aux, 137u);
  // 20 bytes are rounded up to three words, 24 bytes; the last four have to be cleared. The length
  // read back is the rounded 24, not the 20 asked for.
  for (int i = 20; i < 24; ++i) EXPECT_EQ(data[i], 0) << i;
  int64_t length = 0;
  uint8_t* got = nullptr;
  ASSERT_EQ(GetLibraryBlock(f.ctx, 0, &length, &got), kOk);
  EXPECT_EQ(length, 24);
  EXPECT_EQ(got, data);
  // Another library's block, and a value that is no block.
  f.ctx->running_library_type = 7;
  EXPECT_EQ(GetLibraryBlock(f.ctx, 0, &length, &got), kErrWrongType);
  PushScalar(f.ctx, 1);
  EXPECT_EQ(GetLibraryBlock(f.ctx, 0, &length, &got), kErrWrongType);
}

TEST(SerializedValues, RealScalarBytes) {
  ContextFixture f(1 << 16);
  PushScalar(f.ctx, 2.5);
  int32_t words = 0;
  ASSERT_EQ(GetSerializedSize(f.ctx, 0, &words), kOk);
  EXPECT_EQ(words, 3);
  // Filled with ones so that a word left unwritten shows up in the comparison.
  W buffer(3, ~0ull);
  ASSERT_EQ(SerializeValue(f.ctx, 0, buffer.data()), kOk);
  // The header holds flags 0 and size 1, then aux 1 and an unused 0; the single data word follows,
  // which makes the three words reported above.
  EXPECT_EQ(buffer, (W{Pair(0, 1), Pair(1, 0), Bits(2.5)}));
  ASSERT_EQ(PushSerializedValue(f.ctx, buffer.data()), kOk);
  EXPECT_EQ(Desc(f.ctx, 0).size, 1u);
  EXPECT_EQ(Desc(f.ctx, 0).aux, 1u);
  EXPECT_EQ(Words(f.ctx, 0), W{Bits(2.5)});
}

// Each case pushes one value; it must come back with the same descriptor and
// data, also from below other values.
struct RoundTripCase {
  const char* name;
  std::function<void(EngineContext*)> push;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, SameDescriptorAndData) {
  ContextFixture f(1 << 16);
  GetParam().push(f.ctx);
  // A value on top puts the tested one at index 1, so it has to be found by its own offset and not
  // by the top of the data.
  PushScalar(f.ctx, 9);
  int32_t words = 0;
  ASSERT_EQ(GetSerializedSize(f.ctx, 1, &words), kOk);
  W buffer(static_cast<size_t>(words));
  ASSERT_EQ(SerializeValue(f.ctx, 1, buffer.data()), kOk);
  buffer[1] |= 0xFFFFFFFF00000000ull;  // the fourth header word is ignored
  ASSERT_EQ(PushSerializedValue(f.ctx, buffer.data()), kOk);
  // The copy is now at index 0 and the 9 at index 1, which moves the original to index 2.
  const ValueDescriptor a = Desc(f.ctx, 2), b = Desc(f.ctx, 0);
  EXPECT_EQ(std::vector<uint32_t>({a.flags, a.size, a.aux}),
            std::vector<uint32_t>({b.flags, b.size, b.aux}));
  EXPECT_EQ(Words(f.ctx, 2), Words(f.ctx, 0));
  EXPECT_EQ(words, static_cast<int32_t>(a.size) + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RoundTrip,
    ::testing::Values(
        RoundTripCase{"complex", [](EngineContext* c) { PushMat(c, 1, 2, {1, 2}, {3, -4}); }},
        RoundTripCase{"empty", [](EngineContext* c) { PushMat(c, 0, 0, {}); }},
        RoundTripCase{"text", [](EngineContext* c) { PushText(c, u"h\u00e9llo"); }},
        RoundTripCase{"void", [](EngineContext* c) { PushRaw(c, kFlagVoid, 0, {}); }},
        RoundTripCase{"cell", [](EngineContext* c) {
                        // The temporary vector lives until the whole expression is done, so its
                        // pointer stays valid during the call.
                        ASSERT_EQ(PushCellArray(c, 2, std::vector<int32_t>{1, 3}.data()), kOk);
                      }},
        RoundTripCase{"nested", [](EngineContext* c) {
                        PushScalar(c, 1);
                        PushText(c, u"ab");
                        ASSERT_EQ(PackList(c, 2, false, nullptr, 0), kOk);
                        // Packs the list made just before, so the data holds one container inside
                        // another.
                        ASSERT_EQ(PackList(c, 1, false, "f", 1), kOk);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerializedValues, PushRefusesWithoutRoom) {
  ContextFixture f(1 << 16);
  const W buffer = {Pair(0, 2), Pair(2, 0), Bits(1), Bits(2)};
  // The value needs two data words, so one is too few, and the refusal must leave neither a
  // descriptor nor data behind. A capacity of exactly two is enough.
  f.ctx->data_capacity = 1;
  EXPECT_EQ(PushSerializedValue(f.ctx, buffer.data()), kErrDataOverflow);
  EXPECT_EQ(Count(f.ctx), 0);
  EXPECT_EQ(f.ctx->data_top, 0);
  f.ctx->data_capacity = 2;
  ASSERT_EQ(PushSerializedValue(f.ctx, buffer.data()), kOk);
  // Two words are too few for another descriptor. The data area is full by now as well, so the
  // expected code also fixes that descriptor room is checked first.
  f.ctx->descriptor_capacity = f.ctx->descriptor_top + 2;
  EXPECT_EQ(PushSerializedValue(f.ctx, buffer.data()), kErrStackOverflow);
}

// Inline-function block: c = 2 code words, the text, padding, then `rest`.
W InlineBlock(const std::string& text, int16_t claimed_length, const W& rest) {
  // The count 2 and the two code words, each as 16 bits with the low byte first; with the length
  // they take 8 bytes before the text.
  std::vector<uint8_t> bytes = {2, 0, 0x11, 0x22, 0x33, 0x44};
  bytes.push_back(static_cast<uint8_t>(claimed_length));
  bytes.push_back(static_cast<uint8_t>(claimed_length >> 8));
  bytes.insert(bytes.end(), text.begin(), text.end());
  // Rounds up to whole words: 8 bytes and the 3 of "x+1" give 11, so two words with five zero
  // bytes of padding.
  W w((bytes.size() + 7) / 8, 0);
  std::memcpy(w.data(), bytes.data(), bytes.size());
  w.insert(w.end(), rest.begin(), rest.end());
  return w;
}

TEST(InlineFunctions, PartsOfTheBlock) {
  ContextFixture f(1 << 16);
  // The scalar 3 in serialized form, so that it can be pushed back directly from inside the block.
  const W captured = {Pair(0, 1), Pair(1, 0), Bits(3)};
  PushRaw(f.ctx, kFlagBlock, kBlockInlineFunction, InlineBlock("x+1", 3, captured));
  const int16_t* header = nullptr;
  int count = 0;
  const char* text = nullptr;
  int length = 0;
  const void* rest = nullptr;
  ASSERT_EQ(GetInlineFunction(f.ctx, 0, &header, &count, &text, &length, &rest), kOk);
  EXPECT_EQ(count, 2);
  // The header pointer refers to the first code word, after the count: bytes 0x11 and 0x22 read as
  // 0x2211.
  EXPECT_EQ(header[0], 0x2211);
  EXPECT_EQ(std::string(text, length), "x+1");
  ASSERT_NE(rest, nullptr);
  // The padded text ends after two words, so the captured value starts at the third.
  EXPECT_EQ(rest, Data(f.ctx, 0) + 2);
  // Pushing the captured value back.
  ASSERT_EQ(PushSerializedValue(f.ctx, rest), kOk);
  EXPECT_EQ(Words(f.ctx, 0), W{Bits(3)});

  PushRaw(f.ctx, kFlagBlock, kBlockInlineFunction, InlineBlock("x+1", 3, {}));
  // With nothing after the padded text the pointer is null, which tells callers that no value was
  // captured. The other outputs may be null when they are not wanted.
  ASSERT_EQ(GetInlineFunction(f.ctx, 0, nullptr, nullptr, nullptr, nullptr, &rest), kOk);
  EXPECT_EQ(rest, nullptr);
}

TEST(InlineFunctions, RefusesOtherValuesAndDamagedBlocks) {
  ContextFixture f(1 << 16);
  const void* rest = nullptr;
  // The block claims 200 characters but has only two words, so the length must be checked against
  // the block's size before the text is used.
  PushRaw(f.ctx, kFlagBlock, kBlockInlineFunction, InlineBlock("x+1", 200, {}));
  EXPECT_EQ(GetInlineFunction(f.ctx, 0, nullptr, nullptr, nullptr, nullptr, &rest), kErrWrongType);
  // An empty block does not even hold the count.
  PushRaw(f.ctx, kFlagBlock, kBlockInlineFunction, {});
  EXPECT_EQ(GetInlineFunction(f.ctx, 0, nullptr, nullptr, nullptr, nullptr, &rest), kErrWrongType);
  // The contents are well formed here; only the block type makes it a refusal.
  PushRaw(f.ctx, kFlagBlock, kBlockFunctionRef, InlineBlock("x", 1, {}));
  EXPECT_EQ(GetInlineFunction(f.ctx, 0, nullptr, nullptr, nullptr, nullptr, &rest), kErrWrongType);
}

}  // namespace
}  // namespace kvx
