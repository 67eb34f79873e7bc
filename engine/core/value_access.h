// Pushing, reading and popping numeric values. Inputs are addressed by depth
// (0 = top); "get" leaves the stacks unchanged, "pop" removes the top value
// (its data stays above the new top until the next push). Pushing never
// allocates and a failed push or read leaves the stacks unchanged. Returned
// pointers point into the data stack and stay valid until the next push,
// removal or move of values.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_format.h"
#include "engine/core/values.h"

namespace kvx {

// ---- Scalars and matrices ----------------------------------------------------

[[nodiscard]] int PushEmpty(EngineContext* ctx);
[[nodiscard]] int PushVoid(EngineContext* ctx);
[[nodiscard]] int PushPayloadMarker(EngineContext* ctx, uint32_t word);
[[nodiscard]] int PushReal(EngineContext* ctx, double x);
[[nodiscard]] int PushInf(EngineContext* ctx);
// The quiet NaN with bits FFF8000000000000.
[[nodiscard]] int PushNaN(EngineContext* ctx);
// A real scalar when im equals 0, else complex (a NaN im stays complex).
[[nodiscard]] int PushComplex(EngineContext* ctx, double re, double im);
// A 1 x 1 logical array holding b unchanged.
[[nodiscard]] int PushLogical(EngineContext* ctx, uint8_t b);
// m x n zeros; the empty matrix when m < 1 or n < 1 (never complex).
[[nodiscard]] int PushZeroMatrix(EngineContext* ctx, int32_t m, int32_t n, bool complex);
// Uninitialised m x n matrix, complex when out_im is given; out_re may be null.
[[nodiscard]] int PushMatrix(EngineContext* ctx, int32_t m, int32_t n, double** out_re,
                             double** out_im);

// ---- Arrays ------------------------------------------------------------------------

// Uninitialised double array: trailing ones removed, at most 2 dims give a
// plain matrix, any empty dimension the empty matrix, else a class-64/65 block.
[[nodiscard]] int PushNDArrayAny(EngineContext* ctx, int32_t ndims, const int32_t* dims,
                                 double** out_re, double** out_im);
// Inline for two dims of at least 1, as most results have: the matrix
// pushed at once.
[[nodiscard]] inline int PushNDArray(EngineContext* ctx, int32_t ndims, const int32_t* dims,
                                     double** out_re, double** out_im) {
  if (ndims == 2 && dims[0] >= 1 && dims[1] >= 1 &&
      int64_t{dims[0]} * dims[1] <= kMaxFloatArrayElements)
    return PushMatrix(ctx, dims[0], dims[1], out_re, out_im);
  return PushNDArrayAny(ctx, ndims, dims, out_re, out_im);
}
// Uninitialised single array (always a block, class 66/67).
[[nodiscard]] int PushSingleArray(EngineContext* ctx, int32_t ndims, const int32_t* dims,
                                  float** out_re, float** out_im);
// Uninitialised integer array of element size 1, 2, 4 or 8 (else 45).
[[nodiscard]] int PushIntArray(EngineContext* ctx, int32_t ndims, const int32_t* dims,
                               int32_t element_size, bool is_unsigned, uint8_t** out_data);
[[nodiscard]] int PushCharArray(EngineContext* ctx, int32_t ndims, const int32_t* dims,
                                char16_t** out_data);
// 1 x n char array (0 x 0 when n is 0): the block PushCharArray pushes for
// {1, n}, written at once, inline: every text literal and text result
// passes here.
[[nodiscard]] inline int PushCharRow(EngineContext* ctx, int32_t n, char16_t** out_data) {
  if (n > kMaxIntArrayElements) return kErrDataOverflow;
  const uint32_t count = n > 0 ? static_cast<uint32_t>(n) : 0;
  constexpr uint32_t kHeader = ArrayHeaderBytes(2);
  const int64_t words = (kHeader + 2 * int64_t{count} + 7) / 8;
  if (int rc = CheckPushRoom(ctx, kDescriptorWords, words, true)) return rc;
  auto* bytes = reinterpret_cast<uint8_t*>(
      AppendValue(ctx, kFlagBlock, static_cast<uint32_t>(words), kBlockCharArray));
  // Only the padding past the characters (0, 2, 4 or 6 bytes of the last
  // word) is cleared: a caller may have written them in the free space.
  const uint32_t kept = (kHeader + 2 * count) % 8;
  if (kept != 0) {
    uint64_t last;
    std::memcpy(&last, bytes + 8 * (words - 1), 8);
    last &= (uint64_t{1} << (8 * kept)) - 1;
    std::memcpy(bytes + 8 * (words - 1), &last, 8);
  }
  const uint32_t header[4] = {kClassChar, 2, count == 0 ? 0u : 1u, count};
  std::memcpy(bytes, header, sizeof header);
  if (out_data) *out_data = reinterpret_cast<char16_t*>(bytes + kHeader);
  return kOk;
}
[[nodiscard]] int PushLogicalArray(EngineContext* ctx, int32_t ndims, const int32_t* dims,
                                   uint8_t** out_data);

// ---- Reading -----------------------------------------------------------------------

// Shape and parts of a plain matrix (each output optional); im is null when
// real. 45 for other values.
[[nodiscard]] int GetMatrix(EngineContext* ctx, int32_t depth, int32_t* out_rows,
                            int32_t* out_cols, double** out_re, double** out_im);
// The same for the value of descriptor d whose data words are at data.
[[nodiscard]] int GetMatrixAt(const ValueDescriptor& d, uint64_t* data, int32_t* out_rows,
                              int32_t* out_cols, double** out_re, double** out_im);
[[nodiscard]] int PopMatrix(EngineContext* ctx, int32_t* out_rows, int32_t* out_cols,
                            double** out_re, double** out_im);
[[nodiscard]] int GetRealScalar(EngineContext* ctx, int32_t depth, double* out);
[[nodiscard]] int PopRealScalar(EngineContext* ctx, double* out);
[[nodiscard]] int GetComplexScalar(EngineContext* ctx, int32_t depth, double* out_re,
                                   double* out_im);
[[nodiscard]] int PopComplexScalar(EngineContext* ctx, double* out_re, double* out_im);
// A scalar as a 32-bit integer; doubles and singles must be integers in the
// signed (or, with unsigned_range, unsigned) 32-bit range: 102 otherwise.
[[nodiscard]] int GetIntScalar(EngineContext* ctx, int32_t depth, bool unsigned_range,
                               int32_t* out);
[[nodiscard]] int PopIntScalar(EngineContext* ctx, bool unsigned_range, int32_t* out);
[[nodiscard]] int GetBool(EngineContext* ctx, int32_t depth, uint8_t* out);
[[nodiscard]] int PopBool(EngineContext* ctx, uint8_t* out);
// Truth of an if/while condition: non-empty and every element non-zero. 44
// for values that are not numeric, char or logical arrays.
[[nodiscard]] int GetCondition(EngineContext* ctx, int32_t depth, uint8_t* out);
[[nodiscard]] int PopCondition(EngineContext* ctx, uint8_t* out);

// Most dimensions of an array the engine builds (constructors, reshape,
// indexing); built-ins that work dimension by dimension refuse more.
inline constexpr int32_t kMaxArrayDims = 16;
// Dimensions a built-in reads of a value into its own dims buffer; a value
// with more is refused by that built-in.
inline constexpr int32_t kMaxReadDims = 64;

// Dimensions are written to dims (up to dims_capacity entries; *out_ndims
// tells how many there are). Every output is optional.
struct DimsOut {
  int32_t* ndims = nullptr;
  uint32_t* dims = nullptr;
  int32_t dims_capacity = 0;
  int64_t* count = nullptr;
};

// Shape of any array or container; 45 for other blocks, objects and markers.
[[nodiscard]] int GetDims(EngineContext* ctx, int32_t depth, const DimsOut& out);
// The same for a plain matrix or an array block already located (its
// descriptor and its data); 45 for other values.
[[nodiscard]] int GetArrayDimsAt(const ValueDescriptor& d, uint8_t* data, const DimsOut& out);
// GetRealArray of every value (out of line).
[[nodiscard]] int GetRealArrayAny(EngineContext* ctx, int32_t depth, const DimsOut& out,
                                  double** out_re, double** out_im);
// A double value of any shape (plain matrix or class-64/65 block). Inline
// for a plain matrix whose dims are not asked for, as most built-ins read
// their inputs: its count from the data words, its data found in one walk
// down the descriptors.
[[nodiscard]] inline int GetRealArray(EngineContext* ctx, int32_t depth, const DimsOut& out,
                                      double** out_re, double** out_im) {
  if (out.dims != nullptr || depth < 0) return GetRealArrayAny(ctx, depth, out, out_re, out_im);
  const uint32_t* top = DescriptorBase(ctx) + ctx->descriptor_top;
  const uint32_t* w = top - kDescriptorWords * (depth + 1);
  if (!IsPlainValue(w[kFlagsWord])) return GetRealArrayAny(ctx, depth, out, out_re, out_im);
  int64_t at = ctx->data_top;
  for (const uint32_t* d = top - kDescriptorWords; d >= w; d -= kDescriptorWords)
    at -= d[kSizeWord];
  const bool complex = IsComplexValue(w[kFlagsWord]);
  const int64_t count = w[kAuxWord] == 0 ? 0 : (complex ? w[kSizeWord] / 2 : w[kSizeWord]);
  if (out.ndims) *out.ndims = 2;
  if (out.count) *out.count = count;
  auto* re = reinterpret_cast<double*>(DataStackBase(ctx) + at);
  if (out_re) *out_re = re;
  if (out_im) *out_im = complex ? re + count : nullptr;
  return 0;
}
// A single array (class 66/67); im starts count floats after re.
[[nodiscard]] int GetSingleArray(EngineContext* ctx, int32_t depth, const DimsOut& out,
                                 float** out_re, float** out_im);
// An integer, char or logical array: element size 1, 2, 4 or 8 and signedness.
[[nodiscard]] int GetIntArray(EngineContext* ctx, int32_t depth, const DimsOut& out,
                              int32_t* out_element_size, bool* out_unsigned,
                              uint8_t** out_data);
// The three readers above for a value already located (its descriptor and
// its data), for walking many values in one pass.
[[nodiscard]] int GetRealArrayAt(const ValueDescriptor& d, uint8_t* data, const DimsOut& out,
                                 double** out_re, double** out_im);
[[nodiscard]] int GetSingleArrayAt(const ValueDescriptor& d, uint8_t* data, const DimsOut& out,
                                   float** out_re, float** out_im);
[[nodiscard]] int GetIntArrayAt(const ValueDescriptor& d, uint8_t* data, const DimsOut& out,
                                int32_t* out_element_size, bool* out_unsigned,
                                uint8_t** out_data);
// True and the word when the value at depth is a payload marker.
bool GetPayloadMarker(EngineContext* ctx, int32_t depth, uint32_t* out_word);
bool IsPlainMatrix(EngineContext* ctx, int32_t depth);
// Rows of the plain matrix of descriptor d (0 for no columns).
int32_t PlainRows(const ValueDescriptor& d);
// Its two dims written to dims; returns its element count.
int64_t PlainDims(const ValueDescriptor& d, uint32_t* dims);
bool IsChar(EngineContext* ctx, int32_t depth);
bool IsLogical(EngineContext* ctx, int32_t depth);

// Double truncated toward zero as a 64-bit integer; NaN and values outside
// the 64-bit range give the most negative 64-bit integer.
int64_t TruncateToInt64(double x);

}  // namespace kvx
