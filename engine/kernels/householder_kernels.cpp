/*
 * Builds Householder reflectors and uses them to zero matrix columns below a chosen row, which
 * yields Hessenberg form or a QR factorisation. Both drivers run the same loop: make v and beta
 * from the tail of column k, apply the reflector to the matrix from the left, and multiply it from
 * the right into the optional accumulated factor. The Hessenberg reductions also apply it to the
 * matrix from the right, which keeps the eigenvalues. The caller's work array carries v from the
 * make step to the apply steps and is overwritten at each k. Element v[0] belongs to row or column
 * k of an apply call, not to row 0.
 */
#include "engine/kernels/householder_kernels.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace kvx {
namespace {

using Index = std::ptrdiff_t;

void SetIdentity(double* a, Index n) {
  std::memset(a, 0, sizeof(double) * static_cast<size_t>(n * n));
  for (Index i = 0; i < n; ++i) a[i * n + i] = 1.0;
}

// Here n is the row length and m the number of rows, so whole columns are exchanged.
void SwapColumns(double* a, Index m, Index n, Index p, Index q) {
  for (Index r = 0; r < m; ++r) {
    const double t = a[r * n + p];
    a[r * n + p] = a[r * n + q];
    a[r * n + q] = t;
  }
}

// The column among k .. n-1 with the largest remaining squared norm c (the
// first of equal ones), its norm and permutation entry exchanged into place
// k; -1 when that norm is 0 (pivoting stops there).
Index ChooseQrPivot(double* c, int32_t* perm, Index k, Index n) {
  Index p = k;
  double best = c[k];
  for (Index j = k + 1; j < n; ++j) {
    if (c[j] > best) {
      best = c[j];
      p = j;
    }
  }
  // Zero as the largest remaining norm means that nothing is left to eliminate, so the callers end
  // their loop.
  if (best == 0.0) return -1;
  if (p != k) {
    const int32_t t = perm[k];
    perm[k] = perm[p];
    perm[p] = t;
    // The norm of the displaced column must follow it to place p, because later steps go on
    // reducing c[p]. The caller exchanges the matrix columns themselves.
    c[p] = c[k];
    c[k] = best;
  }
  return p;
}

// Zeros A[i][j] for 1 <= i < m and j < min(i, n).
void ClearBelowDiagonal(double* a, Index m, Index n) {
  // The bound j < n matters for tall matrices, whose rows from n on are cleared over their full
  // length.
  for (Index i = 1; i < m; ++i)
    for (Index j = 0; j < i && j < n; ++j) a[i * n + j] = 0.0;
}

}  // namespace

void MakeHouseholderVector(const double* x, int32_t n, int32_t stride, double* v,
                           double* beta) {
  double a = std::fabs(x[0]);
  for (Index i = 1; i < n; ++i) {
    const double t = std::fabs(x[i * stride]);
    if (t > a) a = t;
  }
  // A zero vector needs no reflection: with v = 0 the product beta·v·v' vanishes, so H is the
  // identity whatever beta is, and the division by a is avoided.
  if (a == 0.0) {
    for (Index i = 0; i < n; ++i) v[i] = 0.0;
    *beta = 1.0;
    return;
  }
  // Scaling the largest magnitude to 1 keeps the squares below from overflowing. H does not
  // change, since a factor on v is cancelled by its inverse square in beta.
  const double c = 1.0 / a;
  for (Index i = 0; i < n; ++i) v[i] = c * x[i * stride];
  double sum = 0.0;
  for (Index i = 0; i < n; ++i) sum += v[i] * v[i];
  // Beta equals 2/(v'·v) for the final v but is computed from the old v[0], so it has to come
  // before v[0] changes. For x = (3, 4): v = (0.75, 1), sigma = 1.25, beta = 1/(2·1.25) = 0.4 and
  // v becomes (2, 1); then H·x = (3, 4) - 0.4·10·(2, 1) = (-5, 0).
  const double sigma = std::sqrt(sum);
  *beta = 1.0 / ((std::fabs(v[0]) + sigma) * sigma);
  // Sigma takes the sign of v[0], so the two magnitudes add and no digits cancel.
  v[0] = v[0] < 0.0 ? v[0] - sigma : v[0] + sigma;
}

