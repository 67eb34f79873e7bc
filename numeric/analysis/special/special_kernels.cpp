#include "numeric/analysis/special/special_kernels.h"

#include <array>
#include <cmath>
#include <limits>

namespace kvx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
constexpr double kFpMin = 2.2251e-308;  // smallest Lentz denominator
constexpr double kEps = 2.220446049250313e-16;
constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kSqrtTwoOverPi = 0.7978845608028654;
constexpr double kSqrtTwo = 1.4142135623730951;
constexpr double kSqrtPi = 1.7724538509055160;
constexpr double kHalfLogTwoPi = 0.9189385332046728;
constexpr double kSqrtTwoPi = 2.5066282746310007;

// ---- Error function ---------------------------------------------------------

// Beyond this |x| the power series gives way to the continued fraction.
constexpr double kErfSeriesLimit = 1.5;
// Terms: trunc(16 |x|) + 8 for the series, trunc(180 / |x|) + 10 for the
// fraction; both reach double precision over their ranges.
constexpr int kErfSeriesTerms(double a) { return static_cast<int>(16.0 * a) + 8; }
constexpr int kMaxErfSeriesTerms = static_cast<int>(16.0 * kErfSeriesLimit) + 8;

// (0.5 - k) / (k (k + 0.5)), the ratio of consecutive series terms without x^2.
constexpr std::array<double, kMaxErfSeriesTerms + 1> kErfSeriesRatio = [] {
  std::array<double, kMaxErfSeriesTerms + 1> r{};
  for (int k = 1; k <= kMaxErfSeriesTerms; ++k) r[k] = (0.5 - k) / (k * (k + 0.5));
  return r;
}();

// a^2 as an unevaluated sum hi + lo (Dekker's product), so that exp(-a^2)
// keeps its relative accuracy where a^2 is large.
struct Square {
  double hi, lo;
};
Square ExactSquare(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double ah = c - (c - a);
  const double al = a - ah;
  const double hi = a * a;
  const double lo = ((ah * ah - hi) + 2.0 * ah * al) + al * al;
  return {hi, lo};
}

// exp(-a^2) and exp(a^2) to a few ulps.
double ExpMinusSquare(double a) {
  const Square s = ExactSquare(a);
  if (!(s.hi < 1e300)) return std::exp(-s.hi);
  return std::exp(-s.hi) * (1.0 - s.lo);
}
double ExpSquare(double a) {
  const Square s = ExactSquare(a);
  if (!(s.hi < 1e300)) return std::exp(s.hi);
  return std::exp(s.hi) * (1.0 + s.lo);
}

// ---- Gamma function ---------------------------------------------------------

// W. J. Cody's rational approximation of Gamma(1 + z) on [0, 1] and the
// asymptotic series of ln Gamma (SPECFUN).
constexpr double kGammaP[8] = {-1.71618513886549492533811e+0, 2.47656508055759199108314e+1,
                               -3.79804256470945635097577e+2, 6.29331155312818442661052e+2,
                               8.66966202790413211295064e+2,  -3.14512729688483675254357e+4,
                               -3.61444134186911729807069e+4, 6.64561438202405440627855e+4};
constexpr double kGammaQ[8] = {-3.08402300119738975254353e+1, 3.15350626979604161529144e+2,
                               -1.01515636749021914166146e+3, -3.10777167157231109440444e+3,
                               2.25381184209801510330112e+4,  4.75584627752788110767815e+3,
                               -1.34659959864969306392456e+5, -1.15132259675553483497211e+5};
constexpr double kGammaC[7] = {-1.910444077728e-03,          8.4171387781295e-04,
                               -5.952379913043012e-04,       7.93650793500350248e-04,
                               -2.777777777777681622553e-03, 8.333333333333333331554247e-02,
                               5.7083835261e-03};
// Gamma overflows above this argument.
constexpr double kGammaOverflow = 171.61447887182298;

// sin(pi t) for t in [0, 1), folded so that the argument of sin is exact.
double SinPiUnit(double t) { return std::sin(kPi * (t > 0.5 ? 1.0 - t : t)); }

// Gamma(x) for x >= 12: exp of the asymptotic series, with x^(x - 1/2) e^-x
// formed by powers so that the rounding of a large exponent is not amplified.
double GammaAsymptotic(double x) {
  if (x > kGammaOverflow) return kInf;
  const double x2 = x * x;
  double s = kGammaC[6];
  for (int i = 0; i < 6; ++i) s = s / x2 + kGammaC[i];
  s = s / x;
  const double h = std::pow(x, (x - 0.5) / 2.0);
  return h * std::exp(-x) * h * (kSqrtTwoPi * std::exp(s));
}

