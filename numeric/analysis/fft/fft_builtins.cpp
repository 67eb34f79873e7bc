#include "numeric/analysis/fft/fft_builtins.h"

#include <algorithm>
#include <cmath>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/operating_dimension.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "numeric/analysis/fft/fft_kernel.h"

namespace kvx {
namespace {

constexpr int32_t kMaxFftSizes = 16;

struct Array {
  int32_t ndims = 0;
  uint32_t dims[kMaxReadDims] = {};
  int64_t count = 0;
  double* re = nullptr;
  double* im = nullptr;
};

DimsOut DimsOf(Array* a) {
  DimsOut out;
  out.ndims = &a->ndims;
  out.dims = a->dims;
  out.dims_capacity = kMaxReadDims;
  out.count = &a->count;
  return out;
}

int ReadArray(EngineContext* ctx, int32_t depth, Array* a) {
  if (int rc = GetRealArray(ctx, depth, DimsOf(a), &a->re, &a->im)) return rc;
  return a->ndims > kMaxReadDims ? kErrObjTooLarge : kOk;
}

// The same for a value located already (its descriptor and data).
int ReadArrayAt(const ValueDescriptor& d, uint8_t* data, Array* a) {
  if (int rc = GetRealArrayAt(d, data, DimsOf(a), &a->re, &a->im)) return rc;
  return a->ndims > kMaxReadDims ? kErrObjTooLarge : kOk;
}

// The double array at depth, with 46 for other values.
int ReadInput(EngineContext* ctx, Array* a, int32_t depth = 0) {
  const int rc = ReadArray(ctx, depth, a);
  return rc == kErrWrongType ? kErrWrongType46 : rc;
}

int KernelError(int rc) {
  if (rc == kFftInterrupted) return kErrHalted;
  if (rc == kFftNoWorkspace) return kErrDataOverflow;
  return kOk;
}

// Transforms the array `from` along dim into `to` (both of a's shape);
// `real` says that from's imaginary part is zero. Real sequences go in
// pairs through one transform, and one left over (an odd number of them,
// or one at a time in place, where a pair's output would land on its
// input) through the transform of half its length, where that length is
// even; an odd length is transformed with its zero imaginary part.
int TransformAlong(EngineContext* ctx, const Array& a, int32_t dim, double* from_re,
                   double* from_im, double* to_re, double* to_im, bool real, bool inverse) {
  int32_t d = dim;
  const DimensionCounts c = OperatingDimension(a.ndims, a.dims, &d);
  int64_t freeBytes = 0;
  uint64_t* work = nullptr;
  GetFreeDataSpace(ctx, &freeBytes, &work);
  const int64_t words = freeBytes / 8;
  const bool in_place = from_re == to_re;
  const bool as_real = real && (c.length % 2 == 0 || (c.stride % 2 == 0 && !in_place));
  // Sequences per kernel call, transform_stride 1 apart.
  const int64_t per_call = as_real && in_place ? 1 : c.stride;
  for (int64_t o = 0; o < c.outer; ++o) {
    for (int64_t t = 0; t < c.stride; t += per_call) {
      const int64_t base = o * c.length * c.stride + t;
      const int rc = FftKernel(from_re + base, as_real ? nullptr : from_im + base, c.length,
                               c.stride, per_call, 1, to_re + base, to_im + base, inverse, work,
                               words, ctx);
      if (rc != kFftDone) return KernelError(rc);
    }
  }
  return kOk;
}

// Gives the array on top a zero imaginary part and pushes a complex array of
// its shape; a, re_in and im_in describe the input afterwards.
int PrepareTransform(EngineContext* ctx, Array* a, double** out_re, double** out_im) {
  if (int rc = MakeComplex(ctx, nullptr)) return rc;
  if (int rc = ReadArray(ctx, 0, a)) return rc;
  int32_t dims[kMaxReadDims];
  for (int32_t k = 0; k < a->ndims; ++k) dims[k] = static_cast<int32_t>(a->dims[k]);
  return PushNDArray(ctx, a->ndims, dims, out_re, out_im);
}

// Whether fft can transform array a (counts c along its dimension; plain
// when it is a plain matrix) in place, so that the input's place holds the
// result and nothing moves: a power-of-two length (any length 1 too) whose
// sequences are not packed in real pairs, and a value of the form a pushed
// result takes (a plain matrix, or an array block with more than two
// dimensions, the last one not 1). The stored-input hook takes the same
// cases out of place.
bool TransformsInPlace(const Array& a, const DimensionCounts& c, bool real, bool plain) {
  if ((c.length & (c.length - 1)) != 0 || (real && c.stride % 2 == 0)) return false;
  return plain || (a.ndims > 2 && a.dims[a.ndims - 1] != 1);
}
// The same for the array on top.
bool TransformsInPlace(EngineContext* ctx, const Array& a, int32_t dim, bool real) {
  int32_t d = dim;
  return TransformsInPlace(a, OperatingDimension(a.ndims, a.dims, &d), real, IsPlainMatrix(ctx, 0));
}

}  // namespace

int FftResize(EngineContext* ctx, int32_t dim, int64_t n) {
  Array a;
  if (int rc = ReadArray(ctx, 0, &a)) return rc;
  if (n < 1) {
    PopValue(ctx);
    return PushEmpty(ctx);
  }
  if (dim < 0) {
    dim = 0;
    for (int32_t k = 0; k < a.ndims; ++k) {
      if (a.dims[k] != 1) {
        dim = k;
        break;
      }
    }
  }
  if (dim >= kMaxReadDims) return kErrObjTooLarge;
  if (n > INT32_MAX) return kErrObjTooLarge;
  int32_t ndims = std::max(a.ndims, dim + 1);
  uint32_t newDims[kMaxReadDims];
  int32_t pushDims[kMaxReadDims];
  for (int32_t k = 0; k < ndims; ++k) newDims[k] = k < a.ndims ? a.dims[k] : 1;
  if (newDims[dim] == static_cast<uint32_t>(n)) return kOk;
  const int64_t oldLength = newDims[dim];
  newDims[dim] = static_cast<uint32_t>(n);
  for (int32_t k = 0; k < ndims; ++k) pushDims[k] = static_cast<int32_t>(newDims[k]);
  double *re = nullptr, *im = nullptr;
  if (int rc = PushNDArray(ctx, ndims, pushDims, &re, a.im != nullptr ? &im : nullptr)) return rc;
  int32_t d = dim;
  const DimensionCounts c = OperatingDimension(ndims, newDims, &d);
  const int64_t keep = std::min<int64_t>(oldLength, n);
  for (int64_t o = 0; o < c.outer; ++o) {
    for (int64_t q = 0; q < n; ++q) {
      for (int64_t r = 0; r < c.stride; ++r) {
        const int64_t to = (o * n + q) * c.stride + r;
        const int64_t from = (o * oldLength + q) * c.stride + r;
        re[to] = q < keep ? a.re[from] : 0;
        if (im != nullptr) im[to] = q < keep ? a.im[from] : 0;
      }
    }
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinFft(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  const bool inverse = selector == 'i';
  int32_t dim = -1;
  if (nargin >= 3) {
    int32_t d = 0;
    if (int rc = GetIntScalar(ctx, 0, false, &d)) return rc;
    if (d < 1) return kErrBadDim;
    dim = d - 1;
  }
  int64_t n = -1;
  if (nargin >= 2) {
    const int32_t at = nargin - 2;
    int64_t count = 0;
    DimsOut out;
    out.count = &count;
    if (GetDims(ctx, at, out) == kOk && count == 0 && IsPlainMatrix(ctx, at)) {
      n = -1;
    } else {
      int32_t v = 0;
      if (int rc = GetIntScalar(ctx, at, false, &v)) return rc;
      n = v < 1 ? 0 : v;
    }
  }
  // The data is checked before the options are dropped: a refused input
  // leaves every argument in place for a conversion and a second try.
  Array a;
  if (int rc = ReadInput(ctx, &a, nargin - 1)) return rc;
  DropValues(ctx, 0, nargin - 1);
  if (a.ndims >= 1 && a.dims[0] == 0) return kOk;
  if (dim < 0) {
    int32_t d = -1;
    (void)OperatingDimension(a.ndims, a.dims, &d);
    dim = d;
  }
  if (n >= 0) {
    if (int rc = FftResize(ctx, dim, n)) return rc;
    if (n == 0) return kOk;
  }
  if (int rc = ReadInput(ctx, &a)) return rc;
  if (a.count == 0) return kOk;
  const bool real = a.im == nullptr;
  if (TransformsInPlace(ctx, a, dim, real)) {
    if (int rc = MakeComplex(ctx, nullptr)) return rc;
    if (int rc = ReadArray(ctx, 0, &a)) return rc;
    return TransformAlong(ctx, a, dim, a.re, a.im, a.re, a.im, real, inverse);
  }
  double *re = nullptr, *im = nullptr;
  if (int rc = PrepareTransform(ctx, &a, &re, &im)) return rc;
  if (int rc = TransformAlong(ctx, a, dim, a.re, a.im, re, im, real, inverse)) return rc;
  DropValues(ctx, 1, 1);
  return kOk;
}

bool FftOfStoredInput(EngineContext* ctx, BuiltinFunction function, uintptr_t selector,
                      const StoredValueView* inputs, int nargin, int,
                      StoredResultTarget*) {
  if (function != &BuiltinFft || nargin != 1) return false;
  const StoredValueView& x = inputs[0];
  // The cases BuiltinFft transforms in place on the pushed copy of x: a
  // nonempty double array of the form a pushed result takes, a power-of-two
  // length along the first dimension longer than 1, and no real pairs to
  // pack. The data is only read (the reader takes a pointer it may write).
  const ValueDescriptor& d = x.descriptor;
  const bool plain = IsPlainValue(d);
  if (!plain && !IsBlockValue(d)) return false;
  Array a;
  if (ReadArrayAt(d, reinterpret_cast<uint8_t*>(const_cast<uint64_t*>(x.data)), &a) != kOk ||
      a.count == 0)
    return false;
  const bool real = a.im == nullptr;
  int32_t dim = -1;
  const DimensionCounts c = OperatingDimension(a.ndims, a.dims, &dim);
  if (!TransformsInPlace(a, c, real, plain)) return false;
  // Room for the result, a real x's zero imaginary part (MakeComplex's)
  // and the kernel's workspace past them: where the copy would have
  // needed more, the built-in is left to fail as it does. The result takes
  // the place and the size of the copy made complex, so the kernel gets the
  // workspace it would get there. A real x of even length needs no zeros:
  // its sequences go one by one through the transform of half their
  // length, as the built-in takes them in place.
  const bool halves = real && c.length % 2 == 0;
  const int64_t result_words = real ? int64_t{d.size} + a.count : int64_t{d.size};
  const int64_t zero_words = real && !halves ? a.count : 0;
  if (result_words >= INT32_MAX ||
      ctx->descriptor_top + kDescriptorWords >= ctx->descriptor_capacity ||
      int64_t{ctx->data_capacity} - ctx->data_top - result_words - zero_words <
          FftWorkspaceWords(c.length))
    return false;
  int32_t dims[kMaxReadDims];
  for (int32_t k = 0; k < a.ndims; ++k) dims[k] = static_cast<int32_t>(a.dims[k]);
  double *re = nullptr, *im = nullptr;
  if (PushNDArray(ctx, a.ndims, dims, &re, &im) != kOk) return false;
  int64_t free_bytes = 0;
  uint64_t* work = nullptr;
  GetFreeDataSpace(ctx, &free_bytes, &work);
  double* im_in = a.im;
  if (real && !halves) {
    im_in = reinterpret_cast<double*>(work);
    std::fill(im_in, im_in + a.count, 0.0);
    work += zero_words;
  }
  const int64_t words = free_bytes / 8 - zero_words;
  // Out of place, from x's data: at a power of two the kernel only reads
  // its input and gives the bits of the transform in place (it polls only
  // between the combines of odd factors, so no interrupt is taken here).
  const int64_t per_call = halves ? 1 : c.stride;
  for (int64_t o = 0; o < c.outer; ++o) {
    for (int64_t t = 0; t < c.stride; t += per_call) {
      const int64_t base = o * c.length * c.stride + t;
      if (FftKernel(a.re + base, halves ? nullptr : im_in + base, c.length, c.stride, per_call,
                    1, re + base, im + base, selector == 'i', work, words,
                    nullptr) != kFftDone) {
        PopValue(ctx);
        return false;
      }
    }
  }
  return true;
}

int BuiltinFftn(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  const bool inverse = selector == 'i' || selector == 'I';
  const bool two = selector == '2' || selector == 'I';
  if (int rc = CheckArgs(ctx, nargin, "A[Rr")) return rc;
  int64_t sizes[kMaxFftSizes];
  int32_t count = 0;
  if (nargin == 3) {
    for (int32_t k = 0; k < 2; ++k) {
      int32_t v = 0;
      if (int rc = GetIntScalar(ctx, 1 - k, false, &v)) return rc;
      sizes[count++] = v;
    }
  } else if (nargin == 2) {
    int32_t rows = 0, cols = 0;
    double* s = nullptr;
    if (int rc = GetMatrix(ctx, 0, &rows, &cols, &s, nullptr)) return rc;
    const int64_t given = int64_t{rows} * cols;
    if (given > kMaxFftSizes) return kErrObjTooLarge;
    for (int64_t k = 0; k < given; ++k) {
      if (s[k] != std::floor(s[k]) || !(std::fabs(s[k]) <= INT32_MAX)) return kErrNonIntArg;
      sizes[count++] = static_cast<int64_t>(s[k]);
    }
  }
  Array a;
  if (int rc = ReadInput(ctx, &a, nargin - 1)) return rc;
  DropValues(ctx, 0, nargin - 1);
  if (nargin == 2) {
    if (two ? count > 2 : count < a.ndims) return kErrBadSize;
    if (two && count == 1) sizes[count++] = sizes[0];
  }
  for (int32_t k = 0; k < count; ++k) {
    if (int rc = FftResize(ctx, k, sizes[k])) return rc;
  }
  if (int rc = ReadInput(ctx, &a)) return rc;
  if (a.count == 0 || (a.ndims >= 1 && a.dims[0] == 0)) return kOk;
  const bool real = a.im == nullptr;
  double *re = nullptr, *im = nullptr;
  if (int rc = PrepareTransform(ctx, &a, &re, &im)) return rc;
  const int32_t dims = two ? std::min<int32_t>(2, a.ndims) : a.ndims;
  // Passes alternate between x and the result; only the first one may
  // pack real pairs.
  bool inResult = false;
  bool first = true;
  for (int32_t d = 0; d < dims; ++d) {
    if (a.dims[d] <= 1) continue;
    double* fromRe = inResult ? re : a.re;
    double* fromIm = inResult ? im : a.im;
    double* toRe = inResult ? a.re : re;
    double* toIm = inResult ? a.im : im;
    if (int rc = TransformAlong(ctx, a, d, fromRe, fromIm, toRe, toIm, first && real, inverse))
      return rc;
    inResult = !inResult;
    first = false;
  }
  if (inResult) DropValues(ctx, 1, 1);
  else PopValue(ctx);
  return kOk;
}

}  // namespace kvx
