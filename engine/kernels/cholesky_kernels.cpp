/*
 * Factors a matrix row by row, writing the entries of R transposed into the lower triangle so that
 * the inner loops run along rows, and moves them up at the end. For the rows (4, 2) and (2, 5) the
 * first pivot is 2, the entry beside it 2 / 2 = 1 and the second pivot sqrt(5 - 1) = 2.
 */
#include "engine/kernels/cholesky_kernels.h"

#include <cmath>
#include <cstddef>

namespace kvx {
namespace {

using Index = std::ptrdiff_t;

// The transposed factor in the lower triangle moves up; the lower is cleared.
void MoveLowerToUpper(double* a, Index n) {
  for (Index i = 1; i < n; ++i) {
    for (Index j = 0; j < i; ++j) {
      a[j * n + i] = a[i * n + j];
      a[i * n + j] = 0.0;
    }
  }
}

}  // namespace

bool FactorRealCholesky(double* a, int32_t n) {
  const Index N = n;
  for (Index i = 0; i < N; ++i) {
    double s = a[i * N + i];
    for (Index k = i - 1; k >= 0; --k) s -= a[i * N + k] * a[i * N + k];
    // Written as a negation so that NaN fails as well.
    if (!(s > 0.0)) return false;
    const double p = std::sqrt(s);
    for (Index j = i + 1; j < N; ++j) {
      double t = a[i * N + j];
      for (Index k = i - 1; k >= 0; --k) t -= a[i * N + k] * a[j * N + k];
      a[j * N + i] = t / p;
    }
    a[i * N + i] = p;
  }
  MoveLowerToUpper(a, N);
  return true;
}

bool FactorComplexCholesky(double* ar, double* ai, int32_t n) {
  const Index N = n;
  // A Hermitian matrix has a real diagonal.
  for (Index i = 0; i < N; ++i)
    if (ai[i * N + i] != 0.0) return false;
  for (Index i = 0; i < N; ++i) {
    double s = ar[i * N + i];
    for (Index k = i - 1; k >= 0; --k)
      s -= ar[i * N + k] * ar[i * N + k] + ai[i * N + k] * ai[i * N + k];
    if (!(s > 0.0)) return false;
    const double p = std::sqrt(s);
    for (Index j = i + 1; j < N; ++j) {
      double tr = ar[i * N + j], ti = ai[i * N + j];
      for (Index k = i - 1; k >= 0; --k) {
        tr -= ar[i * N + k] * ar[j * N + k] + ai[i * N + k] * ai[j * N + k];
        // The product subtracted is conj(x)·y, with x from row i and y from row j. The stored
        // entries are those of R unconjugated, so moving them up needs no change of sign.
        ti -= ar[i * N + k] * ai[j * N + k] - ai[i * N + k] * ar[j * N + k];
      }
      ar[j * N + i] = tr / p;
      ai[j * N + i] = ti / p;
    }
    ar[i * N + i] = p;
  }
  MoveLowerToUpper(ar, N);
  MoveLowerToUpper(ai, N);
  return true;
}

}  // namespace kvx
