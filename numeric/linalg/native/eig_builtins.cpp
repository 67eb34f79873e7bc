/*
 * Computes eigenvalues, eigenvectors and balanced forms of the square matrix on top of the
 * engine's value stack. BuiltinEig picks one of three solvers; RealEig and ComplexEig share
 * Eigenvectors, which needs an untouched A directly below the eigenvalues. Results are left with
 * the first output on top, so V lies above D. A push shifts the depth of everything under it, so
 * the depth numbers in the reads and drops must follow any change in the pushes. A nonzero code
 * from a helper is returned at once.
 */
#include "numeric/linalg/native/eig_builtins.h"

#include <cmath>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/value_convert.h"
#include "engine/kernels/eigen_kernels.h"
#include "engine/kernels/schur_kernels.h"
#include "engine/kernels/shell_sort.h"
#include "numeric/linalg/native/linalg_values.h"
#include "numeric/linalg/native/svd_builtins.h"

namespace kvx {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
// Keeps the grouping tolerance above zero for eigenvalues at or near zero.
constexpr double kGroupOffset = 10.0;

bool IsSymmetric(const StackMatrix& a) {
  // The comparison is exact, so a single rounding difference or an off-diagonal NaN sends the
  // matrix to RealEig. The matrix must be square, which BuiltinEig has checked.
  for (int64_t i = 0; i < a.rows; ++i)
    for (int64_t j = i + 1; j < a.cols; ++j)
      if (!(a.r(i, j) == a.r(j, i))) return false;
  return true;
}

int SymmetricEig(EngineContext* ctx, bool two) {
  StackMatrix a, d, v;
  if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  const int32_t n = a.rows;
  if (two) {
    if (int rc = PushStackMatrix(ctx, n, n, false, &d)) return rc;
    if (int rc = PushStackMatrix(ctx, n, n, false, &v)) return rc;
  } else {
    if (int rc = PushStackMatrix(ctx, n, 1, false, &d)) return rc;
  }
  // One or two results now lie above A, hence the depth.
  if (int rc = ReadMatrix(ctx, two ? 2 : 1, &a)) return rc;
  double* work = nullptr;
  if (int rc = ReserveDoubles(ctx, 2 * int64_t{n}, &work)) return rc;
  JacobiEigen(a.re, n, d.re, two ? v.re : nullptr, work);
  if (two) ExpandDiagonal(d);
  DropValues(ctx, two ? 2 : 1, 1);
  return kOk;
}

// Stack: A (depth 1), Λ (top, n x n, its first n entries the eigenvalues).
// Leaves D (the diagonal of the sorted Λ) and V on top of it, A removed.
int Eigenvectors(EngineContext* ctx) {
  StackMatrix a, lambda, v;
  if (int rc = ReadMatrix(ctx, 1, &a)) return rc;
  if (int rc = ReadMatrix(ctx, 0, &lambda)) return rc;
  const int32_t n = a.rows;
  if (lambda.complex()) {
    ShellSortComplex(lambda.re, lambda.im, nullptr, n, 1, false);
  } else {
    ShellSortDoubles(lambda.re, n, 1, false);
  }
  const bool complex = a.complex() || lambda.complex();
  if (int rc = PushStackMatrix(ctx, n, n, complex, &v)) return rc;
  // Each pass handles one group of m eigenvalues, starting at i, and fills columns i .. i+m-1 of
  // V. The sort above is what brings close eigenvalues next to each other.
  for (int32_t i = 0; i < n;) {
    if (int rc = ReadMatrix(ctx, 2, &a)) return rc;
    if (int rc = ReadMatrix(ctx, 1, &lambda)) return rc;
    const double lr = lambda.re[i], li = lambda.complex() ? lambda.im[i] : 0.0;
    // For n = 4 and an eigenvalue of 2 this is 12 · 4 · 2.2e-16, about 1.1e-14.
    const double tol = (std::fabs(lr) + std::fabs(li) + kGroupOffset) * (n * kEpsilon);
    int32_t m = 1;
    // Distances are measured from the group's first member, not from the neighbour, so a long
    // chain of close values cannot drift. A NaN difference ends the group, and m is at least 1, so
    // the loop advances.
    while (i + m < n) {
      double diff = std::fabs(lambda.re[i + m] - lr);
      if (lambda.complex()) diff += std::fabs(lambda.im[i + m] - li);
      if (!(diff < tol)) break;
      ++m;
    }
    StackMatrix b;
    if (int rc = PushStackMatrix(ctx, n, n, complex, &b)) return rc;
    if (int rc = ReadMatrix(ctx, 3, &a)) return rc;
    std::memcpy(b.re, a.re, sizeof(double) * static_cast<size_t>(a.count()));
    if (complex) {
      if (a.complex()) {
        std::memcpy(b.im, a.im, sizeof(double) * static_cast<size_t>(a.count()));
      } else {
        std::memset(b.im, 0, sizeof(double) * static_cast<size_t>(a.count()));
      }
    }
    // B becomes A − λI, with the group's first eigenvalue standing for all of them.
    for (int64_t k = 0; k < n; ++k) {
      b.r(k, k) -= lr;
      if (complex) b.i(k, k) -= li;
    }
    // Three outputs replace B. Dropping the upper two leaves the third, the right singular
    // vectors, on top of V.
    if (int rc = BuiltinSvd(ctx, 1, 3, 0)) return rc;
    DropValues(ctx, 0, 2);
    StackMatrix w;
    if (int rc = ReadMatrix(ctx, 0, &w)) return rc;
    if (int rc = ReadMatrix(ctx, 1, &v)) return rc;
    for (int64_t r = 0; r < n; ++r) {
      for (int64_t c = 0; c < m; ++c) {
        // The last m columns belong to the smallest singular values, where (A − λI)·x is nearly
        // zero, so they serve as eigenvectors. This relies on singular values in descending order.
        v.r(r, i + c) = w.r(r, n - m + c);
        if (complex) v.i(r, i + c) = w.complex() ? w.i(r, n - m + c) : 0.0;
      }
    }
    PopValue(ctx);
    i += m;
  }
  if (int rc = ReadMatrix(ctx, 1, &lambda)) return rc;
  ExpandDiagonal(lambda);
  DropValues(ctx, 2, 1);
  return kOk;
}

int RealEig(EngineContext* ctx, bool two) {
  StackMatrix a;
  if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  const int32_t n = a.rows;
  if (two) {
    // The QR iteration overwrites its input, so it works on a copy while the original stays below
    // for Eigenvectors.
    if (int rc = CopyValues(ctx, 0, 1)) return rc;
  }
  StackMatrix lambda;
  if (int rc = PushStackMatrix(ctx, n, two ? n : 1, true, &lambda)) return rc;
  if (int rc = ReadMatrix(ctx, 1, &a)) return rc;
  double* pivots = nullptr;
  if (int rc = ReserveDoubles(ctx, n, &pivots)) return rc;
  if (n > 0 && !HessenbergQrEigen(a.re, n, reinterpret_cast<int32_t*>(pivots), lambda.re,
                                  lambda.im))
    return kErrNoConvergence;
  DropValues(ctx, 1, 1);
  if (n > 0) {
    // Only exactly zero imaginary parts make the result real; one nonzero or NaN part keeps it
    // complex.
    bool real = true;
    for (int32_t k = 0; k < n; ++k) real = real && lambda.im[k] == 0.0;
    if (real) {
      if (int rc = DropImaginaryPart(ctx)) return rc;
    }
  }
  return two ? Eigenvectors(ctx) : kOk;
}

int ComplexEig(EngineContext* ctx, bool two) {
  StackMatrix a;
  if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  const int32_t n = a.rows;
  if (two) {
    if (int rc = CopyValues(ctx, 0, 1)) return rc;
    if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  }
  double* work = nullptr;
  if (int rc = ReserveDoubles(ctx, 2 * int64_t{n}, &work)) return rc;
  if (!ComplexSchur(a.re, a.im, n, nullptr, nullptr, work)) return kErrNoConvergence;
  if (!two) {
    StackMatrix col;
    if (int rc = PushStackMatrix(ctx, n, 1, true, &col)) return rc;
    if (int rc = ReadMatrix(ctx, 1, &a)) return rc;
    for (int64_t i = 0; i < n; ++i) {
      col.re[i] = a.r(i, i);
      col.im[i] = a.i(i, i);
    }
    DropValues(ctx, 1, 1);
    return kOk;
  }
  for (int64_t i = 0; i < n; ++i) {
    // Gathers the diagonal of the Schur form into the first n entries, where Eigenvectors expects
    // the eigenvalues. For n = 3, entries 0, 4 and 8 move to 0, 1 and 2; no source is overwritten
    // before it is read.
    a.re[i] = a.re[i * (n + 1)];
    a.im[i] = a.im[i * (n + 1)];
  }
  return Eigenvectors(ctx);
}

}  // namespace

