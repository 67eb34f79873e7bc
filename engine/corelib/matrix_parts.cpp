/*
 * Cuts, builds and indexes matrices held as values on the context's stack, where the last argument
 * is on top and elements lie row by row. Each builtin takes its arguments by depth, so every pop
 * or push shifts where the remaining ones are found. The triangular parts are cut inside x itself;
 * the other operations in general push a result above the arguments and then drop those from
 * beneath it. The two index conversions share one reader for the dims argument and use the same
 * element order, so one undoes the other for subscripts within the dims.
 */
#include "engine/corelib/matrix_parts.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/corelib/reorder.h"

namespace kvx {

// Zeroes one run per row in x's own storage, so nothing is pushed and the class and shape stay. An
// N-d input is refused, with an error code that depends on its class.
int BuiltinTriangular(EngineContext* ctx, int32_t which, int32_t inputs) {
  int32_t k = 0;
  if (inputs >= 2) {
    const int e = PopIntScalar(ctx, false, &k);
    if (e != kOk) return e;
  }
  ElementArray x;
  if (ReadElementArray(ctx, 0, &x) != kOk) return kErrWrongType46;
  if (x.ndims > 2) return x.kind == 'd' ? kErrWrongType46 : kErrBadDim;
  const int64_t m = x.dims[0], n = x.dims[1], es = x.element_size;
  for (int64_t i = 0; i < m; ++i) {
    int64_t from = 0, to = 0;
    if (which == 'l') {
      // The lower part keeps columns up to i + k. With n = 4, k = 0 and i = 1 the run is columns 2
      // and 3; a start below 0 is clamped so the whole row is cleared.
      from = i + k + 1 < 0 ? 0 : i + k + 1;
      to = n;
    } else {
      // The upper part clears the columns before i + k. A negative end needs no clamp, as the test
      // for an empty run skips that row.
      to = i + k < n ? i + k : n;
    }
    if (from >= to) continue;
    const size_t bytes = static_cast<size_t>(es * (to - from));
    std::memset(x.re + es * (i * n + from), 0, bytes);
    if (x.im != nullptr) std::memset(x.im + es * (i * n + from), 0, bytes);
  }
  return kOk;
}

// A vector becomes a square matrix with its elements on diagonal k; any other matrix gives its
// diagonal k as a column. A 1 x 1 input counts as a vector, and an empty x is returned as it is.
int BuiltinDiag(EngineContext* ctx, int32_t inputs) {
  int32_t k = 0;
  if (inputs >= 2) {
    const int e = PopIntScalar(ctx, false, &k);
    if (e != kOk) return e;
  }
  ElementArray x;
  if (ReadElementArray(ctx, 0, &x) != kOk) return kErrWrongType;
  if (x.count == 0) return kOk;
  if (x.ndims > 2) return kErrBadDim;
  const int64_t m = x.dims[0], n = x.dims[1], es = x.element_size;
  // The diagonal starts at (row0, col0), of which at least one is 0. Widening k before the
  // negation keeps the smallest 32-bit value from overflowing.
  const int64_t row0 = k < 0 ? -int64_t{k} : 0, col0 = k > 0 ? k : 0;
  uint8_t *re = nullptr, *im = nullptr;
  if (m == 1 || n == 1) {
    const int64_t c = x.count, size = c + (k < 0 ? -int64_t{k} : k);
    if (size > 46340) return kErrDataOverflow;  // size * size must fit 32 bits
    const int32_t dims[2] = {static_cast<int32_t>(size), static_cast<int32_t>(size)};
    int e = PushArrayLike(ctx, x, 2, dims, x.im != nullptr, &re, &im);
    if (e != kOk) return e;
    // The push has put x at depth 1, so it is read from there before the copy.
    e = ReadElementArray(ctx, 1, &x);
    if (e != kOk) return e;
    const size_t total = static_cast<size_t>(es * size * size);
    std::memset(re, 0, total);
    if (im != nullptr) std::memset(im, 0, total);
    for (int64_t t = 0; t < c; ++t) {
      // Three elements with k = 1 give size 4, and they land at positions 1, 6 and 11, which is
      // row t, column t + 1.
      const int64_t at = es * ((t + row0) * size + t + col0);
      std::memcpy(re + at, x.re + es * t, static_cast<size_t>(es));
      if (im != nullptr) std::memcpy(im + at, x.im + es * t, static_cast<size_t>(es));
    }
  } else {
    int64_t len = 0;
    // A diagonal wholly outside the matrix has length 0, and the result is then 0 x 0 without an
    // imaginary part.
    if (k >= n || -int64_t{k} >= m) {
      len = 0;
    } else if (k <= 0) {
      len = m + k < n ? m + k : n;
    } else {
      // For a 3 x 4 matrix and k = 2 this is min(2, 3) = 2, and the elements come from positions 2
      // and 7.
      len = n - k < m ? n - k : m;
    }
    const int32_t dims[2] = {static_cast<int32_t>(len), len > 0 ? 1 : 0};
    int e = PushArrayLike(ctx, x, 2, dims, x.im != nullptr && len > 0, &re, &im);
    if (e != kOk) return e;
    e = ReadElementArray(ctx, 1, &x);
    if (e != kOk) return e;
    for (int64_t t = 0; t < len; ++t) {
      const int64_t from = es * ((t + row0) * n + t + col0);
      std::memcpy(re + es * t, x.re + from, static_cast<size_t>(es));
      if (im != nullptr) std::memcpy(im + es * t, x.im + from, static_cast<size_t>(es));
    }
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

// Takes the n-th difference along one dimension by n passes over x's own storage, then copies the
// shortened lines into a new array. x is overwritten on the way, which is harmless as it is
// dropped at the end.
int BuiltinDiff(EngineContext* ctx, int32_t inputs) {
  int64_t n = 1;
  const DimsOut none{};
  if (inputs >= 2) {
    int64_t count = 0;
    double* v = nullptr;
    const DimsOut size{nullptr, nullptr, 0, &count};
    const int e = GetRealArray(ctx, inputs - 2, size, &v, nullptr);
    if (e != kOk) return e == kErrWrongType ? kErrWrongType46 : e;
    if (count > 1) return kErrBadSize;
    // An empty n leaves the default of 1, and a fraction is cut off, so 2.7 means 2.
    if (count == 1) n = TruncateToInt64(v[0]);
    if (n < 0) return kErrOutOfRangeArg;
  }
  ElementArray x;
  {
    // Only the shape is kept from this read; the data pointers are fetched again once n and dim
    // are off the stack.
    double *re = nullptr, *im = nullptr;
    const DimsOut shape{&x.ndims, x.dims, kMaxReadDims, &x.count};
    const int e = GetRealArray(ctx, inputs - 1, shape, &re, &im);
    if (e != kOk) return e == kErrWrongType ? kErrWrongType46 : e;
  }
  int32_t dim = 0;
  if (inputs >= 3) {
    const int e = PopIntScalar(ctx, false, &dim);
    if (e != kOk) return e;
    if (dim < 1) return kErrBadDim;
    --dim;
  } else {
    while (dim < x.ndims - 1 && x.dims[dim] == 1) ++dim;
  }
  // dim has been popped by now, so n is on top, and removing it leaves x at depth 0.
  if (inputs >= 2) DropValues(ctx, 0, 1);
  int64_t stride = 0, length = 0, outer = 0;
  LineLayout(x.ndims, x.dims, dim, &stride, &length, &outer);
  // Each difference shortens the line by one, so nothing is left when n reaches its length.
  if (n >= length) {
    DropValues(ctx, 0, 1);
    return PushEmpty(ctx);
  }
  double *re = nullptr, *im = nullptr;
  int e = GetRealArray(ctx, 0, none, &re, &im);
  if (e != kOk) return e;
  for (double* part : {re, im}) {
    if (part == nullptr) continue;
    for (int64_t p = 1; p <= n; ++p) {
      for (int64_t o = 0; o < outer; ++o) {
        for (int64_t s = 0; s < stride; ++s) {
          double* line = part + o * stride * length + s;
          // Going upwards keeps line[t + 1] at its value from the previous pass. With 1 4 9 16 and
          // n = 2 the first pass gives 3 5 7 and the second 2 2; the stale values behind them are
          // not copied.
          for (int64_t t = 0; t <= length - p - 1; ++t) {
            line[t * stride] = line[(t + 1) * stride] - line[t * stride];
          }
        }
      }
    }
  }
  // A dimension beyond x's has length 1 and is only reached with n = 0:
  // x's own dims are the result's.
  int32_t dims[kMaxReadDims];
  const int32_t nd = x.ndims;
  for (int32_t i = 0; i < nd; ++i) dims[i] = static_cast<int32_t>(x.dims[i]);
  if (dim < nd) dims[dim] = static_cast<int32_t>(length - n);
  double *ore = nullptr, *oim = nullptr;
  e = PushNDArray(ctx, nd, dims, &ore, im != nullptr ? &oim : nullptr);
  if (e != kOk) return e;
  e = GetRealArray(ctx, 1, none, &re, &im);
  if (e != kOk) return e;
  // The first length - n steps of a block are contiguous, since each step holds stride
  // neighbouring elements, so one copy per block is enough.
  const int64_t keep = stride * (length - n);
  for (int64_t o = 0; o < outer; ++o) {
    std::memcpy(ore + o * keep, re + o * stride * length, static_cast<size_t>(8 * keep));
    if (oim != nullptr) {
      std::memcpy(oim + o * keep, im + o * stride * length, static_cast<size_t>(8 * keep));
    }
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

namespace {

// The dimensions given by a dims argument: a single element d means d x d.
int ReadDimsArgument(EngineContext* ctx, int32_t depth, int64_t* dims, int32_t* out_count) {
  // The caller's dims must have room for kMaxArrayDims entries. An empty argument gives a count of
  // 0 and leaves dims untouched.
  int32_t rows = 0, cols = 0;
  double* v = nullptr;
  const int e = GetMatrix(ctx, depth, &rows, &cols, &v, nullptr);
  if (e != kOk) return e;
  const int64_t n = int64_t{rows} * cols;
  if (n > kMaxArrayDims) return kErrOutOfRangeArg;
  for (int64_t i = 0; i < n; ++i) dims[i] = TruncateToInt64(v[i]);
  if (n == 1) dims[1] = dims[0];
  *out_count = n == 1 ? 2 : static_cast<int32_t>(n);
  return kOk;
}

}  // namespace

int BuiltinSub2Ind(EngineContext* ctx, int32_t inputs) {
  if (inputs < 2) return kErrTooFewArgin;
  if (inputs > 1 + kMaxArrayDims) return kErrTooManyArgin;
  // A lone subscript already is the linear index, so only dims is removed and the values are not
  // looked at.
  if (inputs == 2) {
    DropValues(ctx, 1, 1);
    return kOk;
  }
  const int32_t j = inputs - 1;
  int32_t rows = 0, cols = 0;
  int e = GetMatrix(ctx, j, &rows, &cols, nullptr, nullptr);
  if (e != kOk) return e;
  // There may be more subscripts than dims, but not fewer; the surplus ones get a dimension of 1
  // below.
  if (int64_t{rows} * cols > j) return kErrTooFewArgin;
  int64_t dims[kMaxArrayDims + 1] = {};
  int32_t nd = 0;
  e = ReadDimsArgument(ctx, j, dims, &nd);
  if (e != kOk) return e;
  for (int32_t i = nd; i < kMaxArrayDims; ++i) dims[i] = 1;
  CommonSizeRequest request;
  request.want_double = true;
  CommonSizeArg args[kMaxArrayDims];
  int32_t rnd = 0;
  uint32_t rdims[kMaxReadDims];
  int64_t count = 0;
  e = GetCommonSize(ctx, j, request, args, DimsOut{&rnd, rdims, kMaxReadDims, &count});
  if (e != kOk) return e;
  int32_t idims[kMaxReadDims];
  for (int32_t i = 0; i < rnd; ++i) idims[i] = static_cast<int32_t>(rdims[i]);
  double* out = nullptr;
  e = PushNDArray(ctx, rnd, idims, &out, nullptr);
  if (e != kOk) return e;
  for (int64_t t = 0; t < count; ++t) {
    // args[i] (read before the push, which moves nothing below it) is
    // the argument at depth i: subscript j - i (1-based).
    // In doubles: subscripts are not checked against the dims, and products
    // of large ones pass the 64-bit range.
    double s[kMaxArrayDims] = {};
    for (int32_t i = 0; i < j; ++i) {
      const CommonSizeArg& a = args[i];
      // Subscripts become 0-based here, and a single-element argument is reused for every t.
      // Entries without an argument stay 0, which stands for subscript 1.
      s[j - 1 - i] = static_cast<double>(TruncateToInt64(a.re[a.non_scalar ? t : 0])) - 1;
    }
    double q = 0;
    for (int32_t p = kMaxArrayDims - 1; p >= 2; --p) q = s[p] + static_cast<double>(dims[p]) * q;
    q = s[0] + static_cast<double>(dims[0]) * q;
    // The column varies fastest, then the row, then the higher dimensions. For dims 3 x 4 x 2 and
    // subscripts (2, 3, 2), q is 1, then 1 + 3 * 1 = 4, and the index is 2 + 4 * 4 + 1 = 19.
    out[t] = s[1] + static_cast<double>(dims[1]) * q + 1;
  }
  DropValues(ctx, 1, inputs);
  return kOk;
}

// Splits each index by repeated division, once per output, and pushes the outputs from last to
// first.
int BuiltinInd2Sub(EngineContext* ctx, int32_t outputs) {
  int64_t dims[kMaxArrayDims + 1] = {};
  int32_t e_count = 0;
  int e = ReadDimsArgument(ctx, 1, dims, &e_count);
  if (e != kOk) return e;
  // Empty dims give no dimension to split the index by.
  if (e_count == 0) return kErrOutOfRangeArg;
  if (outputs < e_count) return kErrTooFewArgout;
  if (outputs > kMaxArrayDims) return kErrTooManyArgout;
  for (int32_t i = 0; i < e_count; ++i) {
    if (dims[i] < 1) return kErrOutOfRangeArg;  // would divide by zero
  }
  int32_t nd = 0;
  uint32_t idims[kMaxReadDims];
  int64_t count = 0;
  double* src = nullptr;
  e = GetRealArray(ctx, 0, DimsOut{&nd, idims, kMaxReadDims, &count}, &src, nullptr);
  if (e != kOk) return e;
  int32_t pdims[kMaxReadDims];
  for (int32_t i = 0; i < nd; ++i) pdims[i] = static_cast<int32_t>(idims[i]);
  // Output j is pushed at depth outputs - 1 - j so that the first ends on top.
  for (int32_t j = outputs - 1; j >= 0; --j) {
    double* out = nullptr;
    e = PushNDArray(ctx, nd, pdims, &out, nullptr);
    if (e != kOk) return e;
    // With outputs - j results pushed so far, the index array lies at exactly that depth.
    e = GetRealArray(ctx, outputs - j, DimsOut{}, &src, nullptr);
    if (e != kOk) return e;
    for (int64_t t = 0; t < count; ++t) {
      // Wrapping: NaN and indices beyond 64 bits truncate to INT64_MIN.
      int64_t q = static_cast<int64_t>(static_cast<uint64_t>(TruncateToInt64(src[t])) - 1u),
              sub[kMaxArrayDims] = {};
      // Column first, then row, as in sub2ind; a count of at least 2 is certain here, as a single
      // dim was doubled. Index 19 with dims 3 x 4 x 2 starts as 18 and gives column 2, row 1 and
      // page 1, so the outputs are 2, 3, 2.
      sub[1] = q % dims[1];
      q /= dims[1];
      sub[0] = q % dims[0];
      q /= dims[0];
      for (int32_t p = 2; p < e_count; ++p) {
        sub[p] = q % dims[p];
        q /= dims[p];
      }
      // Outputs beyond the given dims are filled with 1.
      out[t] = j < e_count ? static_cast<double>(sub[j] + 1) : 1.0;
    }
  }
  DropValues(ctx, outputs, 2);
  return kOk;
}

}  // namespace kvx
