#include "numeric/analysis/poly/polynomial_builtins.h"

#include <climits>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {
namespace {


// A polynomial argument on the stacks: degree + 1 coefficients, im null when
// real. Pointers stay valid until the next push or removal.
struct PolyView {
  int64_t degree = -1;
  double* re = nullptr;
  double* im = nullptr;
  bool complex() const { return im != nullptr; }
};

// The vector at depth as a polynomial: 46 for other values, 22 for a
// matrix with more than one row and column.
int ReadPoly(EngineContext* ctx, int32_t depth, PolyView* out) {
  int32_t rows = 0, cols = 0;
  int rc = GetMatrix(ctx, depth, &rows, &cols, &out->re, &out->im);
  if (rc == kErrWrongType) return kErrWrongType46;
  if (rc != kOk) return rc;
  if (rows > 1 && cols > 1) return kErrNonVector;
  out->degree = int64_t{rows} * cols - 1;
  return kOk;
}

// Pushes a 1 x (degree + 1) row of zeros, complex when asked (both parts
// zero); a negative degree gives the empty matrix.
int PushZeroRow(EngineContext* ctx, int64_t degree, bool complex, PolyView* out) {
  if (degree + 1 > INT32_MAX) return kErrDataOverflow;
  const int32_t n = degree < 0 ? 0 : static_cast<int32_t>(degree + 1);
  if (int rc = PushZeroMatrix(ctx, n == 0 ? 0 : 1, n, complex && n > 0)) return rc;
  out->degree = degree < 0 ? -1 : degree;
  out->re = out->im = nullptr;
  if (n == 0) return kOk;
  int32_t rows = 0, cols = 0;
  return GetMatrix(ctx, 0, &rows, &cols, &out->re, &out->im);
}

// out += a * b over degrees a.degree + b.degree (out must be complex when
// either operand is); empty operands add nothing.
void ConvAccumulate(const PolyView& a, const PolyView& b, const PolyView& out) {
  for (int64_t i = 0; i <= a.degree; ++i) {
    for (int64_t j = 0; j <= b.degree; ++j) {
      out.re[i + j] += a.re[i] * b.re[j];
      if (a.complex()) out.im[i + j] += a.im[i] * b.re[j];
      if (b.complex()) out.im[i + j] += a.re[i] * b.im[j];
      if (a.complex() && b.complex()) out.re[i + j] -= a.im[i] * b.im[j];
    }
  }
}

// Writes the derivative of p into out (a row of degree p.degree - 1).
void FillDerivative(const PolyView& p, const PolyView& out) {
  for (int64_t i = 0; i < p.degree; ++i) {
    const double k = static_cast<double>(p.degree - i);
    out.re[i] = k * p.re[i];
    if (p.complex()) out.im[i] = k * p.im[i];
  }
}

// polyder(p) with p on top, or polyder(a, b): (a*b)' replaces the inputs.
int DerivativeOfProduct(EngineContext* ctx, int nargin) {
  PolyView a, b, c, d;
  if (int rc = ReadPoly(ctx, nargin - 1, &a)) return rc;
  if (nargin == 1) {
    if (int rc = PushZeroRow(ctx, a.degree - 1, a.complex(), &d)) return rc;
    if (int rc = ReadPoly(ctx, 1, &a)) return rc;
    FillDerivative(a, d);
    DropValues(ctx, 1, 1);
    return kOk;
  }
  if (int rc = ReadPoly(ctx, 0, &b)) return rc;
  // The product of an empty polynomial is empty.
  const int64_t degree = a.degree < 0 || b.degree < 0 ? -1 : a.degree + b.degree;
  if (int rc = PushZeroRow(ctx, degree, a.complex() || b.complex(), &c)) return rc;
  if (int rc = ReadPoly(ctx, 2, &a)) return rc;
  if (int rc = ReadPoly(ctx, 1, &b)) return rc;
  if (degree >= 0) ConvAccumulate(a, b, c);
  if (int rc = PushZeroRow(ctx, c.degree - 1, c.complex(), &d)) return rc;
  if (int rc = ReadPoly(ctx, 1, &c)) return rc;
  FillDerivative(c, d);
  DropValues(ctx, 1, 3);
  return kOk;
}

// [q, d] = polyder(b, a): q = b'*a - b*a', d = a*a replace the inputs.
int DerivativeOfQuotient(EngineContext* ctx) {
  PolyView b, a;
  if (int rc = ReadPoly(ctx, 1, &b)) return rc;
  if (int rc = ReadPoly(ctx, 0, &a)) return rc;
  const bool complex = a.complex() || b.complex();
  // Nothing is known of a quotient by an empty polynomial: both outputs empty.
  const int64_t q_degree = a.degree < 0 ? -1 : b.degree - 1 + a.degree;
  PolyView d, q, db;
  if (int rc = PushZeroRow(ctx, a.degree < 0 ? -1 : 2 * a.degree, a.complex(), &d)) return rc;
  if (int rc = PushZeroRow(ctx, b.degree - 1, b.complex(), &db)) return rc;
  if (int rc = PushZeroRow(ctx, q_degree, complex, &q)) return rc;
  if (int rc = ReadPoly(ctx, 4, &b)) return rc;
  if (int rc = ReadPoly(ctx, 3, &a)) return rc;
  if (int rc = ReadPoly(ctx, 2, &d)) return rc;
  if (int rc = ReadPoly(ctx, 1, &db)) return rc;
  if (a.degree >= 0) {
    ConvAccumulate(a, a, d);
    FillDerivative(b, db);
    if (db.degree >= 0) ConvAccumulate(db, a, q);
    // a becomes -a' in place: element i (from 0) is (i - da) * a(i).
    PolyView neg = a;
    neg.degree = a.degree - 1;
    for (int64_t i = 0; i < a.degree; ++i) {
      const double k = static_cast<double>(i - a.degree);
      a.re[i] *= k;
      if (a.complex()) a.im[i] *= k;
    }
    if (neg.degree >= 0 && b.degree >= 0) ConvAccumulate(b, neg, q);
  }
  // b a d b' q -> d q: the first output ends on top.
  DropValues(ctx, 1, 1);
  DropValues(ctx, 2, 2);
  return kOk;
}

}  // namespace

