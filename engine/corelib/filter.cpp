/*
 * Runs a rational filter over the signals of an array on the value stack. The entry point converts
 * and reads the arguments, scales b and a by a(1), settles the dimension and finds or creates the
 * state. It then pushes y, reads the data pointers again at their new depths and passes them to a
 * driver that walks the signals. The driver uses a real kernel when y is real and otherwise one of
 * eight complex kernels, chosen by which inputs have imaginary parts. The kernels update the state
 * in place, so the matrix holding the initial state ends up holding the final one.
 */
#include "engine/corelib/filter.h"

#include "engine/core/operating_dimension.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/operating_dimension.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"

namespace kvx {

namespace {

constexpr int kMaxFilterDims = 32;

// The pointers refer to stack data, and a null imaginary pointer marks a real vector. An order is
// the number of coefficients less one, so b of 3 and a of 2 elements give nb = 2, na = 1 and L =
// 2.
struct Coeffs {
  const double* b_re;
  const double* b_im;
  const double* a_re;
  const double* a_im;
  int64_t nb;  // numerator order
  int64_t na;  // denominator order
  int64_t L;   // state length
};

// Product of a coefficient with an x sample: in single precision, with the
// coefficient rounded, for single x.
template <class T>
inline double MulX(double c, T x) {
  return static_cast<double>(static_cast<T>(c) * x);
}

// Real signal, real coefficients and state. The state update runs in three
// ranges so that the per-sample loop tests nothing: k below both orders,
// k below only the longer one, and the last element, which has no successor.
// Absent terms are left out exactly as (bk + zn) - ak with bk, zn or ak = 0.
template <class T>
void FilterReal(const Coeffs& c, const T* x, T* y, int64_t xs, int64_t n, double* z,
                int64_t zs) {
  const int64_t L = c.L;
  const double* b = c.b_re;
  const double* a = c.a_re;
  if (L == 0) {
    // Without a state y is b(1)·x. Adding 0.0 turns a product of -0 into +0, as adding a zero
    // state element would.
    for (int64_t t = 0; t < n; ++t) y[t * xs] = static_cast<T>(MulX(b[0], x[t * xs]) + 0.0);
    return;
  }
  // With nb = 3 and na = 1, L is 3 and both is 1: element 0 uses b and a, element 1 uses b alone,
  // and the last element, 2, takes b(4) but no a term.
  const int64_t both = std::min(std::min(c.nb, c.na), L - 1);
  const bool b_longer = c.nb > c.na;
  const bool last_b = L - 1 < c.nb;
  const bool last_a = L - 1 < c.na;
  for (int64_t t = 0; t < n; ++t) {
    const T xt = x[t * xs];
    const T yt = static_cast<T>(MulX(b[0], xt) + z[0]);
    // The feedback uses y after rounding to T, so a single signal feeds back the value that is
    // stored in y.
    const double yd = yt;
    int64_t k = 0;
    // Going upwards lets the update run in place, since z[k + 1] is read before the next pass
    // overwrites it.
    for (; k < both; ++k) {
      z[k * zs] = (MulX(b[k + 1], xt) + z[(k + 1) * zs]) - yd * a[k + 1];
    }
    if (b_longer) {
      for (; k < L - 1; ++k) z[k * zs] = MulX(b[k + 1], xt) + z[(k + 1) * zs];
    } else {
      for (; k < L - 1; ++k) z[k * zs] = (0.0 + z[(k + 1) * zs]) - yd * a[k + 1];
    }
    const double bk = last_b ? MulX(b[L], xt) : 0.0;
    const double ak = last_a ? yd * a[L] : 0.0;
    z[(L - 1) * zs] = (bk + 0.0) - ak;
    y[t * xs] = yt;
  }
}

// FilterReal for a state of N elements, kept in registers for the run.
template <class T, int N>
void FilterRealFixed(const Coeffs& c, const T* x, T* y, int64_t xs, int64_t n, double* z,
                     int64_t zs) {
  double zl[N];
  // N must equal c.L, so that N + 1 slots hold the longer vector; the shorter one is padded with
  // zeros.
  double bl[N + 1] = {};
  double al[N + 1] = {};
  // hb and ha mark the terms that exist. Multiplying by the zero padding instead would turn an
  // infinite sample into NaN in state elements that have no such term.
  bool hb[N] = {}, ha[N] = {};
  for (int k = 0; k < N; ++k) {
    zl[k] = z[k * zs];
    hb[k] = k < c.nb;
    ha[k] = k < c.na;
  }
  for (int k = 0; k <= N; ++k) {
    if (k <= c.nb) bl[k] = c.b_re[k];
    if (k <= c.na) al[k] = c.a_re[k];
  }
  for (int64_t t = 0; t < n; ++t) {
    const T xt = x[t * xs];
    const T yt = static_cast<T>(MulX(bl[0], xt) + zl[0]);
    const double yd = yt;
    for (int k = 0; k < N; ++k) {
      const double bk = hb[k] ? MulX(bl[k + 1], xt) : 0.0;
      const double zn = k + 1 < N ? zl[k + 1] : 0.0;
      if (ha[k]) {
        zl[k] = (bk + zn) - yd * al[k + 1];
      } else {
        zl[k] = bk + zn;
      }
    }
    y[t * xs] = yt;
  }
  for (int k = 0; k < N; ++k) z[k * zs] = zl[k];
}

// State lengths 1 to 4 have a fixed-size kernel; L = 0 and L above 4 go to FilterReal, which
// treats the empty state separately.
template <class T>
void FilterRealAny(const Coeffs& c, const T* x, T* y, int64_t xs, int64_t n, double* z,
                   int64_t zs) {
  switch (c.L) {
    case 1: return FilterRealFixed<T, 1>(c, x, y, xs, n, z, zs);
    case 2: return FilterRealFixed<T, 2>(c, x, y, xs, n, z, zs);
    case 3: return FilterRealFixed<T, 3>(c, x, y, xs, n, z, zs);
    case 4: return FilterRealFixed<T, 4>(c, x, y, xs, n, z, zs);
    default: return FilterReal<T>(c, x, y, xs, n, z, zs);
  }
}

// Complex filtering; XC, BC, AC tell which of x, b, a have imaginary parts
// (terms with an absent factor are left out). The state is complex.
template <class T, bool XC, bool BC, bool AC>
void FilterComplex(const Coeffs& c, const T* xr, const T* xi, T* yr, T* yi, int64_t xs,
                   int64_t n, double* zr, double* zi, int64_t zs) {
  const int64_t L = c.L;
  for (int64_t t = 0; t < n; ++t) {
    const T x_re = xr[t * xs];
    const T x_im = XC ? xi[t * xs] : T(0);
    const double z0r = L > 0 ? zr[0] : 0.0;
    const double z0i = L > 0 ? zi[0] : 0.0;
    double pre = MulX(c.b_re[0], x_re);
    if constexpr (XC && BC) pre = pre - MulX(c.b_im[0], x_im);
    double pim = 0.0;
    if constexpr (BC && XC) pim = MulX(c.b_im[0], x_re) + MulX(c.b_re[0], x_im);
    else if constexpr (BC) pim = MulX(c.b_im[0], x_re);
    else if constexpr (XC) pim = MulX(c.b_re[0], x_im);
    const T y_re = static_cast<T>(pre + z0r);
    // When b and x are both real the imaginary part comes from the state alone, which can be
    // nonzero through a complex zi or through feedback with a complex a.
    const T y_im = static_cast<T>((BC || XC) ? pim + z0i : z0i);
    const double ydr = y_re;
    const double ydi = y_im;
    for (int64_t k = 0; k < L; ++k) {
      double bkr = 0.0, bki = 0.0;
      if (k < c.nb) {
        bkr = MulX(c.b_re[k + 1], x_re);
        if constexpr (XC && BC) bkr = bkr - MulX(c.b_im[k + 1], x_im);
        if constexpr (BC && XC) bki = MulX(c.b_im[k + 1], x_re) + MulX(c.b_re[k + 1], x_im);
        else if constexpr (BC) bki = MulX(c.b_im[k + 1], x_re);
        else if constexpr (XC) bki = MulX(c.b_re[k + 1], x_im);
      }
      // Element k + 1 still holds its value from the previous sample here, as k rises; the last
      // element has no successor and adds zero.
      const double znr = k + 1 < L ? zr[(k + 1) * zs] : 0.0;
      const double zni = k + 1 < L ? zi[(k + 1) * zs] : 0.0;
      double akr = 0.0, aki = 0.0;
      if (k < c.na) {
        const double ar = c.a_re[k + 1];
        akr = ydr * ar;
        aki = ydi * ar;
        if constexpr (AC) {
          const double ai = c.a_im[k + 1];
          akr = akr - ydi * ai;
          aki = aki + ydr * ai;
        }
      }
      zr[k * zs] = (bkr + znr) - akr;
      zi[k * zs] = (bki + zni) - aki;
    }
    yr[t * xs] = y_re;
    yi[t * xs] = y_im;
  }
}

template <class T, bool XC, bool BC, bool AC>
void FilterAllComplex(const Coeffs& c, const DimensionCounts& s, const T* xr, const T* xi, T* yr,
                      T* yi, double* zr, double* zi, int64_t S) {
  for (int64_t o = 0; o < s.outer; ++o) {
    for (int64_t r = 0; r < s.stride; ++r) {
      // With stride 2, length 3 and outer 4, o = 1 and r = 1 give off = 7, so the signal is
      // elements 7, 9 and 11, and sig = 3 out of S = 8 signals.
      const int64_t off = o * s.length * s.stride + r;
      const int64_t sig = o * s.stride + r;
      FilterComplex<T, XC, BC, AC>(c, xr + off, XC ? xi + off : nullptr, yr + off, yi + off,
                                   s.stride, s.length, zr + sig, zi + sig, S);
    }
  }
}

// A null yi selects the real path, which looks at no imaginary part, so the caller must supply yi
// whenever x, b, a or the state is complex.
template <class T>
void RunFilter(const Coeffs& c, const DimensionCounts& s, const T* xr, const T* xi, T* yr, T* yi,
               double* zr, double* zi, int64_t S) {
  if (!yi) {
    for (int64_t o = 0; o < s.outer; ++o) {
      for (int64_t r = 0; r < s.stride; ++r) {
        const int64_t off = o * s.length * s.stride + r;
        FilterRealAny<T>(c, xr + off, yr + off, s.stride, s.length, zr + o * s.stride + r, S);
      }
    }
    return;
  }
  // The value 4 stands for a complex x, 2 for b and 1 for a, so complex x and a with a real b give
  // 5. Case 0 is reached when the state alone is complex.
  const int sel = (xi ? 4 : 0) | (c.b_im ? 2 : 0) | (c.a_im ? 1 : 0);
  switch (sel) {
    case 0: FilterAllComplex<T, false, false, false>(c, s, xr, xi, yr, yi, zr, zi, S); break;
    case 1: FilterAllComplex<T, false, false, true>(c, s, xr, xi, yr, yi, zr, zi, S); break;
    case 2: FilterAllComplex<T, false, true, false>(c, s, xr, xi, yr, yi, zr, zi, S); break;
    case 3: FilterAllComplex<T, false, true, true>(c, s, xr, xi, yr, yi, zr, zi, S); break;
    case 4: FilterAllComplex<T, true, false, false>(c, s, xr, xi, yr, yi, zr, zi, S); break;
    case 5: FilterAllComplex<T, true, false, true>(c, s, xr, xi, yr, yi, zr, zi, S); break;
    case 6: FilterAllComplex<T, true, true, false>(c, s, xr, xi, yr, yi, zr, zi, S); break;
    default: FilterAllComplex<T, true, true, true>(c, s, xr, xi, yr, yi, zr, zi, S); break;
  }
}

// The signal x at depth: double or single parts and dims.
struct Signal {
  bool single = false;
  double* re = nullptr;
  double* im = nullptr;
  float* fre = nullptr;
  float* fim = nullptr;
  int32_t ndims = 0;
  uint32_t dims[kMaxFilterDims] = {};
  bool complex() const { return im != nullptr || fim != nullptr; }
};

// Tries double first and drops that error; if single fails too, its error is the one returned. It
// also serves to get at the data of the new y.
int ReadSignal(EngineContext* ctx, int32_t depth, Signal* x) {
  DimsOut out;
  out.ndims = &x->ndims;
  out.dims = x->dims;
  out.dims_capacity = kMaxFilterDims;
  if (GetRealArray(ctx, depth, out, &x->re, &x->im) == kOk) {
    x->single = false;
    return kOk;
  }
  if (int rc = GetSingleArray(ctx, depth, out, &x->fre, &x->fim)) return rc;
  x->single = true;
  return kOk;
}

struct Row {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
};

int ReadRow(EngineContext* ctx, int32_t depth, Row* r) {
  if (int rc = GetMatrix(ctx, depth, &r->rows, &r->cols, &r->re, &r->im)) return rc;
  return r->rows == 1 ? kOk : kErrNonScalarArg;
}

// Divides b and a by a(1).
void Normalise(Row& b, Row& a) {
  // The scaling is done in the stack values themselves, so reading b and a again later yields the
  // scaled coefficients. A real a(1) scales both parts of b by one reciprocal.
  if (!a.im) {
    const double inv = 1.0 / a.re[0];
    for (int32_t i = 0; i < a.cols; ++i) a.re[i] *= inv;
    for (int32_t i = 0; i < b.cols; ++i) b.re[i] *= inv;
    if (b.im) {
      for (int32_t i = 0; i < b.cols; ++i) b.im[i] *= inv;
    }
    return;
  }
  const double a1r = a.re[0], a1i = a.im[0];
  // Divides by multiplying with the conjugate: for a(1) = 2i and an element 4, d is 0.25, the real
  // part is 0 and the imaginary part is (0 - 2·4)·0.25 = -2.
  const double d = 1.0 / (a1i * a1i + a1r * a1r);
  const auto divide = [&](double* re, double* im, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
      const double cr = re[i], ci = im[i];
      re[i] = (ci * a1i + cr * a1r) * d;
      im[i] = (ci * a1r - a1i * cr) * d;
    }
  };
  divide(a.re, a.im, 1, a.cols);
  // b.im must exist here, which is why BuiltinFilter makes b complex before it calls this with a
  // complex a.
  divide(b.re, b.im, 0, b.cols);
  a.re[0] = 1.0;
  a.im[0] = 0.0;
}

}  // namespace