void MakeComplexHouseholderVector(const double* xr, const double* xi, int32_t n,
                                  int32_t stride, double* vr, double* vi, double* beta) {
  double a2 = xr[0] * xr[0] + xi[0] * xi[0];
  for (Index i = 1; i < n; ++i) {
    const double re = xr[i * stride], im = xi[i * stride];
    const double t = re * re + im * im;
    if (t > a2) a2 = t;
  }
  if (a2 == 0.0) {
    for (Index i = 0; i < n; ++i) vr[i] = vi[i] = 0.0;
    *beta = 1.0;
    return;
  }
  const double c = 1.0 / std::sqrt(a2);
  for (Index i = 0; i < n; ++i) {
    vr[i] = c * xr[i * stride];
    vi[i] = c * xi[i * stride];
  }
  double sum = 0.0;
  for (Index i = 0; i < n; ++i) sum += vr[i] * vr[i] + vi[i] * vi[i];
  const double sigma = std::sqrt(sum);
  const double r = std::sqrt(vr[0] * vr[0] + vi[0] * vi[0]);
  *beta = 1.0 / ((r + sigma) * sigma);
  // A zero leading element has no phase to follow and r would be a zero divisor, so sigma is put
  // on the real axis.
  if (vr[0] == 0.0 && vi[0] == 0.0) {
    vr[0] = sigma;
  } else {
    // Multiplying v[0] by 1 + sigma/r lengthens it by sigma along its own phase, the complex
    // counterpart of matching the sign.
    const double t = sigma / r;
    vr[0] = vr[0] + t * vr[0];
    vi[0] = vi[0] + t * vi[0];
  }
}

void ApplyHouseholderLeft(double* a, int32_t m, int32_t n, const double* v, double beta,
                          int32_t k, int32_t e) {
  // The clamp to m lets a caller pass an e beyond the last row; a count of zero or less leaves A
  // unchanged.
  const Index c = (e < m ? e : m) - Index{k};
  if (c == 3) {
    // The short reflectors of the Schur sweeps: the same sums, in the same
    // order, with the three rows walked side by side.
    double* __restrict r0 = a + Index{k} * n;
    double* __restrict r1 = r0 + n;
    double* __restrict r2 = r1 + n;
    const double v0 = v[0], v1 = v[1], v2 = v[2];
    for (Index j = 0; j < n; ++j) {
      double t = 0.0;
      t += v0 * r0[j];
      t += v1 * r1[j];
      t += v2 * r2[j];
      t = beta * t;
      r0[j] -= t * v0;
      r1[j] -= t * v1;
      r2[j] -= t * v2;
    }
    return;
  }
  // Works column by column without forming H: t = beta·(v'·column), then t·v is subtracted from
  // the column.
  for (Index j = 0; j < n; ++j) {
    double t = 0.0;
    for (Index i = 0; i < c; ++i) t += v[i] * a[(k + i) * n + j];
    t = beta * t;
    for (Index i = 0; i < c; ++i) a[(k + i) * n + j] -= t * v[i];
  }
}

void ApplyHouseholderRight(double* a, int32_t m, int32_t n, const double* v, double beta,
                           int32_t k, int32_t e) {
  const Index c = (e < n ? e : n) - Index{k};
  if (c == 3) {
    const double v0 = v[0], v1 = v[1], v2 = v[2];
    for (Index r = 0; r < m; ++r) {
      double* row = a + r * n + k;
      double t = 0.0;
      t += v0 * row[0];
      t += v1 * row[1];
      t += v2 * row[2];
      t = beta * t;
      row[0] -= t * v0;
      row[1] -= t * v1;
      row[2] -= t * v2;
    }
    return;
  }
  for (Index r = 0; r < m; ++r) {
    double* row = a + r * n + k;
    double t = 0.0;
    for (Index i = 0; i < c; ++i) t += v[i] * row[i];
    t = beta * t;
    for (Index i = 0; i < c; ++i) row[i] -= t * v[i];
  }
}

