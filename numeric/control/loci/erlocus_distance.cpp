/*
 * Steps through the powers of s and a Horner evaluation of p in real arithmetic, then weighs p(s)
 * by quadratic forms of R.
 */
#include "numeric/control/loci/erlocus_distance.h"

#include <cmath>
#include <limits>

namespace kvx {

namespace {

// u' R w for vectors of n entries.
double Quadratic(const double* u, const double* R, const double* w, int32_t n) {
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    double row = 0;
    for (int32_t k = 0; k < n; ++k) row += R[static_cast<int64_t>(i) * n + k] * w[k];
    sum += u[i] * row;
  }
  return sum;
}

}  // namespace

double EvalErlocusDistance(const double* p, const double* R, int32_t n, double s_re, double s_im,
                           double* work) {
  const double inf = std::numeric_limits<double>::infinity();
  if (n < 1) return inf;
  double* vr = work;
  double* vi = work + n;
  vr[n - 1] = 1;
  vi[n - 1] = 0;
  // Each entry is the next one times s; for s = 2 and n = 3, vr becomes 4, 2, 1.
  for (int32_t k = n - 2; k >= 0; --k) {
    vr[k] = s_re * vr[k + 1] - s_im * vi[k + 1];
    vi[k] = s_re * vi[k + 1] + s_im * vr[k + 1];
  }
  double pr = p[0], pi = 0;
  for (int32_t k = 1; k <= n; ++k) {
    // The new real part waits in t because the imaginary update still needs the old pr.
    const double t = pr * s_re - pi * s_im + p[k];
    pi = pr * s_im + pi * s_re;
    pr = t;
  }
  // On the real axis vi is all zero, so den below would be 0 and every point would give infinity.
  if (s_im == 0) {
    const double q = Quadratic(vr, R, vr, n);
    return q == 0 ? inf : pr * pr / q;
  }
  const double a = Quadratic(vr, R, vr, n);
  const double b = Quadratic(vi, R, vr, n);
  const double d = Quadratic(vi, R, vi, n);
  const double den = a * d - b * b;
  if (den == 0) return inf;
  return (a * pi * pi + d * pr * pr - 2 * b * pr * pi) / den;
}

}  // namespace kvx