int BuiltinFilter(EngineContext* ctx, int nargin, int nargout) {
  if (nargin < 3 || nargin > 5) return kErrNotSupported;
  if (CheckArgs(ctx, nargin, nullptr)) return kErrWrongType46;
  const int32_t db = nargin - 1, da = nargin - 2, dx = nargin - 3;
  if (int rc = ConvertToDoubleOrSingle(ctx, db, false, nullptr)) return rc;
  if (int rc = ConvertToDoubleOrSingle(ctx, da, false, nullptr)) return rc;
  // Converts zi and dim where given; x is passed over, and ReadSignal takes it as double or single
  // as it stands.
  for (int32_t d = dx - 1; d >= 0; --d) {
    if (int rc = ConvertToDoubleOrSingle(ctx, d, false, nullptr)) return rc;
  }
  Signal x;
  if (int rc = ReadSignal(ctx, dx, &x)) return rc;
  Row b, a;
  if (int rc = ReadRow(ctx, db, &b)) return rc;
  if (int rc = ReadRow(ctx, da, &a)) return rc;
  if (a.re[0] != 1.0 || (a.im && a.im[0] != 0.0)) {
    if (a.im && !b.im) {
      // MakeComplex works on the top value, so b, the deepest of the nargin values, is rotated to
      // the top and then on by the remaining nargin - 1 places, which restores the order, on
      // failure too.
      RotateValues(ctx, nargin, 1);
      if (int rc = MakeComplex(ctx, nullptr)) {
        RotateValues(ctx, nargin, nargin - 1);
        return rc;
      }
      RotateValues(ctx, nargin, nargin - 1);
      if (int rc = ReadRow(ctx, db, &b)) return rc;
      if (int rc = ReadRow(ctx, da, &a)) return rc;
      if (int rc = ReadSignal(ctx, dx, &x)) return rc;
    }
    Normalise(b, a);
  }
  int32_t dim = -1;
  int inputs = nargin;
  if (nargin == 5) {
    double dv = 0.0;
    if (int rc = PopRealScalar(ctx, &dv)) return rc;
    // The negated comparison also refuses NaN. The popped value is put back before the error is
    // returned.
    if (!(dv >= 1.0) || !std::isfinite(dv) || dv != std::floor(dv)) {
      RestorePoppedValue(ctx);
      return kErrBadDim;
    }
    // Every dimension beyond the stored ones has length 1.
    dim = static_cast<int32_t>(dv > kMaxFilterDims ? kMaxFilterDims : dv) - 1;
    inputs = 4;
  }
  // Without dim the first dimension longer than 1 is used: a 1 x 5 row runs along dimension 2, a
  // scalar along dimension 1.
  if (dim < 0) {
    dim = 0;
    for (int32_t k = 0; k < x.ndims; ++k) {
      if (x.dims[k] > 1) {
        dim = k;
        break;
      }
    }
  }
  int32_t working_dim = dim;
  const DimensionCounts layout = OperatingDimension(x.ndims, x.dims, &working_dim);
  const int64_t S = layout.outer * layout.stride;
  Coeffs c{};
  c.nb = b.cols - 1;
  c.na = a.cols - 1;
  c.L = c.na > c.nb ? c.na : c.nb;
  const bool complex_in = x.complex() || a.im != nullptr || b.im != nullptr;
  bool have_state = false;
  if (inputs == 4) {
    int32_t zr = 0, zc = 0;
    if (int rc = GetMatrix(ctx, 0, &zr, &zc, nullptr, nullptr)) return rc;
    if (int64_t{zr} * zc == 0) {
      DropValues(ctx, 0, 1);
      inputs = 3;
    } else {
      // zi must be L x S, but for a single signal a row of L elements is accepted as well.
      const bool fits = (zr == c.L && zc == S) || (S == 1 && zr == 1 && zc == c.L);
      if (!fits) return kErrIncompSize;
      have_state = true;
      double* zim = nullptr;
      if (int rc = GetMatrix(ctx, 0, nullptr, nullptr, nullptr, &zim)) return rc;
      // The complex kernels write both parts of the state, so a real zi needs an imaginary part
      // before complex input is filtered.
      if (complex_in && !zim) {
        if (int rc = MakeComplex(ctx, nullptr)) return rc;
      }
    }
  }
  if (!have_state) {
    if (c.L * S > INT32_MAX) return kErrObjTooLarge;
    if (int rc = PushZeroMatrix(ctx, static_cast<int32_t>(c.L), static_cast<int32_t>(S),
                                complex_in && c.L * S > 0)) {
      return rc;
    }
  }
  double* zre = nullptr;
  double* zim = nullptr;
  if (int rc = GetMatrix(ctx, 0, nullptr, nullptr, &zre, &zim)) return rc;
  // A complex zi makes y complex even when b, a and x are real.
  const bool complex_out = complex_in || zim != nullptr;
  int32_t idims[kMaxFilterDims];
  for (int32_t k = 0; k < x.ndims; ++k) idims[k] = static_cast<int32_t>(x.dims[k]);
  if (x.single) {
    float* yr = nullptr;
    float* yi = nullptr;
    if (int rc = PushSingleArray(ctx, x.ndims, idims, &yr, complex_out ? &yi : nullptr)) return rc;
  } else {
    double* yr = nullptr;
    double* yi = nullptr;
    if (int rc = PushNDArray(ctx, x.ndims, idims, &yr, complex_out ? &yi : nullptr)) return rc;
  }
  // Everything is read again below the new y.
  if (int rc = ReadRow(ctx, 4, &b)) return rc;
  if (int rc = ReadRow(ctx, 3, &a)) return rc;
  if (int rc = ReadSignal(ctx, 2, &x)) return rc;
  if (int rc = GetMatrix(ctx, 1, nullptr, nullptr, &zre, &zim)) return rc;
  c.b_re = b.re;
  c.b_im = b.im;
  c.a_re = a.re;
  c.a_im = a.im;
  Signal y;
  if (int rc = ReadSignal(ctx, 0, &y)) return rc;
  // A complex y with a real state happens only for an empty state (L = 0).
  double zero_state[2] = {0.0, 0.0};
  if (complex_out && !zim) zim = zero_state;
  if (!zre) zre = zero_state;
  // With no samples to filter the state stays as it was and becomes zf.
  if (layout.length > 0 && S > 0) {
    if (x.single) {
      RunFilter<float>(c, layout, x.fre, x.fim, y.fre, y.fim, zre, zim, S);
    } else {
      RunFilter<double>(c, layout, x.re, x.im, y.re, y.im, zre, zim, S);
    }
  }
  // Removing x, a and b leaves y above the state; with a single output the state goes too.
  if (nargout >= 2) {
    DropValues(ctx, 2, 3);
  } else {
    DropValues(ctx, 1, 4);
  }
  return kOk;
}

}  // namespace kvx