int BuiltinEig(EngineContext* ctx, int, int nargout, uintptr_t) {
  StackMatrix a;
  if (int rc = ReadMatrix46(ctx, 0, &a)) return rc;
  if (a.rows != a.cols) return kErrNonSquareSize;
  const bool two = nargout == 2;
  // Complex input must branch off first, because IsSymmetric looks at the real parts only.
  if (a.complex()) return ComplexEig(ctx, two);
  if (IsSymmetric(a)) return SymmetricEig(ctx, two);
  return RealEig(ctx, two);
}

int BuiltinBalance(EngineContext* ctx, int, int nargout, uintptr_t) {
  StackMatrix a;
  if (int rc = ReadMatrix46(ctx, 0, &a)) return rc;
  if (a.rows != a.cols) return kErrNonSquareSize;
  const int32_t n = a.rows;
  const bool two = nargout >= 2;
  StackMatrix t;
  if (two) {
    if (int rc = PushZeroStackMatrix(ctx, n, n, false, &t)) return rc;
    if (int rc = ReadMatrix(ctx, 1, &a)) return rc;
  }
  double* scale = nullptr;
  if (int rc = ReserveDoubles(ctx, n, &scale)) return rc;
  // Balances A in place, so A's own stack slot becomes B; T, when wanted, lies above it as the
  // diagonal matrix of the scale factors.
  BalanceMatrix(a.re, a.im, n, scale);
  if (two)
    for (int64_t i = 0; i < n; ++i) t.r(i, i) = scale[i];
  return kOk;
}

}  // namespace kvx
