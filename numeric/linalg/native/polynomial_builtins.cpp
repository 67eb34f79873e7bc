/*
 * Converts between polynomials and their roots. BuiltinPoly builds coefficients from a vector of
 * roots or from a square matrix, with ComplexCharPoly serving complex matrices; BuiltinRoots goes
 * the other way, one polynomial at a time, into the columns of one result. Both push the result
 * above the input, read the input again at its new depth, compute in scratch memory and finally
 * drop the input. Results start out complex where they might need it and lose the imaginary part
 * once it proves unnecessary.
 */
#include "numeric/linalg/native/polynomial_builtins.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "numeric/linalg/native/linalg_values.h"
#include "engine/kernels/polynomial_kernels.h"
#include "engine/kernels/schur_kernels.h"

namespace kvx {
namespace {

// det(x·I - A) of the complex n x n A on top into the complex row c; the
// similarity reduction first, and where it meets a zero pivot (a matrix
// whose Krylov sequence breaks off, such as a diagonal one) the eigenvalues
// of the complex Schur form.
int ComplexCharPoly(EngineContext* ctx, const StackMatrix& a, const StackMatrix& c) {
  const int64_t n = a.rows, nn = n * n;
  double* copy = nullptr;
  // The parts are 2·n² doubles for a copy of A, 4·n for the Schur work and n/2 + 1 to hold n
  // 32-bit pivots: n = 5 needs 20 bytes and gets 3 doubles, 24 bytes.
  if (int rc = ReserveDoubles(ctx, 2 * nn + 4 * n + n / 2 + 1, &copy)) return rc;
  double* work = copy + 2 * nn;
  // The copy is taken before the reduction is handed A's own storage, so that the Schur fallback
  // starts from the original matrix.
  std::memcpy(copy, a.re, sizeof(double) * static_cast<size_t>(nn));
  std::memcpy(copy + nn, a.im, sizeof(double) * static_cast<size_t>(nn));
  int32_t* pivots = reinterpret_cast<int32_t*>(work + 4 * n);
  if (ComputeComplexCharPoly(a.re, a.im, a.rows, c.re, c.im, pivots)) return kOk;
  if (!ComplexSchur(copy, copy + nn, a.rows, nullptr, nullptr, work)) return kErrNoConvergence;
  // The Schur work space is free again once the form is computed, so the eigenvalues go there.
  double* lr = work;
  double* li = work + n;
  for (int64_t i = 0; i < n; ++i) {
    // The diagonal of a row-major n x n matrix has stride n + 1: entries 0, 4 and 8 for n = 3.
    lr[i] = copy[i * (n + 1)];
    li[i] = copy[nn + i * (n + 1)];
  }
  (void)BuildPolyFromComplexRoots(lr, li, a.rows, c.re, c.im);
  return kOk;
}

}  // namespace

int BuiltinPoly(EngineContext* ctx, int, int, uintptr_t) {
  StackMatrix a;
  if (int rc = ReadMatrix46(ctx, 0, &a)) return rc;
  if (a.empty()) {
    PopValue(ctx);
    // The product over no roots is the constant polynomial 1.
    return PushReal(ctx, 1.0);
  }
  // A 1 x 1 input counts as a root vector, which gives the same x - a as its characteristic
  // polynomial.
  const bool vector = a.rows == 1 || a.cols == 1;
  if (!vector && a.rows != a.cols) return kErrNonVector;
  const int32_t n = vector ? static_cast<int32_t>(a.count()) : a.rows;
  StackMatrix c;
  if (int rc = PushStackMatrix(ctx, 1, n + 1, a.complex(), &c)) return rc;
  if (int rc = ReadMatrix(ctx, 1, &a)) return rc;
  bool real_result = !a.complex();
  if (vector && !a.complex()) {
    BuildPolyFromRealRoots(a.re, n, c.re);
  } else if (vector) {
    real_result = BuildPolyFromComplexRoots(a.re, a.im, n, c.re, c.im);
  } else if (!a.complex()) {
    double* work = nullptr;
    if (int rc = ReserveDoubles(ctx, 4 * int64_t{n} + 1, &work)) return rc;
    if (ComputeCharPoly(a.re, n, c.re, work) == PolyStatus::kNoConvergence)
      return kErrNoConvergence;
  } else {
    if (int rc = ComplexCharPoly(ctx, a, c)) return rc;
  }
  // This applies to complex root vectors whose coefficients came out real; a complex matrix keeps
  // its imaginary part.
  if (c.complex() && real_result) {
    if (int rc = DropImaginaryPart(ctx)) return rc;
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinRoots(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (int rc = CheckArgs(ctx, nargin, "C[r")) return rc;
  int mode = 0;
  if (nargin == 2) {
    double dim = 0.0;
    if (int rc = PopRealScalar(ctx, &dim)) return rc;
    if (dim != 1.0 && dim != 2.0) return kErrBadArg;
    mode = static_cast<int>(dim);
  }
  // The loop below expects one polynomial per row, so columns are turned into rows unless dim is
  // 2.
  if (mode != 2) {
    if (int rc = TransposeTop(ctx)) return rc;
  }
  StackMatrix a;
  if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  int64_t count = a.rows, length = a.cols;
  // Without dim a vector is one polynomial whichever way it lies. A 1 x 3 input has become 3 x 1
  // here and is read as one polynomial of length 3; with dim = 1 it stays three constants and
  // gives an empty result.
  if (mode == 0 && a.cols == 1) {
    count = 1;
    length = a.rows;
  }
  if (length < 2 || count == 0 || a.empty()) {
    PopValue(ctx);
    return PushEmpty(ctx);
  }
  const int64_t degree = length - 1;
  StackMatrix r;
  if (int rc = PushStackMatrix(ctx, static_cast<int32_t>(degree), static_cast<int32_t>(count),
                               true, &r)) {
    return rc;
  }
  if (int rc = ReadMatrix(ctx, 1, &a)) return rc;
  const bool complex = a.complex();
  // Coefficients (both parts), roots (both parts), then the finder's work.
  const int64_t work_words = complex ? 2 * degree * degree + 2 * degree : degree * degree + degree;
  double* scratch = nullptr;
  if (int rc = ReserveDoubles(ctx, 2 * length + 2 * degree + work_words, &scratch)) return rc;
  double* cr = scratch;
  double* ci = cr + length;
  double* rr = ci + length;
  double* ri = rr + degree;
  double* work = ri + degree;
  bool any_complex = false;
  for (int64_t k = 0; k < count; ++k) {
    for (int64_t j = 0; j < length; ++j) {
      // One polynomial per row of the matrix on top (all of it for a row
      // vector that became a column).
      const int64_t at = count == 1 && a.cols == 1 ? j : k * a.cols + j;
      cr[j] = a.re[at];
      ci[j] = complex ? a.im[at] : 0.0;
    }
    // Leading zeros: the degree drops, and the missing roots lie at infinity.
    int64_t lead = 0;
    while (lead < length && cr[lead] == 0.0 && ci[lead] == 0.0) ++lead;
    // For [0 0 1 -3 2] lead is 2 and d is 2, so the finder sees x² - 3x + 2 and two of the four
    // slots keep infinity. A row of zeros gives d = -1 and keeps infinity throughout.
    const int64_t d = length - 1 - lead;
    // The slots are filled afresh for each polynomial, because rr and ri still hold the roots of
    // the one before.
    for (int64_t i = 0; i < degree; ++i) {
      rr[i] = std::numeric_limits<double>::infinity();
      ri[i] = 0.0;
    }
    if (d > 0) {
      if (complex) {
        if (!FindComplexPolyRoots(cr + lead, ci + lead, static_cast<int32_t>(d), rr, ri, work))
          return kErrNoConvergence;
        any_complex = true;
      } else {
        const PolyStatus s = FindPolyRoots(cr + lead, static_cast<int32_t>(d), rr, ri, work);
        if (s == PolyStatus::kNoConvergence) return kErrNoConvergence;
        // One polynomial with complex roots is enough to keep the imaginary part for the whole
        // result.
        any_complex = any_complex || s == PolyStatus::kComplex;
      }
    }
    for (int64_t i = 0; i < degree; ++i) {
      r.r(i, k) = rr[i];
      r.i(i, k) = ri[i];
    }
  }
  if (!complex && !any_complex) {
    if (int rc = DropImaginaryPart(ctx)) return rc;
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

}  // namespace kvx