int BuiltinPolyval(EngineContext* ctx, int, int, uintptr_t) {
  PolyView p;
  if (int rc = ReadPoly(ctx, 1, &p)) return rc;
  int32_t ndims = 0;
  uint32_t dims[kMaxReadDims];
  int64_t count = 0;
  DimsOut shape;
  shape.ndims = &ndims;
  shape.dims = dims;
  shape.dims_capacity = kMaxReadDims;
  shape.count = &count;
  double* xr = nullptr;
  double* xi = nullptr;
  int rc = GetRealArray(ctx, 0, shape, &xr, &xi);
  if (rc == kErrWrongType) return kErrWrongType46;
  if (rc != kOk) return rc;
  if (ndims > kMaxReadDims) return kErrWrongType46;
  int32_t sizes[kMaxReadDims];
  for (int32_t k = 0; k < ndims; ++k) sizes[k] = static_cast<int32_t>(dims[k]);
  const bool complex = p.complex() || xi != nullptr;
  double* yr = nullptr;
  double* yi = nullptr;
  if (int rc2 = PushNDArray(ctx, ndims, sizes, &yr, complex ? &yi : nullptr)) return rc2;
  if (int rc2 = ReadPoly(ctx, 2, &p)) return rc2;
  if (int rc2 = GetRealArray(ctx, 1, shape, &xr, &xi)) return rc2;
  for (int64_t e = 0; e < count; ++e) {
    const double x_re = xr[e], x_im = xi != nullptr ? xi[e] : 0.0;
    double r_re = 0.0, r_im = 0.0;
    for (int64_t j = 0; j <= p.degree; ++j) {
      if (complex) {
        const double t = r_re * x_re - r_im * x_im;
        r_im = r_re * x_im + r_im * x_re + (p.complex() ? p.im[j] : 0.0);
        r_re = t + p.re[j];
      } else {
        r_re = r_re * x_re + p.re[j];
      }
    }
    yr[e] = r_re;
    if (complex) yi[e] = r_im;
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

int BuiltinPolyder(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (int rc = CheckArgs(ctx, nargin, "C[C")) return rc;
  if (nargout < 2) return DerivativeOfProduct(ctx, nargin);
  if (nargin < 2) return kErrTooManyArgout;
  return DerivativeOfQuotient(ctx);
}

int BuiltinPolyint(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (int rc = CheckArgs(ctx, nargin, "C[c")) return rc;
  double c_re = 0.0, c_im = 0.0;
  if (nargin == 2) {
    if (int rc = PopComplexScalar(ctx, &c_re, &c_im)) return rc;
  }
  PolyView p;
  if (int rc = ReadPoly(ctx, 0, &p)) return rc;
  const int64_t n = p.degree + 1;
  if (n == 0) {
    PopValue(ctx);
    return PushEmpty(ctx);
  }
  const bool complex = p.complex() || c_im != 0.0;
  PolyView r;
  if (int rc = PushZeroRow(ctx, n, complex, &r)) return rc;
  if (int rc = ReadPoly(ctx, 1, &p)) return rc;
  for (int64_t i = 0; i < n; ++i) {
    const double k = static_cast<double>(n - i);
    r.re[i] = p.re[i] / k;
    if (p.complex()) r.im[i] = p.im[i] / k;
  }
  r.re[n] = c_re;
  if (complex) r.im[n] = c_im;
  DropValues(ctx, 1, 1);
  return kOk;
}

}  // namespace kvx
