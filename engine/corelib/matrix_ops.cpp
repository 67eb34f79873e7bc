/*
 * Computes matrix products, quotients, powers, inverses and determinants of values on the stack,
 * with x below y for two operands, and leaves the result in their place. Operands that are not
 * both plain double matrices go to the element-wise code or are refused; two plain scalars are
 * computed directly, and larger cases go to the numeric kernels. A complex matrix keeps its
 * imaginary block right behind the real one, so several kernels take just the real pointer.
 * Operand pointers are fetched again after a push or a conversion, and scratch space is claimed
 * after the last push.
 */
#include "engine/corelib/matrix_ops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/core/registry.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/corelib/elementwise_ops.h"
#include "engine/kernels/lu_kernels.h"
#include "engine/kernels/matrix_exponential.h"
#include "engine/kernels/matrix_functions.h"
#include "engine/kernels/schur_kernels.h"

namespace kvx {
namespace {

// A plain double matrix on the stacks; im is null when it is real.
struct Plain {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  int64_t count() const { return int64_t{rows} * cols; }
  bool scalar() const { return rows == 1 && cols == 1; }
  bool complex() const { return im != nullptr; }
};

// A false return doubles as the type test: the binary operators then turn to MixedOperands, while
// inv and det report kErrWrongType46.
bool GetPlain(EngineContext* ctx, int32_t depth, Plain* out) {
  return GetMatrix(ctx, depth, &out->rows, &out->cols, &out->re, &out->im) == kOk;
}

// Which of the operands x (depth 1) and y (depth 0) are scalars, when at least
// one of them is not a plain double matrix; 46 when either is not numeric or
// two non-scalars differ in size.
int MixedOperands(EngineContext* ctx, bool* x_scalar, bool* y_scalar) {
  CommonSizeArg args[2];
  const CommonSizeRequest any{true, true, true};
  if (GetCommonSize(ctx, 2, any, args, DimsOut{}) != kOk) return kErrWrongType46;
  *x_scalar = !args[1].non_scalar;
  *y_scalar = !args[0].non_scalar;
  return kOk;
}

// Replaces x and y by the scalar re (+ i·im when complex): in x's place when
// x can hold it, else as a pushed complex scalar.
int ReplaceWithScalar(EngineContext* ctx, double re, double im, bool complex) {
  // The caller must have computed re and im already, since x may be overwritten. A real x has no
  // imaginary slot, so a complex result is pushed, and y and x, then at depths 1 and 2, are
  // removed from under it.
  Plain x;
  GetPlain(ctx, 1, &x);
  if (complex && !x.complex()) {
    double *r = nullptr, *i = nullptr;
    if (int rc = PushMatrix(ctx, 1, 1, &r, &i)) return rc;
    *r = re;
    *i = im;
    DropValues(ctx, 1, 2);
    return kOk;
  }
  x.re[0] = re;
  if (x.complex()) x.im[0] = complex ? im : 0.0;
  PopValue(ctx);
  return kOk;
}

// Pivot scratch of n ints in the free part of the descriptor stack.
int PivotScratch(EngineContext* ctx, int32_t n, int32_t** out) {
  // The room is checked but not reserved, so a later push could write over the pivots. Callers
  // therefore claim it after their last push and hand it straight to a kernel.
  if (int rc = CheckDescriptorRoom(ctx, n, false)) return rc;
  *out = reinterpret_cast<int32_t*>(DescriptorBase(ctx) + ctx->descriptor_top);
  return kOk;
}

// Replaces the top value by pinv of it through the first registered "pinv".
int ApplyPinvOnTop(EngineContext* ctx) {
  int32_t index = 0;
  const LibraryEntry* entry = FindBuiltin(ctx, "pinv", nullptr, 0, &index);
  if (entry == nullptr || entry->function == nullptr) return kErrNonSquareSize;
  return entry->function(ctx, 1, 1, EntrySelector(ctx, *entry));
}

// Gives x (depth 1, real m x n) a zero imaginary block in place, moving y up.
int MakeLowerComplex(EngineContext* ctx, int64_t words) {
  // y lies directly above x, so it shifts up by words, which must be the element count of x, and
  // the gap becomes x's imaginary block. For a 2 x 2 x this is 4 words: x grows from 4 to 8 and
  // data_top rises by 4. Earlier pointers to y are stale afterwards.
  if (int rc = CheckDataRoom(ctx, words, false)) return rc;
  uint64_t* y = ValueData(ctx, 0);
  const ValueDescriptor yd = ReadDescriptor(ctx, 0);
  std::memmove(y + words, y, 8 * size_t{yd.size});
  std::fill(y, y + words, uint64_t{0});
  ValueDescriptor xd = ReadDescriptor(ctx, 1);
  xd.flags = WithComplexParts(xd.flags);
  xd.size *= 2;
  WriteDescriptor(ctx, 1, xd);
  ctx->data_top += static_cast<int32_t>(words);
  return kOk;
}

// x·x for a real x and x^y otherwise, following the real rules of power; false
// when the result needs the complex power.
bool RealScalarPower(double x, double y, double* out) {
  if (y == 2.0) {
    *out = x * x;
    return true;
  }
  if (x < 0.0) {
    // A negative base needs an integer y. Then |x|^y gets its sign from the parity of y: for
    // (-2)^3, fmod(3, 2) is 1, so 8 becomes -8. A NaN exponent fails the test too and goes to the
    // complex power.
    if (std::floor(y + 0.5) != y) return false;
    const double r = std::pow(std::fabs(x), y);
    *out = std::fmod(y, 2.0) != 0.0 ? -r : r;
    return true;
  }
  *out = std::pow(x, y);
  return true;
}

// Pushes the n x n identity, complex when asked.
int PushIdentity(EngineContext* ctx, int32_t n, bool complex) {
  if (int rc = PushZeroMatrix(ctx, n, n, complex)) return rc;
  if (n > 0) {
    double* re = reinterpret_cast<double*>(ValueData(ctx, 0));
    for (int64_t i = 0; i < n; ++i) re[i * n + i] = 1.0;
  }
  return kOk;
}

// x^k for a square non-scalar x on top and k >= 2, by repeated squaring in
// two work matrices above the data top; x keeps its shape and complexity.
int RaiseMatrixToInteger(EngineContext* ctx, int32_t k) {
  Plain x;
  GetPlain(ctx, 0, &x);
  const int32_t n = x.rows;
  const int64_t words = ReadDescriptor(ctx, 0).size;
  if (int rc = CheckDataRoom(ctx, 2 * words, false)) return rc;
  uint64_t* top = nullptr;
  GetFreeDataSpace(ctx, nullptr, &top);
  double* p = reinterpret_cast<double*>(top);
  double* q = p + words;
  std::memcpy(p, x.re, 8 * static_cast<size_t>(words));
  auto product = x.complex() ? ComplexMatrixProduct : RealMatrixProduct;
  // The bits of k below the leading one are taken from high to low, and p holds x raised to the
  // number formed by the bits read so far. For k = 5, binary 101, the first pass squares to x^2;
  // the second squares to x^4 and multiplies by x, giving x^5.
  for (int b = std::bit_width(static_cast<uint32_t>(k)) - 2; b >= 0; --b) {
    product(n, n, n, p, p, q);
    if ((k >> b) & 1) {
      product(n, n, n, q, x.re, p);
    } else {
      std::swap(p, q);
    }
  }
  std::memcpy(x.re, p, 8 * static_cast<size_t>(words));
  return kOk;
}

// Scalar to the power of the square plain matrix y (x at depth 1).
int RaiseScalarToMatrixPower(EngineContext* ctx) {
  Plain x, y;
  GetPlain(ctx, 1, &x);
  GetPlain(ctx, 0, &y);
  // An empty y is itself the result, whatever its shape, so this comes before the square test.
  if (y.count() == 0) {
    DropValues(ctx, 1, 1);
    return kOk;
  }
  if (y.rows != y.cols) return kErrNonSquareSize;
  const int32_t n = y.rows;
  const bool complex = x.complex() || y.complex();
  // The complex kernel reaches both parts of y through y.re, so a real y needs an imaginary block
  // when x is complex.
  if (complex && !y.complex()) {
    if (int rc = MakeComplex(ctx, nullptr)) return rc;
  }
  double *r_re = nullptr, *r_im = nullptr;
  if (int rc = PushMatrix(ctx, n, n, &r_re, complex ? &r_im : nullptr)) return rc;
  const int64_t work_words =
      complex ? ComplexExponentialWork(n) : RealExponentialWork(n);
  // The work area lies in the free space above the result, so it is claimed after the push.
  if (int rc = CheckDataRoom(ctx, work_words, false)) return rc;
  uint64_t* top = nullptr;
  GetFreeDataSpace(ctx, nullptr, &top);
  double* work = reinterpret_cast<double*>(top);
  GetPlain(ctx, 2, &x);
  GetPlain(ctx, 1, &y);
  if (complex) {
    RaiseComplexScalarToMatrix(x.re[0], x.complex() ? x.im[0] : 0.0, y.re, n, r_re, work);
  } else {
    RaiseScalarToMatrix(x.re[0], y.re, n, r_re, work);
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

// x^(yr + i·yi) for a square non-scalar x on top (the exponent already
// removed): x = U·T·U^H by the complex Schur form, the power of each
// eigenvalue on the diagonal, the Parlett recurrence for the rest. The result
// is real unless its imaginary part is significant. 9 when the Schur form
// does not converge or x has a repeated eigenvalue the recurrence cannot
// resolve.
int RaiseMatrixToScalar(EngineContext* ctx, double yr, double yi) {
  Plain x;
  GetPlain(ctx, 0, &x);
  const int64_t n = x.rows, nn = n * n;
  double *f_re = nullptr, *f_im = nullptr;
  if (int rc = PushMatrix(ctx, x.rows, x.rows, &f_re, &f_im)) return rc;
  GetPlain(ctx, 1, &x);
  // T and U take two n x n blocks apiece and work takes 2n: for n = 3 that is 36 + 6 = 42 words.
  // The count is formed in 64 bits so that the limit can be tested before the cast.
  const int64_t words = 4 * nn + 2 * n;
  if (words >= INT32_MAX) return kErrDataOverflow;
  uint64_t* scratch = nullptr;
  if (int rc = ReserveScratch(ctx, static_cast<int32_t>(words), &scratch)) return rc;
  double* t_re = reinterpret_cast<double*>(scratch);
  double* t_im = t_re + nn;
  double* u_re = t_im + nn;
  double* u_im = u_re + nn;
  double* work = u_im + nn;
  std::memcpy(t_re, x.re, sizeof(double) * static_cast<size_t>(nn));
  if (x.complex()) {
    std::memcpy(t_im, x.im, sizeof(double) * static_cast<size_t>(nn));
  } else {
    std::fill(t_im, t_im + nn, 0.0);
  }
  if (!ComplexSchur(t_re, t_im, x.rows, u_re, u_im, work)) return kErrNoConvergence;
  std::fill(f_re, f_re + nn, 0.0);
  std::fill(f_im, f_im + nn, 0.0);
  // The diagonal of T holds the eigenvalues of x; the rest of F stays zero until the recurrence
  // fills it.
  for (int64_t i = 0; i < n; ++i) {
    ComplexPower(t_re[i * n + i], t_im[i * n + i], yr, yi, &f_re[i * n + i], &f_im[i * n + i]);
  }
  uint8_t significant_imag = 0;
  if (!ParlettMatrixFunction(t_re, t_im, u_re, u_im, x.rows, f_re, f_im, &significant_imag,
                             nullptr))
    return kErrNoConvergence;
  if (significant_imag == 0) {
    if (int rc = DropImaginaryPart(ctx)) return rc;
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

}  // namespace

int BuiltinMtimes(EngineContext* ctx) {
  Plain x, y;
  if (!GetPlain(ctx, 1, &x) || !GetPlain(ctx, 0, &y)) {
    bool xs = false, ys = false;
    if (int rc = MixedOperands(ctx, &xs, &ys)) return rc;
    if (xs || ys) return BuiltinArithmetic(ctx, kArithTimes);
    return kErrBadSize;
  }
  if (x.scalar() && y.scalar()) {
    if (!x.complex() && !y.complex()) return ReplaceWithScalar(ctx, x.re[0] * y.re[0], 0.0, false);
    const double xr = x.re[0], xi = x.complex() ? x.im[0] : 0.0;
    const double yr = y.re[0], yi = y.complex() ? y.im[0] : 0.0;
    return ReplaceWithScalar(ctx, xr * yr - xi * yi, xr * yi + xi * yr, true);
  }
  if (x.scalar() || y.scalar()) return BuiltinArithmetic(ctx, kArithTimes);
  const int32_t m = x.rows, n = x.cols, p = y.cols;
  // Tested before the inner sizes, so a 0 x 3 times 5 x 0 product gives the empty value, not an
  // error.
  if (m == 0 || p == 0) {
    DropValues(ctx, 0, 2);
    return PushEmpty(ctx);
  }
  if (y.rows != n) return kErrIncompSize;
  const bool complex = x.complex() || y.complex();
  double *c_re = nullptr, *c_im = nullptr;
  if (int rc = PushMatrix(ctx, m, p, &c_re, complex ? &c_im : nullptr)) return rc;
  GetPlain(ctx, 2, &x);
  GetPlain(ctx, 1, &y);
  if (x.complex() && y.complex()) {
    ComplexMatrixProduct(m, n, p, x.re, y.re, c_re);
  } else if (x.complex()) {
    // With one real factor the parts do not mix, so two real products give them separately.
    RealMatrixProduct(m, n, p, x.re, y.re, c_re);
    RealMatrixProduct(m, n, p, x.im, y.re, c_im);
  } else if (y.complex()) {
    RealMatrixProduct(m, n, p, x.re, y.re, c_re);
    RealMatrixProduct(m, n, p, x.re, y.im, c_im);
  } else {
    RealMatrixProduct(m, n, p, x.re, y.re, c_re);
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

int BuiltinMrdivide(EngineContext* ctx) {
  Plain x, y;
  if (!GetPlain(ctx, 1, &x) || !GetPlain(ctx, 0, &y)) {
    bool xs = false, ys = false;
    if (int rc = MixedOperands(ctx, &xs, &ys)) return rc;
    if (ys) return BuiltinArithmetic(ctx, kArithRdivide);
    return kErrBadSize;
  }
  if (x.scalar() && y.scalar()) {
    const double xr = x.re[0], xi = x.complex() ? x.im[0] : 0.0;
    const double yr = y.re[0];
    if (!y.complex()) return ReplaceWithScalar(ctx, xr / yr, xi / yr, x.complex());
    const double yi = y.im[0];
    // Multiplies by the conjugate of y and divides by |y|^2: (1 + 2i)/(3 + 4i) has d = 25, real
    // part (8 + 3)/25 = 0.44 and imaginary part (6 - 4)/25 = 0.08.
    const double d = yi * yi + yr * yr;
    if (!x.complex()) return ReplaceWithScalar(ctx, xr * yr / d, -xr * yi / d, true);
    return ReplaceWithScalar(ctx, (xi * yi + xr * yr) / d, (xi * yr - xr * yi) / d, true);
  }
  if (y.scalar()) return BuiltinArithmetic(ctx, kArithRdivide);
  if (y.rows != y.cols) {
    // The pseudoinverse replaces y on top, so the operands are already in order for x·pinv(y).
    if (int rc = ApplyPinvOnTop(ctx)) return rc;
    return BuiltinMtimes(ctx);
  }
  const int32_t n = y.rows, m = x.rows;
  // An x without rows is returned unchanged, before its columns are compared with y.
  if (m == 0) {
    PopValue(ctx);
    return kOk;
  }
  if (x.cols != n) return kErrIncompSize;
  int32_t* perm = nullptr;
  if (int rc = PivotScratch(ctx, n, &perm)) return rc;
  if (!y.complex()) {
    SolveRealRightDivision(y.re, x.re, n, x.complex() ? 2 * m : m, perm);
  } else {
    if (!x.complex()) {
      // x grows in place and no value is pushed, so the pivot scratch stays usable; the data
      // moved, so both operands are read again.
      if (int rc = MakeLowerComplex(ctx, x.count())) return rc;
      GetPlain(ctx, 1, &x);
      GetPlain(ctx, 0, &y);
    }
    SolveComplexRightDivision(y.re, x.re, n, m, perm);
  }
  // The solver has written the quotient over x, so removing y leaves it on top.
  PopValue(ctx);
  return kOk;
}

int BuiltinMldivide(EngineContext* ctx) {
  Plain x, y;
  if (!GetPlain(ctx, 1, &x) || !GetPlain(ctx, 0, &y)) {
    bool xs = false, ys = false;
    if (int rc = MixedOperands(ctx, &xs, &ys)) return rc;
    if (xs) return BuiltinArithmetic(ctx, kArithLdivide);
    return kErrBadSize;
  }
  if (x.scalar() && y.scalar()) {
    const double xr = x.re[0], yr = y.re[0], yi = y.complex() ? y.im[0] : 0.0;
    if (!x.complex()) return ReplaceWithScalar(ctx, yr / xr, yi / xr, y.complex());
    const double xi = x.im[0];
    const double d = xi * xi + xr * xr;
    if (!y.complex()) return ReplaceWithScalar(ctx, yr * xr / d, -yr * xi / d, true);
    return ReplaceWithScalar(ctx, (yi * xi + yr * xr) / d, (yi * xr - yr * xi) / d, true);
  }
  if (x.scalar()) return BuiltinArithmetic(ctx, kArithLdivide);
  if (x.rows != x.cols) {
    // Rotating two values by one swaps them: x goes on top for pinv and then back below the
    // right-hand side, giving pinv(x)·y.
    RotateValues(ctx, 2, 1);
    if (int rc = ApplyPinvOnTop(ctx)) return rc;
    RotateValues(ctx, 2, 1);
    return BuiltinMtimes(ctx);
  }
  const int32_t n = x.rows, p = y.cols;
  if (p == 0) {
    DropValues(ctx, 1, 1);
    return kOk;
  }
  if (y.rows != n) return kErrIncompSize;
  int32_t* perm = nullptr;
  if (int rc = PivotScratch(ctx, n, &perm)) return rc;
  if (!x.complex()) {
    SolveRealLeftDivision(x.re, y.re, n, p, perm, y.complex());
  } else {
    if (!y.complex()) {
      if (int rc = MakeComplex(ctx, nullptr)) return rc;
      GetPlain(ctx, 1, &x);
      GetPlain(ctx, 0, &y);
      // The scratch was not reserved, so it is claimed anew once MakeComplex has run.
      if (int rc = PivotScratch(ctx, n, &perm)) return rc;
    }
    SolveComplexLeftDivision(x.re, y.re, n, p, perm);
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinInv(EngineContext* ctx) {
  Plain x;
  if (!GetPlain(ctx, 0, &x)) return kErrWrongType46;
  if (x.rows != x.cols) return kErrNonSquareSize;
  const int32_t n = x.rows;
  // A 1 x 1 value is inverted in place, and 1/0 gives Inf, not an error. For 2i, d is 4 and the
  // result is -0.5i.
  if (n == 1) {
    if (!x.complex()) {
      x.re[0] = 1.0 / x.re[0];
    } else {
      const double xr = x.re[0], xi = x.im[0];
      const double d = xi * xi + xr * xr;
      x.re[0] = xr / d;
      x.im[0] = -xi / d;
    }
    return kOk;
  }
  // The inverse is the solution X of x·X = I, written over the identity, which is pushed before
  // the pivots are claimed.
  if (int rc = PushIdentity(ctx, n, x.complex())) return rc;
  int32_t* perm = nullptr;
  if (int rc = PivotScratch(ctx, n, &perm)) return rc;
  Plain id;
  GetPlain(ctx, 0, &id);
  GetPlain(ctx, 1, &x);
  if (!x.complex()) {
    SolveRealLeftDivision(x.re, id.re, n, n, perm, false);
  } else {
    SolveComplexLeftDivision(x.re, id.re, n, n, perm);
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinDet(EngineContext* ctx) {
  Plain x;
  if (!GetPlain(ctx, 0, &x)) return kErrWrongType46;
  if (x.rows != x.cols) return kErrIncompSize;
  const int32_t n = x.rows;
  if (n == 1) return kOk;
  int32_t* perm = nullptr;
  if (int rc = PivotScratch(ctx, n, &perm)) return rc;
  if (!x.complex()) {
    double det = 0.0;
    // The kernel gets the matrix data itself, and the determinant waits in a local until x is
    // popped.
    ComputeRealDeterminant(x.re, &det, n, perm);
    PopValue(ctx);
    return PushReal(ctx, det);
  }
  double re = 0.0, im = 0.0;
  ComputeComplexDeterminant(x.re, x.im, &re, &im, n, perm);
  PopValue(ctx);
  return PushComplex(ctx, re, im);
}

int BuiltinMpower(EngineContext* ctx) {
  Plain x, y;
  if (!GetPlain(ctx, 1, &x) || !GetPlain(ctx, 0, &y)) {
    bool xs = false, ys = false;
    if (int rc = MixedOperands(ctx, &xs, &ys)) return rc;
    if (!xs && !ys) return kErrBadSize;
    return BuiltinArithmetic(ctx, kArithPower);
  }
  if (x.scalar() && y.scalar()) {
    const double xr = x.re[0], xi = x.complex() ? x.im[0] : 0.0;
    const double yr = y.re[0], yi = y.complex() ? y.im[0] : 0.0;
    double r = 0.0;
    // RealScalarPower is asked only for two real operands; when it declines, as for (-8)^0.5, the
    // complex power takes over and a complex scalar is pushed.
    if (!x.complex() && !y.complex() && RealScalarPower(xr, yr, &r)) {
      return ReplaceWithScalar(ctx, r, 0.0, false);
    }
    double re = 0.0, im = 0.0;
    ComplexPower(xr, xi, yr, yi, &re, &im);
    DropValues(ctx, 0, 2);
    return PushComplex(ctx, re, im);
  }
  if (x.scalar()) return RaiseScalarToMatrixPower(ctx);
  if (!y.scalar()) return kErrNotSupported;
  if (x.count() == 0) {
    PopValue(ctx);
    return kOk;
  }
  if (x.rows != x.cols) return kErrNonSquareSize;
  // A NaN exponent also takes this path, while an infinite one counts as an integer and is stopped
  // by the range test below.
  if (y.complex() || std::floor(y.re[0]) != y.re[0]) {
    const double yr = y.re[0], yi = y.complex() ? y.im[0] : 0.0;
    PopValue(ctx);
    return RaiseMatrixToScalar(ctx, yr, yi);
  }
  // Besides limiting the power, this bound keeps the cast to int32_t in range.
  if (y.re[0] < -1023.0 || y.re[0] > 1023.0) return kErrNotSupported;
  int32_t k = static_cast<int32_t>(y.re[0]);
  PopValue(ctx);
  // x^0 is a real identity even for a complex x; x.rows is a local copy and outlives the drop.
  if (k == 0) {
    DropValues(ctx, 0, 1);
    return PushIdentity(ctx, x.rows, false);
  }
  // A negative power inverts first: x^-3 is computed as inv(x)^3.
  if (k < 0) {
    if (int rc = BuiltinInv(ctx)) return rc;
    k = -k;
  }
  if (k == 1) return kOk;
  return RaiseMatrixToInteger(ctx, k);
}

}  // namespace kvx
