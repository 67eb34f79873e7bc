/*
 * Builds blocks and typed arrays on top of the value stacks and reads them back by depth. A push
 * goes from PushArrayBlock, which adds header and element sizes, to PushBlock, which checks room
 * and moves both stack tops, and then the header is written into the reserved bytes. Reads take
 * the descriptor first and touch the data only once its kind fits. Data positions are not stored:
 * they follow from the sizes in the descriptors above.
 */
#include "engine/core/values.h"

#include <algorithm>

namespace kvx {

// With data_top 10 and sizes 2, 3 and 4 from the top down, depth 2 begins at 10 - 2 - 3 - 4 = 1.
int32_t ValueDataIndexBelow(EngineContext* ctx, int32_t depth) {
  const uint32_t* words = DescriptorBase(ctx) + ctx->descriptor_top;
  int64_t pos = ctx->data_top;
  for (int32_t d = 0; d <= depth; ++d) {
    words -= kDescriptorWords;
    pos -= words[kSizeWord];
  }
  return static_cast<int32_t>(pos);
}

// Neighbouring values have adjoining data, so the distance from the data top to the deepest
// value's start is the sum.
int64_t DataWordsOfTop(EngineContext* ctx, int32_t n) {
  if (n <= 0) return 0;
  return int64_t{ctx->data_top} - ValueDataIndex(ctx, n - 1);
}

int PushBlock(EngineContext* ctx, uint32_t kind, int64_t length, uint8_t** out_data) {
  if (length < 0) length = 0;
  const int64_t words = (length + 7) / 8;
  // Must precede AppendValue, which checks nothing; on failure both tops stay where they were.
  if (int rc = CheckPushRoom(ctx, kDescriptorWords, words, true)) return rc;
  auto* data = reinterpret_cast<uint8_t*>(
      AppendValue(ctx, kFlagBlock, static_cast<uint32_t>(words), kind));
  std::memset(data + length, 0, static_cast<size_t>(8 * words - length));
  if (out_data) *out_data = data;
  return kOk;
}

int GetBlock(EngineContext* ctx, int32_t depth, uint32_t* out_kind, int64_t* out_length,
             uint8_t** out_data) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (!IsBlockValue(d)) return kErrWrongType;
  if (out_kind) *out_kind = d.aux;
  // Includes the tail padding: a block pushed with 5 bytes reports 8.
  if (out_length) *out_length = int64_t{d.size} * 8;
  if (out_data) *out_data = ValueBytes(ctx, depth);
  return kOk;
}

bool ReadArrayBlock(EngineContext* ctx, int32_t depth, ArrayBlockView* out) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (!IsBlockValue(d)) return false;
  return ReadArrayBlockAt(d, ValueBytes(ctx, depth), out);
}

bool ReadArrayBlockAt(const ValueDescriptor& d, uint8_t* header, ArrayBlockView* out) {
  if (!IsBlockValue(d) || d.aux < kBlockNumericArray || d.aux > kBlockLogicalArray ||
      d.size < 1) {
    return false;
  }
  uint32_t words[2];
  std::memcpy(words, header, sizeof words);
  const uint32_t ndims = words[1];
  if (ndims < 2 || ArrayHeaderBytes(ndims) > 8 * uint64_t{d.size}) return false;
  out->kind = d.aux;
  out->cls = words[0];
  out->ndims = ndims;
  out->header = header;
  out->elements = header + ArrayHeaderBytes(ndims);
  // Counts past 2^40 never come from a valid push; they stop there.
  constexpr int64_t kMostCounted = int64_t{1} << 40;
  if (ndims == 2) {
    uint32_t dims[2];
    std::memcpy(dims, header + 8, sizeof dims);
    out->count = std::min(int64_t{dims[0]} * dims[1], kMostCounted);
    return true;
  }
  int64_t count = 1;
  for (uint32_t i = 0; i < ndims; ++i) {
    count *= ArrayDim(*out, i);
    if (count > kMostCounted) count = kMostCounted;
  }
  out->count = count;
  return true;
}

void WriteArrayHeader(uint8_t* header, uint32_t cls, uint32_t ndims, const uint32_t* dims) {
  std::memcpy(header, &cls, 4);
  std::memcpy(header + 4, &ndims, 4);
  std::memcpy(header + 8, dims, 4 * size_t{ndims});
  // Three dims fill words 2 to 4, so word 5 is zeroed and the elements start at byte 24.
  if (ndims % 2 == 1) std::memset(header + 8 + 4 * size_t{ndims}, 0, 4);
}

int PushArrayBlock(EngineContext* ctx, uint32_t kind, uint32_t cls, uint32_t ndims,
                   const uint32_t* dims, int64_t element_bytes, uint8_t** out_elements) {
  uint8_t* data = nullptr;
  if (int rc = PushBlock(ctx, kind, ArrayHeaderBytes(ndims) + element_bytes, &data)) return rc;
  WriteArrayHeader(data, cls, ndims, dims);
  if (out_elements) *out_elements = data + ArrayHeaderBytes(ndims);
  return kOk;
}

int32_t CountContainerElements(const uint8_t* data, uint32_t words) {
  int32_t n = 0;
  for (uint64_t pos = 0; pos < 8 * uint64_t{words}; ++n) {
    // An element of size 0 still advances 16 bytes, so the loop ends. Sizes 1 and 2 take 24 + 32 =
    // 56 bytes, so 7 words count as 2.
    pos += 16 + 8 * uint64_t{ReadElementHeader(data + pos).size};
  }
  return n;
}

}  // namespace kvx
