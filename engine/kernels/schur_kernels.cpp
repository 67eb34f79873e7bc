/*
 * Brings real and complex square matrices to Schur form, optionally gathering the transformation.
 * RealSchur and ComplexSchur first reduce to Hessenberg form, then repeat a cycle: clear
 * negligible subdiagonal entries, find the lowest block still coupled over three or more rows, and
 * run one double-shift sweep on it. Once no such block is left, a closing pass treats the
 * remaining 2x2 blocks with rotations. RealSchurToComplex takes a finished real form and splits
 * its complex pairs too. Each step is a similarity, so whatever changes the matrix from the right
 * must also be applied to the transformation.
 */
#include "engine/kernels/schur_kernels.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>

#include "engine/kernels/householder_kernels.h"
#include "engine/kernels/svd_kernels.h"

namespace kvx {
namespace {

using Index = std::ptrdiff_t;
using Cx = std::complex<double>;

constexpr double kSchurEpsilon = 2.220446049250313e-16;
constexpr double kRealStandardize = 4.440892098500626e-16;      // 2·eps
// A thousand times looser than the real threshold; it decides which 2x2 blocks the closing pass of
// ComplexSchur still rotates.
constexpr double kComplexStandardize = 4.440892098500626e-13;   // 2000·eps
constexpr double kExceptionalShiftStep = 0.02;

// Stands in for the modulus in size tests: it needs no square root and is at most sqrt(2) times
// larger.
double Abs1(double re, double im) { return std::fabs(re) + std::fabs(im); }

// Complex view of the blocks of an n x n matrix.
struct Blocks {
  double* re;
  double* im;
  Index n;
  Cx get(Index i, Index j) const { return Cx(re[i * n + j], im[i * n + j]); }
  void set(Index i, Index j, Cx z) const {
    re[i * n + j] = z.real();
    im[i * n + j] = z.imag();
  }
  bool nonzero(Index i, Index j) const { return re[i * n + j] != 0.0 || im[i * n + j] != 0.0; }
};

// The smallest q < n-2 with two consecutive non-zero subdiagonal entries
// below row n-1-q, or -1 when the matrix is quasi-triangular.
template <typename NonZero>
Index ActiveBlock(Index n, NonZero nonzero) {
  // Single non-zero subdiagonal entries are passed over, as they belong to 2x2 blocks left for the
  // closing pass. For n below 3 the loop does not run and no sweep is needed.
  for (Index q = 0; q < n - 2; ++q)
    if (nonzero(n - 1 - q, n - 2 - q) && nonzero(n - 2 - q, n - 3 - q)) return q;
  return -1;
}

// Walks up from row m to the first row of its unreduced block. After ActiveBlock the block has at
// least three rows, which the sweeps need to read row l + 2. With n = 5 and non-zero entries only
// at (3,2) and (2,1), q is 1, m is 3 and the start is 1.
template <typename NonZero>
Index BlockStart(Index m, NonZero nonzero) {
  Index l = m;
  while (l > 0 && nonzero(l, l - 1)) --l;
  return l;
}

}  // namespace

void RealDoubleShiftSweep(double* a, int32_t n, int32_t l, int32_t q, double shift, double* qm) {
  const Index N = n;
  auto A = [a, N](Index i, Index j) -> double& { return a[i * N + j]; };
  const Index m = N - 1 - q;
  const Index p = m - l + 1;
  // s and t are the trace and determinant of the trailing 2x2 block, so both of its eigenvalues
  // act as shifts without complex arithmetic even when they are a conjugate pair. A non-zero shift
  // moves both values away from that choice.
  const double s = A(m - 1, m - 1) + A(m, m) + shift;
  const double t = A(m - 1, m - 1) * A(m, m) - A(m - 1, m) * A(m, m - 1) + shift;
  double xyz[3];
  xyz[0] = A(l, l) * (A(l, l) - s) + A(l, l + 1) * A(l + 1, l) + t;
  xyz[1] = A(l + 1, l) * (A(l, l) + A(l + 1, l + 1) - s);
  xyz[2] = A(l + 1, l) * A(l + 2, l + 1);
  double v[3];
  for (Index k = 0; k <= p - 2; ++k) {
    // The reflector spans three rows until the last step, where only two are left: a block of
    // three rows takes lengths 3 and 2.
    const int32_t len = k + 3 <= p ? 3 : 2;
    const int32_t row = static_cast<int32_t>(l + k);
    double beta = 0.0;
    if (k == 0) {
      MakeHouseholderVector(xyz, len, 1, v, &beta);
    } else {
      // After the first step the vector is read down column row - 1, hence the stride n. It holds
      // the bulge made by the previous step, which this reflector pushes one row down.
      MakeHouseholderVector(&A(row, row - 1), len, n, v, &beta);
    }
    // The full rows and columns are transformed, not just the block, so that the couplings to the
    // rest of the matrix stay consistent.
    ApplyHouseholderLeft(a, n, n, v, beta, row, row + len);
    // The reflector annihilates these entries only up to rounding; exact zeros restore the
    // Hessenberg shape.
    if (k > 0)
      for (Index i = 1; i < len; ++i) A(row + i, row - 1) = 0.0;
    ApplyHouseholderRight(a, n, n, v, beta, row, row + len);
    if (qm != nullptr) ApplyHouseholderRight(qm, n, n, v, beta, row, row + len);
  }
}

void ComplexDoubleShiftSweep(double* ar, double* ai, int32_t n, int32_t l, int32_t q,
                             double shift, double* ur, double* ui) {
  const Blocks A{ar, ai, n};
  const Index m = Index{n} - 1 - q;
  const Index p = m - l + 1;
  const Cx alpha = A.get(m - 1, m - 1), beta = A.get(m - 1, m);
  const Cx gamma = A.get(m, m - 1), delta = A.get(m, m);
  // Trace and determinant of the trailing block as in the real sweep, here from complex entries
  // and without conjugation.
  const Cx s = alpha + delta + shift;
  const Cx t = alpha * delta - beta * gamma + shift;
  const Cx all = A.get(l, l), a10 = A.get(l + 1, l);
  const Cx x = all * (all - s) + A.get(l, l + 1) * a10 + t;
  const Cx y = a10 * (all + A.get(l + 1, l + 1) - s);
  const Cx z = a10 * A.get(l + 2, l + 1);
  double xr[3] = {x.real(), y.real(), z.real()};
  double xi[3] = {x.imag(), y.imag(), z.imag()};
  double vr[3], vi[3];
  for (Index k = 0; k <= p - 2; ++k) {
    const int32_t len = k + 3 <= p ? 3 : 2;
    const int32_t row = static_cast<int32_t>(l + k);
    double b = 0.0;
    if (k == 0) {
      MakeComplexHouseholderVector(xr, xi, len, 1, vr, vi, &b);
    } else {
      // Flat index of the entry (row, row - 1), where the column to be reduced starts in both
      // blocks.
      const Index at = Index{row} * n + row - 1;
      MakeComplexHouseholderVector(ar + at, ai + at, len, n, vr, vi, &b);
    }
    ApplyComplexHouseholderLeft(ar, ai, n, n, vr, vi, b, row, row + len);
    if (k > 0)
      for (Index i = 1; i < len; ++i) A.set(row + i, row - 1, 0.0);
    ApplyComplexHouseholderRight(ar, ai, n, n, vr, vi, b, row, row + len);
    if (ur != nullptr) ApplyComplexHouseholderRight(ur, ui, n, n, vr, vi, b, row, row + len);
  }
}

bool RealSchur(double* a, int32_t n, double* q, uint8_t* complex_pairs, double* work,
               int32_t sweeps_per_order) {
  const Index N = n;
  auto A = [a, N](Index i, Index j) -> double& { return a[i * N + j]; };
  auto nonzero = [&](Index i, Index j) { return A(i, j) != 0.0; };
  ReduceRealHessenberg(a, n, q, work);
  const int64_t sweeps = int64_t{sweeps_per_order} * N;
  for (int64_t it = 0;; ++it) {
    // Entries negligible beside their diagonal neighbours become exact zeros, since ActiveBlock
    // and BlockStart test for zero and nothing else.
    for (Index i = 1; i < N; ++i)
      if (std::fabs(A(i, i - 1)) < kSchurEpsilon * (std::fabs(A(i - 1, i - 1)) + std::fabs(A(i, i))))
        A(i, i - 1) = 0.0;
    const Index qb = ActiveBlock(N, nonzero);
    if (qb < 0) break;
    // Checked after the convergence test, so a matrix finished by the last permitted sweep still
    // succeeds. The budget covers the whole matrix, not one eigenvalue.
    if (it >= sweeps) return false;
    const Index l = BlockStart(N - 1 - qb, nonzero);
    // Every tenth sweep changes the shift to break a cycle that the regular shifts may be stuck
    // in; the first is at it = 9 with 0.18.
    const double shift = it % 10 == 9 ? kExceptionalShiftStep * static_cast<double>(it) : 0.0;
    RealDoubleShiftSweep(a, n, static_cast<int32_t>(l), static_cast<int32_t>(qb), shift, q);
  }
  if (complex_pairs != nullptr) *complex_pairs = 0;
  for (Index i = 1; i < N;) {
    // The test includes equality so that a zero entry between zero diagonals is skipped too. Past
    // this point the entry is non-zero, which keeps rho finite.
    if (std::fabs(A(i, i - 1)) <=
        kRealStandardize * (std::fabs(A(i - 1, i - 1)) + std::fabs(A(i, i)))) {
      A(i, i - 1) = 0.0;
      ++i;
      continue;
    }
    const double p = A(i - 1, i - 1) - A(i, i);
    // The discriminant of the block's eigenvalues; when negative they are a conjugate pair, and
    // the block stays because no real rotation can split it.
    const double disc = p * p + 4.0 * A(i - 1, i) * A(i, i - 1);
    if (disc < 0.0) {
      if (complex_pairs != nullptr) *complex_pairs = 1;
    } else {
      // x is an eigenvalue minus the lower diagonal entry, so (x, subdiagonal) is its eigenvector;
      // matching the sign of p avoids cancellation. For 1, 2 / 1, 0, p = 1 and disc = 9 give x = 2
      // and the eigenvector (2, 1) for the eigenvalue 2.
      const double x = (p + (p < 0.0 ? -1.0 : 1.0) * std::sqrt(disc)) / 2.0;
      const double rho = 1.0 / std::sqrt(x * x + A(i, i - 1) * A(i, i - 1));
      const double c = x * rho, s = A(i, i - 1) * rho;
      auto rotate = [c, s](double& u, double& v) {
        const double uu = u, vv = v;
        u = c * uu + s * vv;
        v = c * vv - s * uu;
      };
      // Only rows down to i and columns from i - 1 on can be non-zero in these two columns and
      // rows, so the rest is left out.
      for (Index r = 0; r <= i; ++r) rotate(A(r, i - 1), A(r, i));
      for (Index j = i - 1; j < N; ++j) rotate(A(i - 1, j), A(i, j));
      A(i, i - 1) = 0.0;
      if (q != nullptr)
        for (Index r = 0; r < N; ++r) rotate(q[r * N + i - 1], q[r * N + i]);
    }
    if (i + 1 < N) A(i + 1, i) = 0.0;
    // Two consecutive subdiagonal entries cannot both be non-zero after the sweeps, so the next
    // block starts at row i + 1 at the earliest.
    i += 2;
  }
  for (Index r = 2; r < N; ++r)
    for (Index c = 0; c <= r - 2; ++c) A(r, c) = 0.0;
  return true;
}

bool ComplexSchur(double* ar, double* ai, int32_t n, double* ur, double* ui, double* work,
                  int32_t sweeps_per_order) {
  const Index N = n;
  const Blocks A{ar, ai, N};
  auto nonzero = [&](Index i, Index j) { return A.nonzero(i, j); };
  ReduceComplexHessenberg(ar, ai, n, ur, ui, work);
  const int64_t sweeps = int64_t{sweeps_per_order} * N;
  for (int64_t it = 0;; ++it) {
    for (Index i = 1; i < N; ++i) {
      const Index d0 = (i - 1) * N + i - 1, d1 = i * N + i, s = i * N + i - 1;
      if (Abs1(ar[s], ai[s]) < kSchurEpsilon * (Abs1(ar[d0], ai[d0]) + Abs1(ar[d1], ai[d1])))
        ar[s] = ai[s] = 0.0;
    }
    const Index qb = ActiveBlock(N, nonzero);
    if (qb < 0) break;
    if (it >= sweeps) return false;
    const Index l = BlockStart(N - 1 - qb, nonzero);
    // The changed shift comes half as often as in the real case, first at it = 19 with 0.38.
    const double shift = it % 20 == 19 ? kExceptionalShiftStep * static_cast<double>(it) : 0.0;
    ComplexDoubleShiftSweep(ar, ai, n, static_cast<int32_t>(l), static_cast<int32_t>(qb), shift,
                            ur, ui);
  }
  for (Index i = 1; i < N;) {
    const Index d0 = (i - 1) * N + i - 1, d1 = i * N + i, s = i * N + i - 1;
    const double size = Abs1(ar[d0], ai[d0]) + Abs1(ar[d1], ai[d1]);
    if (Abs1(ar[s], ai[s]) <= kComplexStandardize * size) {
      ++i;
      continue;
    }
    const Cx alpha = A.get(i - 1, i - 1), beta = A.get(i - 1, i);
    const Cx gamma = A.get(i, i - 1), delta = A.get(i, i);
    const double gr = gamma.real(), gi = gamma.imag();
    // w is conj(gamma)/gamma, a number of modulus 1; for gamma = i it is -1. Multiplying the
    // eigenvector (x, gamma) by it makes the second part conj(gamma), the form that the rotation
    // below uses.
    double wr = (gr * gr - gi * gi) / (gr * gr + gi * gi);
    // Written with quotients of the two parts; the zero test keeps them from dividing by zero.
    double wi = gr == 0.0 || gi == 0.0 ? 0.0 : -2.0 / (gi / gr + gr / gi);
    const Cx w(wr, wi);
    const Cx p = (alpha - delta) * w;
    const Cx disc = p * p + 4.0 * beta * (std::conj(gamma) * w);
    const double r = ScaledHypot(disc.real(), disc.imag());
    Cx sigma = 0.0;
    // When disc is zero, sigma stays zero; the formulas below would divide zero by zero.
    if (r != 0.0) {
      if (disc.real() > 0.0) {
        const double sr = std::sqrt((r + disc.real()) / 2.0);
        sigma = Cx(sr, (disc.imag() / 2.0) / sr);
      } else {
        // si takes the sign of the imaginary part of disc, so sigma has a non-negative real part
        // in both branches. The choice of x below relies on this to add real parts of equal sign.
        double si = std::sqrt((r - disc.real()) / 2.0);
        if (disc.imag() < 0.0) si = -si;
        sigma = Cx((disc.imag() / 2.0) / si, si);
      }
    }
    const Cx x = p.real() < 0.0 ? (p - sigma) / 2.0 : (p + sigma) / 2.0;
    const double rho = 1.0 / std::sqrt(std::norm(x) + std::norm(gamma));
    const Cx c = x * rho, s_ = gamma * rho;
    // The column rotation is shared by the matrix and the transformation; the row loop below
    // applies its conjugate transpose, which completes the similarity.
    auto col = [&](double* re, double* im, Index row) {
      const Index u = row * N + i - 1, v = row * N + i;
      const Cx cu(re[u], im[u]), cv(re[v], im[v]);
      const Cx nu = c * cu + std::conj(s_) * cv, nv = std::conj(c) * cv - s_ * cu;
      re[u] = nu.real();
      im[u] = nu.imag();
      re[v] = nv.real();
      im[v] = nv.imag();
    };
    for (Index row = 0; row < N; ++row) col(ar, ai, row);
    for (Index j = 0; j < N; ++j) {
      const Cx cu = A.get(i - 1, j), cv = A.get(i, j);
      A.set(i - 1, j, std::conj(c) * cu + s_ * cv);
      A.set(i, j, c * cv - std::conj(s_) * cu);
    }
    if (ur != nullptr)
      for (Index row = 0; row < N; ++row) col(ur, ui, row);
    if (i + 1 < N) A.set(i + 1, i, 0.0);
    i += 2;
  }
  return true;
}

void RealSchurToComplex(double* tr, double* ti, double* ur, double* ui, int32_t n) {
  const Index N = n;
  std::memset(ti, 0, sizeof(double) * static_cast<size_t>(N * N));
  if (ur != nullptr) std::memset(ui, 0, sizeof(double) * static_cast<size_t>(N * N));
  const Blocks T{tr, ti, N};
  for (Index i = 1; i < N;) {
    const double sub = tr[i * N + i - 1];
    const double d0 = tr[(i - 1) * N + i - 1], d1 = tr[i * N + i];
    if (std::fabs(sub) <= kRealStandardize * (std::fabs(d0) + std::fabs(d1))) {
      tr[i * N + i - 1] = 0.0;
      ++i;
      continue;
    }
    const double p = d0 - d1;
    const double disc = 4.0 * tr[(i - 1) * N + i] * sub + p * p;
    Cx x;
    if (disc < 0.0) {
      // The root with the positive imaginary part is used, so that eigenvalue comes first on the
      // diagonal: 0, -1 / 1, 0 gives x = i and the diagonal i, -i.
      x = Cx(p / 2.0, std::sqrt(-disc) / 2.0);
    } else {
      x = Cx((p + (p < 0.0 ? -1.0 : 1.0) * std::sqrt(disc)) / 2.0, 0.0);
    }
    const double rho = 1.0 / std::sqrt(std::norm(x) + sub * sub);
    // The subdiagonal entry is real, so s stays real and the phase factor of ComplexSchur is not
    // needed.
    const Cx c = x * rho;
    const double s = sub * rho;
    for (Index r = 0; r <= i; ++r) {
      const Cx u = T.get(r, i - 1), v = T.get(r, i);
      T.set(r, i - 1, c * u + s * v);
      T.set(r, i, std::conj(c) * v - s * u);
    }
    for (Index j = i - 1; j < N; ++j) {
      const Cx u = T.get(i - 1, j), v = T.get(i, j);
      T.set(i - 1, j, std::conj(c) * u + s * v);
      T.set(i, j, c * v - s * u);
    }
    T.set(i, i - 1, 0.0);
    // The transformation gets the same column rotation as T, which keeps the product U·T·Uᴴ
    // unchanged.
    if (ur != nullptr) {
      const Blocks U{ur, ui, N};
      for (Index r = 0; r < N; ++r) {
        const Cx u = U.get(r, i - 1), v = U.get(r, i);
        U.set(r, i - 1, c * u + s * v);
        U.set(r, i, std::conj(c) * v - s * u);
      }
    }
    if (i + 1 < N) tr[(i + 1) * N + i] = 0.0;
    i += 2;
  }
}

}  // namespace kvx
