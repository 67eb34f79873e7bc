// The quaternion array value: a block of the "!quaternion" library's type
// holding a u32 header {ndims, count, header size in 8-byte words, dims,
// zero padding} followed by the component arrays w, x, y and z (count
// doubles each, in the engine's element order). AllocQuaternion and
// GetQuaternion are the only way to the layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Most dimensions a quaternion array holds.
inline constexpr int32_t kMaxQuaternionDims = 32;

// The fixed words at the start of the block; dims[ndims] follow at once.
struct QuaternionBlockHeader {
  uint32_t ndims;
  uint32_t count;
  uint32_t header_words;  // (4 ndims + 16) / 8
};
static_assert(sizeof(QuaternionBlockHeader) == 12);
static_assert(offsetof(QuaternionBlockHeader, ndims) == 0);
static_assert(offsetof(QuaternionBlockHeader, count) == 4);
static_assert(offsetof(QuaternionBlockHeader, header_words) == 8);
inline constexpr size_t kQuaternionDimsOffset = sizeof(QuaternionBlockHeader);

// Header size in 8-byte words for ndims dimensions; it always has room for
// the fixed words and the dims.
constexpr uint32_t QuaternionHeaderWords(uint32_t ndims) { return (4 * ndims + 16) / 8; }
static_assert(8 * QuaternionHeaderWords(2) >= kQuaternionDimsOffset + 4 * 2);
static_assert(8 * QuaternionHeaderWords(3) >= kQuaternionDimsOffset + 4 * 3);
static_assert(8 * QuaternionHeaderWords(kMaxQuaternionDims) >=
              kQuaternionDimsOffset + 4 * kMaxQuaternionDims);

// What a quaternion array on the stack is; the component pointers address
// the stack copy, so writing through them changes the value in place. They
// stay valid until values below the top are moved or removed.
struct QuaternionView {
  int32_t ndims = 2;
  int32_t dims[kMaxQuaternionDims] = {1, 1};
  int64_t count = 1;
  double* w = nullptr;
  double* x = nullptr;
  double* y = nullptr;
  double* z = nullptr;
};

// Pushes an uninitialised quaternion array of the running type (1 x 1
// without dims); trailing dimensions of 1 are removed while more than two
// remain. 34 for more than kMaxQuaternionDims dimensions or a negative one,
// 109 when the element count passes the block limit, 1 or 3 without room.
[[nodiscard]] int AllocQuaternion(EngineContext* ctx, int32_t ndims, const int32_t* dims,
                                  QuaternionView* out);

// The quaternion array at depth (out optional); 45 when it is not one.
[[nodiscard]] int GetQuaternion(EngineContext* ctx, int32_t depth, QuaternionView* out);

// A double array on the stack (plain matrix or N-D block), its dims as
// int32 for the quaternion code.
struct DoubleArrayView {
  int32_t ndims = 2;
  int32_t dims[kMaxQuaternionDims] = {1, 1};
  int64_t count = 1;
  double* re = nullptr;
  double* im = nullptr;  // null for a real array
};

// The double array at depth; 45 for other values, 109 past the dims limit.
[[nodiscard]] int GetDoubleArray(EngineContext* ctx, int32_t depth, DoubleArrayView* out);

// True when the view has exactly one element.
inline bool IsScalar(const QuaternionView& q) { return q.count == 1; }
inline bool IsScalar(const DoubleArrayView& a) { return a.count == 1; }
// True for the same dimensions.
bool SameDims(int32_t ndims_a, const int32_t* a, int32_t ndims_b, const int32_t* b);

}  // namespace kvx
