/*
 * Converts between matrices, polynomial coefficients and roots, for real and complex data.
 * FindPolyRoots and FindComplexPolyRoots hand a companion matrix to an eigenvalue or Schur solver
 * first, and turn to the Laguerre path only when that fails. That path finds one root or conjugate
 * pair, divides it out of the coefficients in place and goes on with the lower degree. The real
 * and complex variants share the templated Laguerre and Evaluate, which read coefficients through
 * a callable. Callers supply the storage, and some routines split one work buffer into several
 * arrays, so offsets and documented sizes must change together.
 */
#include "engine/kernels/polynomial_kernels.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>

#include "engine/kernels/eigen_kernels.h"
#include "engine/kernels/schur_kernels.h"

namespace kvx {
namespace {

using Index = std::ptrdiff_t;
using Cx = std::complex<double>;

constexpr double kLaguerreToleranceBase = 1e-7;
// With a base of 1e-7 the tolerance is about 5.0e-9 at degree 3 and 1.8e-9 at degree 4. From
// degree 5 on (6.7e-10) this floor takes over, so that it does not shrink to steps that rounding
// can never reach.
constexpr double kLaguerreToleranceFloor = 1e-9;
constexpr double kPairResidue = 1e-9;
constexpr double kQuadraticImagFloor = 1e-7;
// From this attempt on (1-based), a converged complex refinement is taken
// even when a part is NaN.
constexpr int32_t kComplexLenientAttempt = 11;

// x / y scaled by the larger part of y.
Cx Divide(Cx x, Cx y) {
  // Dividing by the larger part keeps |r| at most 1 and avoids squaring the parts of y, which
  // could overflow. A zero y yields NaN, and Laguerre depends on that to notice a vanished
  // denominator.
  const double yr = y.real(), yi = y.imag();
  if (std::fabs(yr) >= std::fabs(yi)) {
    const double r = yi / yr, d = yr + r * yi;
    return Cx((x.real() + r * x.imag()) / d, (x.imag() - r * x.real()) / d);
  }
  const double r = yr / yi, d = r * yr + yi;
  return Cx((r * x.real() + x.imag()) / d, (r * x.imag() - x.real()) / d);
}

// The principal square root used by the Laguerre step.
Cx LaguerreRoot(Cx w) {
  // Zero needs its own exit, because the division by 2·re below would be 0/0.
  if (w == Cx(0.0, 0.0)) return 0.0;
  const double m = std::abs(w);
  // The root is taken of the sum that cannot cancel, and the other part follows by division: 3+4i
  // has m = 5, so re = 2 and im = 4/4 = 1. Which of the two roots comes back does not matter, as
  // Laguerre flips the sign when needed.
  if (w.real() >= 0.0) {
    const double re = std::sqrt((m + w.real()) / 2.0);
    return Cx(re, w.imag() / (2.0 * re));
  }
  const double im = std::sqrt((m - w.real()) / 2.0);
  return Cx(w.imag() / (2.0 * im), im);
}

// P, P' and P'' at x as sums over the powers of x, lowest first.
template <typename Coefficient>
void Evaluate(Coefficient coefficient, Index n, Cx x, Cx* p, Cx* dp, Cx* ddp) {
  // pw holds x^k while the three sums pick up the x^k terms of P, P' and P''. For 1, -3, 2 at x =
  // 1 they give P = 0, P' = -3+2 = -1 and P'' = 2.
  Cx pw = 1.0, s0 = 0.0, s1 = 0.0, s2 = 0.0;
  for (Index k = 0; k <= n; ++k) {
    s0 += coefficient(n - k) * pw;
    if (n - k - 1 >= 0) s1 += static_cast<double>(k + 1) * coefficient(n - k - 1) * pw;
    if (n - k - 2 >= 0)
      s2 += static_cast<double>((k + 2) * (k + 1)) * coefficient(n - k - 2) * pw;
    pw *= x;
  }
  *p = s0;
  *dp = s1;
  *ddp = s2;
}

// The tolerance falls with the degree as exp(-n)·base and is bounded below by the floor.
double Tolerance(Index n, double base) {
  const double t = std::exp(-static_cast<double>(n)) * base;
  return t < kLaguerreToleranceFloor ? kLaguerreToleranceFloor : t;
}

// Laguerre iteration from x, at most kLaguerreIterations steps; true when it
// converged. In real mode (*real_mode set) x stays on the real axis until the
// discriminant turns negative, and from then on the iteration is complex.
template <typename Coefficient>
bool Laguerre(Coefficient coefficient, Index n, Cx* x, double tol, bool* real_mode) {
  const double nn = static_cast<double>(n);
  for (int32_t it = 0; it < kLaguerreIterations; ++it) {
    Cx p, dp, ddp;
    Evaluate(coefficient, n, *x, &p, &dp, &ddp);
    // The Laguerre step is n·P / (P' ± sqrt(w)) with this w.
    const Cx w = (nn - 1.0) * ((nn - 1.0) * dp * dp - nn * p * ddp);
    // Here x and the coefficients are real, so the real parts carry the whole value. A NaN w fails
    // this test and reaches the NaN check further down.
    if (*real_mode && w.real() >= 0.0) {
      double s = std::sqrt(w.real());
      // The root takes the sign of P', which gives the larger denominator and so the smaller,
      // steadier step.
      if (dp.real() < 0.0) s = -s;
      const double den = dp.real() + s;
      // A zero denominator makes the step zero, which the next test accepts as convergence.
      const double step = den == 0.0 ? 0.0 : nn * p.real() / den;
      if (std::fabs(step) < tol) return true;
      *x -= step;
      continue;
    }
    Cx s;
    if (*real_mode) {
      *real_mode = false;
      // P' is still real and s is purely imaginary, so both signs would give conjugate steps of
      // equal size and none has to be preferred. The switch to complex mode is one-way and the
      // caller sees it through real_mode.
      s = Cx(0.0, std::sqrt(-w.real()));
    } else {
      s = LaguerreRoot(w);
      // A negative dot product means that P' and s point apart; flipping s gives the larger |P' +
      // s|.
      if (dp.real() * s.real() + dp.imag() * s.imag() < 0.0) s = -s;
    }
    const Cx step = Divide(nn * p, dp + s);
    // 0/0 at an exact (multiple) root ends the iteration there; any other
    // NaN step means non-finite values, not a root.
    if (std::isnan(step.real()) || std::isnan(step.imag())) return p == Cx(0.0, 0.0);
    // The last small step is tested but not applied, so x stays at the point where P was
    // evaluated.
    if (std::fabs(step.real()) < tol && std::fabs(step.imag()) < tol) return true;
    *x -= step;
  }
  return false;
}

}  // namespace

void BuildPolyFromRealRoots(const double* r, int32_t n, double* c) {
  c[0] = 1.0;
  for (Index i = 0; i < n; ++i) {
    c[i + 1] = 0.0;
    // Multiplies by (x - r[i]) in place. k must descend so that c[k - 1] is still the old
    // coefficient: roots 1 and 2 give 1, -1 and then 1, -3, 2.
    for (Index k = i + 1; k >= 1; --k) c[k] -= r[i] * c[k - 1];
  }
}

bool BuildPolyFromComplexRoots(const double* r_re, const double* r_im, int32_t n, double* c_re,
                               double* c_im) {
  // The marks borrow c_re, so pairing has to finish before the first coefficient is written, and
  // c_re must not overlap the roots.
  uint8_t* marked = reinterpret_cast<uint8_t*>(c_re);
  std::memset(marked, 0, static_cast<size_t>(n));
  bool pairs = true;
  for (Index i = 0; i < n && pairs; ++i) {
    if (marked[i] || r_im[i] == 0.0) continue;
    bool found = false;
    for (Index j = i + 1; j < n && !found; ++j) {
      // Partners must match exactly in the negated imaginary part; real parts are not compared.
      // The mark stops one root from serving as partner twice.
      if (!marked[j] && r_im[j] == -r_im[i]) {
        marked[j] = 1;
        found = true;
      }
    }
    pairs = found;
  }
  c_re[0] = 1.0;
  c_im[0] = 0.0;
  for (Index i = 0; i < n; ++i) {
    c_re[i + 1] = 0.0;
    c_im[i + 1] = 0.0;
    // Descending for the same reason as in the real version; both products are formed before
    // either part of c[k] changes.
    for (Index k = i + 1; k >= 1; --k) {
      const double pr = r_re[i] * c_re[k - 1] - r_im[i] * c_im[k - 1];
      const double pi = r_re[i] * c_im[k - 1] + r_im[i] * c_re[k - 1];
      c_re[k] -= pr;
      c_im[k] -= pi;
    }
  }
  return pairs;
}

PolyStatus ComputeCharPoly(double* a, int32_t n, double* c, double* work) {
  // work holds n doubles of integer scratch, then n real parts, n imaginary parts and n + 1
  // imaginary coefficients, 4n + 1 in all.
  double* wr = work + n;
  double* wi = work + 2 * Index{n};
  if (!HessenbergQrEigen(a, n, reinterpret_cast<int32_t*>(work), wr, wi))
    return PolyStatus::kNoConvergence;
  return BuildPolyFromComplexRoots(wr, wi, n, c, work + 3 * Index{n}) ? PolyStatus::kReal
                                                                       : PolyStatus::kComplex;
}

bool ComputeComplexCharPoly(double* a_re, double* a_im, int32_t n, double* c_re, double* c_im,
                            int32_t* p) {
  const Index N = n;
  auto get = [&](Index i, Index j) { return Cx(a_re[i * N + j], a_im[i * N + j]); };
  auto set = [&](Index i, Index j, Cx z) {
    a_re[i * N + j] = z.real();
    a_im[i * N + j] = z.imag();
  };
  // Rows and columns are both addressed through p, so swapping two entries of p permutes the
  // matrix as a similarity without moving data.
  for (Index i = 0; i < N; ++i) p[i] = static_cast<int32_t>(i);
  for (Index k = 1; k < N; ++k) {
    Index best = k;
    double size = -1.0;
    // Picks the largest entry by |re| + |im| below the diagonal of column p[k - 1], which keeps
    // the multipliers small.
    for (Index j = k; j < N; ++j) {
      const Cx z = get(p[j], p[k - 1]);
      const double s = std::fabs(z.real()) + std::fabs(z.imag());
      if (s > size) {
        size = s;
        best = j;
      }
    }
    std::swap(p[k], p[best]);
    const Cx pivot = get(p[k], p[k - 1]);
    if (pivot == Cx(0.0, 0.0)) return false;
    const double d = pivot.real() * pivot.real() + pivot.imag() * pivot.imag();
    const Cx inverse(pivot.real() / d, -pivot.imag() / d);
    // Scaling column p[k] by the pivot and row p[k] by its inverse is a similarity that turns the
    // subdiagonal entry into 1.
    for (Index r = 0; r < N; ++r) set(r, p[k], get(r, p[k]) * pivot);
    for (Index c = 0; c < N; ++c) set(p[k], c, get(p[k], c) * inverse);
    for (Index j = k + 1; j < N; ++j) {
      const Cx f = get(p[j], p[k - 1]);
      // Each row operation is paired with the inverse column operation, so the characteristic
      // polynomial is kept while the entries below the 1 are cleared.
      for (Index c = 0; c < N; ++c) set(p[j], c, get(p[j], c) - f * get(p[k], c));
      for (Index r = 0; r < N; ++r) set(r, p[k], get(r, p[k]) + f * get(r, p[j]));
    }
  }
  for (Index k = N - 2; k >= 0; --k) {
    for (Index j = k + 1; j < N; ++j) {
      // The second pass uses the ones on the subdiagonal to clear the rest of each row p[k + 1],
      // moving upwards until only row p[0] holds coefficients. For 1, 2 / 3, 4 the first pass
      // gives 1, 6 / 1, 4 and this one 5, 2 / 1, 0, hence x² - 5x - 2.
      const Cx f = get(p[k + 1], p[j]);
      for (Index r = 0; r < N; ++r) set(r, p[j], get(r, p[j]) - f * get(r, p[k]));
      for (Index c = 0; c < N; ++c) set(p[k], c, get(p[k], c) + f * get(p[j], c));
    }
  }
  c_re[0] = 1.0;
  c_im[0] = 0.0;
  for (Index k = 0; k < N; ++k) {
    // The swaps start at k = 1, so p[0] is still 0 and the coefficients lie in the first stored
    // row.
    c_re[k + 1] = -a_re[p[k]];
    c_im[k + 1] = -a_im[p[k]];
  }
  return true;
}

PolyStatus FindPolyRoots(double* a, int32_t n, double* r_re, double* r_im, double* work) {
  // Each trailing zero coefficient is a root at 0; it is stored at the end and the degree drops by
  // one.
  while (n > 0 && a[n] == 0.0) {
    r_re[n - 1] = r_im[n - 1] = 0.0;
    --n;
  }
  if (n == 1) {
    r_re[0] = -a[1] / a[0];
    r_im[0] = 0.0;
    return PolyStatus::kReal;
  }
  if (n == 0) return PolyStatus::kReal;
  const Index N = n;
  double* c = work;
  std::memset(c, 0, sizeof(double) * static_cast<size_t>(N * N));
  // The first row holds the negated, normalised coefficients and the subdiagonal ones: 1, -3, 2
  // becomes 3, -2 / 1, 0, with eigenvalues 2 and 1.
  for (Index k = 0; k < N; ++k) c[k] = -a[k + 1] / a[0];
  for (Index i = 1; i < N; ++i) c[i * N + i - 1] = 1.0;
  // The solver works on the copy in work, so a still has its coefficients for the fallback. The
  // fallback gets the reduced n and leaves the zero roots already stored untouched.
  if (!HessenbergQrEigen(c, n, reinterpret_cast<int32_t*>(work + N * N), r_re, r_im))
    return FindPolyRootsLaguerre(a, n, r_re, r_im);
  for (Index k = 0; k < N; ++k)
    if (r_im[k] != 0.0) return PolyStatus::kComplex;
  return PolyStatus::kReal;
}

bool RefinePolyRootLaguerre(const double* a, int32_t n, double* x_re, double* x_im,
                            double tolerance_base) {
  const double tol = Tolerance(n, tolerance_base);
  auto coefficient = [a](Index k) { return Cx(a[k], 0.0); };
  // A negative x_im is a flag for starting on the real axis, not an imaginary part. If the flag is
  // still set afterwards, the iteration never left the axis and the root is reported as real.
  bool real_mode = *x_im < 0.0;
  Cx x(*x_re, real_mode ? 0.0 : *x_im);
  const bool converged = Laguerre(coefficient, n, &x, tol, &real_mode);
  *x_re = x.real();
  const double p = -2.0 * x.real(), q = x.real() * x.real() + x.imag() * x.imag();
  double r1 = a[0], r2 = a[1];
  for (Index k = 0; k <= n - 2; ++k) {
    r2 = a[k + 2] - q * r1;
    r1 = a[k + 1] - p * r1;
  }
  const bool pair = !real_mode && std::fabs(x.imag()) >= tol &&
                    std::fabs(r1) + std::fabs(r2) >= kPairResidue * a[0];
  *x_im = pair ? std::fabs(x.imag()) : -1.0;
  return converged;
}

PolyStatus FindPolyRootsLaguerre(double* a, int32_t n, double* r_re, double* r_im) {
  // a[0] is the divisor for the whole loop, so it may become 1 only afterwards.
  for (Index k = 1; k <= n; ++k) a[k] /= a[0];
  a[0] = 1.0;
  while (n > 0 && a[n] == 0.0) {
    r_re[n - 1] = r_im[n - 1] = 0.0;
    --n;
  }
  bool complex = false;
  while (n > 2) {
    double x_re = 0.0, x_im = -1.0;
    bool found = false;
    for (int32_t attempt = 0; attempt < kLaguerreAttempts && !found; ++attempt) {
      x_re = attempt == 0 ? 1.0 : static_cast<double>(attempt);
      // The refinement overwrites both parts even when it fails, so each attempt has to set them
      // again.
      x_im = -1.0;
      found = RefinePolyRootLaguerre(a, n, &x_re, &x_im, kLaguerreToleranceBase) &&
              !std::isnan(x_re) && !std::isnan(x_im);
    }
    // Every start failed: no root is made up; the caller reports it.
    if (!found) return PolyStatus::kNoConvergence;
    if (x_im >= 0.0) {
      r_re[n - 1] = x_re;
      r_im[n - 1] = x_im;
      r_re[n - 2] = x_re;
      r_im[n - 2] = -x_im;
      const double p = -2.0 * x_re, q = x_re * x_re + x_im * x_im;
      // Divides by x² + p·x + q in place; the quotient stays in a[0..n-2] and the last two entries
      // are dropped. 1, -1, 1, -1 with the pair ±i (p = 0, q = 1) leaves 1, -1.
      for (Index k = 0; k <= n - 2; ++k) {
        a[k + 1] -= p * a[k];
        a[k + 2] -= q * a[k];
      }
      n -= 2;
      complex = true;
    } else {
      r_re[n - 1] = x_re;
      r_im[n - 1] = 0.0;
      // Synthetic division by (x - x_re) must ascend, since each step uses the coefficient just
      // updated: 1, -6, 11, -6 with root 1 becomes 1, -5, 6 and remainder 0.
      for (Index k = 0; k <= n - 1; ++k) a[k + 1] += x_re * a[k];
      n -= 1;
    }
  }
  if (n == 1) {
    r_re[0] = -a[1] / a[0];
    r_im[0] = 0.0;
  } else if (n == 2) {
    const double d = a[1] * a[1] - 4.0 * a[0] * a[2];
    if (d >= 0.0) {
      r_re[0] = (-a[1] + std::sqrt(d)) / (2.0 * a[0]);
      r_re[1] = (-a[1] - std::sqrt(d)) / (2.0 * a[0]);
      r_im[0] = r_im[1] = 0.0;
    } else {
      complex = true;
      r_re[0] = r_re[1] = -a[1] / (2.0 * a[0]);
      const double root = std::sqrt(-d);
      // Rounding can push the discriminant of a double root slightly below zero. With d = -1e-16
      // the root is 1e-8, under the floor, and both roots become the same real value.
      const double im = root < kQuadraticImagFloor ? 0.0 : root / (2.0 * a[0]);
      r_im[0] = im;
      r_im[1] = -im;
    }
  }
  return complex ? PolyStatus::kComplex : PolyStatus::kReal;
}

bool RefineComplexPolyRootLaguerre(const double* a_re, const double* a_im, int32_t n,
                                   double* x_re, double* x_im, double tolerance_base) {
  auto coefficient = [a_re, a_im](Index k) { return Cx(a_re[k], a_im[k]); };
  Cx x(*x_re, *x_im);
  // The iteration is complex from the start, so a negative x_im is an ordinary imaginary part
  // here.
  bool real_mode = false;
  const bool converged = Laguerre(coefficient, n, &x, Tolerance(n, tolerance_base), &real_mode);
  *x_re = x.real();
  *x_im = x.imag();
  return converged;
}

bool FindComplexPolyRootsLaguerre(double* a_re, double* a_im, int32_t n, double* r_re,
                                  double* r_im) {
  bool real = true;
  // An imaginary part counts as zero when adding it leaves the real part unchanged, as 1e-17 does
  // beside 1; beside a zero real part it must be exactly zero.
  for (Index k = 0; k <= n && real; ++k) real = a_im[k] + a_re[k] == a_re[k];
  if (real) return FindPolyRootsLaguerre(a_re, n, r_re, r_im) != PolyStatus::kNoConvergence;
  while (n > 0 && a_re[n] == 0.0 && a_im[n] == 0.0) {
    r_re[n - 1] = r_im[n - 1] = 0.0;
    --n;
  }
  while (n >= 2) {
    double x_re = 1.0, x_im = -1.0;
    bool found = false;
    for (int32_t attempt = 0; attempt < kLaguerreAttempts && !found; ++attempt) {
      x_re = attempt == 0 ? 1.0 : static_cast<double>(attempt);
      x_im = -1.0;
      const bool converged =
          RefineComplexPolyRootLaguerre(a_re, a_im, n, &x_re, &x_im, kLaguerreToleranceBase);
      found = converged && ((!std::isnan(x_re) && !std::isnan(x_im)) ||
                            attempt + 1 >= kComplexLenientAttempt);
    }
    if (!found) return false;
    r_re[n - 1] = x_re;
    r_im[n - 1] = x_im;
    // Synthetic division in complex arithmetic, ascending because a[k] must already be the
    // quotient coefficient.
    for (Index k = 0; k <= n - 1; ++k) {
      const double pr = x_re * a_re[k] - x_im * a_im[k];
      const double pi = x_re * a_im[k] + x_im * a_re[k];
      a_re[k + 1] += pr;
      a_im[k + 1] += pi;
    }
    --n;
  }
  if (n == 1) {
    const double d = a_re[0] * a_re[0] + a_im[0] * a_im[0];
    const double ir = a_re[0] / d, ii = -a_im[0] / d;
    r_re[0] = -(a_re[1] * ir - a_im[1] * ii);
    r_im[0] = -(a_re[1] * ii + a_im[1] * ir);
  }
  return true;
}

bool FindComplexPolyRoots(double* a_re, double* a_im, int32_t n, double* r_re, double* r_im,
                          double* work) {
  while (n > 0 && a_re[n] == 0.0 && a_im[n] == 0.0) {
    r_re[n - 1] = r_im[n - 1] = 0.0;
    --n;
  }
  if (n == 0) return true;
  const Cx lead(a_re[0], a_im[0]);
  if (n == 1) {
    const Cx r = -Divide(Cx(a_re[1], a_im[1]), lead);
    r_re[0] = r.real();
    r_im[0] = r.imag();
    return true;
  }
  const Index N = n;
  // work is split into two N·N blocks for the companion matrix and 2N doubles of scratch for
  // ComplexSchur.
  double* cr = work;
  double* ci = work + N * N;
  std::memset(cr, 0, sizeof(double) * static_cast<size_t>(2 * N * N));
  for (Index k = 0; k < N; ++k) {
    const Cx c = -Divide(Cx(a_re[k + 1], a_im[k + 1]), lead);
    cr[k] = c.real();
    ci[k] = c.imag();
  }
  for (Index i = 1; i < N; ++i) cr[i * N + i - 1] = 1.0;
  if (!ComplexSchur(cr, ci, n, nullptr, nullptr, work + 2 * N * N))
    return FindComplexPolyRootsLaguerre(a_re, a_im, n, r_re, r_im);
  for (Index k = 0; k < N; ++k) {
    // The Schur form has the eigenvalues on its diagonal; no transformation was requested because
    // only they are needed.
    r_re[k] = cr[k * N + k];
    r_im[k] = ci[k * N + k];
  }
  return true;
}

}  // namespace kvx
