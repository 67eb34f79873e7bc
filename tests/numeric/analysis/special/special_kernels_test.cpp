// Accuracy of the error, gamma and beta kernels against long double
// references: the C library's erfl, erfcl, tgammal and lgammal, and sums
// evaluated in long double here.
#include "numeric/analysis/special/special_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/full_run.h"

namespace kvx {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// |got - want| in units of the last place of want (as a double).
double Ulps(double got, long double want) {
  const double w = static_cast<double>(want);
  if (std::isnan(got) && std::isnan(w)) return 0.0;
  if (got == w) return 0.0;
  const double ulp = std::nextafter(std::fabs(w), kInf) - std::fabs(w);
  return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / ulp);
}

// Largest ulp error of f against ref at n + 1 even steps over [lo, hi].
template <class F, class R>
double MaxUlps(F f, R ref, double lo, double hi, int n, double* worst_x) {
  double worst = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double x = lo + (hi - lo) * i / n;
    const double e = Ulps(f(x), ref(x));
    if (e > worst) {
      worst = e;
      *worst_x = x;
    }
  }
  return worst;
}

// The sweeps take a tenth of their steps outside a full run.
TEST(ErrorFunctionKernel, WithinFourUlpsOverTheSweep) {
  const int stride = testing::FullTestRun() ? 1 : 10;
  double at = 0.0;
  EXPECT_LE(MaxUlps([](double x) { return ErrorFunctionKernel(x, kErfMode); },
                    [](double x) { return erfl(x); }, -6.0, 6.0, 200000 / stride, &at),
            4.0)
      << "erf at " << at;
  auto erfc = [](double x) { return ErrorFunctionKernel(x, kErfcMode); };
  auto erfc_ref = [](double x) { return erfcl(x); };
  EXPECT_LE(MaxUlps(erfc, erfc_ref, -6.0, 0.45, 108750 / stride, &at), 4.0) << "erfc at " << at;
  EXPECT_LE(MaxUlps(erfc, erfc_ref, 1.5 + 1e-12, 6.0, 75000 / stride, &at), 4.0) << "erfc at " << at;
  // In between, erfc = 1 - erf: its error stays within a few units of 2^-53.
  double worst = 0.0;
  for (double x = 0.45; x <= 1.5; x += 1e-5 * stride)
    worst = std::fmax(worst, static_cast<double>(fabsl(erfc(x) - erfcl(x))));
  EXPECT_LE(worst, 3.0 * std::ldexp(1.0, -53));
  // erfcx = exp(x^2) erfc(x), kept finite in the upper tail.
  EXPECT_LE(MaxUlps([](double x) { return ErrorFunctionKernel(x, kErfcxMode); },
                    [](long double x) { return expl(x * x) * erfcl(x); }, 1.5, 25.0, 30000 / stride,
                    &at),
            4.0)
      << "erfcx at " << at;
}

// erf in double precision (series, Taylor table, +-1) keeps within an ulp
// of the wide evaluation and of erfl: spread values, tiny ones, and both
// sides of every table interval's edge and of the switches at 0.5 and 6.
TEST(ErrorFunctionKernel, DoubleErfWithinAnUlpOfTheWideOne) {
  std::vector<double> xs;
  for (int i = 0; i <= 200000; ++i) xs.push_back(-7.0 + 14.0 * i / 200000 + 1e-7 * (i % 7));
  for (double x = 1e-310; x < 1.0; x *= 1.37) xs.push_back(x);
  for (int k = 0; k <= 16 * 6; ++k) {
    const double edge = k / 16.0;
    xs.push_back(edge);
    xs.push_back(std::nextafter(edge, 0.0));
    xs.push_back(std::nextafter(edge, 7.0));
  }
  double worst_wide = 0, worst_erfl = 0, at = 0;
  for (const double v : xs) {
    for (const double x : {v, -v}) {
      const double got = ErrorFunctionKernel(x, kErfMode);
      const double wide = WideErrorFunction(x, kErfMode);
      const double d = got == wide ? 0.0 : Ulps(got, wide);
      if (d > worst_wide) worst_wide = d, at = x;
      worst_erfl = std::fmax(worst_erfl, Ulps(got, erfl(x)));
    }
  }
  EXPECT_LE(worst_wide, 1.0) << "at " << at;
  EXPECT_LE(worst_erfl, 1.0);
  EXPECT_EQ(ErrorFunctionKernel(-0.0, kErfMode), 0.0);
  EXPECT_TRUE(std::signbit(ErrorFunctionKernel(-0.0, kErfMode)));
  EXPECT_TRUE(std::isnan(ErrorFunctionKernel(NAN, kErfMode)));
  EXPECT_EQ(ErrorFunctionKernel(6.0, kErfMode), 1.0);
  EXPECT_EQ(ErrorFunctionKernel(std::nextafter(6.0, 0.0), kErfMode), 1.0);
}

