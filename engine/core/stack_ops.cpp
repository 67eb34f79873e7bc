#include "engine/core/stack_ops.h"

#include <algorithm>
#include <cstring>

#include "engine/core/values.h"

namespace kvx {

void DropValues(EngineContext* ctx, int32_t k, int32_t n) {
  if (n < 1 || k < 0) return;
  // One walk down the descriptors: the data words of the top k (a), then of
  // the n below them (b).
  uint32_t* desc_top = DescriptorBase(ctx) + ctx->descriptor_top;
  const uint32_t* w = desc_top;
  int64_t a = 0;
  for (int32_t i = 0; i < k; ++i) {
    w -= kDescriptorWords;
    a += w[kSizeWord];
  }
  int64_t b = 0;
  for (int32_t i = 0; i < n; ++i) {
    w -= kDescriptorWords;
    b += w[kSizeWord];
  }
  // The top values move down; one scalar result (one data word, one
  // descriptor) without the library calls.
  uint64_t* data_top = DataStackBase(ctx) + ctx->data_top;
  if (b != 0) {
    if (a == 1)
      data_top[-1 - b] = data_top[-1];
    else
      std::memmove(data_top - a - b, data_top - a, static_cast<size_t>(a) * 8);
  }
  ctx->data_top -= static_cast<int32_t>(b);
  uint32_t* to = desc_top - kDescriptorWords * (k + n);
  const uint32_t* from = desc_top - kDescriptorWords * k;
  if (k == 1) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  } else {
    std::memmove(to, from, 4 * static_cast<size_t>(kDescriptorWords * k));
  }
  ctx->descriptor_top -= kDescriptorWords * n;
}

constexpr int64_t kRotateSpareWords = 64;

void RotateValues(EngineContext* ctx, int32_t n, int32_t k) {
  if (k < 1 || k >= n) return;
  const int64_t run = DataWordsOfTop(ctx, n);
  const int64_t shift = run - DataWordsOfTop(ctx, n - k);  // words of the k deepest
  // Each value and word moved is a step.
  CountWorkSteps(ctx, run + n);
  uint64_t* data_first = DataStackBase(ctx) + ctx->data_top - run;
  // A small part (a function value, a call stub) waits in a local buffer
  // while the other part moves in one memmove; std::rotate would swap every
  // word of a large part.
  uint64_t spare[kRotateSpareWords];
  const int64_t top = run - shift;
  if (shift <= kRotateSpareWords && shift <= top) {
    std::memcpy(spare, data_first, 8 * static_cast<size_t>(shift));
    std::memmove(data_first, data_first + shift, 8 * static_cast<size_t>(top));
    std::memcpy(data_first + top, spare, 8 * static_cast<size_t>(shift));
  } else if (top <= kRotateSpareWords) {
    std::memcpy(spare, data_first + shift, 8 * static_cast<size_t>(top));
    std::memmove(data_first + top, data_first, 8 * static_cast<size_t>(shift));
    std::memcpy(data_first, spare, 8 * static_cast<size_t>(top));
  } else {
    std::rotate(data_first, data_first + shift, data_first + run);
  }
  uint32_t* desc_first = DescriptorBase(ctx) + ctx->descriptor_top - 3 * n;
  std::rotate(desc_first, desc_first + 3 * k, desc_first + 3 * n);
}

// In one pass over the words, whatever n: the whole run is reversed, which
// puts the values in the new order with each one's words backwards, and then
// each value's words are turned back.
void ReverseValues(EngineContext* ctx, int32_t n) {
  if (n < 2) return;
  const int64_t run = DataWordsOfTop(ctx, n);
  CountWorkSteps(ctx, run + n);
  uint64_t* data_first = DataStackBase(ctx) + ctx->data_top - run;
  std::reverse(data_first, data_first + run);
  uint32_t* desc_first = DescriptorBase(ctx) + ctx->descriptor_top - 3 * n;
  for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
    std::swap_ranges(desc_first + 3 * i, desc_first + 3 * i + 3, desc_first + 3 * j);
  }
  int64_t at = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t words = desc_first[3 * i + 1];
    std::reverse(data_first + at, data_first + at + words);
    at += words;
  }
}

int CopyValues(EngineContext* ctx, int32_t k, int32_t n) {
  if (n < 1) return kOk;
  const int64_t above = DataWordsOfTop(ctx, k);
  const int64_t words = DataWordsOfTop(ctx, k + n) - above;
  if (int rc = CheckPushRoom(ctx, 3 * n, words, false)) return rc;
  uint64_t* data_top = DataStackBase(ctx) + ctx->data_top;
  std::memcpy(data_top, data_top - above - words, static_cast<size_t>(words) * 8);
  ctx->data_top += static_cast<int32_t>(words);
  uint32_t* desc_top = DescriptorBase(ctx) + ctx->descriptor_top;
  std::memcpy(desc_top, desc_top - 3 * (k + n), 12 * static_cast<size_t>(n));
  ctx->descriptor_top += 3 * n;
  return kOk;
}

