/*
 * Evaluates transfer functions and state-space models at one complex point s, and estimates from
 * their poles the frequency range or time span of a response. The two model kinds differ in how
 * their poles are found, by polynomial roots or by matrix eigenvalues, and then share the same
 * range and span code. The state-space evaluations first solve for C (sI - A)^-1, then multiply by
 * B and add D. Scratch memory is the caller's work array, cut up by fixed offsets that must stay
 * in step with the size formulas in the header.
 */
#include "numeric/control/kernels/model_evaluation.h"

#include <cmath>
#include <cstring>

#include "engine/kernels/eigen_kernels.h"
#include "engine/kernels/lu_kernels.h"
#include "engine/kernels/polynomial_kernels.h"

namespace kvx {

namespace {

using Index = int64_t;

// Horner's rule in complex arithmetic over the n + 1 coefficients. For p = {1, 2, 3} at s = i the
// pair (r, j) goes (1, 0), (2, 1), (2, 2), so s^2 + 2s + 3 comes out as 2 + 2i.
void Horner(const double* p, int32_t n, double s_re, double s_im, double* re, double* im) {
  double r = p[0], j = 0;
  for (int32_t i = 1; i <= n; ++i) {
    // The new real part waits in nr because the imaginary update on the next line still needs the
    // old r.
    const double nr = r * s_re - j * s_im + p[i];
    j = r * s_im + j * s_re;
    r = nr;
  }
  *re = r;
  *im = j;
}

// Roots of p (degree n >= 1) into work[0 .. n) and work[n .. 2n); the
// polynomial is copied behind them so that the caller's stays intact.
void PolyRoots(const double* p, int32_t n, double* work) {
  const Index N = n;
  // The copy takes n + 1 doubles, so the root finder's own area starts at work + 3n + 1 and has
  // the remaining n^2 + n doubles of TfEstimateWork(n).
  double* copy = work + 2 * N;
  std::memcpy(copy, p, sizeof(double) * static_cast<size_t>(N + 1));
  (void)FindPolyRoots(copy, n, work, work + N, copy + N + 1);
}

// Eigenvalues of A (n x n, n >= 1) into work[n .. 2n) and work[2n .. 3n),
// A copied behind them; false when the iteration fails.
bool MatrixPoles(const double* a, int32_t n, double* work) {
  const Index N = n;
  double* copy = work + 3 * N;
  std::memcpy(copy, a, sizeof(double) * static_cast<size_t>(N * N));
  // The first n doubles of work serve as the routine's int32_t area, which is why the eigenvalues
  // start at work + n.
  return HessenbergQrEigen(copy, n, reinterpret_cast<int32_t*>(work), work + N, work + 2 * N);
}

// The range of the poles re[k] + i im[k] (n of them, n >= 1).
void RangeFromPoles(const double* re, const double* im, int32_t n, double* wmin, double* wmax) {
  double smallest = 1e30, largest = 0;
  for (int32_t k = 0; k < n; ++k) {
    const double m2 = re[k] * re[k] + im[k] * im[k];
    smallest = std::min(smallest, m2);
    largest = std::max(largest, m2);
  }
  // Moduli are compared squared, so 1e12 means |pole| = 1e6. Poles -1 and -1000 give the range 0.1
  // to 10000, a decade of margin on either side. Poles all at the origin give 0 to 10.
  if (largest == 0) {
    *wmin = 0;
    *wmax = 10;
  } else if (n <= 6 || largest <= 1e12) {
    *wmin = std::sqrt(smallest) / 10;
    *wmax = std::sqrt(largest) * 10;
  } else {
    *wmin = 0;
    *wmax = 1e6;
  }
}

// The axis rule: a linear axis starts at 0 beyond one decade, a logarithmic
// one keeps four decades (a zero wmin has an infinite ratio).
void FitRangeToAxis(bool log_axis, double* wmin, double* wmax) {
  // For 0.1 to 10000 the ratio is 1e5, so a linear axis starts at 0 and a logarithmic one at 1.
  // The default range 1 to 10 has a ratio of exactly 10 and passes unchanged.
  const double ratio = std::fabs(*wmax / *wmin);
  if (!log_axis && ratio > 10) *wmin = 0;
  if (log_axis && ratio > 1e4) *wmin = *wmax / 1e4;
}

// 10 / |pole| summed over the poles whose squared modulus passes 1e-6; a
// discrete-time pole z is first taken as log(z) / ts.
double SpanFromPoles(const double* re, const double* im, int32_t n, bool discrete, double ts) {
  double span = 0;
  for (int32_t k = 0; k < n; ++k) {
    double m2 = re[k] * re[k] + im[k] * im[k];
    if (discrete) {
      // |log z|^2 is angle^2 + (ln |z|)^2, and log(m2) / 2 is ln |z|. With z = 0.5 and ts = 0.1
      // the mapped modulus is about 6.93, which adds about 1.44 to the span. A pole at z = 0 maps
      // to an infinite modulus and adds 0.
      const double angle = std::atan2(im[k], re[k]), log_modulus = std::log(m2) / 2;
      m2 = (angle * angle + log_modulus * log_modulus) / (ts * ts);
    }
    // The threshold keeps a pole at or near the origin from dominating the sum or dividing by
    // zero. Continuous poles -1 and -2 give 10 + 5 = 15.
    if (m2 > 1e-6) span += 10 / std::sqrt(m2);
  }
  return std::min(span, 1e6);
}

double TfSpan(const double* den, int32_t n, bool discrete, double ts, double* work) {
  if (n < 1) return 10;
  PolyRoots(den, n, work);
  return SpanFromPoles(work, work + n, n, discrete, ts);
}

double SsSpan(const double* a, int32_t n, bool discrete, double ts, double* work) {
  // A failed eigenvalue iteration yields the same 10 as a model without poles, so the caller
  // cannot tell the two apart.
  if (n < 1 || !MatrixPoles(a, n, work)) return 10;
  return SpanFromPoles(work + n, work + 2 * Index{n}, n, discrete, ts);
}

// X := C (sI - A)^-1 as an m x n complex matrix at x (2nm doubles), with
// sI - A formed at m_area (2n^2 doubles) and the pivots at pivots.
void SolveResolvent(const double* a, const double* c, int32_t n, int32_t m, double s_re,
                    double s_im, double* m_area, double* x, double* pivots) {
  const Index N = n, M = m;
  double* mr = m_area;
  double* mi = m_area + N * N;
  for (Index i = 0; i < N * N; ++i) {
    mr[i] = -a[i];
    mi[i] = 0;
  }
  for (Index i = 0; i < N; ++i) {
    mr[i * N + i] += s_re;
    mi[i * N + i] = s_im;
  }
  for (Index i = 0; i < M * N; ++i) {
    x[i] = c[i];
    x[M * N + i] = 0;
  }
  // Solving X (sI - A) = C directly avoids forming the inverse; x goes in holding C and comes out
  // holding X.
  SolveComplexRightDivision(m_area, x, n, m, reinterpret_cast<int32_t*>(pivots));
}

}  // namespace

void EvalTransferFunction(const double* num, int32_t n_num, const double* den, int32_t n_den,
                          double s_re, double s_im, double* out_re, double* out_im) {
  double nr, ni, dr, di;
  Horner(num, n_num, s_re, s_im, &nr, &ni);
  Horner(den, n_den, s_re, s_im, &dr, &di);
  // Dividing by the larger part of the denominator avoids computing dr^2 + di^2, which could
  // overflow. For 1 / (3 + 4i) the second branch runs with t = 0.75 and q = 0.16, giving 0.12 -
  // 0.16i.
  if (std::fabs(di) < std::fabs(dr)) {
    const double t = di / dr, q = 1 / (t * di + dr);
    *out_re = (nr + t * ni) * q;
    *out_im = (ni - t * nr) * q;
  } else if (di != 0) {
    const double t = dr / di, q = 1 / (t * dr + di);
    *out_re = (t * nr + ni) * q;
    *out_im = (t * ni - nr) * q;
  } else if (ni == 0) {
    *out_re = nr / dr;
    *out_im = 0;
  } else {
    *out_re = *out_im = std::nan("");
  }
}

double SumRootMagnitudes(const double* p, int32_t n, double* work) {
  if (n < 1) return 0;
  PolyRoots(p, n, work);
  double sum = 0;
  for (int32_t k = 0; k < n; ++k) sum += std::sqrt(work[k] * work[k] + work[n + k] * work[n + k]);
  return sum;
}

void EstimateTfFrequencyRange(const double* den, int32_t n, bool log_axis, double* wmin,
                              double* wmax, double* work) {
  *wmin = 1;
  *wmax = 10;
  if (n >= 1) {
    PolyRoots(den, n, work);
    RangeFromPoles(work, work + n, n, wmin, wmax);
  }
  FitRangeToAxis(log_axis, wmin, wmax);
}

void EstimateSsFrequencyRange(const double* a, int32_t n, bool log_axis, double* wmin,
                              double* wmax, double* work) {
  *wmin = 1;
  *wmax = 10;
  if (n >= 1) {
    // On failure the default 1 to 10 stands; the axis rule would not have changed it.
    if (!MatrixPoles(a, n, work)) return;
    RangeFromPoles(work + n, work + 2 * Index{n}, n, wmin, wmax);
  }
  FitRangeToAxis(log_axis, wmin, wmax);
}

double EstimateTfTimeSpan(const double* den, int32_t n, double* work) {
  // SpanFromPoles reads ts only when discrete is true, so the 0 passed here has no effect.
  return TfSpan(den, n, false, 0, work);
}

double EstimateDiscreteTfTimeSpan(const double* den, int32_t n, double ts, double* work) {
  return TfSpan(den, n, true, ts, work);
}

double EstimateSsTimeSpan(const double* a, int32_t n, double* work) {
  return SsSpan(a, n, false, 0, work);
}

double EstimateDiscreteSsTimeSpan(const double* a, int32_t n, double ts, double* work) {
  return SsSpan(a, n, true, ts, work);
}

void EvalStateSpaceResponse(const double* a, const double* b, const double* c, const double* d,
                            int32_t n, int32_t m, double s_re, double s_im, double* out_re,
                            double* out_im, double* work) {
  const Index N = n, M = m;
  // Behind sI - A come the real and imaginary blocks of X, n m doubles each, then n doubles for
  // the pivots, which adds up to SsResponseWork(n, m).
  double* x = work + 2 * N * N;
  SolveResolvent(a, c, n, m, s_re, s_im, work, x, x + 2 * N * M);
  for (Index i = 0; i < M; ++i) {
    double re = d != nullptr ? d[i] : 0.0, im = 0;
    for (Index k = 0; k < N; ++k) {
      re += x[i * N + k] * b[k];
      im += x[M * N + i * N + k] * b[k];
    }
    out_re[i] = re;
    out_im[i] = im;
  }
}

bool EvalStateSpaceSingularValues(const double* a, const double* b, const double* c,
                                  const double* d, int32_t n, int32_t p, int32_t m, double s_re,
                                  double s_im, double* out, double* work) {
  const Index N = n, P = p, M = m;
  // The response G is later written over the sI - A area, so X must start beyond the larger of the
  // two. With n = 2, m = 2 and p = 3, G needs 12 doubles against 8, and X starts at work + 12.
  double* x = work + 2 * std::max(N * N, M * P);
  SolveResolvent(a, c, n, m, s_re, s_im, work, x, x + 2 * N * M);
  double* gr = work;
  double* gi = work + M * P;
  for (Index i = 0; i < M; ++i) {
    for (Index j = 0; j < P; ++j) {
      double re = d != nullptr ? d[i * P + j] : 0.0, im = 0;
      for (Index k = 0; k < N; ++k) {
        re += x[i * N + k] * b[k * P + j];
        im += x[M * N + i * N + k] * b[k * P + j];
      }
      gr[i * P + j] = re;
      gi[i * P + j] = im;
    }
  }
  // X is no longer needed once G is complete, so its area and the pivots behind it become scratch
  // for the singular values.
  return ComputeComplexSingularValues(gr, gi, m, p, out, x);
}

}  // namespace kvx