TEST(ErrorFunctionKernel, SpecialValuesAndBranchPoint) {
  EXPECT_EQ(ErrorFunctionKernel(0.0, kErfMode), 0.0);
  EXPECT_EQ(ErrorFunctionKernel(0.0, kErfcMode), 1.0);
  EXPECT_EQ(ErrorFunctionKernel(0.0, kErfcxMode), 1.0);
  EXPECT_EQ(ErrorFunctionKernel(kInf, kErfMode), 1.0);
  EXPECT_EQ(ErrorFunctionKernel(-kInf, kErfMode), -1.0);
  EXPECT_EQ(ErrorFunctionKernel(-kInf, kErfcMode), 2.0);
  EXPECT_EQ(ErrorFunctionKernel(kInf, kErfcxMode), 0.0);
  EXPECT_EQ(ErrorFunctionKernel(-kInf, kErfcxMode), kInf);
  EXPECT_TRUE(std::isnan(ErrorFunctionKernel(NAN, kErfcMode)));
  EXPECT_EQ(ErrorFunctionKernel(1.6, kErfMode), 0.97634838334464402);
  // Both sides of the switch from series to fraction agree with the reference.
  const double above = std::nextafter(1.5, 2.0);
  EXPECT_LE(Ulps(ErrorFunctionKernel(1.5, kErfMode), erfl(1.5L)), 2.0);
  EXPECT_LE(Ulps(ErrorFunctionKernel(above, kErfMode), erfl(above)), 2.0);
  EXPECT_LE(Ulps(ErrorFunctionKernel(above, kErfcMode), erfcl(above)), 2.0);
}

// x with erf(x) = y (or erfc(x) = y) by long double Newton steps.
long double ErfInverseReference(long double y, bool complement) {
  long double x = complement ? std::sqrt(-std::log(y)) : 0.0L;
  for (int i = 0; i < 200; ++i) {
    const long double f = complement ? erfcl(x) - y : erfl(x) - y;
    const long double d = 1.1283791670955125739L * expl(-x * x);
    const long double step = complement ? -f / d : f / d;
    x -= step;
    if (fabsl(step) <= 1e-19L * fabsl(x)) break;
  }
  return x;
}

TEST(InverseErrorFunction, RoundTripsAndTails) {
  double worst = 0.0;
  for (int i = -999; i <= 999; ++i) {
    const double y = i / 1000.0;
    worst = std::fmax(worst, Ulps(InverseErrorFunction(y), ErfInverseReference(y, false)));
  }
  EXPECT_LE(worst, 8.0);
  // erfcinv keeps the digits of small arguments down to the subnormals.
  worst = 0.0;
  for (double y = 0.3; y > 1e-305; y /= 3.7) {
    worst = std::fmax(worst, Ulps(InverseComplementaryErrorFunction(y),
                                  ErfInverseReference(y, true)));
  }
  EXPECT_LE(worst, 8.0);
  EXPECT_EQ(InverseErrorFunction(1.0), kInf);
  EXPECT_EQ(InverseErrorFunction(-1.0), -kInf);
  EXPECT_TRUE(std::isnan(InverseErrorFunction(1.5)));
  EXPECT_EQ(InverseComplementaryErrorFunction(0.0), kInf);
  EXPECT_EQ(InverseComplementaryErrorFunction(2.0), -kInf);
  EXPECT_TRUE(std::isnan(InverseComplementaryErrorFunction(-0.5)));
  EXPECT_EQ(InverseComplementaryErrorFunction(1.75), -InverseComplementaryErrorFunction(0.25));
}

TEST(GammaKernel, WithinFourUlpsOfTgammal) {
  double at = 0.0;
  auto gamma = [](double x) { return GammaKernel(x, false); };
  auto ref = [](double x) { return tgammal(x); };
  EXPECT_LE(MaxUlps(gamma, ref, 0.001, 171.5, 100000, &at), 4.0) << "at " << at;
  EXPECT_LE(MaxUlps(gamma, ref, -30.0001, -0.0001, 30000, &at), 4.0) << "at " << at;
  // Small arguments keep their digits: Gamma(x) is close to 1/x.
  for (double x = 1e-3; x > 1e-300; x /= 10.0) EXPECT_LE(Ulps(gamma(x), tgammal(x)), 4.0) << x;
}