void SinkTopBuffer(EngineContext* ctx, int32_t n) {
  if (n < 2) return;
  const int64_t buffer = DataWordsOfTop(ctx, 1);
  const int64_t below = DataWordsOfTop(ctx, n) - buffer;
  uint64_t* start = DataStackBase(ctx) + ctx->data_top - buffer - below;
  std::memmove(start + buffer, start, static_cast<size_t>(below) * 8);
  uint32_t* desc_first = DescriptorBase(ctx) + ctx->descriptor_top - 3 * n;
  std::rotate(desc_first, desc_first + 3 * (n - 1), desc_first + 3 * n);
}

void RestorePoppedValue(EngineContext* ctx) {
  if (ctx->descriptor_top + kDescriptorWords > ctx->descriptor_capacity) return;
  const uint32_t size = DescriptorBase(ctx)[ctx->descriptor_top + 1];
  if (int64_t{ctx->data_top} + size > ctx->data_capacity) return;
  ctx->descriptor_top += kDescriptorWords;
  ctx->data_top += static_cast<int32_t>(size);
}

int ReserveScratch(EngineContext* ctx, int32_t n, uint64_t** out) {
  if (n < 0 || int64_t{ctx->data_top} + n > ctx->data_capacity) return kErrDataOverflow;
  if (out) *out = DataStackBase(ctx) + ctx->data_capacity - n;
  return kOk;
}

void GetFreeDataSpace(EngineContext* ctx, int64_t* out_bytes, uint64_t** out_top) {
  if (out_bytes) *out_bytes = (int64_t{ctx->data_capacity} - ctx->data_top) * 8;
  if (out_top) *out_top = DataStackBase(ctx) + ctx->data_top;
}

namespace {

// Copies an r x c row-major matrix of `bytes`-sized elements to its c x r
// transpose.
void TransposeElements(const uint8_t* from, uint8_t* to, int64_t r, int64_t c, int bytes) {
  for (int64_t i = 0; i < r; ++i) {
    for (int64_t j = 0; j < c; ++j) {
      std::memcpy(to + (j * r + i) * bytes, from + (i * c + j) * bytes, static_cast<size_t>(bytes));
    }
  }
}

}  // namespace

int TransposeTop(EngineContext* ctx) {
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsPlainValue(d)) {
    const int64_t n = d.aux;
    const bool complex = IsComplexValue(d);
    const int64_t m = n == 0 ? 0 : d.size / (complex ? 2 * n : n);
    if (m == 1 || n == 1) {
      d.aux = static_cast<uint32_t>(m);
      WriteDescriptor(ctx, 0, d);
      return kOk;
    }
    if (m == 0) return kOk;  // the empty matrix
    if (int rc = CheckPushRoom(ctx, kDescriptorWords, d.size, true)) return rc;
    const uint8_t* from = ValueBytes(ctx, 0);
    auto* to = reinterpret_cast<uint8_t*>(AppendValue(ctx, d.flags, d.size, static_cast<uint32_t>(m)));
    TransposeElements(from, to, m, n, 8);
    if (complex) TransposeElements(from + 8 * m * n, to + 8 * m * n, m, n, 8);
    DropValues(ctx, 1, 1);
    return kOk;
  }
  ArrayBlockView v;
  if (!ReadArrayBlock(ctx, 0, &v)) return kErrWrongType;
  if (v.ndims > 2) return kErrNonMatrix;
  const int bytes = ClassElementBytes(v.cls);
  if (bytes == 0 || IsDoubleClass(v.cls)) return kErrWrongType;
  const uint32_t d1 = ArrayDim(v, 0), d2 = ArrayDim(v, 1);
  if (d1 < 2 || d2 < 2) {
    SetArrayDim(v, 0, d2);
    SetArrayDim(v, 1, d1);
    return kOk;
  }
  if (int rc = CheckPushRoom(ctx, kDescriptorWords, d.size, true)) return rc;
  const uint8_t* from = v.elements;
  const uint32_t dims[2] = {d2, d1};
  auto* to_block = reinterpret_cast<uint8_t*>(AppendValue(ctx, d.flags, d.size, d.aux));
  std::memcpy(to_block, v.header, 8 * size_t{d.size});  // header, padding
  WriteArrayHeader(to_block, v.cls, 2, dims);
  uint8_t* to = to_block + ArrayHeaderBytes(2);
  const int64_t count = int64_t{d1} * d2;
  TransposeElements(from, to, d1, d2, bytes);
  if (v.cls == kClassSingleComplex) {
    TransposeElements(from + count * bytes, to + count * bytes, d1, d2, bytes);
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

}  // namespace kvx
