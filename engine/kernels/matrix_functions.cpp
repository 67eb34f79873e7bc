/*
 * Evaluates matrix functions on an upper triangular T and carries the result back to the original
 * basis with the unitary factor U. Square root and logarithm work in place on T through a strided
 * view, and the logarithm takes repeated square roots until T is near the identity. The Parlett
 * routine instead fills F outward from its diagonal, while the completion routine accepts an F
 * that is already filled. Both of these end in one shared step that reads T for the error
 * estimate, then overwrites T as scratch for U·F·U^H and finally tests whether F is effectively
 * real.
 */
#include "engine/kernels/matrix_functions.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>

#include "engine/kernels/svd_kernels.h"

namespace kvx {
namespace {

using Index = std::ptrdiff_t;

constexpr double kMatrixFunctionEpsilon = 2.220446049250313e-16;
constexpr double kRealnessFactor = 2.220446049250313e-15;  // 10·eps

// C := A·B^H (conj_b) or A·B for complex n x n blocks.
void ComplexProduct(const double* ar, const double* ai, const double* br, const double* bi,
                    Index n, bool conj_b, double* cr, double* ci) {
  for (Index i = 0; i < n; ++i) {
    for (Index j = 0; j < n; ++j) {
      double re = 0.0, im = 0.0;
      for (Index k = 0; k < n; ++k) {
        const double xr = ar[i * n + k], xi = ai[i * n + k];
        double yr, yi;
        // Column j of B^H is the conjugate of row j of B, so the conjugated case walks along a
        // row. The output blocks must not overlap the inputs, since entries are stored while the
        // inputs are still being read.
        if (conj_b) {
          yr = br[j * n + k];
          yi = -bi[j * n + k];
        } else {
          yr = br[k * n + j];
          yi = bi[k * n + j];
        }
        re += xr * yr - xi * yi;
        im += xr * yi + xi * yr;
      }
      cr[i * n + j] = re;
      ci[i * n + j] = im;
    }
  }
}

using Cx = std::complex<double>;

// Gives complex element access over the split parts. It keeps only a reference, so the
// ComplexMatrixView must outlive it, and set is const because it writes through the view's
// pointers.
struct View {
  const ComplexMatrixView& v;
  Cx get(Index i, Index j) const {
    const Index k = i * v.row_step + j * v.col_step;
    return Cx(v.re[k], v.im[k]);
  }
  void set(Index i, Index j, Cx z) const {
    const Index k = i * v.row_step + j * v.col_step;
    v.re[k] = z.real();
    v.im[k] = z.imag();
  }
};

// Gauss–Legendre nodes and weights on [0, 1]: log(1 + x) = ∫₀¹ x/(1 + t·x) dt
// evaluated at 8 points is the [8/8] Padé approximant of log(1 + x), whose
// error for |x| <= 0.25 is below 1e-19.
constexpr double kLogNodes[8] = {0.019855071751231856, 0.10166676129318658,
                                 0.2372337950418355,   0.4082826787521751,
                                 0.591717321247825,    0.7627662049581645,
                                 0.8983332387068135,   0.9801449282487682};
constexpr double kLogWeights[8] = {0.05061426814518809, 0.11119051722668723,
                                   0.1568533229389437,  0.181341891689181,
                                   0.181341891689181,   0.1568533229389437,
                                   0.11119051722668723, 0.05061426814518809};
// ‖T − I‖₁ at which the square roots stop, and their largest number.
constexpr double kLogNearIdentity = 0.25;
constexpr int kLogMaxRoots = 100;

Cx ScalarSqrt(Cx z) {
  double re = 0.0, im = 0.0;
  PrincipalSquareRoot(z.real(), z.imag(), &re, &im);
  return Cx(re, im);
}

// The largest column sum of |t_ij − δ_ij| over the upper triangle.
double DistanceFromIdentity(const View& t, Index n) {
  double best = 0.0;
  for (Index j = 0; j < n; ++j) {
    double col = 0.0;
    for (Index i = 0; i <= j; ++i) col += std::abs(t.get(i, j) - (i == j ? 1.0 : 0.0));
    if (!(col <= best)) best = col;
  }
  return best;
}

// The estimate, the back-transform F := U·F·U^H (T's storage reused) and
// the realness flag, shared by the Parlett and the triangular completions.
void Finish(double* tr, double* ti, const double* ur, const double* ui, Index N, double sep2,
            double* fr, double* fi, uint8_t* significant_imag, double* estimate) {
  auto at = [N](Index i, Index j) { return i * N + j; };
  if (estimate != nullptr) {
    double norm1 = 0.0;
    for (Index j = 0; j < N; ++j) {
      double col = 0.0;
      for (Index i = 0; i <= j; ++i) col += ScaledHypot(tr[at(i, j)], ti[at(i, j)]);
      if (col > norm1) norm1 = col;
    }
    const double dmin = std::sqrt(sep2);
    // The estimate grows as eigenvalues come closer: a norm of 2 with a smallest distance of 0.01
    // gives 200·eps. At a distance of eps or less the factor is 1, and the result is then clamped
    // to [eps, 1].
    const double factor = dmin > kMatrixFunctionEpsilon ? kMatrixFunctionEpsilon / dmin : 1.0;
    double e = factor * norm1;
    if (e > 1.0) e = 1.0;
    if (e < kMatrixFunctionEpsilon) e = kMatrixFunctionEpsilon;
    *estimate = e;
  }
  // From here T is only scratch for U·F, so the norm above has to be taken first. Using T as the
  // intermediate keeps the output of each product apart from its inputs.
  ComplexProduct(ur, ui, fr, fi, N, false, tr, ti);
  ComplexProduct(tr, ti, ur, ui, N, true, fr, fi);
  if (significant_imag != nullptr) {
    // Compares the largest column sums of F and of its imaginary part. The test is strict, so an
    // all-zero F is reported as real.
    double norm_f = 0.0, norm_im = 0.0;
    for (Index j = 0; j < N; ++j) {
      double cf = 0.0, ci = 0.0;
      for (Index i = 0; i < N; ++i) {
        cf += ScaledHypot(fr[at(i, j)], fi[at(i, j)]);
        ci += std::fabs(fi[at(i, j)]);
      }
      if (cf > norm_f) norm_f = cf;
      if (ci > norm_im) norm_im = ci;
    }
    *significant_imag = norm_f * kRealnessFactor < norm_im ? 1 : 0;
  }
}

// The smallest squared distance of two diagonal entries, starting from
// |t₀₀|² as the Parlett estimate does.
double Separation(const double* tr, const double* ti, Index N) {
  // Needs N >= 1, which callers ensure through ReportEmpty. With a single entry such as 4 the
  // distance is 4 and the norm is 4, so the estimate comes out as eps.
  double sep2 = tr[0] * tr[0] + ti[0] * ti[0];
  for (Index i = 0; i < N; ++i)
    for (Index j = i + 1; j < N; ++j) {
      const double dr = tr[j * N + j] - tr[i * N + i], di = ti[j * N + j] - ti[i * N + i];
      const double s2 = dr * dr + di * di;
      if (s2 < sep2) sep2 = s2;
    }
  return sep2;
}

// For an empty matrix: reports no imaginary part and no error, and returns
// true, as there is nothing to compute.
bool ReportEmpty(Index N, uint8_t* significant_imag, double* estimate) {
  if (N >= 1) return false;
  if (significant_imag != nullptr) *significant_imag = 0;
  if (estimate != nullptr) *estimate = 0.0;
  return true;
}

}  // namespace

void TriangularSquareRoot(const ComplexMatrixView& view) {
  const View t{view};
  const Index n = view.n;
  for (Index j = 0; j < n; ++j) {
    const Cx rjj = ScalarSqrt(t.get(j, j));
    t.set(j, j, rjj);
    // Moves up from the diagonal, because the sum needs the finished roots below (i, j) in this
    // column and those to its left in row i. For [4 5; 0 9] the diagonal roots are 2 and 3, and
    // the entry becomes 5 / (2 + 3) = 1.
    for (Index i = j - 1; i >= 0; --i) {
      Cx s = t.get(i, j);
      for (Index k = i + 1; k < j; ++k) s -= t.get(i, k) * t.get(k, j);
      const Cx d = t.get(i, i) + rjj;
      // Both roots zero: a zero numerator keeps the entry zero (as for a
      // zero diagonal block); otherwise there is no square root.
      if (d == 0.0 && s == 0.0) {
        t.set(i, j, 0.0);
      } else if (d == 0.0) {
        t.set(i, j, Cx(std::numeric_limits<double>::infinity(), 0.0));
      } else {
        t.set(i, j, s / d);
      }
    }
  }
}

void TriangularLogarithm(const ComplexMatrixView& view, double* work) {
  const View t{view};
  const Index n = view.n;
  bool singular = false;
  for (Index i = 0; i < n; ++i) singular = singular || t.get(i, i) == 0.0;
  if (singular) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (Index j = 0; j < n; ++j) {
      const Cx z = t.get(j, j);
      double re = 0.0, im = 0.0;
      PrincipalLogarithm(z.real(), z.imag(), &re, &im);
      t.set(j, j, Cx(re, im));
      for (Index i = 0; i < j; ++i) t.set(i, j, Cx(nan, nan));
    }
    return;
  }
  // The eigenvalue logarithms are saved after the four n x n blocks of work, since the square
  // roots below overwrite the diagonal they come from.
  double* diag = work + 4 * n * n;
  for (Index i = 0; i < n; ++i) {
    const Cx z = t.get(i, i);
    PrincipalLogarithm(z.real(), z.imag(), &diag[2 * i], &diag[2 * i + 1]);
  }
  int roots = 0;
  // Each root halves the logarithm. A 1 x 1 T of 16 passes through 4, 2, 1.414 and 1.189, so four
  // roots are taken and the sum is later scaled by 16. The negated test treats a NaN distance as
  // not yet near, which leaves the cap to end the loop.
  while (roots < kLogMaxRoots && !(DistanceFromIdentity(t, n) <= kLogNearIdentity)) {
    TriangularSquareRoot(view);
    ++roots;
  }
  for (Index i = 0; i < n; ++i) t.set(i, i, t.get(i, i) - 1.0);  // X := T − I
  const ComplexMatrixView yv{work, work + n * n, n, 1, view.n};
  const ComplexMatrixView lv{work + 2 * n * n, work + 3 * n * n, n, 1, view.n};
  const View y{yv}, sum{lv};
  for (Index j = 0; j < n; ++j)
    for (Index i = 0; i <= j; ++i) sum.set(i, j, 0.0);
  for (int q = 0; q < 8; ++q) {
    const double node = kLogNodes[q];
    // Y := (I + node·X)⁻¹·X by back substitution, column by column.
    for (Index c = 0; c < n; ++c)
      for (Index i = c; i >= 0; --i) {
        // Solves (I + node·X)·Y = X upward from row c, so the y values below row i are ready. Once
        // the distance test has passed, |x_ii| is at most 0.25 and the divisor stays at least 0.75
        // in modulus.
        Cx s = t.get(i, c);
        for (Index k = i + 1; k <= c; ++k) s -= node * t.get(i, k) * y.get(k, c);
        y.set(i, c, s / (1.0 + node * t.get(i, i)));
      }
    for (Index c = 0; c < n; ++c)
      for (Index i = 0; i <= c; ++i) sum.set(i, c, sum.get(i, c) + kLogWeights[q] * y.get(i, c));
  }
  const double scale = std::ldexp(1.0, roots);
  for (Index j = 0; j < n; ++j)
    for (Index i = 0; i < j; ++i) t.set(i, j, scale * sum.get(i, j));
  // The diagonal takes the logarithms saved at the start instead of the quadrature's values, which
  // keeps it free of the error of repeated roots and rescaling.
  for (Index i = 0; i < n; ++i) t.set(i, i, Cx(diag[2 * i], diag[2 * i + 1]));
}