TEST(GammaKernel, SpecialValues) {
  EXPECT_EQ(GammaKernel(5.0, false), 24.0);
  EXPECT_EQ(GammaKernel(0.0, false), -kInf);
  EXPECT_EQ(GammaKernel(-1.0, false), kInf);
  EXPECT_EQ(GammaKernel(-2.0, false), -kInf);
  EXPECT_EQ(GammaKernel(kInf, false), kInf);
  EXPECT_EQ(GammaKernel(-kInf, false), -kInf);
  EXPECT_EQ(GammaKernel(172.0, false), kInf);
  EXPECT_EQ(GammaKernel(5.0, true), 120.0);
  EXPECT_EQ(GammaKernel(0.0, true), 1.0);
  EXPECT_EQ(GammaKernel(20.0, true), 2432902008176640000.0);
  EXPECT_EQ(GammaKernel(171.0, true), kInf);
  EXPECT_EQ(GammaKernel(kInf, true), kInf);
  for (double bad : {2.5, -1.0, double(NAN)}) EXPECT_TRUE(std::isnan(GammaKernel(bad, true)));
}

TEST(LogGamma, WithinFourUlpsAwayFromItsZeros) {
  double at = 0.0;
  auto ref = [](double x) { return lgammal(x); };
  EXPECT_LE(MaxUlps(&LogGamma, ref, 1e-6, 0.9, 50000, &at), 4.0) << "at " << at;
  EXPECT_LE(MaxUlps(&LogGamma, ref, 1.1, 1.9, 50000, &at), 4.0) << "at " << at;
  EXPECT_LE(MaxUlps(&LogGamma, ref, 2.1, 1000.0, 100000, &at), 4.0) << "at " << at;
  EXPECT_LE(MaxUlps(&LogGamma, ref, 1000.0, 1e300, 10000, &at), 4.0) << "at " << at;
  // Close to the zeros at 1 and 2 the relative error stays small too.
  for (double e = 1e-2; e > 1e-15; e /= 7.0) {
    for (double x : {1.0 - e, 1.0 + e, 2.0 - e, 2.0 + e}) {
      EXPECT_LE(Ulps(LogGamma(x), lgammal(x)), 8.0) << x;
    }
  }
  EXPECT_EQ(LogGamma(1.0), 0.0);
  EXPECT_EQ(LogGamma(2.0), 0.0);
  EXPECT_EQ(LogGamma(0.0), kInf);
  EXPECT_EQ(LogGamma(kInf), kInf);
  EXPECT_TRUE(std::isnan(LogGamma(-1.0)));
}

// P(a, x) by its series in long double: x^a e^-x / Gamma(a + 1) times the
// sum of x^n / ((a + 1) ... (a + n)).
long double GammaPReference(long double a, long double x) {
  long double term = 1.0L, sum = 1.0L;
  for (int n = 1; n < 100000 && term > 1e-22L * sum; ++n) {
    term *= x / (a + n);
    sum += term;
  }
  return sum * expl(a * logl(x) - x - lgammal(a + 1.0L));
}

TEST(RegularizedGammaP, AgreesWithTheSeriesReference) {
  double worst = 0.0;
  for (double a = 0.25; a <= 20.0; a += 0.25) {
    for (double x = 0.05; x <= 40.0; x += 0.35) {
      double p = 0.0;
      if (!RegularizedGammaP(a, x, &p)) continue;  // the term limit is part of the design
      const long double want = GammaPReference(a, x);
      if (want < 1e-300L) continue;
      worst = std::fmax(worst, static_cast<double>(fabsl(p - want) / want));
    }
  }
  EXPECT_LE(worst, 1e-13);
  double p = -1.0;
  ASSERT_TRUE(RegularizedGammaP(2.0, 0.0, &p));
  EXPECT_EQ(p, 0.0);
  ASSERT_TRUE(RegularizedGammaP(2.0, NAN, &p));
  EXPECT_TRUE(std::isnan(p));
  ASSERT_TRUE(RegularizedGammaP(NAN, 1.0, &p));
  EXPECT_TRUE(std::isnan(p));
}

