#include "engine/corelib/minmax_find.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/operating_dimension.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/corelib/reductions.h"

namespace kvx {

namespace {


enum class Kind { kDouble, kSingle, kInt };

// A numeric, char or logical input with its shape and element access.
struct NumArray {
  Kind kind = Kind::kDouble;
  int32_t ndims = 0;
  // The first ndims are written by the reads (not the rest: zeroing all of
  // them cost more than the min or max of two scalars).
  uint32_t dims[kMaxReadDims];
  int64_t count = 0;
  void* re = nullptr;
  void* im = nullptr;
  int32_t size = 8;  // bytes of one element (of one part)
  bool is_unsigned = false;
  bool is_char = false;
  bool is_logical = false;

  double D(int64_t i) const { return static_cast<const double*>(re)[i]; }
  double DI(int64_t i) const { return static_cast<const double*>(im)[i]; }
  float F(int64_t i) const { return static_cast<const float*>(re)[i]; }
  float FI(int64_t i) const { return static_cast<const float*>(im)[i]; }
  const uint8_t* P(int64_t i) const { return static_cast<const uint8_t*>(re) + i * size; }
};

// Reads the numeric, char or logical value of descriptor d at data.
int ReadNumAt(const ValueDescriptor& d, uint8_t* data, NumArray* a) {
  if (!IsPlainValue(d) && !IsBlockValue(d)) return kErrWrongType46;
  const DimsOut out{&a->ndims, a->dims, kMaxReadDims, &a->count};
  double* re = nullptr;
  double* im = nullptr;
  if (GetRealArrayAt(d, data, out, &re, &im) == kOk) {
    a->kind = Kind::kDouble;
    a->re = re;
    a->im = im;
    a->size = 8;
    return kOk;
  }
  float* fre = nullptr;
  float* fim = nullptr;
  if (GetSingleArrayAt(d, data, out, &fre, &fim) == kOk) {
    a->kind = Kind::kSingle;
    a->re = fre;
    a->im = fim;
    a->size = 4;
    return kOk;
  }
  uint8_t* elements = nullptr;
  if (GetIntArrayAt(d, data, out, &a->size, &a->is_unsigned, &elements) == kOk) {
    a->kind = Kind::kInt;
    a->re = elements;
    a->im = nullptr;
    a->is_char = d.aux == kBlockCharArray;
    a->is_logical = d.aux == kBlockLogicalArray;
    return kOk;
  }
  return kErrWrongType46;
}

int ReadNum(EngineContext* ctx, int32_t depth, NumArray* a) {
  return ReadNumAt(ReadDescriptor(ctx, depth), ValueBytes(ctx, depth), a);
}

int64_t LoadSigned(const uint8_t* p, int32_t size) {
  switch (size) {
    case 1: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case 2: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { int32_t v; std::memcpy(&v, p, 4); return v; }
    default: { int64_t v; std::memcpy(&v, p, 8); return v; }
  }
}

uint64_t LoadUnsigned(const uint8_t* p, int32_t size) {
  uint64_t v = 0;
  std::memcpy(&v, p, static_cast<size_t>(size));
  return v;
}

// a < b in the order of the integer class.
bool IntLess(const uint8_t* a, const uint8_t* b, int32_t size, bool is_unsigned) {
  return is_unsigned ? LoadUnsigned(a, size) < LoadUnsigned(b, size)
                     : LoadSigned(a, size) < LoadSigned(b, size);
}

// The extreme of x[t0 .. t1-1] and `from` (its first value), NaN elements
// skipped: a value moves only to a strictly larger (max) or smaller one, in
// eight independent lanes so that the loop vectorises. Only which value it
// is matters (equal values, zeros of either sign, are alike to the caller).
template <typename T>
T BlockExtreme(const T* x, int64_t t0, int64_t t1, T from, bool max) {
  constexpr int kLanes = 8;
  T m[kLanes];
  for (T& v : m) v = from;
  int64_t t = t0;
  if (max) {
    for (; t + kLanes <= t1; t += kLanes)
      for (int i = 0; i < kLanes; ++i) m[i] = x[t + i] > m[i] ? x[t + i] : m[i];
    for (; t < t1; ++t) m[0] = x[t] > m[0] ? x[t] : m[0];
    for (int i = 1; i < kLanes; ++i) m[0] = m[i] > m[0] ? m[i] : m[0];
  } else {
    for (; t + kLanes <= t1; t += kLanes)
      for (int i = 0; i < kLanes; ++i) m[i] = x[t + i] < m[i] ? x[t + i] : m[i];
    for (; t < t1; ++t) m[0] = x[t] < m[0] ? x[t] : m[0];
    for (int i = 1; i < kLanes; ++i) m[0] = m[i] < m[0] ? m[i] : m[0];
  }
  return m[0];
}

// ScanReal of a contiguous line from the number cand at index best: block
// by block, the block's extreme first; a block whose extreme passes the
// candidate holds the answer's next value, first at the first element equal
// to that extreme, as the element-by-element scan finds it.
template <typename T>
int64_t ScanContiguous(const T* x, int64_t best, int64_t n, T cand, bool max) {
  constexpr int64_t kBlock = 512;
  for (int64_t t0 = best + 1; t0 < n; t0 += kBlock) {
    const int64_t t1 = std::min(n, t0 + kBlock);
    const T m = BlockExtreme(x, t0, t1, cand, max);
    if (m == cand) continue;
    int64_t t = t0;
    while (!(x[t] == m)) ++t;
    best = t;
    cand = x[t];
  }
  return best;
}

// Index of the extreme element of a real floating line; NaN is chosen only
// when every element is NaN (then the first).
template <typename T>
int64_t ScanReal(const T* x, int64_t stride, int64_t n, bool max) {
  int64_t best = 0;
  while (best < n - 1 && std::isnan(x[best * stride])) ++best;
  if (std::isnan(x[best * stride])) return 0;
  // From here the candidate is a number, and a NaN element never compares
  // above or below it.
  T cand = x[best * stride];
  if (stride == 1) return ScanContiguous(x, best, n, cand, max);
  if (max) {
    for (int64_t t = best + 1; t < n; ++t) {
      if (x[t * stride] > cand) {
        cand = x[t * stride];
        best = t;
      }
    }
  } else {
    for (int64_t t = best + 1; t < n; ++t) {
      if (x[t * stride] < cand) {
        cand = x[t * stride];
        best = t;
      }
    }
  }
  return best;
}

template <typename T>
int64_t ScanComplex(const T* re, const T* im, int64_t stride, int64_t n, bool max) {
  int64_t best = 0;
  T cand = re[0] * re[0] + im[0] * im[0];
  for (int64_t t = 1; t < n; ++t) {
    const T a = re[t * stride], b = im[t * stride];
    const T m = a * a + b * b;
    if (std::isnan(m)) continue;
    if (std::isnan(cand) || (max ? m > cand : m < cand)) {
      cand = m;
      best = t;
    }
  }
  return best;
}

int64_t ScanInt(const NumArray& x, int64_t first, int64_t stride, int64_t n, bool max) {
  int64_t best = 0;
  for (int64_t t = 1; t < n; ++t) {
    const uint8_t* v = x.P(first + t * stride);
    const uint8_t* c = x.P(first + best * stride);
    if (max ? IntLess(c, v, x.size, x.is_unsigned) : IntLess(v, c, x.size, x.is_unsigned)) best = t;
  }
  return best;
}

// Pushes an uninitialised array of x's storage class (char reads as uint16,
// logical as uint8); complex when `complex`.
int PushLike(EngineContext* ctx, const NumArray& x, int32_t ndims, const int32_t* dims, bool complex,
             void** re, void** im) {
  switch (x.kind) {
    case Kind::kDouble: {
      double* r = nullptr;
      double* i = nullptr;
      if (int e = PushNDArray(ctx, ndims, dims, &r, complex ? &i : nullptr)) return e;
      *re = r;
      *im = i;
      return kOk;
    }
    case Kind::kSingle: {
      float* r = nullptr;
      float* i = nullptr;
      if (int e = PushSingleArray(ctx, ndims, dims, &r, complex ? &i : nullptr)) return e;
      *re = r;
      *im = i;
      return kOk;
    }
    default: {
      uint8_t* d = nullptr;
      if (int e = PushIntArray(ctx, ndims, dims, x.size, x.is_unsigned, &d)) return e;
      *re = d;
      *im = nullptr;
      return kOk;
    }
  }
}

// Copies element `from` of x to element `to` of an array like x.
void CopyElement(const NumArray& x, int64_t from, void* re, void* im, int64_t to) {
  auto* r = static_cast<uint8_t*>(re);
  std::memcpy(r + to * x.size, static_cast<const uint8_t*>(x.re) + from * x.size,
              static_cast<size_t>(x.size));
  if (im && x.im) {
    std::memcpy(static_cast<uint8_t*>(im) + to * x.size,
                static_cast<const uint8_t*>(x.im) + from * x.size, static_cast<size_t>(x.size));
  }
}

// min or max of x along dim (-1: the first non-singleton dimension) pushed,
// with the indexes pushed first when `two`; x may lie below on the stack or
// anywhere else, as the pushes leave it in place.
int PushMinMaxOf(EngineContext* ctx, const NumArray& x, bool max, int32_t dim, bool two) {
  if (x.ndims > kMaxArrayDims) return kErrOutOfRangeArg;
  const DimensionCounts c = OperatingDimension(x.ndims, x.dims, &dim);
  int32_t rdims[kMaxArrayDims];
  ReducedDims(x.ndims, x.dims, dim, rdims);
  double* index = nullptr;
  if (two) {
    if (int e = PushNDArray(ctx, x.ndims, rdims, &index, nullptr)) return e;
  }
  void* vre = nullptr;
  void* vim = nullptr;
  if (int e = PushLike(ctx, x, x.ndims, rdims, x.im != nullptr, &vre, &vim)) return e;
  if (x.count > 0) {
    for (int64_t o = 0; o < c.outer; ++o) {
      for (int64_t r = 0; r < c.stride; ++r) {
        const int64_t first = o * c.length * c.stride + r;
        int64_t best = 0;
        if (x.kind == Kind::kInt) {
          best = ScanInt(x, first, c.stride, c.length, max);
        } else if (x.kind == Kind::kDouble) {
          const double* re = static_cast<const double*>(x.re) + first;
          best = x.im ? ScanComplex(re, static_cast<const double*>(x.im) + first, c.stride, c.length, max)
                      : ScanReal(re, c.stride, c.length, max);
        } else {
          const float* re = static_cast<const float*>(x.re) + first;
          best = x.im ? ScanComplex(re, static_cast<const float*>(x.im) + first, c.stride, c.length, max)
                      : ScanReal(re, c.stride, c.length, max);
        }
        const int64_t at = o * c.stride + r;
        CopyElement(x, first + best * c.stride, vre, vim, at);
        if (index) index[at] = static_cast<double>(best + 1);
      }
    }
  }
  return kOk;
}

int MinMaxOne(EngineContext* ctx, bool max, int n_inputs, int n_outputs) {
  NumArray x;
  if (ReadNum(ctx, n_inputs - 1, &x) != kOk) return kErrWrongType46;
  int32_t dim = -1;
  if (n_inputs == 3) {
    int64_t middle = 0;
    if (GetDims(ctx, 1, DimsOut{nullptr, nullptr, 0, &middle}) != kOk || middle != 0)
      return kErrBadSize;
    int32_t d = 0;
    if (int e = PopIntScalar(ctx, false, &d)) return e;
    if (d < 1) return kErrBadDim;
    dim = d - 1;
    PopValue(ctx);
  }
  const bool two = n_outputs >= 2;
  if (int e = PushMinMaxOf(ctx, x, max, dim, two)) return e;
  DropValues(ctx, two ? 2 : 1, 1);
  return kOk;
}

template <typename T>
bool IsNaN(T v) {
  return std::isnan(v);
}

// Element-wise min/max of two floating arrays of one class.
template <typename T>
void MinMaxFloat(const CommonSizeArg& ax, const CommonSizeArg& ay, const T* xr, const T* xi,
                 const T* yr, const T* yi, T* rr, T* ri, int64_t count, bool max) {
  for (int64_t k = 0; k < count; ++k) {
    const int64_t i = ax.non_scalar ? k : 0, j = ay.non_scalar ? k : 0;
    const T a = xr[i], b = yr[j];
    const T ai = xi ? xi[i] : T(0), bi = yi ? yi[j] : T(0);
    bool take_x;
    if (xi == nullptr && yi == nullptr) {
      take_x = IsNaN(b) || (!IsNaN(a) && (max ? b <= a : a <= b));
    } else if (xi && yi) {
      const T mx = a * a + ai * ai, my = b * b + bi * bi;
      take_x = IsNaN(my) || (!IsNaN(mx) && (max ? my <= mx : mx <= my));
    } else {
      // One complex operand c and one real r: r wins ties.
      const bool x_real = xi == nullptr;
      const T cr = x_real ? b : a, ci = x_real ? bi : ai, r = x_real ? a : b;
      const T mc = cr * cr + ci * ci, r2 = r * r;
      const bool take_r = IsNaN(mc) || (!IsNaN(r) && (max ? mc <= r2 : r2 <= mc));
      take_x = take_r == x_real;
    }
    rr[k] = take_x ? a : b;
    if (ri) ri[k] = take_x ? ai : bi;
  }
}

int MinMaxTwo(EngineContext* ctx, bool max, int n_outputs) {
  if (n_outputs >= 2) return kErrTooManyArgout;
  if (int e = PromoteToCommonClass(ctx, 2)) return e == kErrWrongType ? kErrWrongType46 : e;
  NumArray x, y;
  if (ReadNum(ctx, 1, &x) != kOk || ReadNum(ctx, 0, &y) != kOk) return kErrWrongType46;
  CommonSizeArg args[2];
  int32_t ndims = 0;
  int64_t count = 0;
  int32_t dims[kMaxReadDims];
  if (x.kind == y.kind) {
    // The common shape from the two reads (GetCommonSize would read both
    // inputs again): an input of one element takes the other's shape; two
    // of other counts must have the same dims.
    args[1].non_scalar = x.count != 1;
    args[0].non_scalar = y.count != 1;
    if (args[1].non_scalar && args[0].non_scalar &&
        (x.count != y.count || x.ndims != y.ndims ||
         !std::equal(x.dims, x.dims + std::min(x.ndims, kMaxReadDims), y.dims)))
      return kErrIncompSize;
    const NumArray& shape = args[1].non_scalar ? x : y;
    if (!args[1].non_scalar && !args[0].non_scalar) {
      ndims = 2;
      dims[0] = dims[1] = 1;
      count = 1;
    } else {
      ndims = shape.ndims;
      for (int32_t k = 0; k < ndims && k < kMaxReadDims; ++k)
        dims[k] = static_cast<int32_t>(shape.dims[k]);
      count = shape.count;
    }
  } else {
    CommonSizeRequest req;
    req.want_double = x.kind == Kind::kDouble;
    req.want_single = x.kind == Kind::kSingle;
    req.want_int = x.kind == Kind::kInt;
    uint32_t udims[kMaxReadDims];
    if (int e = GetCommonSize(ctx, 2, req, args, DimsOut{&ndims, udims, kMaxReadDims, &count}))
      return e;
    for (int32_t k = 0; k < ndims; ++k) dims[k] = static_cast<int32_t>(udims[k]);
  }
  const bool complex = x.im != nullptr || y.im != nullptr;
  void* rre = nullptr;
  void* rim = nullptr;
  if (int e = PushLike(ctx, x, ndims, dims, complex, &rre, &rim)) return e;
  const CommonSizeArg& ax = args[1];
  const CommonSizeArg& ay = args[0];
  if (x.kind == Kind::kDouble) {
    MinMaxFloat<double>(ax, ay, static_cast<const double*>(x.re), static_cast<const double*>(x.im),
                        static_cast<const double*>(y.re), static_cast<const double*>(y.im),
                        static_cast<double*>(rre), static_cast<double*>(rim), count, max);
  } else if (x.kind == Kind::kSingle) {
    MinMaxFloat<float>(ax, ay, static_cast<const float*>(x.re), static_cast<const float*>(x.im),
                       static_cast<const float*>(y.re), static_cast<const float*>(y.im),
                       static_cast<float*>(rre), static_cast<float*>(rim), count, max);
  } else {
    auto* out = static_cast<uint8_t*>(rre);
    for (int64_t k = 0; k < count; ++k) {
      const uint8_t* a = x.P(ax.non_scalar ? k : 0);
      const uint8_t* b = y.P(ay.non_scalar ? k : 0);
      const bool take_x = max ? !IntLess(a, b, x.size, x.is_unsigned)   // y <= x
                              : IntLess(a, b, x.size, x.is_unsigned);   // x < y
      std::memcpy(out + k * x.size, take_x ? a : b, static_cast<size_t>(x.size));
    }
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

// The nonzero rule of find and nnz: NaN counts as nonzero.
bool NonZero(const NumArray& x, int64_t i) {
  switch (x.kind) {
    case Kind::kDouble: return x.D(i) != 0 || (x.im && x.DI(i) != 0);
    case Kind::kSingle: return x.F(i) != 0 || (x.im && x.FI(i) != 0);
    default: {
      const uint8_t* p = x.P(i);
      for (int32_t b = 0; b < x.size; ++b) {
        if (p[b] != 0) return true;
      }
      return false;
    }
  }
}

int64_t CountNonZero(const NumArray& x) {
  int64_t k = 0;
  if (x.kind == Kind::kDouble && x.im == nullptr) {
    const double* p = static_cast<const double*>(x.re);
    for (int64_t i = 0; i < x.count; ++i) k += p[i] != 0;
    return k;
  }
  for (int64_t i = 0; i < x.count; ++i) k += NonZero(x, i);
  return k;
}

int PushFindValues(EngineContext* ctx, const NumArray& x, const int32_t* dims, void** re,
                   void** im) {
  if (x.is_char) {
    char16_t* d = nullptr;
    if (int e = PushCharArray(ctx, 2, dims, &d)) return e;
    *re = d;
    *im = nullptr;
    return kOk;
  }
  if (x.is_logical) {
    uint8_t* d = nullptr;
    if (int e = PushLogicalArray(ctx, 2, dims, &d)) return e;
    *re = d;
    *im = nullptr;
    return kOk;
  }
  return PushLike(ctx, x, 2, dims, x.im != nullptr, re, im);
}

}  // namespace

int BuiltinMinMax(EngineContext* ctx, int selector, int n_inputs, int n_outputs) {
  if (selector != 0 && selector != 1) return kErrIllegal;
  if (n_inputs == 2) return MinMaxTwo(ctx, selector == 1, n_outputs);
  if (n_inputs != 1 && n_inputs != 3) return kErrIllegal;
  return MinMaxOne(ctx, selector == 1, n_inputs, n_outputs);
}

int BuiltinFind(EngineContext* ctx, int n_inputs, int n_outputs) {
  if (int e = CheckArgs(ctx, n_inputs, nullptr)) return e;
  if (n_inputs < 1 || n_inputs > 3) return kErrIllegal;
  bool last = false;
  if (n_inputs == 3) {
    char* text = nullptr;
    int length = 0;
    if (int e = GetText(ctx, 0, &text, &length)) return e;
    if (length > 0 && text[0] == 'l') {
      last = true;
    } else if (length > 0 && text[0] != 'f') {
      return kErrUnknownOpt;
    }
    PopValue(ctx);
  }
  int64_t limit = -1;
  if (n_inputs >= 2) {
    int32_t n = 0;
    if (int e = PopIntScalar(ctx, false, &n)) return e;
    limit = n;
  }
  NumArray x;
  if (ReadNum(ctx, 0, &x) != kOk) return kErrWrongType46;
  const int outputs = n_outputs < 1 ? 1 : n_outputs;
  if (x.ndims > 2 && outputs >= 2) return kErrBadSize;
  const bool row = x.ndims == 2 && x.dims[0] == 1;
  if (outputs == 1 && !last && x.kind == Kind::kDouble && x.im == nullptr && IsPlainMatrix(ctx, 0)) {
    // One pass in place: index k never passes the element being read, so the
    // indices overwrite the matrix, which then shrinks to them.
    double* p = static_cast<double*>(x.re);
    const int64_t cap = limit >= 0 && limit < x.count ? limit : x.count;
    int64_t filled = 0;
    if (cap == x.count) {
      for (int64_t i = 0; i < x.count; ++i) {
        if (p[i] != 0) p[filled++] = static_cast<double>(i + 1);
      }
    } else {
      for (int64_t i = 0; i < x.count && filled < cap; ++i) {
        if (p[i] != 0) p[filled++] = static_cast<double>(i + 1);
      }
    }
    ValueDescriptor d = ReadDescriptor(ctx, 0);
    ctx->data_top -= static_cast<int32_t>(d.size - filled);
    d.size = static_cast<uint32_t>(filled);
    d.aux = filled == 0 ? 0 : row ? static_cast<uint32_t>(filled) : 1;
    WriteDescriptor(ctx, 0, d);
    return kOk;
  }
  int64_t k = CountNonZero(x);
  if (limit >= 0 && k > limit) k = limit;
  const int32_t kk = static_cast<int32_t>(k);
  const int32_t dims[2] = {k == 0 ? 0 : row ? 1 : kk, k == 0 ? 0 : row ? kk : 1};
  void* vre = nullptr;
  void* vim = nullptr;
  double* cols = nullptr;
  double* first = nullptr;
  if (outputs >= 3) {
    if (int e = PushFindValues(ctx, x, dims, &vre, &vim)) return e;
  }
  if (outputs >= 2) {
    if (int e = PushNDArray(ctx, 2, dims, &cols, nullptr)) return e;
  }
  if (int e = PushNDArray(ctx, 2, dims, &first, nullptr)) return e;
  const int64_t ncols = x.ndims >= 2 ? x.dims[1] : 1;
  int64_t filled = 0;
  for (int64_t step = 0; step < x.count && filled < k; ++step) {
    const int64_t i = last ? x.count - 1 - step : step;
    if (!NonZero(x, i)) continue;
    if (outputs == 1) {
      first[filled] = static_cast<double>(i + 1);
    } else {
      first[filled] = static_cast<double>(i / ncols + 1);
      cols[filled] = static_cast<double>(i % ncols + 1);
      if (vre) CopyElement(x, i, vre, vim, filled);
    }
    ++filled;
  }
  DropValues(ctx, outputs >= 3 ? 3 : outputs, 1);
  return kOk;
}

int BuiltinNnz(EngineContext* ctx) {
  if (int e = CheckArgs(ctx, 1, nullptr)) return e;
  NumArray x;
  if (ReadNum(ctx, 0, &x) != kOk) return kErrWrongType46;
  const double n = static_cast<double>(CountNonZero(x));
  PopValue(ctx);
  return PushReal(ctx, n);
}

}  // namespace kvx