// ---- Log gamma --------------------------------------------------------------

// zeta(k) - 1 by direct summation with an Euler-Maclaurin tail, evaluated by
// the compiler in long double.
constexpr long double PowInt(long double b, int e) {
  long double r = 1.0L;
  for (int i = 0; i < e; ++i) r *= b;
  return r;
}
constexpr long double ZetaMinusOne(int k) {
  constexpr int n_terms = 128;
  long double sum = 0.0L;
  for (int n = n_terms - 1; n >= 2; --n) sum += 1.0L / PowInt(n, k);
  const long double N = n_terms;
  const long double nk = PowInt(N, k);
  sum += N / (nk * (k - 1)) + 1.0L / (2.0L * nk) + k / (12.0L * nk * N) -
         k * (k + 1.0L) * (k + 2.0L) / (720.0L * nk * N * N * N) +
         k * (k + 1.0L) * (k + 2.0L) * (k + 3.0L) * (k + 4.0L) /
             (30240.0L * nk * PowInt(N, 5));
  return sum;
}

// Taylor coefficients of ln Gamma(2 + z) = sum c[k] z^k, |z| <= 1/2:
// c[1] = 1 - Euler's gamma, c[k] = (-1)^k (zeta(k) - 1) / k.
constexpr int kLogGammaTerms = 32;
constexpr std::array<double, kLogGammaTerms + 1> kLogGammaSeries = [] {
  std::array<double, kLogGammaTerms + 1> c{};
  c[1] = static_cast<double>(1.0L - 0.577215664901532860606512090082402431L);
  for (int k = 2; k <= kLogGammaTerms; ++k)
    c[k] = static_cast<double>((k % 2 == 0 ? 1.0L : -1.0L) * ZetaMinusOne(k) / k);
  return c;
}();

// ln Gamma(2 + z) for |z| <= 1/2.
double LogGammaNearTwo(double z) {
  double s = kLogGammaSeries[kLogGammaTerms];
  for (int k = kLogGammaTerms - 1; k >= 1; --k) s = s * z + kLogGammaSeries[k];
  return s * z;
}

// B(2j) / (2j (2j - 1)) for j = 1..8, the Stirling series of ln Gamma.
constexpr double kStirling[8] = {1.0 / 12.0,    -1.0 / 360.0,          1.0 / 1260.0,
                                 -1.0 / 1680.0, 1.0 / 1188.0,          -691.0 / 360360.0,
                                 1.0 / 156.0,   -3617.0 / 122400.0};
constexpr double kStirlingFrom = 10.0;

}  // namespace

double ErrorFunctionKernel(double x, int mode) {
  const double a = std::fabs(x);
  if (std::isnan(x)) return x;
  if (a <= kErfSeriesLimit) {
    const double x2 = x * x;
    double s = 1.0;
    for (int k = kErfSeriesTerms(a); k >= 1; --k) s = 1.0 + s * x2 * kErfSeriesRatio[k];
    const double S = kTwoOverSqrtPi * s * x;
    if (mode == kErfMode) return S;
    if (mode == kErfcMode) return 1.0 - S;
    return (1.0 - S) * ExpSquare(x);
  }
  const int n = static_cast<int>(180.0 / a) + 10;
  const double t = kSqrtTwo * a;
  double f = 0.0;
  for (int k = n; k >= 1; --k) f = 1.0 / (t + k * f);
  const double E = kSqrtTwoOverPi * ExpMinusSquare(a) * f;
  if (x > 0) {
    if (mode == kErfMode) return 1.0 - E;
    if (mode == kErfcMode) return E;
    return kSqrtTwoOverPi * f;
  }
  if (mode == kErfMode) return E - 1.0;
  if (mode == kErfcMode) return 2.0 - E;
  return 2.0 * ExpSquare(a) - kSqrtTwoOverPi * f;
}

