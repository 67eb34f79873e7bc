#include "numeric/analysis/special/special_kernels.h"

#include <array>
#include <cmath>
#include <limits>

namespace kvx {

namespace {

constexpr double kKernelInf = std::numeric_limits<double>::infinity();
constexpr double kKernelNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kFpMin = 2.2251e-308;  // smallest Lentz denominator
constexpr double kEps = 2.220446049250313e-16;
constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kSqrtPi = 1.7724538509055160;
constexpr double kHalfLogTwoPi = 0.9189385332046728;

// ---- Error function ---------------------------------------------------------

// Beyond this |x| the power series gives way to the continued fraction.
constexpr double kErfSeriesLimit = 1.5;
// Terms: trunc(16 |x|) + 8 for the series, trunc(180 / |x|) + 10 for the
// fraction; both reach double precision over their ranges.
constexpr int kErfSeriesTerms(double a) { return static_cast<int>(16.0 * a) + 8; }
constexpr int kMaxErfSeriesTerms = static_cast<int>(16.0 * kErfSeriesLimit) + 8;

// The error function is evaluated in long double and rounded once, so that
// erfc = 1 - erf keeps its relative accuracy up to the branch point and
// exp(-x^2) does not inherit the rounding of x^2.
using Wide = long double;
constexpr Wide kWideTwoOverSqrtPi = 1.12837916709551257389615890312154517L;
constexpr Wide kWideSqrtTwoOverPi = 0.79788456080286535587989211986876373L;
constexpr Wide kWideSqrtTwo = 1.41421356237309504880168872420969808L;
constexpr Wide kFractionStop = 0x1p-58L;

// The series s = 1 + r1 x^2 (1 + r2 x^2 (1 + ...)) with r_k = (0.5 - k) /
// (k (k + 0.5)), truncated after N terms, is the polynomial sum of
// c_n x^(2n), c_n = r_1 ... r_n, n = 0..N; these are its coefficients.
constexpr std::array<Wide, kMaxErfSeriesTerms + 1> kErfSeriesCoefficients = [] {
  std::array<Wide, kMaxErfSeriesTerms + 1> c{};
  c[0] = 1.0L;
  for (int k = 1; k <= kMaxErfSeriesTerms; ++k) c[k] = c[k - 1] * ((0.5L - k) / (k * (k + 0.5L)));
  return c;
}();

// The truncated series at x2 = x^2 through N terms, its even and odd powers
// summed as two independent chains in x^4.
Wide ErfSeries(Wide x2, int n) {
  const Wide x4 = x2 * x2;
  const int top_even = n - n % 2, top_odd = n - 1 + n % 2;
  Wide even = kErfSeriesCoefficients[top_even];
  Wide odd = top_odd >= 1 ? kErfSeriesCoefficients[top_odd] : 0.0L;
  for (int k = top_even - 2; k >= 0; k -= 2) even = even * x4 + kErfSeriesCoefficients[k];
  for (int k = top_odd - 2; k >= 1; k -= 2) odd = odd * x4 + kErfSeriesCoefficients[k];
  return even + x2 * odd;
}

// exp(-a^2) to within an ulp.
double ExpMinusSquare(double a) {
  const Wide w = a;
  return static_cast<double>(std::exp(-(w * w)));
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
constexpr long double kWideSqrtTwoPi = 2.50662827463100050241576528481104525L;
constexpr long double kWidePi = 3.14159265358979323846264338327950288L;

// sin(pi t) for t in [0, 1), folded so that the argument of sin is exact.
long double SinPiUnit(double t) { return std::sin(kWidePi * (t > 0.5 ? 1.0 - t : t)); }

// Gamma(x) for x >= 12: exp of the asymptotic series times x^(x - 1/2) e^-x,
// formed in long double so that the rounding of the large exponent is not
// amplified.
Wide GammaAsymptotic(double x) {
  if (x > kGammaOverflow) return kKernelInf;
  const double x2 = x * x;
  double s = kGammaC[6];
  for (int i = 0; i < 6; ++i) s = s / x2 + kGammaC[i];
  s = s / x;
  const Wide w = x;
  return kWideSqrtTwoPi * std::exp((w - 0.5L) * std::log(w) - w + s);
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

// Taylor coefficients of ln Gamma(1 + z) = sum d[k] z^k and of
// ln Gamma(2 + z) = sum c[k] z^k: d[1] = -Euler's gamma, d[k] = (-1)^k zeta(k) / k,
// c[1] = 1 + d[1], c[k] = (-1)^k (zeta(k) - 1) / k. Each is summed where its
// terms fall below 2^-60 within kLogGammaTerms: |z| <= 0.4 around 1 and
// -0.6 <= z <= 0.5 around 2.
constexpr int kLogGammaTerms = 48;
constexpr long double kEulerGamma = 0.577215664901532860606512090082402431L;
struct LogGammaSeries {
  std::array<double, kLogGammaTerms + 1> near_one{}, near_two{};
};
constexpr LogGammaSeries kLogGammaSeries = [] {
  LogGammaSeries t;
  t.near_one[1] = static_cast<double>(-kEulerGamma);
  t.near_two[1] = static_cast<double>(1.0L - kEulerGamma);
  for (int k = 2; k <= kLogGammaTerms; ++k) {
    const long double sign = k % 2 == 0 ? 1.0L : -1.0L;
    const long double zm1 = ZetaMinusOne(k);
    t.near_one[k] = static_cast<double>(sign * (zm1 + 1.0L) / k);
    t.near_two[k] = static_cast<double>(sign * zm1 / k);
  }
  return t;
}();
constexpr double kNearOneReach = 0.4;
constexpr double kNearTwoLow = -0.6;

double SumSeries(const std::array<double, kLogGammaTerms + 1>& c, double z) {
  double s = c[kLogGammaTerms];
  for (int k = kLogGammaTerms - 1; k >= 1; --k) s = s * z + c[k];
  return s * z;
}
// ln Gamma(1 + z) for |z| <= 0.4 and ln Gamma(2 + z) for -0.6 <= z <= 0.5.
double LogGammaNearOne(double z) { return SumSeries(kLogGammaSeries.near_one, z); }
double LogGammaNearTwo(double z) { return SumSeries(kLogGammaSeries.near_two, z); }

// B(2j) / (2j (2j - 1)) for j = 1..8, the Stirling series of ln Gamma.
constexpr double kStirling[8] = {1.0 / 12.0,    -1.0 / 360.0,          1.0 / 1260.0,
                                 -1.0 / 1680.0, 1.0 / 1188.0,          -691.0 / 360360.0,
                                 1.0 / 156.0,   -3617.0 / 122400.0};
constexpr double kStirlingFrom = 10.0;

}  // namespace

double WideErrorFunction(double x, int mode) {
  const double a = std::fabs(x);
  if (std::isnan(x)) return x;
  const Wide w = x;
  if (a <= kErfSeriesLimit) {
    const Wide x2 = w * w;
    const Wide s = ErfSeries(x2, kErfSeriesTerms(a));
    const Wide S = kWideTwoOverSqrtPi * s * w;
    if (mode == kErfMode) return static_cast<double>(S);
    if (mode == kErfcMode) return static_cast<double>(1.0L - S);
    return static_cast<double>((1.0L - S) * std::exp(x2));
  }
  const int n = static_cast<int>(180.0 / a) + 10;
  // f = 1/(t + 1/(t + 2/(t + ... (n-1)/t))) by the forward recurrences of
  // its convergents p_k / q_k, one division in all. Successive convergents
  // differ by (k - 1)! / (q_k q_(k-1)), so the evaluation ends before the
  // n-th level once that is below 2^-58 of the value (far below half an ulp
  // of the double result).
  const Wide t = kWideSqrtTwo * a;
  Wide p0 = 0.0L, p1 = 1.0L, q0 = 1.0L, q1 = t, ak = 1.0L, factorial = 1.0L;
  for (int k = 2; k <= n; ++k, ak += 1.0L) {
    const Wide p2 = t * p1 + ak * p0, q2 = t * q1 + ak * q0;
    p0 = p1, p1 = p2, q0 = q1, q1 = q2;
    factorial *= ak;
    if (factorial <= kFractionStop * p1 * q0) break;
  }
  const Wide f = std::isinf(a) ? 0.0L : p1 / q1;
  const Wide wa = a;
  const Wide E = kWideSqrtTwoOverPi * std::exp(-(wa * wa)) * f;
  if (x > 0) {
    if (mode == kErfMode) return static_cast<double>(1.0L - E);
    if (mode == kErfcMode) return static_cast<double>(E);
    return static_cast<double>(kWideSqrtTwoOverPi * f);
  }
  if (mode == kErfMode) return static_cast<double>(E - 1.0L);
  if (mode == kErfcMode) return static_cast<double>(2.0L - E);
  return static_cast<double>(2.0L * std::exp(wa * wa) - kWideSqrtTwoOverPi * f);
}

namespace {

// ---- erf in double precision ------------------------------------------------
// Each result is a double hi plus a small correction, so that it is rounded
// about once: within an ulp of the wide evaluation.

// hi + lo = a * b exactly (Dekker's product; |a b| well inside the range).
void ExactProduct(double a, double b, double* hi, double* lo) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ca = kSplit * a, cb = kSplit * b;
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  *hi = p;
  *lo = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// Below this |x| the series; from it to kErfTableEnd the Taylor table;
// beyond, erf rounds to +-1 (erfc(6) is below 2^-54).
constexpr double kErfSeriesEnd = 0.5;
constexpr double kErfTableEnd = 6.0;
// The series below kErfSeriesEnd: 2/sqrt(pi) (1 + sum b_n x^2n) with
// b_n = (-1)^n / (n! (2n + 1)) times 2/sqrt(pi); 2/sqrt(pi) as hi + lo.
constexpr int kErfSeriesDoubleTerms = 14;
constexpr double kTwoOverSqrtPiHi = 1.1283791670955126;
constexpr double kTwoOverSqrtPiLo = static_cast<double>(kWideTwoOverSqrtPi - kTwoOverSqrtPiHi);
constexpr std::array<double, kErfSeriesDoubleTerms + 1> kErfDoubleSeries = [] {
  std::array<double, kErfSeriesDoubleTerms + 1> b{};
  Wide factorial = 1.0L;
  for (int n = 1; n <= kErfSeriesDoubleTerms; ++n) {
    factorial *= n;
    const Wide sign = n % 2 == 0 ? 1.0L : -1.0L;
    b[n] = static_cast<double>(kWideTwoOverSqrtPi * sign / (factorial * (2 * n + 1)));
  }
  return b;
}();

// Taylor expansions about the centres (k + 1/2) / 16 of the intervals
// [k/16, (k+1)/16) from kErfSeriesEnd to kErfTableEnd: erf at the centre as
// hi + lo and the coefficients erf^(n)(c) / n!, from the wide evaluation and
// the Hermite polynomials, erf^(n)(c) = 2/sqrt(pi) (-1)^(n-1) H_(n-1)(c) e^-c^2.
constexpr int kErfTablePerUnit = 16;
constexpr int kErfTableFirst = static_cast<int>(kErfSeriesEnd * kErfTablePerUnit);
constexpr int kErfTableCount = static_cast<int>(kErfTableEnd * kErfTablePerUnit) - kErfTableFirst;
constexpr int kErfTaylorTerms = 11;
struct ErfExpansion {
  double hi, lo;
  double c[kErfTaylorTerms + 1];  // c[0] unused
};
struct ErfTable {
  ErfExpansion at[kErfTableCount];
};

Wide WideErf(double x);

const ErfTable& ErfTaylorTable() {
  // Built once on first use and never changed afterwards.
  static const ErfTable table = [] {
    ErfTable t{};
    for (int k = 0; k < kErfTableCount; ++k) {
      const double c = (kErfTableFirst + k + 0.5) / kErfTablePerUnit;
      const Wide e = WideErf(c);
      ErfExpansion& x = t.at[k];
      x.hi = static_cast<double>(e);
      x.lo = static_cast<double>(e - x.hi);
      const Wide w = c;
      const Wide g = kWideTwoOverSqrtPi * std::exp(-(w * w));
      Wide h0 = 1.0L, h1 = 2.0L * w, factorial = 1.0L;  // H_(n-1), H_n
      for (int n = 1; n <= kErfTaylorTerms; ++n) {
        factorial *= n;
        const Wide sign = n % 2 == 1 ? 1.0L : -1.0L;
        x.c[n] = static_cast<double>(g * sign * h0 / factorial);
        const Wide h2 = 2.0L * w * h1 - 2.0L * n * h0;
        h0 = h1;
        h1 = h2;
      }
    }
    return t;
  }();
  return table;
}

// erf(a) for 2^-900 <= a < kErfTableEnd.
double ErfDouble(double a) {
  if (a < kErfSeriesEnd) {
    const double z = a * a;
    double s = kErfDoubleSeries[kErfSeriesDoubleTerms];
    for (int n = kErfSeriesDoubleTerms - 1; n >= 1; --n) s = s * z + kErfDoubleSeries[n];
    double hi = 0, lo = 0;
    ExactProduct(a, kTwoOverSqrtPiHi, &hi, &lo);
    return hi + (lo + a * (kTwoOverSqrtPiLo + s * z));
  }
  const int k = static_cast<int>(a * kErfTablePerUnit) - kErfTableFirst;
  const ErfExpansion& x = ErfTaylorTable().at[k];
  const double h = a - (kErfTableFirst + k + 0.5) / kErfTablePerUnit;
  double p = x.c[kErfTaylorTerms];
  for (int n = kErfTaylorTerms - 1; n >= 1; --n) p = p * h + x.c[n];
  return x.hi + (x.lo + h * p);
}

// erf(x) of the wide evaluation before its rounding.
Wide WideErf(double x) {
  const double a = std::fabs(x);
  const Wide w = x;
  if (a <= kErfSeriesLimit) return kWideTwoOverSqrtPi * ErfSeries(w * w, kErfSeriesTerms(a)) * w;
  // Above the series the erfc of the wide evaluation is small and exact
  // enough in long double for 1 - erfc.
  return x > 0 ? 1.0L - WideErrorFunction(a, kErfcMode) : WideErrorFunction(a, kErfcMode) - 1.0L;
}

}  // namespace

double ErrorFunctionKernel(double x, int mode) {
  if (mode != kErfMode) return WideErrorFunction(x, mode);
  const double a = std::fabs(x);
  // A NaN fails both tests and goes to the wide path, which passes it on.
  if (a >= 0x1p-900 && a < kErfTableEnd) return std::copysign(ErfDouble(a), x);
  if (a >= kErfTableEnd) return std::copysign(1.0, x);
  return WideErrorFunction(x, mode);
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
  const Wide ln_y = std::log(Wide(y));
  for (int pass = 0; pass < 60; ++pass) {
    const double r = ErrorFunctionKernel(x, kErfcxMode);
    const Wide wx = x;
    const double g = static_cast<double>((std::log(Wide(r)) - ln_y) - wx * wx);
    const double dx = g * r * (kSqrtPi / 2.0);
    x += dx;
    if (!(std::fabs(dx) > 2.0 * kEps * x)) break;
  }
  return x;
}

}  // namespace

double InverseErrorFunction(double y) {
  if (y == 1.0) return kKernelInf;
  if (y == -1.0) return -kKernelInf;
  if (y > 1.0 || y < -1.0) return kKernelNaN;
  // Near +-1 the residual erf(x) - y would keep no digits of 1 - |y|:
  // solve erfc(x) = 1 - |y| (exact there) in the tail instead.
  if (std::fabs(y) >= 1.0 - kErfcTail) {
    const double x = ErfcInverseTail(1.0 - std::fabs(y));
    return y < 0 ? -x : x;
  }
  const double z = y * y;
  double x = y * (((-0.140543331 * z + 0.914624893) * z - 1.645349621) * z + 0.886226899) /
             ((((0.012229801 * z - 0.329097515) * z + 1.442710462) * z - 2.118377725) * z + 1.0);
  for (int step = 0; step < 2; ++step)
    x = x - (ErrorFunctionKernel(x, kErfMode) - y) / (kTwoOverSqrtPi * ExpMinusSquare(x));
  return x;
}

double InverseComplementaryErrorFunction(double y) {
  if (y > 0.0 && y <= kErfcTail) return ErfcInverseTail(y);
  if (y >= 2.0 - kErfcTail && y < 2.0) return -ErfcInverseTail(2.0 - y);
  return InverseErrorFunction(1.0 - y);
}

namespace {

// Gamma(x) for x > 0 by Cody's rational on [1, 2) with the recurrence up
// to 12, the asymptotic form above.
long double GammaPositive(double x) {
  if (x >= 12.0) return GammaAsymptotic(x);
  // Below 1, Gamma(x) = Gamma(1 + x) / x with the rational taken at z = x
  // itself, so that no digit of a small x is lost to 1 + x.
  const bool below_one = x < 1.0;
  int n = 0;
  double z = x;
  if (!below_one) {
    n = static_cast<int>(std::floor(x) - 1.0);
    x = x - n;
    z = x - 1.0;
  }
  Wide num = 0.0L, den = 1.0L;
  for (int i = 0; i < 8; ++i) {
    num = (num + kGammaP[i]) * z;
    den = den * z + kGammaQ[i];
  }
  Wide r = num / den + 1.0L;
  if (below_one) return r / z;
  for (int i = 0; i < n; ++i) {
    r = r * x;
    x = x + 1.0;
  }
  return r;
}

}  // namespace

double GammaKernel(double x, bool factorial) {
  if (factorial) {
    if (!(x >= 0.0) || std::floor(x + 0.5) != x) return kKernelNaN;
    if (!std::isfinite(x)) return x;
    return std::floor(static_cast<double>(GammaPositive(x + 1.0)) + 0.5);
  }
  if (!std::isfinite(x)) return x;
  if (x > 0.0) return static_cast<double>(GammaPositive(x));
  // Reflection: Gamma(x) = pi / (sin(pi x) Gamma(1 - x)), with
  // Gamma(1 - x) = y Gamma(y) for y = -x >= 1 so that 1 + y is not rounded.
  const double y = -x;
  const double f = std::floor(y);
  long double R = kWidePi / SinPiUnit(y - f);
  if (std::fmod(f, 2.0) == 0.0) R = -R;
  const long double r = y < 1.0 ? GammaPositive(y + 1.0) : y * GammaPositive(y);
  return static_cast<double>(R / r);
}

double LogGamma(double x) {
  if (std::isnan(x)) return x;
  if (x < 0.0) return kKernelNaN;
  if (x == 0.0) return kKernelInf;
  // ln Gamma(x) = ln Gamma(1 + x) - ln x below the series' reach.
  if (x <= kNearOneReach) return LogGammaNearOne(x) - std::log(x);
  if (x < 1.0 - kNearOneReach) return LogGammaNearTwo(x - 1.0) - std::log(x);
  if (x <= 1.0 + kNearOneReach) return LogGammaNearOne(x - 1.0);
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
  if (x == kKernelInf) return kKernelInf;
  const double r = 1.0 / (x * x);
  double s = kStirling[7];
  for (int j = 6; j >= 0; --j) s = s * r + kStirling[j];
  return (x - 0.5) * std::log(x) - x + (kHalfLogTwoPi + s / x);
}

namespace {

// Above this a, P(a, x) comes from the uniform asymptotic expansion; below
// it the series or the continued fraction converge within
// kGammaTermsBase + kGammaTermsPerRoot·sqrt(a) terms (about 8.6·sqrt(a)
// are needed where x is near a).
constexpr double kGammaUniformFrom = 1e5;
constexpr int kGammaTermsBase = 100;
constexpr double kGammaTermsPerRoot = 12.0;
constexpr double kLogTwoPi = 1.8378770664093453;
constexpr double kKernelTwoPi = 6.283185307179586;

int GammaTermLimit(double a) {
  const double extra = a > 0.0 ? kGammaTermsPerRoot * std::sqrt(a) : 0.0;
  return kGammaTermsBase + static_cast<int>(std::fmin(extra, 1e6));
}

// λ − 1 − ln λ for λ = x/a: by the series in t = λ − 1 where the
// difference cancels, else from x/a itself (t loses the digits of a small λ).
double LogOnePlusRemainder(double a, double x) {
  const double t = (x - a) / a;
  if (std::fabs(t) >= 0.1) return t - std::log(x / a);
  double term = -t, sum = 0.0;
  for (int k = 2; k < 40; ++k) {
    term = -term * t;
    sum += term / k;
  }
  return sum;
}

// Temme's uniform asymptotic expansion, two terms:
// P = erfc(−η·sqrt(a/2))/2 − e^(−aη²/2)/sqrt(2πa)·(C0(η) + C1(η)/a),
// η = sign(λ − 1)·sqrt(2(λ − 1 − ln λ)); the omitted terms are O(a^-2).
double UniformGammaP(double a, double x) {
  const double t = (x - a) / a;  // λ − 1
  const double phi = LogOnePlusRemainder(a, x);
  const double eta = (t < 0.0 ? -1.0 : 1.0) * std::sqrt(2.0 * phi);
  double c0 = 0.0, c1 = 0.0;
  if (std::fabs(eta) < 1e-3) {
    c0 = -1.0 / 3.0 + eta * (1.0 / 12.0 + eta * (-2.0 / 135.0 + eta / 864.0));
    c1 = -1.0 / 540.0 - eta / 288.0;
  } else {
    c0 = 1.0 / t - 1.0 / eta;
    c1 = 1.0 / (eta * eta * eta) - 1.0 / (t * t * t) - 1.0 / (t * t) - 1.0 / (12.0 * t);
  }
  const double main = 0.5 * ErrorFunctionKernel(-eta * std::sqrt(0.5 * a), kErfcMode);
  return main - std::exp(-a * phi) / std::sqrt(kKernelTwoPi * a) * (c0 + c1 / a);
}

}  // namespace

// For large a the three large terms are combined first: −a·(λ − 1 − ln λ) + ln(a/2π)/2 − S(a) with λ = x/a and S the
// Stirling series, so that no digits are lost to their cancellation.
double LogGammaPrefactor(double a, double x) {
  if (!(a >= kStirlingFrom) || !std::isfinite(a) || !std::isfinite(x))
    return a * std::log(x) - x - LogGamma(a);
  const double r = 1.0 / (a * a);
  double s = kStirling[7];
  for (int j = 6; j >= 0; --j) s = s * r + kStirling[j];
  return -a * LogOnePlusRemainder(a, x) + 0.5 * (std::log(a) - kLogTwoPi) - s / a;
}

bool RegularizedGammaP(double a, double x, double* out) {
  if (a >= kGammaUniformFrom && x > 0.0 && std::isfinite(a) && std::isfinite(x)) {
    *out = UniformGammaP(a, x);
    return true;
  }
  const int limit = GammaTermLimit(a);
  if (x < a + 1.0) {
    double ap = a;
    double del = 1.0 / a, sum = del;
    for (int n = 0; n < limit; ++n) {
      ap = ap + 1.0;
      del = del * x / ap;
      sum = sum + del;
      if (std::fabs(del) < std::fabs(sum) * kEps) {
        *out = sum * std::exp(LogGammaPrefactor(a, x));
        return true;
      }
    }
    return false;
  }
  double b = x + 1.0 - a;
  double c = 1.0 / kFpMin;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < limit; ++i) {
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
      *out = 1.0 - std::exp(LogGammaPrefactor(a, x)) * h;
      return true;
    }
  }
  return false;
}

double BetaFunction(double a, double b) {
  if (a < 0.0 || b < 0.0) return kKernelNaN;
  return std::exp(LogGamma(a) + LogGamma(b) - LogGamma(a + b));
}

namespace {
double ClampFpMin(double v) { return std::fabs(v) < kFpMin ? kFpMin : v; }
}  // namespace

bool RegularizedBeta(double x, double a, double b, double* out) {
  if (x < 0.0 || x > 1.0) {
    *out = kKernelNaN;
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
  if (!(a > -1e6 && a < 1e300 && std::fabs(x) < 1e6)) return kKernelNaN;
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
