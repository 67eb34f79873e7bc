/*
 * Computes one- and two-dimensional convolutions, long division of coefficient vectors and
 * end-aligned sums of matrices on the value stack. The convolution handlers pop their option,
 * check the sizes, push the result above the operands, read the operands again at their new
 * depths, run the kernels and drop the operands last. Two complex operands take the complex
 * kernels; other pairs run the real kernels once for each part of the result. Matrices are
 * row-major, so a column is walked with a stride equal to the number of columns. The 1-D kernels
 * add into a zeroed result, whereas the conv2 passes assign each element.
 */
#include "engine/corelib/convolution.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/interruption.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"

namespace kvx {

namespace {

enum class Shape { kFull, kSame, kValid };

// Parses the shape text on top of the stack and removes it; 108 for an
// unknown text.
int PopShape(EngineContext* ctx, Shape* out) {
  char text[8];
  int length = 0;
  const int rc = CopyTextToBuffer(ctx, 0, text, 6, &length);
  if (rc == kErrObjTooLarge) return kErrUnknownOpt;
  if (rc != kOk) return rc;
  const auto is = [&](const char* s) {
    return static_cast<int>(std::strlen(s)) == length && std::memcmp(text, s, length) == 0;
  };
  if (length == 0 || is("f") || is("full")) {
    *out = Shape::kFull;
  } else if (is("s") || is("same")) {
    *out = Shape::kSame;
  } else if (is("v") || is("valid")) {
    *out = Shape::kValid;
  } else {
    return kErrUnknownOpt;
  }
  DropValues(ctx, 0, 1);
  return kOk;
}

// View of one matrix on the stack, with im null for a real value. The pointers lead into the value
// itself, so writing through them changes the operand; BuiltinDeconv and BuiltinAddpol make use of
// this.
struct Operand {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
};

int ReadOperand(EngineContext* ctx, int32_t depth, Operand* op) {
  return GetMatrix(ctx, depth, &op->rows, &op->cols, &op->re, &op->im) ? kErrWrongType46 : kOk;
}

// Contiguous conv of a[0 .. m-1] with b[0 .. k-1] into r[0 .. len-1] at
// offset s. Four elements of a are taken at a time; each r[o] still receives
// its terms in ascending order of i, so the sums equal the plain loop's.
void ConvContiguous(const double* __restrict a, int64_t m, const double* __restrict b, int64_t k,
                    double* __restrict r, int64_t len, int64_t s) {
  // The outputs that a[i] reaches are [lo(i), hi(i)), cut to the result. With k = 3, s = 1 and a
  // long enough result, a[2] reaches r[1] to r[3].
  const auto lo = [&](int64_t i) { return std::max<int64_t>(0, i - s); };
  const auto hi = [&](int64_t i) { return std::min<int64_t>(len, i - s + k); };
  int64_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const double a0 = a[i], a1 = a[i + 1], a2 = a[i + 2], a3 = a[i + 3];
    // One output element with only the terms that exist.
    const auto single = [&](int64_t o) {
      for (int64_t q = 0; q < 4; ++q) {
        const int64_t l = o - (i + q) + s;
        if (l >= 0 && l < k) r[o] += b[l] * a[i + q];
      }
    };
    const int64_t first = lo(i), last = hi(i + 3);
    // Outputs to which all four elements contribute. With i = 4, k = 5, s = 0 and a long enough
    // result these are r[7] and r[8]; the outputs on either side lack some of the terms and go
    // through `single`. For k < 4 the range is empty and the whole block does.
    const int64_t inner_lo = lo(i + 3), inner_hi = hi(i);
    if (inner_lo >= inner_hi) {
      for (int64_t o = first; o < last; ++o) single(o);
      continue;
    }
    for (int64_t o = first; o < inner_lo; ++o) single(o);
    const int64_t base = s - i;
    for (int64_t o = inner_lo; o < inner_hi; ++o) {
      const int64_t l = o + base;
      // The parentheses fix the order of the additions; regrouping them would change the rounding
      // and break the match with the plain loop. l is at least 3 and at most k - 1 here, so all
      // four indices into b are valid.
      r[o] = (((r[o] + b[l] * a0) + b[l - 1] * a1) + b[l - 2] * a2) + b[l - 3] * a3;
    }
    for (int64_t o = inner_hi; o < last; ++o) single(o);
  }
  for (; i < m; ++i) {
    const double ai = a[i];
    for (int64_t o = lo(i); o < hi(i); ++o) r[o] += b[o - i + s] * ai;
  }
}

// One vector pair of conv: r[i + l - s] += b[l] * a[i] for the terms that
// land in r[0 .. len-1]. Strides count doubles.
void ConvVector(const double* a, int64_t as, int64_t m, const double* b, int64_t bs, int64_t k,
                double* r, int64_t rs, int64_t len, int64_t s) {
  if (as == 1 && bs == 1 && rs == 1) return ConvContiguous(a, m, b, k, r, len, s);
  for (int64_t i = 0; i < m; ++i) {
    const double ai = a[i * as];
    // The bounds keep 0 <= i + l - s < len, so terms outside the requested part are skipped: with
    // s = 1 and i = 0, l starts at 1 because b[0] * a[0] would land at -1.
    const int64_t l0 = std::max<int64_t>(0, s - i);
    const int64_t l1 = std::min<int64_t>(k, len - i + s);
    for (int64_t l = l0; l < l1; ++l) r[(i + l - s) * rs] += b[l * bs] * ai;
  }
}

// A complex vector of `length` elements read from its real and imaginary
// parts with a stride in doubles.
struct StridedComplex {
  const double* re = nullptr;
  const double* im = nullptr;
  int64_t stride = 1;
  int64_t length = 0;
};
// A complex result vector, its parts written with a stride in doubles.
struct StridedComplexOut {
  double* re = nullptr;
  double* im = nullptr;
  int64_t stride = 1;
};

// The complex pair: both operands complex.
void ConvVectorComplex(const StridedComplex& a, const StridedComplex& b,
                       const StridedComplexOut& r, int64_t len, int64_t s) {
  const double *ar = a.re, *ai = a.im, *br = b.re, *bi = b.im;
  double *rr = r.re, *ri = r.im;
  const int64_t as = a.stride, m = a.length, bs = b.stride, k = b.length, rs = r.stride;
  for (int64_t i = 0; i < m; ++i) {
    const double xr = ar[i * as];
    const double xi = ai[i * as];
    const int64_t l0 = std::max<int64_t>(0, s - i);
    const int64_t l1 = std::min<int64_t>(k, len - i + s);
    for (int64_t l = l0; l < l1; ++l) {
      const int64_t o = (i + l - s) * rs;
      const double yr = br[l * bs];
      const double yi = bi[l * bs];
      rr[o] += yr * xr - yi * xi;
      ri[o] += xr * yi + yr * xi;
    }
  }
}

}  // namespace