void ApplyComplexHouseholderLeft(double* ar, double* ai, int32_t m, int32_t n,
                                 const double* vr, const double* vi, double beta, int32_t k,
                                 int32_t e) {
  const Index c = (e < m ? e : m) - Index{k};
  for (Index j = 0; j < n; ++j) {
    double tr = 0.0, ti = 0.0;
    for (Index i = 0; i < c; ++i) {
      const Index p = (k + i) * n + j;
      // The sum uses the conjugate of v, as v^H·A requires; the update below multiplies by v
      // itself.
      tr += vr[i] * ar[p] + vi[i] * ai[p];
      ti += vr[i] * ai[p] - vi[i] * ar[p];
    }
    tr *= beta;
    ti *= beta;
    for (Index i = 0; i < c; ++i) {
      const Index p = (k + i) * n + j;
      ar[p] -= vr[i] * tr - vi[i] * ti;
      ai[p] -= vr[i] * ti + vi[i] * tr;
    }
  }
}

void ApplyComplexHouseholderRight(double* ar, double* ai, int32_t m, int32_t n,
                                  const double* vr, const double* vi, double beta, int32_t k,
                                  int32_t e) {
  const Index c = Index{e} - k;
  for (Index r = 0; r < m; ++r) {
    double* rr = ar + r * n + k;
    double* ri = ai + r * n + k;
    double tr = 0.0, ti = 0.0;
    for (Index i = 0; i < c; ++i) {
      // From the right the roles are reversed: the row is multiplied by v unconjugated, and the
      // update subtracts t times the conjugate of v.
      tr += rr[i] * vr[i] - ri[i] * vi[i];
      ti += rr[i] * vi[i] + ri[i] * vr[i];
    }
    tr *= beta;
    ti *= beta;
    for (Index i = 0; i < c; ++i) {
      rr[i] -= tr * vr[i] + ti * vi[i];
      ri[i] -= ti * vr[i] - tr * vi[i];
    }
  }
}

void ReduceRealHessenberg(double* a, int32_t n, double* p, double* work) {
  if (p != nullptr) SetIdentity(p, n);
  // The reflector starts at row k+1, one below the diagonal, so for n <= 2 there is nothing to do.
  // For n = 4, step 0 clears rows 2 and 3 of column 0 and step 1 clears row 3 of column 1.
  for (int32_t k = 0; k + 2 < n; ++k) {
    double beta = 0.0;
    MakeHouseholderVector(a + (k + 1) * Index{n} + k, n - k - 1, n, work, &beta);
    ApplyHouseholderLeft(a, n, n, work, beta, k + 1, n);
    // The reflection leaves rounding residue here, so exact zeros are stored.
    for (Index i = k + 2; i < n; ++i) a[i * n + k] = 0.0;
    // H is its own inverse, so applying it on both sides is a similarity transform. It touches
    // columns k+1 onward only, which preserves the zeros just made in column k.
    ApplyHouseholderRight(a, n, n, work, beta, k + 1, n);
    if (p != nullptr) ApplyHouseholderRight(p, n, n, work, beta, k + 1, n);
  }
}

void ReduceComplexHessenberg(double* ar, double* ai, int32_t n, double* pr, double* pi,
                             double* work) {
  // Only pr is tested, so pi must be a valid n x n block whenever pr is given.
  if (pr != nullptr) {
    SetIdentity(pr, n);
    std::memset(pi, 0, sizeof(double) * static_cast<size_t>(Index{n} * n));
  }
  double* vr = work;
  double* vi = work + n;
  for (int32_t k = 0; k + 2 < n; ++k) {
    const Index x = (k + 1) * Index{n} + k;
    double beta = 0.0;
    MakeComplexHouseholderVector(ar + x, ai + x, n - k - 1, n, vr, vi, &beta);
    ApplyComplexHouseholderLeft(ar, ai, n, n, vr, vi, beta, k + 1, n);
    for (Index i = k + 2; i < n; ++i) ar[i * n + k] = ai[i * n + k] = 0.0;
    ApplyComplexHouseholderRight(ar, ai, n, n, vr, vi, beta, k + 1, n);
    if (pr != nullptr) ApplyComplexHouseholderRight(pr, pi, n, n, vr, vi, beta, k + 1, n);
  }
}