void CompleteTriangularFunction(double* tr, double* ti, const double* ur, const double* ui,
                                int32_t n, double* fr, double* fi, uint8_t* significant_imag,
                                double* estimate) {
  const Index N = n;
  if (ReportEmpty(N, significant_imag, estimate)) return;
  // Separation is evaluated as an argument, before Finish overwrites T.
  Finish(tr, ti, ur, ui, N, Separation(tr, ti, N), fr, fi, significant_imag, estimate);
}

void PrincipalSquareRoot(double re, double im, double* out_re, double* out_im) {
  if (re == 0.0 && im == 0.0) {
    *out_re = *out_im = 0.0;
    return;
  }
  const double r = ScaledHypot(re, im);
  // Picks the sum that adds two non-negative numbers, so nothing cancels, and gets the other part
  // by division. For 3 + 4i, r is 5, f is 2 and the root is 2 + i.
  if (re > 0.0) {
    const double f = std::sqrt((re + r) * 0.5);
    *out_re = f;
    *out_im = (im * 0.5) / f;
    return;
  }
  double t = std::sqrt((r - re) * 0.5);
  // Giving t the sign of im keeps the real part non-negative: -3 - 4i has t = -2 and the root 1 -
  // 2i.
  if (im < 0.0) t = -t;
  *out_re = (im * 0.5) / t;
  *out_im = t;
}

