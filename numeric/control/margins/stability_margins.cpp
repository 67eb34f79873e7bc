#include "numeric/control/margins/stability_margins.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/control/kernels/model_evaluation.h"
#include "numeric/control/kernels/realisations.h"

namespace kvx {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kStep = kPi / 200;              // 0.015707963267948967
constexpr double kSweepEnd = 1.01 * kPi;         // 3.173008580125691
constexpr int kHalvings = 20;
constexpr double kEps = 2.220446049250313e-16;
constexpr double kIntegratorTest = 1e-6;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Loop {
  const double* num;
  int32_t n_num;
  const double* den;
  int32_t n_den;
  // L(e^(j theta)); theta = pi is taken as z = -1 exactly.
  void At(double theta, double* x, double* y) const {
    const double re = theta == kPi ? -1.0 : std::cos(theta);
    const double im = theta == kPi ? 0.0 : std::sin(theta);
    EvalTransferFunction(num, n_num, den, n_den, re, im, x, y);
    if (theta == kPi && NumeratorVanishesAtMinusOne()) *x = *y = 0;
  }
  // Whether num(-1) is below what rounding leaves of its coefficients,
  // eps times the sum of their moduli: L(-1) is then 0.
  bool NumeratorVanishesAtMinusOne() const {
    double value = 0, moduli = 0;
    for (int32_t i = 0; i <= n_num; ++i) {
      value = -value + num[i];
      moduli += std::fabs(num[i]);
    }
    return std::fabs(value) <= kEps * moduli;
  }
};

// The point in [theta - step, theta] where `flag` changes to `to`, by
// halving: the half whose upper end has the new value is kept; L at the
// final midpoint goes to *x and *y.
template <typename Flag>
double Bisect(const Loop& loop, double theta, bool to, Flag flag, double* x, double* y) {
  double lo = theta - kStep, hi = theta;
  for (int k = 0; k < kHalvings; ++k) {
    const double mid = (lo + hi) / 2;
    loop.At(mid, x, y);
    if (flag(*x, *y) == to)
      hi = mid;
    else
      lo = mid;
  }
  const double mid = (lo + hi) / 2;
  loop.At(mid, x, y);
  return mid;
}

// A crossing of the real axis at real part x and angle theta: the first one
// sets both gain margins to -1/x, a later one moves the upper (lower) margin
// where it is nearer to -1 from the right (left) side.
void UpdateGainMargins(double x, double theta, bool* found, MarginResult* r) {
  double& lower = r->gain_margin[0];
  double& upper = r->gain_margin[1];
  if (!*found) {
    lower = upper = -1 / x;
    r->gain_crossover[0] = r->gain_crossover[1] = theta;
    *found = true;
  } else if (x < -1 / upper && (x > -1 || upper < 1)) {
    upper = -1 / x;
    r->gain_crossover[1] = theta;
  } else if (x > -1 / lower && (lower > 1 || x < 1)) {
    lower = -1 / x;
    r->gain_crossover[0] = theta;
  }
}

}  // namespace

bool IsSchurStable(double* p, int32_t n) {
  while (n >= 0 && p[0] == 0) {
    ++p;
    --n;
  }
  if (n < 0) return true;
  if (p[0] < 0)
    for (int32_t i = 0; i <= n; ++i) p[i] = -p[i];
  for (; n >= 1; --n) {
    const double k = p[n] / p[0];
    int32_t i = 0;
    for (; i < n - i; ++i) {
      const double a = p[i], b = p[n - i];
      p[i] = a - k * b;
      p[n - i] = b - k * a;
    }
    if (i == n - i) p[i] = (1 - k) * p[i];
    if (!(p[0] > 0)) return false;
  }
  return true;
}

bool SearchDiscreteMargins(const double* den, int32_t n_den, const double* num, int32_t n_num,
                           MarginResult* out, double* work) {
  for (int32_t i = 0; i <= n_den; ++i) work[i] = den[i];
  for (int32_t i = 0; i <= n_num; ++i) work[i + n_den - n_num] += num[i];
  if (!IsSchurStable(work, n_den)) return false;
  const Loop loop{num, n_num, den, n_den};
  MarginResult r;
  double sum = 0, moduli = 0;
  for (int32_t i = 0; i <= n_den; ++i) {
    sum += den[i];
    moduli += std::fabs(den[i]);
  }
  bool found = false;
  double theta = -kStep;
  if (std::fabs(sum / moduli) < kIntegratorTest) {
    // A pole at z = 1: any gain keeps the crossings at 0 and pi.
    r.gain_margin[0] = -kInf;
    r.gain_margin[1] = kInf;
    r.gain_crossover[0] = 0;
    r.gain_crossover[1] = kPi;
    found = true;
    theta = kStep;
  }
  double x = 0, y = 0;
  loop.At(theta, &x, &y);
  bool below = y < 0, inside = x * x + y * y < 1;
  auto below_axis = [](double, double im) { return im < 0; };
  auto within_unit = [](double re, double im) { return re * re + im * im < 1; };
  for (theta += kStep; theta <= kSweepEnd; theta += kStep) {
    loop.At(theta, &x, &y);
    const bool new_below = below ? y < kEps : y < -kEps;
    const bool new_inside = x * x + y * y < 1;
    if (new_below != below || y == 0) {
      double cx = x, cy = y, at = theta;
      if (y != 0) {
        if (theta < kPi) {
          at = Bisect(loop, theta, new_below, below_axis, &cx, &cy);
        } else {
          at = kPi;
          loop.At(kPi, &cx, &cy);
        }
      }
      UpdateGainMargins(cx, at, &found, &r);
    }
    if (new_inside != inside) {
      double cx = 0, cy = 0;
      // The first step's crossing, where |L(1)| = 1, halves towards 0 from
      // below: it is the crossing at 0, never a negative frequency.
      const double at = std::max(0.0, Bisect(loop, theta, new_inside, within_unit, &cx, &cy));
      const double candidate = std::fabs(std::atan2(-cy, -cx));
      if (candidate < r.phase_margin) {
        r.phase_margin = candidate;
        r.phase_crossover = at;
      }
    }
    below = new_below;
    inside = new_inside;
  }
  loop.At(kPi, &x, &y);
  UpdateGainMargins(x, kPi, &found, &r);
  for (double& g : r.gain_margin) {
    if (std::isinf(g))
      g = &g == &r.gain_margin[0] ? -kInf : kInf;
    else if (std::fabs(g) < kEps * den[0] && std::fabs(g) < kEps)
      g = 0;
  }
  *out = r;
  return true;
}

bool SearchContinuousMargins(const double* den, int32_t n_den, const double* num, int32_t n_num,
                             MarginResult* out, double* work) {
  const int64_t len = int64_t{n_den} + 1;
  double* den_z = work + len;
  double* num_z = den_z + len;
  SubstituteBilinear(num, n_num, den, n_den, 1, -1, 1, 1, true, num_z, den_z, work);
  if (!SearchDiscreteMargins(den_z, n_den, num_z, n_den, out, work)) return false;
  out->phase_crossover = std::tan(out->phase_crossover / 2);
  for (double& w : out->gain_crossover) w = w == kPi ? kInf : std::tan(w / 2);
  return true;
}

}  // namespace kvx