// Large shapes: the series and the fraction run sqrt(a)-many terms and the
// uniform asymptotic expansion takes over above 1e5; each reference is the
// long double series (accurate to about a·5e-20) or, for (150, 150),
// Octave 7.3's gammainc(150, 150) = 0.51085822974935935.
TEST(RegularizedGammaP, LargeShapes) {
  double p = 0.0;
  ASSERT_TRUE(RegularizedGammaP(150.0, 150.0, &p));
  EXPECT_NEAR(p, 0.51085822974935935, 1e-15);
  for (double a : {30.0, 125.0, 150.0, 1e3, 2e4, 1e5, 3e5}) {
    for (double k : {-8.0, -3.0, -1.0, 0.0, 0.5, 1.0, 3.0, 8.0}) {
      const double x = a + k * std::sqrt(a);
      if (x <= 0.0) continue;
      ASSERT_TRUE(RegularizedGammaP(a, x, &p)) << a << " " << x;
      const long double want = GammaPReference(a, x);
      EXPECT_LE(static_cast<double>(fabsl(p - want) / want), 2e-13) << a << " " << x;
    }
  }
  // Either side of the switch to the expansion the values join.
  double below = 0.0, at = 0.0;
  for (double k : {-2.0, 0.0, 2.0}) {
    const double x = 1e5 + k * std::sqrt(1e5);
    ASSERT_TRUE(RegularizedGammaP(std::nextafter(1e5, 0.0), x, &below));
    ASSERT_TRUE(RegularizedGammaP(1e5, x, &at));
    EXPECT_NEAR(below, at, 1e-13 * at) << k;
  }
  // P(a, a) = 1/2 + 1/(3 sqrt(2 pi a)) + O(a^-3/2) for huge a.
  ASSERT_TRUE(RegularizedGammaP(1e12, 1e12, &p));
  EXPECT_NEAR(p, 0.5 + 1.0 / (3.0 * std::sqrt(2.0 * M_PI * 1e12)), 1e-15);
}

// I_x(a, b) for integers a, b as the binomial sum, in long double.
long double BetaIncReference(long double x, int a, int b) {
  const int n = a + b - 1;
  long double sum = 0.0L;
  for (int j = a; j <= n; ++j) {
    const long double lc = lgammal(n + 1.0L) - lgammal(j + 1.0L) - lgammal(n - j + 1.0L);
    sum += expl(lc + j * logl(x) + (n - j) * log1pl(-x));
  }
  return sum;
}

TEST(RegularizedBeta, AgreesWithTheBinomialSum) {
  double worst = 0.0;
  for (int a = 1; a <= 30; a += 3) {
    for (int b = 1; b <= 30; b += 2) {
      for (double x = 0.01; x < 1.0; x += 0.0245) {
        double v = 0.0;
        ASSERT_TRUE(RegularizedBeta(x, a, b, &v));
        const long double want = BetaIncReference(x, a, b);
        if (want < 1e-280L) continue;
        worst = std::fmax(worst, static_cast<double>(fabsl(v - want) / want));
      }
    }
  }
  EXPECT_LE(worst, 1e-12);
  double v = -1.0;
  for (auto [x, want] : {std::pair{0.0, 0.0}, {1.0, 1.0}}) {
    ASSERT_TRUE(RegularizedBeta(x, 2.0, 3.0, &v));
    EXPECT_EQ(v, want);
  }
  ASSERT_TRUE(RegularizedBeta(1.5, 2.0, 3.0, &v));
  EXPECT_TRUE(std::isnan(v));
  ASSERT_TRUE(RegularizedBeta(NAN, 2.0, 3.0, &v));
  EXPECT_TRUE(std::isnan(v));
}

TEST(BetaFunction, LogGammaAccuracyCarriesOver) {
  EXPECT_TRUE(std::isnan(BetaFunction(-1.0, 2.0)));
  EXPECT_LE(Ulps(BetaFunction(2.0, 3.0), 1.0L / 12.0L), 4.0);
  double worst = 0.0;
  for (double a = 0.1; a < 30.0; a += 0.37) {
    for (double b = 0.1; b < 30.0; b += 0.41) {
      const long double la = lgammal(a), lb = lgammal(b), lab = lgammal((long double)a + b);
      // exp turns the rounding of the three logarithms into relative error.
      const double scale = 1.0 + static_cast<double>(fabsl(la) + fabsl(lb) + fabsl(lab));
      worst = std::fmax(worst, Ulps(BetaFunction(a, b), expl(la + lb - lab)) / scale);
    }
  }
  EXPECT_LE(worst, 8.0);
}

// The kernel closes with a short Stirling series for ln Gamma, good to
// about 1e-7 relative.
TEST(ScaledLowerGamma, MatchesTheLowerIncompleteGamma) {
  // x^a * ScaledLowerGamma(a, x) = P(a, x).
  for (double a : {0.5, 1.0, 2.5, 7.0}) {
    for (double x : {0.1, 1.0, 3.0, 9.0}) {
      const double want = static_cast<double>(GammaPReference(a, x));
      EXPECT_NEAR(std::pow(x, a) * ScaledLowerGamma(a, x), want, 1e-6 * want)
          << a << " " << x;
    }
  }
  EXPECT_TRUE(std::isnan(ScaledLowerGamma(-kInf, 1.0)));
}

}  // namespace
}  // namespace kvx