int BuiltinConv(EngineContext* ctx, int nargin) {
  if (CheckArgs(ctx, nargin, "CC*")) return kErrWrongType46;
  Shape shape = Shape::kFull;
  int dim = 1;
  bool dim_given = false;
  if (nargin == 3) {
    if (IsChar(ctx, 0)) {
      if (int rc = PopShape(ctx, &shape)) return rc;
    } else {
      int32_t d = 0;
      if (int rc = PopIntScalar(ctx, false, &d)) return rc;
      if (d != 1 && d != 2) {
        // The popped number is put back, so this error leaves the inputs on the stack.
        RestorePoppedValue(ctx);
        return kErrBadDim;
      }
      dim = d;
      dim_given = true;
    }
  }
  Operand a, b;
  if (int rc = ReadOperand(ctx, 1, &a)) return rc;
  if (int rc = ReadOperand(ctx, 0, &b)) return rc;
  if (int64_t{a.rows} * a.cols == 0 || int64_t{b.rows} * b.cols == 0) {
    DropValues(ctx, 0, 2);
    return PushEmpty(ctx);
  }
  // Two rows are convolved along their length. In the other cases without a given dimension, a row
  // paired with a column included, dimension 1 stays in force.
  if (!dim_given && a.rows == 1 && b.rows == 1) dim = 2;
  // m, k: lengths along the dimension; na, nb: counts of vectors.
  const int64_t m = dim == 1 ? a.rows : a.cols;
  const int64_t k = dim == 1 ? b.rows : b.cols;
  const int64_t na = dim == 1 ? a.cols : a.rows;
  const int64_t nb = dim == 1 ? b.cols : b.rows;
  // A single vector on one side is paired with every vector on the other; otherwise the counts
  // must agree.
  if (na != nb && na != 1 && nb != 1) return kErrIncompSize;
  const int64_t count = std::max(na, nb);
  // len is the result length and s the index in the full result at which it begins. For m = 5 and
  // k = 3: full is 7 from 0, same 5 from 1, valid 3 from 2. An even k = 4 also starts same at 1.
  int64_t len = m + k - 1, s = 0;
  if (shape == Shape::kSame) {
    len = m;
    s = (k - 1) / 2;
  } else if (shape == Shape::kValid) {
    len = m - k + 1;
    s = k - 1;
  }
  const bool complex = a.im != nullptr || b.im != nullptr;
  // Only the valid shape with k > m gets here, as m and k are at least 1.
  if (len <= 0) {
    if (int rc = PushEmpty(ctx)) return rc;
    DropValues(ctx, 1, 2);
    return kOk;
  }
  const int64_t rows = dim == 1 ? len : count;
  const int64_t cols = dim == 1 ? count : len;
  if (rows * cols > INT32_MAX) return kErrObjTooLarge;
  double* rr = nullptr;
  double* ri = nullptr;
  if (int rc = PushMatrix(ctx, static_cast<int32_t>(rows), static_cast<int32_t>(cols), &rr,
                          complex ? &ri : nullptr)) {
    return rc;
  }
  // The kernels add to the result, so it must start at zero. One fill covers both parts, which
  // relies on the imaginary block following the real one directly.
  std::fill(rr, rr + rows * cols * (complex ? 2 : 1), 0.0);
  if (int rc = ReadOperand(ctx, 2, &a)) return rc;
  if (int rc = ReadOperand(ctx, 1, &b)) return rc;
  // Dimension 1 walks columns (stride = columns), dimension 2 rows.
  const int64_t as = dim == 1 ? a.cols : 1;
  const int64_t bs = dim == 1 ? b.cols : 1;
  const int64_t rs = dim == 1 ? cols : 1;
  for (int64_t j = 0; j < count; ++j) {
    const int64_t ja = na == 1 ? 0 : j;
    const int64_t jb = nb == 1 ? 0 : j;
    const int64_t ao = dim == 1 ? ja : ja * a.cols;
    const int64_t bo = dim == 1 ? jb : jb * b.cols;
    const int64_t ro = dim == 1 ? j : j * cols;
    if (a.im && b.im) {
      ConvVectorComplex({a.re + ao, a.im + ao, as, m}, {b.re + bo, b.im + bo, bs, k},
                        {rr + ro, ri + ro, rs}, len, s);
      continue;
    }
    ConvVector(a.re + ao, as, m, b.re + bo, bs, k, rr + ro, rs, len, s);
    // At most one operand is complex here, so the imaginary part is a single real convolution:
    // that operand's imaginary part with the other's real part.
    if (b.im) ConvVector(a.re + ao, as, m, b.im + bo, bs, k, ri + ro, rs, len, s);
    if (a.im) ConvVector(a.im + ao, as, m, b.re + bo, bs, k, ri + ro, rs, len, s);
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

namespace {

// One pass of conv2 over real parts: R = sum of B(flipped) * A over the
// terms whose A index lies inside A; polls after each row.
int Conv2Pass(EngineContext* ctx, const double* A, int64_t m_a, int64_t n_a, const double* B,
              int64_t m_b, int64_t n_b, double* R, int64_t m_r, int64_t n_r, int64_t r0,
              int64_t c0) {
  for (int64_t i = 0; i < m_r; ++i) {
    // The bounds keep row i + k + r0 inside A. For a full result with three rows in B, r0 = -2 and
    // i = 0 leaves only k = 2, which pairs row 0 of B with row 0 of A.
    const int64_t k0 = std::max<int64_t>(0, -(i + r0));
    const int64_t k1 = std::min<int64_t>(m_b, m_a - i - r0);
    for (int64_t j = 0; j < n_r; ++j) {
      const int64_t l0 = std::max<int64_t>(0, -(j + c0));
      const int64_t l1 = std::min<int64_t>(n_b, n_a - j - c0);
      double sum = 0.0;
      for (int64_t k = k0; k < k1; ++k) {
        // Points at the last element of the row, because B is read backwards in both directions;
        // brow[-l] is column n_b - 1 - l.
        const double* brow = B + (m_b - 1 - k) * n_b + (n_b - 1);
        const double* arow = A + (i + k + r0) * n_a + (j + c0);
        for (int64_t l = l0; l < l1; ++l) sum += brow[-l] * arow[l];
      }
      R[i * n_r + j] = sum;
    }
    if (PollInterrupt(ctx)) return kErrHalted;
  }
  return kOk;
}

int Conv2ComplexPass(EngineContext* ctx, const Operand& a, const Operand& b, double* rr,
                     double* ri, int64_t m_r, int64_t n_r, int64_t r0, int64_t c0) {
  const int64_t mA = a.rows, nA = a.cols, mB = b.rows, nB = b.cols;
  for (int64_t i = 0; i < m_r; ++i) {
    const int64_t k0 = std::max<int64_t>(0, -(i + r0));
    const int64_t k1 = std::min<int64_t>(mB, mA - i - r0);
    for (int64_t j = 0; j < n_r; ++j) {
      const int64_t l0 = std::max<int64_t>(0, -(j + c0));
      const int64_t l1 = std::min<int64_t>(nB, nA - j - c0);
      double sr = 0.0, si = 0.0;
      for (int64_t k = k0; k < k1; ++k) {
        const int64_t bo = (mB - 1 - k) * nB + (nB - 1);
        const int64_t ao = (i + k + r0) * nA + (j + c0);
        for (int64_t l = l0; l < l1; ++l) {
          const double br = b.re[bo - l], bi = b.im[bo - l];
          const double ar = a.re[ao + l], ai = a.im[ao + l];
          sr += br * ar - bi * ai;
          si += br * ai + bi * ar;
        }
      }
      rr[i * n_r + j] = sr;
      ri[i * n_r + j] = si;
    }
    if (PollInterrupt(ctx)) return kErrHalted;
  }
  return kOk;
}

}  // namespace

int BuiltinConv2(EngineContext* ctx, int nargin) {
  if (CheckArgs(ctx, nargin, "CC[S")) return kErrWrongType46;
  Shape shape = Shape::kFull;
  if (nargin == 3) {
    if (int rc = PopShape(ctx, &shape)) return rc;
  }
  Operand a, b;
  if (int rc = ReadOperand(ctx, 1, &a)) return rc;
  if (int rc = ReadOperand(ctx, 0, &b)) return rc;
  if (a.rows == 0 || a.cols == 0 || b.rows == 0 || b.cols == 0) {
    DropValues(ctx, 0, 1);
    return kOk;
  }
  int64_t mR = int64_t{a.rows} + b.rows - 1, nR = int64_t{a.cols} + b.cols - 1;
  // r0 and c0 are added to an output position to give the position in a where the window of b
  // begins. With three rows in b, full starts two rows above a, same one row above and valid at
  // row 0.
  int64_t r0 = 1 - b.rows, c0 = 1 - b.cols;
  if (shape == Shape::kSame) {
    mR = a.rows;
    nR = a.cols;
    r0 = -(b.rows / 2);
    c0 = -(b.cols / 2);
  } else if (shape == Shape::kValid) {
    mR = int64_t{a.rows} - b.rows + 1;
    nR = int64_t{a.cols} - b.cols + 1;
    r0 = c0 = 0;
    if (mR < 1 || nR < 1) {
      DropValues(ctx, 0, 2);
      return PushEmpty(ctx);
    }
  }
  if (mR * nR > INT32_MAX) return kErrObjTooLarge;
  const bool complex = a.im != nullptr || b.im != nullptr;
  double* rr = nullptr;
  double* ri = nullptr;
  // Unlike in BuiltinConv the result needs no clearing, since the passes assign each element.
  if (int rc = PushMatrix(ctx, static_cast<int32_t>(mR), static_cast<int32_t>(nR), &rr,
                          complex ? &ri : nullptr)) {
    return rc;
  }
  if (int rc = ReadOperand(ctx, 2, &a)) return rc;
  if (int rc = ReadOperand(ctx, 1, &b)) return rc;
  if (a.im && b.im) {
    if (int rc = Conv2ComplexPass(ctx, a, b, rr, ri, mR, nR, r0, c0)) return rc;
  } else {
    if (int rc = Conv2Pass(ctx, a.re, a.rows, a.cols, b.re, b.rows, b.cols, rr, mR, nR, r0, c0)) {
      return rc;
    }
    if (complex) {
      // Exactly one operand is complex here, so its imaginary part convolved with the real part of
      // the other is the whole imaginary result.
      const double* ap = a.im ? a.im : a.re;
      const double* bp = b.im ? b.im : b.re;
      if (int rc = Conv2Pass(ctx, ap, a.rows, a.cols, bp, b.rows, b.cols, ri, mR, nR, r0, c0)) {
        return rc;
      }
    }
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

namespace {

// Pushes a zero vector of length n (row or column), complex when asked; the
// empty matrix when n < 1.
int PushZeroVector(EngineContext* ctx, int64_t n, bool row, bool complex) {
  if (n < 1) return PushEmpty(ctx);
  return PushZeroMatrix(ctx, row ? 1 : static_cast<int32_t>(n), row ? static_cast<int32_t>(n) : 1,
                        complex);
}

}  // namespace

// Long division of u by v with the leading coefficient first. u is overwritten by the running
// remainder. The quotient ends on top of the stack and, with nargout >= 2, the remainder lies
// directly below it, which is why it is pushed first.
int BuiltinDeconv(EngineContext* ctx, int nargout) {
  Operand u, v;
  if (int rc = ReadOperand(ctx, 1, &u)) return rc;
  if (int rc = ReadOperand(ctx, 0, &v)) return rc;
  int64_t nu = 0, nv = 0;
  if (u.rows == 1) {
    nu = u.cols;
  } else {
    if (u.cols > 1) return kErrIncompSize;
    nu = u.rows;
  }
  if (v.rows == 1) {
    nv = v.cols;
  } else {
    if (v.cols != 1) return kErrIncompSize;
    nv = v.rows;
  }
  // The division updates u in place and a complex v makes those updates complex, so a real u needs
  // room for an imaginary part.
  if (v.im && !u.im && nu > 0) {
    // u becomes complex in place: bring it to the top, add its imaginary
    // block and put v back on top.
    RotateValues(ctx, 2, 1);
    if (int rc = MakeComplex(ctx, nullptr)) {
      RotateValues(ctx, 2, 1);
      return rc;
    }
    RotateValues(ctx, 2, 1);
  }
  const bool row = u.rows < 2;
  const bool complex = u.im != nullptr || v.im != nullptr;
  const int outputs = nargout >= 2 ? 2 : 1;
  if (outputs == 2) {
    if (int rc = PushZeroVector(ctx, nv - 1, row, complex)) return rc;
  }
  if (int rc = PushZeroVector(ctx, nu - nv + 1, row, complex)) {
    if (outputs == 2) DropValues(ctx, 0, 1);
    return rc;
  }
  if (int rc = ReadOperand(ctx, outputs + 1, &u)) return rc;
  if (int rc = ReadOperand(ctx, outputs, &v)) return rc;
  Operand q;
  if (int rc = ReadOperand(ctx, 0, &q)) return rc;
  double* ur = u.re;
  double* ui = u.im;
  if (v.im == nullptr) {
    const double v0 = v.re[0];
    for (int64_t k = 0; k + nv <= nu; ++k) {
      const double qk = ur[k] / v0;
      q.re[k] = qk;
      // For u = [1 5 6] and v = [1 2], k = 0 gives qk = 1 and turns u[1] into 3; k = 1 gives qk =
      // 3 and turns u[2] into 0. j starts at 1 because u[k] is not read again.
      for (int64_t j = 1; j < nv; ++j) ur[k + j] -= qk * v.re[j];
      if (ui) {
        const double qi = ui[k] / v0;
        q.im[k] = qi;
        for (int64_t j = 1; j < nv; ++j) ui[k + j] -= qi * v.re[j];
      }
    }
  } else {
    const double v0r = v.re[0], v0i = v.im[0];
    // Division by v0 is done as multiplication by its conjugate over its squared modulus.
    const double d = v0i * v0i + v0r * v0r;
    for (int64_t k = 0; k + nv <= nu; ++k) {
      const double qr = (ur[k] * v0r + ui[k] * v0i) / d;
      const double qi = (ui[k] * v0r - ur[k] * v0i) / d;
      q.re[k] = qr;
      q.im[k] = qi;
      for (int64_t j = 1; j < nv; ++j) {
        ur[k + j] -= qr * v.re[j] - qi * v.im[j];
        ui[k + j] -= qr * v.im[j] + qi * v.re[j];
      }
    }
  }
  if (outputs == 2 && nv > 1) {
    Operand r;
    if (int rc = ReadOperand(ctx, 1, &r)) return rc;
    for (int64_t i = 0; i + 1 < nv; ++i) {
      // The remainder is the last nv - 1 elements of the reduced u. If u is shorter than that, the
      // leading entries have no source and stay 0: u = [4 7] with nv = 4 gives [0 4 7].
      const int64_t p = nu - nv + 1 + i;
      if (p < 0) continue;
      r.re[i] = ur[p];
      if (r.im && ui) r.im[i] = ui[p];
    }
  }
  DropValues(ctx, outputs, 2);
  return kOk;
}

int BuiltinAddpol(EngineContext* ctx) {
  Operand p, q;
  if (int rc = ReadOperand(ctx, 1, &p)) return rc;
  if (int rc = ReadOperand(ctx, 0, &q)) return rc;
  if (int64_t{q.rows} * q.cols == 0) {
    DropValues(ctx, 0, 1);
    return kOk;
  }
  if (int64_t{p.rows} * p.cols == 0) {
    DropValues(ctx, 1, 1);
    return kOk;
  }
  const int32_t rows = std::max(p.rows, q.rows);
  const int32_t cols = std::max(p.cols, q.cols);
  // Adds src into dst aligned at the last row and column.
  const auto add = [](const Operand& src, double* dre, double* dim, int32_t drows, int32_t dcols) {
    // Alignment at the end adds coefficients of equal power when the highest comes first: [1 2]
    // plus [5 0 0] is [5 1 2].
    const int32_t ro = drows - src.rows;
    const int32_t co = dcols - src.cols;
    for (int32_t i = 0; i < src.rows; ++i) {
      const int64_t so = int64_t{i} * src.cols;
      const int64_t dof = int64_t{i + ro} * dcols + co;
      for (int32_t j = 0; j < src.cols; ++j) dre[dof + j] += src.re[so + j];
      if (src.im) {
        for (int32_t j = 0; j < src.cols; ++j) dim[dof + j] += src.im[so + j];
      }
    }
  };
  const bool same_kind = (p.im == nullptr) == (q.im == nullptr);
  const bool q_smaller = q.rows < p.rows || q.cols < p.cols;
  const bool p_covers = p.rows >= q.rows && p.cols >= q.cols;
  const bool q_covers = q.rows >= p.rows && q.cols >= p.cols;
  if (same_kind && (p_covers || q_covers)) {
    // One operand covers the other in both directions and is of the same kind, so the sum goes
    // into its storage and no new value is pushed. Equal sizes use q.
    if (q_smaller) {
      add(q, p.re, p.im, p.rows, p.cols);
      DropValues(ctx, 0, 1);
    } else {
      add(p, q.re, q.im, q.rows, q.cols);
      DropValues(ctx, 1, 1);
    }
    return kOk;
  }
  const bool complex = p.im != nullptr || q.im != nullptr;
  // Reached when just one operand is complex or when neither covers the other, as for 1 x 3 and 2
  // x 1, whose sum is 2 x 3.
  if (int rc = PushZeroMatrix(ctx, rows, cols, complex)) return rc;
  Operand r;
  if (int rc = ReadOperand(ctx, 2, &p)) return rc;
  if (int rc = ReadOperand(ctx, 1, &q)) return rc;
  if (int rc = ReadOperand(ctx, 0, &r)) return rc;
  add(p, r.re, r.im, rows, cols);
  add(q, r.re, r.im, rows, cols);
  DropValues(ctx, 1, 2);
  return kOk;
}

}  // namespace kvx