void PrincipalLogarithm(double re, double im, double* out_re, double* out_im) {
  *out_re = std::log(re * re + im * im) / 2.0;
  *out_im = std::atan2(im, re);
}

bool ParlettMatrixFunction(double* tr, double* ti, const double* ur, const double* ui,
                           int32_t n, double* fr, double* fi, uint8_t* significant_imag,
                           double* estimate) {
  const Index N = n;
  if (ReportEmpty(N, significant_imag, estimate)) return true;
  auto at = [N](Index i, Index j) { return i * N + j; };
  double sep2 = tr[0] * tr[0] + ti[0] * ti[0];
  bool resolved = true;
  // Works one superdiagonal at a time, because entry (i, j) needs the F entries between i and j,
  // which lie closer to the diagonal. For T = [1 3; 0 4] with square roots 1 and 2 on F's
  // diagonal, the entry is (2 - 1)·3 / (4 - 1) = 1.
  for (Index d = 1; d < N; ++d) {
    for (Index i = 0; i + d < N; ++i) {
      const Index j = i + d;
      const double dfr = fr[at(j, j)] - fr[at(i, i)], dfi = fi[at(j, j)] - fi[at(i, i)];
      double sr = dfr * tr[at(i, j)] - dfi * ti[at(i, j)];
      double si = dfr * ti[at(i, j)] + dfi * tr[at(i, j)];
      for (Index k = i + 1; k < j; ++k) {
        sr += (tr[at(i, k)] * fr[at(k, j)] - ti[at(i, k)] * fi[at(k, j)]) -
              (fr[at(i, k)] * tr[at(k, j)] - fi[at(i, k)] * ti[at(k, j)]);
        si += (tr[at(i, k)] * fi[at(k, j)] + ti[at(i, k)] * fr[at(k, j)]) -
              (fr[at(i, k)] * ti[at(k, j)] + fi[at(i, k)] * tr[at(k, j)]);
      }
      const double dr = tr[at(j, j)] - tr[at(i, i)], di = ti[at(j, j)] - ti[at(i, i)];
      // With equal eigenvalues, equal values of f cancel t_ij out of the numerator, so t_ij is
      // tested as well: [1 1; 0 1] has a zero numerator yet is unresolved. The entry keeps the
      // value F came in with, and the remaining entries are still computed.
      if (dr == 0.0 && di == 0.0) {
        if (sr != 0.0 || si != 0.0 || tr[at(i, j)] != 0.0 || ti[at(i, j)] != 0.0)
          resolved = false;
      } else {
        // Divides by dr + i·di through the ratio of the smaller part to the larger, which avoids
        // squaring the divisor and keeps |rho| at most 1.
        if (std::fabs(di) < std::fabs(dr)) {
          const double rho = di / dr, den = dr + rho * di;
          fr[at(i, j)] = (sr + rho * si) / den;
          fi[at(i, j)] = (si - rho * sr) / den;
        } else {
          const double rho = dr / di, den = rho * dr + di;
          fr[at(i, j)] = (rho * sr + si) / den;
          fi[at(i, j)] = (rho * si - sr) / den;
        }
      }
      const double s2 = dr * dr + di * di;
      if (s2 < sep2) sep2 = s2;
    }
  }
  // Runs even when some entries are unresolved, so F is still transformed back and the flag and
  // estimate are set before false is returned.
  Finish(tr, ti, ur, ui, N, sep2, fr, fi, significant_imag, estimate);
  return resolved;
}

}  // namespace kvx