double InverseErrorFunction(double y) {
  if (y == 1.0) return kInf;
  if (y == -1.0) return -kInf;
  if (y > 1.0 || y < -1.0) return kNaN;
  double x;
  if (std::fabs(y) < 0.7) {
    const double z = y * y;
    x = y * (((-0.140543331 * z + 0.914624893) * z - 1.645349621) * z + 0.886226899) /
        ((((0.012229801 * z - 0.329097515) * z + 1.442710462) * z - 2.118377725) * z + 1.0);
  } else {
    const double z = std::sqrt(-std::log((1.0 - std::fabs(y)) / 2.0));
    x = (((1.641345311 * z + 3.429567803) * z - 1.624906493) * z - 1.970840454) /
        ((1.6370678 * z + 3.5438892) * z + 1.0);
    if (y < 0) x = -x;
  }
  for (int step = 0; step < 2; ++step)
    x = x - (ErrorFunctionKernel(x, kErfMode) - y) / (kTwoOverSqrtPi * ExpMinusSquare(x));
  return x;
}

namespace {

// Below this y (and above 2 - y) erfcinv solves erfc(x) = y in the tail.
constexpr double kErfcTail = 0.3;

// x > 0 with erfc(x) = y for 0 < y <= kErfcTail: Newton steps on
// ln erfc(x) = ln erfcx(x) - x^2, which is nearly quadratic in x, from the
// starting value of the inverse error function's tail.
double ErfcInverseTail(double y) {
  const double z = std::sqrt(-std::log(y / 2.0));
  double x = (((1.641345311 * z + 3.429567803) * z - 1.624906493) * z - 1.970840454) /
             ((1.6370678 * z + 3.5438892) * z + 1.0);
  const double ln_y = std::log(y);
  for (int pass = 0; pass < 60; ++pass) {
    const double r = ErrorFunctionKernel(x, kErfcxMode);
    const Square s = ExactSquare(x);
    const double g = ((std::log(r) - ln_y) - s.hi) - s.lo;
    const double dx = g * r * (kSqrtPi / 2.0);
    x += dx;
    if (!(std::fabs(dx) > 2.0 * kEps * x)) break;
  }
  return x;
}

}  // namespace

double InverseComplementaryErrorFunction(double y) {
  if (y > 0.0 && y <= kErfcTail) return ErfcInverseTail(y);
  if (y >= 2.0 - kErfcTail && y < 2.0) return -ErfcInverseTail(2.0 - y);
  return InverseErrorFunction(1.0 - y);
}

double GammaKernel(double x, bool factorial) {
  if (factorial) {
    if (!(x >= 0.0) || std::floor(x + 0.5) != x) return kNaN;
  }
  if (!std::isfinite(x)) return x;
  if (factorial) x = x + 1.0;
  bool reflected = false;
  double R = 0.0;
  if (x <= 0.0) {
    const double y = -x;
    const double f = std::floor(y);
    R = kPi / SinPiUnit(y - f);
    if (std::fmod(f, 2.0) == 0.0) R = -R;
    x = y + 1.0;
    reflected = true;
  }
  double r;
  if (x < 1.0) {
    // Gamma(x) = Gamma(1 + x) / x, the rational taken at z = x itself so
    // that no digit of a small x is lost to 1 + x.
    const double z = x;
    double num = 0.0, den = 1.0;
    for (int i = 0; i < 8; ++i) {
      num = (num + kGammaP[i]) * z;
      den = den * z + kGammaQ[i];
    }
    r = (num / den + 1.0) / z;
  } else if (x < 12.0) {
    const int n = static_cast<int>(std::floor(x) - 1.0);
    x = x - n;
    const double z = x - 1.0;
    double num = 0.0, den = 1.0;
    for (int i = 0; i < 8; ++i) {
      num = (num + kGammaP[i]) * z;
      den = den * z + kGammaQ[i];
    }
    r = num / den + 1.0;
    for (int i = 0; i < n; ++i) {
      r = r * x;
      x = x + 1.0;
    }
  } else {
    r = GammaAsymptotic(x);
  }
  if (factorial) return std::floor(r + 0.5);
  return reflected ? R / r : r;
}

double LogGamma(double x) {
  if (std::isnan(x)) return x;
  if (x < 0.0) return kNaN;
  if (x == 0.0) return kInf;
  if (x < 0.5) return LogGammaNearTwo(x) - std::log1p(x) - std::log(x);
  if (x < 1.5) return LogGammaNearTwo(x - 1.0) - std::log1p(x - 1.0);
  if (x < 2.5) return LogGammaNearTwo(x - 2.0);
  if (x < kStirlingFrom) {
    // Down to [1.5, 2.5): ln Gamma(x) = ln((x-1)...(y)) + ln Gamma(y).
    double y = x, p = 1.0;
    while (y >= 2.5) {
      y -= 1.0;
      p *= y;
    }
    return std::log(p) + LogGammaNearTwo(y - 2.0);
  }
  if (x == kInf) return kInf;
  const double r = 1.0 / (x * x);
  double s = kStirling[7];
  for (int j = 6; j >= 0; --j) s = s * r + kStirling[j];
  return (x - 0.5) * std::log(x) - x + (kHalfLogTwoPi + s / x);
}

