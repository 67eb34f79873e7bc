/*
 * Checks the value of a ratio of polynomials at a complex point, including points where the
 * denominator vanishes. A table covers finite and infinite results, and the NaN results follow
 * separately because NaN never compares equal.
 */
#include "numeric/control/transfer_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kvx {
namespace {

TEST(EvalTransferFunction, ValuesAndVanishingDenominators) {
  struct Case {
    const char* name;
    std::vector<double> num, den;
    double sr, si, re, im;
  };
  const double inf = INFINITY;
  // A real nonzero numerator over a zero denominator gives an infinity with the numerator's sign
  // and an imaginary part of 0.
  const Case cases[] = {
      {"1/s at j", {1}, {1, 0}, 0, 1, 0, -1},
      {"(s + 1)/(s + 2) at 1", {1, 1}, {1, 2}, 1, 0, 2.0 / 3, 0},
      {"degree 0", {6}, {3}, 7, 7, 2, 0},
      {"1/s at 0", {1}, {1, 0}, 0, 0, inf, 0},
      {"-1/s at 0", {-1}, {1, 0}, 0, 0, -inf, 0},
      {"2/(s^2 + 1) at j", {2}, {1, 0, 1}, 0, 1, inf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double re = 0, im = 0;
    EvalTransferFunction(c.num.data(), static_cast<int32_t>(c.num.size()) - 1, c.den.data(),
                         static_cast<int32_t>(c.den.size()) - 1, c.sr, c.si, &re, &im);
    EXPECT_DOUBLE_EQ(re, c.re);
    EXPECT_DOUBLE_EQ(im, c.im);
  }
  double re = 0, im = 0;
  const double num[] = {1, 2}, den[] = {1, 0, 1};
  // Here the numerator is 2 + j, which is not real, and the zero denominator makes both parts NaN.
  EvalTransferFunction(num, 1, den, 2, 0, 1, &re, &im);  // (s + 2)/(s^2 + 1) at j
  EXPECT_TRUE(std::isnan(re) && std::isnan(im));
  const double zero[] = {0}, s[] = {1, 0};
  EvalTransferFunction(zero, 0, s, 1, 0, 0, &re, &im);  // 0/s at 0
  EXPECT_TRUE(std::isnan(re));
  EXPECT_EQ(im, 0);
}

}  // namespace
}  // namespace kvx