void FactorRealQR(double* a, int32_t m, int32_t n, double* q, int32_t* perm, double* work) {
  double* v = work;
  // The squared column norms used for pivoting follow the m elements of v and are touched only
  // when perm is given.
  double* c = work + m;
  if (perm != nullptr) {
    for (Index j = 0; j < n; ++j) {
      perm[j] = static_cast<int32_t>(j);
      double s = 0.0;
      for (Index i = 0; i < m; ++i) s += a[i * n + j] * a[i * n + j];
      c[j] = s;
    }
  }
  if (q != nullptr) SetIdentity(q, m);
  // When m <= n the last reflector has length 1. It still flips the sign of a nonzero element, and
  // Q takes up the same flip.
  const int32_t steps = m < n ? m : n;
  for (int32_t k = 0; k < steps; ++k) {
    if (perm != nullptr) {
      const Index p = ChooseQrPivot(c, perm, k, n);
      if (p < 0) break;
      // The whole column moves, including the rows above k, because those already hold finished
      // entries of R.
      if (p != k) SwapColumns(a, m, n, k, p);
    }
    double beta = 0.0;
    MakeHouseholderVector(a + Index{k} * n + k, m - k, n, v, &beta);
    ApplyHouseholderLeft(a, m, n, v, beta, k, m);
    // A reflection keeps the length of each column, so removing the square of the new row k entry
    // leaves the squared norm of the rows below k without summing them again.
    if (perm != nullptr)
      for (Index j = k + 1; j < n; ++j) c[j] -= a[Index{k} * n + j] * a[Index{k} * n + j];
    // Multiplying from the right builds Q = H0·H1·..., the order that makes Q·R give back the
    // permuted input.
    if (q != nullptr) ApplyHouseholderRight(q, m, m, v, beta, k, m);
  }
  // The steps leave rounding residue below the diagonal, which is cleared once at the end.
  ClearBelowDiagonal(a, m, n);
}

void FactorComplexQR(double* ar, double* ai, int32_t m, int32_t n, double* qr, double* qi,
                     int32_t* perm, double* work) {
  double* vr = work;
  double* vi = work + m;
  double* c = work + 2 * Index{m};
  if (perm != nullptr) {
    for (Index j = 0; j < n; ++j) {
      perm[j] = static_cast<int32_t>(j);
      double s = 0.0;
      for (Index i = 0; i < m; ++i)
        s += ar[i * n + j] * ar[i * n + j] + ai[i * n + j] * ai[i * n + j];
      c[j] = s;
    }
  }
  if (qr != nullptr) {
    SetIdentity(qr, m);
    std::memset(qi, 0, sizeof(double) * static_cast<size_t>(Index{m} * m));
  }
  const int32_t steps = m < n ? m : n;
  for (int32_t k = 0; k < steps; ++k) {
    if (perm != nullptr) {
      const Index p = ChooseQrPivot(c, perm, k, n);
      if (p < 0) break;
      if (p != k) {
        SwapColumns(ar, m, n, k, p);
        SwapColumns(ai, m, n, k, p);
      }
    }
    const Index x = Index{k} * n + k;
    double beta = 0.0;
    MakeComplexHouseholderVector(ar + x, ai + x, m - k, n, vr, vi, &beta);
    // The left application must precede the norm update, which reads the finished row k of R.
    ApplyComplexHouseholderLeft(ar, ai, m, n, vr, vi, beta, k, m);
    if (perm != nullptr) {
      for (Index j = k + 1; j < n; ++j) {
        const Index p = Index{k} * n + j;
        c[j] -= ar[p] * ar[p] + ai[p] * ai[p];
      }
    }
    if (qr != nullptr) ApplyComplexHouseholderRight(qr, qi, m, m, vr, vi, beta, k, m);
  }
  ClearBelowDiagonal(ar, m, n);
  ClearBelowDiagonal(ai, m, n);
}

}  // namespace kvx
