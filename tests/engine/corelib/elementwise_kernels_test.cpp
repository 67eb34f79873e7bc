#include "engine/corelib/elementwise_kernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

namespace kvx {
namespace {

// The two results as bits: a zero's sign counts.
bool SameBits(double a, double b) {
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y || (std::isnan(a) && std::isnan(b));
}

double FmodMod(double x, double y) { return y == 0 ? x : std::fmod(std::fmod(x, y) + y, y); }

// mod and rem of whole numbers, which take the integer remainder, give what
// fmod gives bit for bit: signs of zeros, negative operands, the largest
// exact magnitudes; other operands keep fmod.
TEST(ElementwiseKernels, ModAndRemOfWholeNumbersAreFmodsBits) {
  const double big = 9007199254740992.0;  // 2^53
  const double half = big / 2;
  const double values[] = {0.0,   -0.0,   1.0,     -1.0,     2.0,      -2.0,  3.0,
                           -3.0,  6.0,    -6.0,    7.0,      -7.0,     13.0,  -13.0,
                           1e15,  -1e15,  big,     -big,     big - 1,  half,  -half,
                           half - 1,      half + 1, -half - 1, 0.5,     -2.5,
                           1e300, -1e300,  std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double x : values) {
    for (double y : values) {
      EXPECT_TRUE(SameBits(ModDouble(x, y), FmodMod(x, y))) << "mod(" << x << ", " << y << ")";
      EXPECT_TRUE(SameBits(RemDouble(x, y), std::fmod(x, y))) << "rem(" << x << ", " << y << ")";
    }
  }
  // A sweep of small operands of both signs.
  for (int a = -50; a <= 50; ++a) {
    for (int b = -12; b <= 12; ++b) {
      const double x = a, y = b;
      EXPECT_TRUE(SameBits(ModDouble(x, y), FmodMod(x, y))) << "mod(" << a << ", " << b << ")";
      EXPECT_TRUE(SameBits(RemDouble(x, y), std::fmod(x, y))) << "rem(" << a << ", " << b << ")";
    }
  }
}

}  // namespace
}  // namespace kvx
