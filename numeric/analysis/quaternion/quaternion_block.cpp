/*
 * Builds and reads the engine blocks that hold quaternion arrays: a header with the dims, then all
 * w values, all x, all y and all z as doubles. AllocQuaternion normalises the shape, writes the
 * header and gets its view from ReadBlock, the reader GetQuaternion also uses, so both follow one
 * layout. Views point into the block, so a write through them edits the value.
 */
#include "numeric/analysis/quaternion/quaternion_block.h"

#include <cstring>

#include "engine/core/blocks.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"

namespace kvx {

namespace {

// Element counts above this would pass the 32-bit count word or the block
// size the engine can describe.
constexpr int64_t kMaxQuaternionCount = (int64_t{1} << 30) / 4;

// Fills the view from the block's bytes, which hold at least the header.
int ReadBlock(uint8_t* data, int64_t length, QuaternionView* out) {
  QuaternionBlockHeader h;
  if (length < static_cast<int64_t>(sizeof h)) return kErrWrongType;
  std::memcpy(&h, data, sizeof h);
  // These tests come before the fields are used: ndims bounds the writes to out->dims, and the
  // size is worked out in 64 bits so that 32 bytes per element cannot wrap.
  if (h.ndims < 2 || h.ndims > static_cast<uint32_t>(kMaxQuaternionDims) ||
      h.header_words != QuaternionHeaderWords(h.ndims) ||
      8 * (static_cast<int64_t>(h.header_words) + 4 * static_cast<int64_t>(h.count)) > length)
    return kErrWrongType;
  if (out == nullptr) return kOk;
  out->ndims = static_cast<int32_t>(h.ndims);
  for (uint32_t k = 0; k < h.ndims; ++k) {
    uint32_t d = 0;
    std::memcpy(&d, data + kQuaternionDimsOffset + 4 * k, sizeof d);
    out->dims[k] = static_cast<int32_t>(d);
  }
  out->count = h.count;
  auto* components = reinterpret_cast<double*>(data + 8 * static_cast<size_t>(h.header_words));
  // With a count of 6, x, y and z start 6, 12 and 18 doubles after w.
  out->w = components;
  out->x = components + h.count;
  out->y = components + 2 * static_cast<size_t>(h.count);
  out->z = components + 3 * static_cast<size_t>(h.count);
  return kOk;
}

}  // namespace

// Compares the lists literally, so 2 x 3 and 2 x 3 x 1 differ; AllocQuaternion drops such trailing
// ones from the shapes it stores.
bool SameDims(int32_t ndims_a, const int32_t* a, int32_t ndims_b, const int32_t* b) {
  if (ndims_a != ndims_b) return false;
  for (int32_t k = 0; k < ndims_a; ++k)
    if (a[k] != b[k]) return false;
  return true;
}

// Null dims give 1 x 1, {5} becomes 5 x 1 and {2, 3, 1, 1} becomes 2 x 3.
int AllocQuaternion(EngineContext* ctx, int32_t ndims, const int32_t* dims, QuaternionView* out) {
  int32_t shape[kMaxQuaternionDims] = {1, 1};
  if (dims == nullptr) ndims = 2;
  if (dims != nullptr) {
    if (ndims > kMaxQuaternionDims) {
      // Only trailing ones may take the array past the limit.
      while (ndims > kMaxQuaternionDims && dims[ndims - 1] == 1) --ndims;
      if (ndims > kMaxQuaternionDims) return kErrBadDim;
    }
    for (int32_t k = 0; k < ndims; ++k) shape[k] = dims[k];
    for (int32_t k = ndims; k < 2; ++k) shape[k] = 1;
    if (ndims < 2) ndims = 2;
  }
  while (ndims > 2 && shape[ndims - 1] == 1) --ndims;
  int64_t count = 1;
  for (int32_t k = 0; k < ndims; ++k) {
    if (shape[k] < 0) return kErrBadDim;
    // Testing after each factor keeps count at 2^28 or less before the next, so the 64-bit product
    // cannot overflow.
    count *= shape[k];
    if (count > kMaxQuaternionCount) return kErrObjTooLarge;
  }
  const uint32_t header_words = QuaternionHeaderWords(static_cast<uint32_t>(ndims));
  const int64_t bytes = 8 * (static_cast<int64_t>(header_words) + 4 * count);
  uint8_t* data = nullptr;
  if (int e = PushLibraryBlock(ctx, bytes, &data)) return e;
  // Clears the header alone; the 4 * count component doubles are not written here.
  std::memset(data, 0, 8 * static_cast<size_t>(header_words));
  const QuaternionBlockHeader h{static_cast<uint32_t>(ndims), static_cast<uint32_t>(count),
                                header_words};
  std::memcpy(data, &h, sizeof h);
  for (int32_t k = 0; k < ndims; ++k) {
    const uint32_t d = static_cast<uint32_t>(shape[k]);
    std::memcpy(data + kQuaternionDimsOffset + 4 * static_cast<size_t>(k), &d, sizeof d);
  }
  QuaternionView view;
  if (int e = ReadBlock(data, bytes, &view)) return e;
  if (out != nullptr) *out = view;
  return kOk;
}

int GetDoubleArray(EngineContext* ctx, int32_t depth, DoubleArrayView* out) {
  int32_t ndims = 0;
  uint32_t dims[kMaxQuaternionDims] = {};
  int64_t count = 0;
  const DimsOut shape{&ndims, dims, kMaxQuaternionDims, &count};
  double* re = nullptr;
  double* im = nullptr;
  if (int e = GetRealArray(ctx, depth, shape, &re, &im)) return e;
  if (ndims > kMaxQuaternionDims) return kErrObjTooLarge;
  out->ndims = ndims;
  for (int32_t k = 0; k < ndims; ++k) out->dims[k] = static_cast<int32_t>(dims[k]);
  out->count = count;
  out->re = re;
  out->im = im;
  return kOk;
}

int GetQuaternion(EngineContext* ctx, int32_t depth, QuaternionView* out) {
  int64_t length = 0;
  uint8_t* data = nullptr;
  // Every failure gives the one code kErrWrongType, after which ReadOperand goes on to try a
  // double array.
  if (GetLibraryBlock(ctx, depth, &length, &data) != kOk) return kErrWrongType;
  return ReadBlock(data, length, out);
}

}  // namespace kvx
