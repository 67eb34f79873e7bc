// Prime factors, the dilogarithm against a long double series, and the
// exp(x) - 1 and ln(1 + x) kernels.
#include "numeric/analysis/special/integer_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kvx {
namespace {

std::vector<uint32_t> Factors(uint32_t n) {
  uint32_t out[kMaxPrimeFactors];
  const int count = PrimeFactors(n, out);
  EXPECT_EQ(PrimeFactors(n, nullptr), count);
  return std::vector<uint32_t>(out, out + count);
}

TEST(PrimeFactors, AscendingWithMultiplicity) {
  EXPECT_EQ(Factors(1), std::vector<uint32_t>{});
  EXPECT_EQ(Factors(12), (std::vector<uint32_t>{2, 2, 3}));
  EXPECT_EQ(Factors(25), (std::vector<uint32_t>{5, 5}));
  EXPECT_EQ(Factors(4294967291u), std::vector<uint32_t>{4294967291u});
  EXPECT_EQ(Factors(4294967295u), (std::vector<uint32_t>{3, 5, 17, 257, 65537}));
  EXPECT_EQ(Factors(2147483648u), std::vector<uint32_t>(31, 2));
  // 65521^2 needs the divisor whose square equals what is left.
  EXPECT_EQ(Factors(65521u * 65521u), (std::vector<uint32_t>{65521, 65521}));
}

// -Li2(1 - x) by the series of Li2 in u = 1 - x for |u| <= 1/2, in long
// double, with Li2(u) = pi^2/6 - ln(u) ln(1 - u) - Li2(1 - u) otherwise.
long double Li2(long double u) {
  if (u > 0.5L) return 1.64493406684822643647L - logl(u) * log1pl(-u) - Li2(1.0L - u);
  long double s = 0.0L, p = 1.0L;
  for (int k = 1; k < 200; ++k) {
    p *= u;
    s += p / (static_cast<long double>(k) * k);
  }
  return s;
}

TEST(DilogKernel, DoubleAccuracy) {
  double worst = 0.0;
  for (double x = 0.02; x < 40.0; x *= 1.01) {
    long double want;
    if (x <= 1.5) {
      want = -Li2(1.0L - x);
    } else {
      // diln(x) = (ln x)^2 / 2 + Li2(1 - 1/x) for x > 1 (the series in 1 - x
      // converges slowly below -1/2).
      const long double l = logl(x);
      want = l * l / 2.0L + Li2(1.0L - 1.0L / x);
    }
    const double scale = std::fmax(1e-300, static_cast<double>(fabsl(want)));
    worst = std::fmax(worst, static_cast<double>(fabsl(DilogKernel(x) - want)) / scale);
  }
  EXPECT_LE(worst, 1e-15);
  EXPECT_EQ(DilogKernel(1.0), 0.0);
  EXPECT_TRUE(std::isnan(DilogKernel(0.0)));
  EXPECT_TRUE(std::isnan(DilogKernel(-1.0)));
}

TEST(ExpMinusOneAndLogOnePlus, KeepSmallArguments) {
  for (double x : {1e-300, 1e-12, -3e-9, 0.25, -0.5, 3.0}) {
    EXPECT_NEAR(ExpMinusOne(x), std::expm1(x), 4e-16 * std::fabs(std::expm1(x))) << x;
    EXPECT_NEAR(LogOnePlus(x), std::log1p(x), 4e-16 * std::fabs(std::log1p(x))) << x;
  }
  EXPECT_EQ(ExpMinusOne(-1000.0), -1.0);
}

}  // namespace
}  // namespace kvx