bool RegularizedGammaP(double a, double x, double* out) {
  if (x < a + 1.0) {
    double ap = a;
    double del = 1.0 / a, sum = del;
    for (int n = 0; n < 100; ++n) {
      ap = ap + 1.0;
      del = del * x / ap;
      sum = sum + del;
      if (std::fabs(del) < std::fabs(sum) * kEps) {
        *out = sum * std::exp(a * std::log(x) - x - LogGamma(a));
        return true;
      }
    }
    return false;
  }
  double b = x + 1.0 - a;
  double c = 1.0 / kFpMin;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i <= 99; ++i) {
    const double an = i * (a - i);
    b = b + 2.0;
    d = an * d + b;
    if (std::fabs(d) < kFpMin) d = kFpMin;
    c = b + an / c;
    if (std::fabs(c) < kFpMin) c = kFpMin;
    d = 1.0 / d;
    const double del = d * c;
    h = h * del;
    if (std::fabs(del - 1.0) < kEps || std::isnan(del)) {
      *out = 1.0 - std::exp(a * std::log(x) - x - LogGamma(a)) * h;
      return true;
    }
  }
  return false;
}

double BetaFunction(double a, double b) {
  if (a < 0.0 || b < 0.0) return kNaN;
  return std::exp(LogGamma(a) + LogGamma(b) - LogGamma(a + b));
}

namespace {
double ClampFpMin(double v) { return std::fabs(v) < kFpMin ? kFpMin : v; }
}  // namespace

bool RegularizedBeta(double x, double a, double b, double* out) {
  if (x < 0.0 || x > 1.0) {
    *out = kNaN;
    return true;
  }
  const double bt = (x == 0.0 || x == 1.0)
                        ? 0.0
                        : std::exp(LogGamma(a + b) - LogGamma(a) - LogGamma(b) +
                                   a * std::log(x) + b * std::log(1.0 - x));
  const bool swapped = x >= (a + 1.0) / (a + b + 2.0);
  if (swapped) {
    const double t = a;
    a = b;
    b = t;
    x = 1.0 - x;
  }
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 / ClampFpMin(1.0 - qab * x / qap);
  double h = d;
  bool converged = false;
  for (int m = 1; m <= 99; ++m) {
    const double m2 = 2.0 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 / ClampFpMin(1.0 + aa * d);
    c = ClampFpMin(1.0 + aa / c);
    h = h * d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 / ClampFpMin(1.0 + aa * d);
    c = ClampFpMin(1.0 + aa / c);
    const double del = d * c;
    h = h * del;
    if (std::fabs(del - 1.0) < kEps || std::isnan(del)) {
      converged = true;
      break;
    }
  }
  if (!converged) return false;
  const double v = bt * h / a;
  *out = swapped ? 1.0 - v : v;
  return true;
}

double ScaledLowerGamma(double a, double x) {
  // The loops below run about a and |x| times: arguments beyond these
  // bounds (or not finite) give NaN instead of an endless loop.
  if (!(a > -1e6 && a < 1e300 && std::fabs(x) < 1e6)) return kNaN;
  double s = 1.0, t = 1.0;
  a = a + 1.0;
  while (a <= 2.0) {
    t = t * x;
    s = s * a + t;
    a = a + 1.0;
  }
  int n = static_cast<int>((std::fabs(x) + 3.0) * 5.0 / 2.0);
  double u = 1.0 / (n + a - x);
  while (n > 0) {
    n = n - 1;
    u = (u * x + 1.0) / (n + a);
  }
  s = u * t * x + s;
  const double a2 = a * a;
  const double L =
      ((1.0 - (1.0 - 1.0 / (1.5 * a2)) / (3.5 * a2)) / (30.0 * a2) - 1.0) / (12.0 * a) -
      (std::log(a) - 1.0) * a;
  return std::sqrt(a / 6.283185307179586) * s * std::exp(L - x);
}

}  // namespace kvx
