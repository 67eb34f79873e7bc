// logm and sqrtm: A = Z·T·Zᴴ by ZGEES, F = f(T) on the triangular T (the
// Schur square-root recurrence, or inverse scaling and squaring for the
// logarithm), and the result Z·F·Zᴴ by two ZGEMM products; returned
// real when its imaginary part is negligible.
#include <cmath>
#include <limits>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/kernels/matrix_functions.h"
#include "numeric/linalg/lapack/lapack_calls.h"
#include "numeric/linalg/lapack/lapack_layout.h"
#include "numeric/linalg/lapack/lapack_library.h"

namespace kvx {
namespace {

// The largest column sum of |part| of an n x n matrix (col n x n).
double LargestColumnSum(const LapackComplex* x, int32_t n, bool imaginary) {
  double best = 0;
  for (int64_t j = 0; j < n; ++j) {
    double sum = 0;
    for (int64_t i = 0; i < n; ++i) {
      const LapackComplex z = x[i + j * n];
      sum += std::fabs(imaginary ? z.im : z.re);
    }
    if (sum > best) best = sum;
  }
  return best;
}

}  // namespace

int LapackLogmSqrtm(EngineContext* ctx, int, int nargout, uintptr_t selector) {
  const int outputs = ResultCount(nargout);
  const bool logarithm = selector == 'l';
  if (const int rc = CheckArgs(ctx, 1, "C"); rc != kOk) return rc;
  MatrixOperand a;
  if (const int rc = ReadMatrix(ctx, 0, &a); rc != kOk) return rc;
  if (a.m != a.n) return kErrBadSize;
  const int32_t n = a.n;
  if (n == 0) return PushEmpties(ctx, outputs - 1);
  if (const int rc = MakeComplex(ctx, nullptr); rc != kOk) return rc;
  if (const int rc = ReadMatrix(ctx, 0, &a); rc != kOk) return rc;
  if (outputs == 2)
    if (const int rc = PushReal(ctx, 0.0); rc != kOk) return rc;
  Workspace ws;
  // The logarithm needs two more complex n x n blocks and a diagonal after F.
  const Count log_room = logarithm ? Count(32) * n * n + Count(16) * n : Count(0);
  if (const int rc = ws.Begin(ctx, Count(48) * n * n + Count(56) * n + log_room); rc != kOk)
    return rc;
  const int64_t nn = int64_t{n} * n;
  LapackComplex* t = ws.Complex(nn);
  LapackComplex* w = ws.Complex(n);
  LapackComplex* z = ws.Complex(nn);
  LapackComplex* f = ws.Complex(nn);
  double* log_work = logarithm ? ws.Doubles(TriangularLogarithmWork(n)) : nullptr;
  double* rwork = ws.TailDoubles(n);
  LapackInt lwork = 0, sdim = 0, info = 0;
  LapackComplex* work = ws.RestComplex(&lwork);
  CopySplitToInterleaved(a.re, a.im, t, n, n);
  zgees_("V", "N", nullptr, &n, t, &n, &sdim, w, z, &n, work, &lwork, rwork, nullptr, &info, 1, 1);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (info > 0) return kErrNoConvergence;

  auto at = [n](int64_t i, int64_t j) { return i + j * n; };
  // The accuracy estimate: the departure from normality of the Schur form
  // (its largest column sum above the diagonal) over the smallest separation
  // of two eigenvalues.
  double separation = std::numeric_limits<double>::infinity();
  double departure = 0;
  for (int64_t j = 1; j < n; ++j) {
    double sum = 0;
    for (int64_t i = 0; i < j; ++i) sum += std::hypot(t[at(i, j)].re, t[at(i, j)].im);
    if (sum > departure) departure = sum;
  }
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j) {
      const double dr = t[at(j, j)].re - t[at(i, i)].re, di = t[at(j, j)].im - t[at(i, i)].im;
      const double gap = dr * dr + di * di;
      if (gap < separation) separation = gap;
    }
  // F := the upper triangle of T, then f(F) in place on the interleaved
  // column-major storage.
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < n; ++i) f[at(i, j)] = i <= j ? t[at(i, j)] : LapackComplex{0.0, 0.0};
  double* f_parts = reinterpret_cast<double*>(f);
  const ComplexMatrixView fv{f_parts, f_parts + 1, 2, 2 * int64_t{n}, n};
  if (logarithm) {
    TriangularLogarithm(fv, log_work);
  } else {
    TriangularSquareRoot(fv);
  }
  const LapackComplex one{1.0, 0.0}, zero{0.0, 0.0};
  zgemm_("N", "N", &n, &n, &n, &one, z, &n, f, &n, &zero, t, &n, 1, 1);
  if (const int rc = CheckLapackCall(); rc != kOk) return rc;
  zgemm_("N", "C", &n, &n, &n, &one, t, &n, z, &n, &zero, f, &n, 1, 1);
  if (const int rc = CheckLapackCall(); rc != kOk) return rc;

  DropValues(ctx, 0, outputs);
  if (outputs == 2) {
    double e = kLapackEps * departure / std::sqrt(separation);
    if (!(e >= kLapackEps)) e = kLapackEps;
    else if (e > 1) e = 1;
    if (const int rc = PushReal(ctx, e); rc != kOk) return rc;
  }
  const double r = LargestColumnSum(f, n, false);
  const double q = LargestColumnSum(f, n, true);
  double* re = nullptr;
  double* im = nullptr;
  const bool complex = q >= 10.0 * n * kLapackEps * r;
  if (const int rc = PushMatrix(ctx, n, n, &re, complex ? &im : nullptr); rc != kOk) return rc;
  CopyInterleavedToSplit(f, re, im, n, n);
  return kOk;
}

}  // namespace kvx
