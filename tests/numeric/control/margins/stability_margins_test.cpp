/*
 * Checks a root test for discrete stability and the searches for gain and phase margins of a loop
 * L = num/den against values worked out by hand. The two table tests size a work buffer from the
 * denominator's degree, run the search, and hand the filled result to a shared comparison only if
 * the search returned true. The last test feeds loops that are unstable once closed, where the
 * search returns false.
 */
#include "numeric/control/margins/stability_margins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tests/numeric/control/polynomial_checks.h"

namespace kvx {
namespace {

using control_test::Degree;
using control_test::Vec;

const double kInf = INFINITY;

// Leading zeros and the sign of the leading coefficient must not change the verdict: {-2, 1} has
// its root at 0.5, and {0, 0, 1, -0.5} is just z - 0.5. Constants have no roots and count as
// stable; a root on the circle itself, as in {1, -1}, does not.
TEST(IsSchurStable, RootsInsideTheUnitCircle) {
  struct Case {
    Vec p;
    bool stable;
  };
  const Case cases[] = {
      {{1, -0.5}, true},         {{1, -1}, false},           {{1, -2}, false},
      {{-2, 1}, true},           {{1, 0, 0.25}, true},       {{1, 0, 1}, false},
      {{0, 0, 1, -0.5}, true},   {{0, 0}, true},             {{5}, true},
      {{1, -1.8, 0.81}, true},   {{1, -1.5, 0.5}, false},    {{1, 2.5, 1}, false},
      {{1, 0, -0.81}, true},     {{1, 0.1, -0.2, 0.05}, true}, {{1, 0, 0, -1.01}, false},
  };
  for (const Case& c : cases) {
    Vec p = c.p;
    EXPECT_EQ(IsSchurStable(p.data(), Degree(p)), c.stable) << ::testing::PrintToString(c.p);
  }
}

struct MarginCase {
  const char* name;
  Vec num, den;
  double lower, upper, w_lower, w_upper;
  double pm, wpm;  // pm >= 5: no gain crossover
};

void ExpectMargins(const MarginResult& r, const MarginCase& c) {
  const double tol = 1e-6;
  auto near = [tol](double got, double want) {
    // Infinite margins need an exact comparison, since the scaled tolerance would be infinite too
    // and the difference of two equal infinities is NaN.
    if (std::isinf(want)) {
      EXPECT_EQ(got, want);
    } else {
      EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want)));
    }
  };
  near(r.gain_margin[0], c.lower);
  near(r.gain_margin[1], c.upper);
  near(r.gain_crossover[0], c.w_lower);
  near(r.gain_crossover[1], c.w_upper);
  if (c.pm >= kNoPhaseMargin) {
    EXPECT_GE(r.phase_margin, kNoPhaseMargin);
  } else {
    near(r.phase_margin, c.pm);
    near(r.phase_crossover, c.wpm);
    EXPECT_GE(r.phase_crossover, 0);  // never a negative frequency
  }
}

TEST(SearchContinuousMargins, KnownCrossovers) {
  const double wc = std::sqrt((std::sqrt(5.0) - 1) / 2);  // |1/(jw(jw + 1))| = 1
  // A gain margin is -1/L where L is real. For 0.5/(s + 1)^3, L(0) = 0.5 gives -2, and at w =
  // sqrt(3) the cube is -8, so L = -1/16 gives 16.
  const MarginCase cases[] = {
      {"0.5/(s + 1)^3", {0.5}, {1, 3, 3, 1}, -2, 16, 0, std::sqrt(3.0), 10, 0},
      {"1/(s(s + 1)): an integrator", {1}, {1, 1, 0}, -kInf, kInf, 0, kInf,
       M_PI / 2 - std::atan(wc), wc},
      {"2/(s + 1)", {2}, {1, 1}, -0.5, kInf, 0, kInf, 2 * M_PI / 3, std::sqrt(3.0)},
      {"numerator of lower degree, padded", {0, 0, 0.5}, {1, 3, 3, 1}, -2, 16, 0, std::sqrt(3.0),
       10, 0},
      // |L(0)| = 1 exactly and |L| < 1 beyond: the crossing is at w = 0,
      // never at a negative frequency.
      {"10/((s + 1)(s + 2)(s + 5))", {10}, {1, 8, 17, 10}, -1, 12.6, 0, std::sqrt(17.0), M_PI, 0},
      // L(j inf) = 0: the crossing at infinity leaves the lower margin -inf.
      {"20(s + 1)/(s^2 (s^2 + 12s + 20))", {20, 20}, {1, 12, 20, 0, 0}, -kInf, 4.8, 0,
       2 * std::sqrt(2.0), 0.21894396113638698, 1.1448501823413533},
  };
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(c.name);
    Vec work(ContinuousMarginWork(Degree(c.den)));
    MarginResult r;
    ASSERT_TRUE(
        SearchContinuousMargins(c.den.data(), Degree(c.den), c.num.data(), Degree(c.num), &r,
                                work.data()));
    ExpectMargins(r, c);
  }
}

TEST(SearchDiscreteMargins, KnownCrossovers) {
  // 0.2/((z - 1)(z - 0.5)) is real where cos(theta) = 0.75 (L = -0.4) and at
  // z = -1 (L = 0.2/3); |L| = 1 where (2 - 2c)(1.25 - c) = 0.04, c = cos(theta).
  const double c = (4.5 - std::sqrt(0.57)) / 4, wc = std::acos(c);
  const std::complex<double> z = std::polar(1.0, wc);
  const std::complex<double> l = 0.2 / ((z - 1.0) * (z - 0.5));
  // The phase margin is the angle between L and -1, which is the angle of -L.
  const double pm = std::fabs(std::atan2(-l.imag(), -l.real()));
  const MarginCase cases[] = {
      // L(1) = 1 and L(-1) = -1/3; |L| = 1 only at theta = 0.
      {"0.5/(z - 0.5)", {0.5}, {1, -0.5}, -1, 3, 0, M_PI, M_PI, 0},
      // The integrator starts at (-inf, +inf); both crossings improve on it.
      {"0.2/((z - 1)(z - 0.5))", {0.2}, {1, -1.5, 0.5}, -15, 2.5, M_PI, std::acos(0.75), pm, wc},
  };
  for (const MarginCase& t : cases) {
    SCOPED_TRACE(t.name);
    Vec work(DiscreteMarginWork(Degree(t.den)));
    MarginResult r;
    ASSERT_TRUE(SearchDiscreteMargins(t.den.data(), Degree(t.den), t.num.data(), Degree(t.num),
                                      &r, work.data()));
    ExpectMargins(r, t);
  }
}

TEST(SearchMargins, UnstableClosedLoopFindsNothing) {
  const double num[] = {10}, den[] = {1, 3, 3, 1};
  Vec work(ContinuousMarginWork(3));
  MarginResult r;
  // A marker value, to show that a failed search leaves the phase margin as it was.
  r.phase_margin = 42;
  EXPECT_FALSE(SearchContinuousMargins(den, 3, num, 0, &r, work.data()));
  EXPECT_EQ(r.phase_margin, 42);  // untouched
  const double dnum[] = {1}, dden[] = {1, -1.5, 0.5};  // closed loop z^2 - 1.5z + 1.5
  EXPECT_FALSE(SearchDiscreteMargins(dden, 2, dnum, 0, &r, work.data()));
}

}  // namespace
}  // namespace kvx
