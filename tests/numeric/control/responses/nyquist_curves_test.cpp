#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "numeric/control/responses/nyquist_curves.h"
#include "response_fixture.h"
#include "tests/numeric/control/polynomial_checks.h"

namespace kvx {
namespace nyquist_curves_test {
namespace {

using response_test::Cells;
using response_test::Engine;
using response_test::RecordingCanvas;
using response_test::Tf;
constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The element a curve engine appended: its columns.
struct Curve {
  std::vector<double> x, y, w;
};
Curve CurveOf(const Cells& list) {
  const double* e = list.cells.data();
  EXPECT_EQ(e[0], 2);
  const auto n = static_cast<int64_t>(e[12]);
  EXPECT_EQ(e[3], 3 * n + 1 + 8);
  EXPECT_EQ(list.used, 12 + 3 * n + 1);
  const double* d = e + 13;
  return {std::vector<double>(d, d + n), std::vector<double>(d + n, d + 2 * n),
          std::vector<double>(d + 2 * n, d + 3 * n)};
}

struct Drawn {
  int rc = 0;
  Cells list;
  RecordingCanvas canvas;
  Curve curve;
};
void Draw(Drawn* d, const ResponseModel& m, bool nichols, ResponseRequest r, Engine* e = nullptr,
          bool with_canvas = true) {
  Engine local;
  Engine& engine = e != nullptr ? *e : local;
  r.canvas = with_canvas ? &d->canvas : nullptr;
  d->rc = nichols ? ComputeNicholsCurve(engine.ctx, 0, d->list.List(), m, r)
                  : ComputeNyquistCurve(engine.ctx, 0, d->list.List(), m, r);
  if (d->rc == kOk) d->curve = CurveOf(d->list);
}

const std::vector<double> kOne = {1};
const std::vector<double> kLag = {1, 1};

TEST(NyquistCurve, LagIsAHalfCircleEndingAtTheOrigin) {
  Drawn d;
  Draw(&d, Tf(kOne, kLag), false, {}, nullptr, false);
  ASSERT_EQ(d.rc, kOk);
  const Curve& c = d.curve;
  ASSERT_GE(c.x.size(), 5u);
  EXPECT_EQ(c.x[0], 1);
  EXPECT_EQ(c.y[0], 0);
  EXPECT_EQ(c.w[0], 0);
  EXPECT_NEAR(c.x.back(), 0, 1e-15);
  EXPECT_NEAR(c.y.back(), 0, 1e-15);
  EXPECT_EQ(c.w.back(), kInf);
  for (size_t i = 0; i < c.x.size(); ++i) {
    EXPECT_NEAR(std::hypot(c.x[i] - 0.5, c.y[i]), 0.5, 1e-12) << i;
    if (i + 1 < c.x.size()) {
      // Neighbours no further apart than the tolerance allows after refining.
      EXPECT_LT(std::fabs(c.x[i + 1] - c.x[i]) + std::fabs(c.y[i + 1] - c.y[i]), 0.1) << i;
      EXPECT_LE(c.w[i], c.w[i + 1]);
    }
    // Each point carries the frequency it was evaluated at.
    if (std::isfinite(c.w[i])) {
      EXPECT_NEAR(c.x[i], 1 / (1 + c.w[i] * c.w[i]), 1e-12);
    }
  }
}

TEST(NyquistCurve, IntegratorEntersTheWindowAndStaysBounded) {
  // 1/(s(s + 1)) is infinite at w = 0: the trace enters [-50, 50]^2 from
  // below and keeps at most two points outside, all finite.
  const std::vector<double> den = {1, 1, 0};
  Drawn d;
  Draw(&d, Tf(kOne, den), false, {}, nullptr, false);
  ASSERT_EQ(d.rc, kOk);
  const Curve& c = d.curve;
  int outside = 0;
  for (size_t i = 0; i < c.x.size(); ++i) {
    ASSERT_TRUE(std::isfinite(c.x[i]) && std::isfinite(c.y[i])) << i;
    if (std::fabs(c.x[i]) > 50 || std::fabs(c.y[i]) > 50) {
      ++outside;
      EXPECT_LT(c.y[i], -50) << i;
      EXPECT_LT(c.y[i], -49) << i;
    }
  }
  EXPECT_GE(outside, 1);
  EXPECT_LE(outside, 2);
  EXPECT_LT(c.y[0], -50);
  EXPECT_GT(c.y[0], -60);  // close to the edge, not at the infinite start
  EXPECT_NEAR(c.x.back(), 0, 1e-15);
  EXPECT_NEAR(c.y.back(), 0, 1e-15);
}

TEST(NyquistCurve, PolesOnTheAxisAndCircleGiveBoundedCurves) {
  struct Case {
    const char* what;
    std::vector<double> den;
    bool discrete;
  };
  const Case cases[] = {
      {"1/(s^2 + 1)", {1, 0, 1}, false},
      {"1/(z - 1)", {1, -1}, true},
      {"1/(z^2 + 1)", {1, 0, 1}, true},
  };
  for (const Case& c : cases) {
    Drawn d;
    Draw(&d, Tf(kOne, c.den), false, {.discrete = c.discrete}, nullptr, false);
    ASSERT_EQ(d.rc, kOk) << c.what;
    EXPECT_LE(d.curve.x.size(), static_cast<size_t>(400 * (c.den.size() - 1))) << c.what;
    EXPECT_GE(d.curve.x.size(), 5u) << c.what;
  }
}

TEST(NyquistCurve, NegativeBranchMirrorsThePositiveOne) {
  Engine e;
  ASSERT_EQ(e.Options({{"NegFreq", {1}}}), kOk);
  const std::vector<double> den = {1, 0.6, 1};
  Drawn pos, neg;
  Draw(&pos, Tf(kOne, den), false, {}, nullptr, false);
  Draw(&neg, Tf(kOne, den), false, {.options_depth = 0}, &e, false);
  ASSERT_EQ(pos.rc, kOk);
  ASSERT_EQ(neg.rc, kOk);
  ASSERT_EQ(pos.curve.x.size(), neg.curve.x.size());
  for (size_t i = 1; i + 1 < pos.curve.x.size(); ++i) {
    EXPECT_NEAR(neg.curve.x[i], pos.curve.x[i], 1e-12);
    EXPECT_NEAR(neg.curve.y[i], -pos.curve.y[i], 1e-12);
    EXPECT_EQ(neg.curve.w[i], -pos.curve.w[i]);
  }
}

TEST(NyquistCurve, DiscreteRangeSetsTheAngles) {
  const std::vector<double> den = {1, -0.5};
  struct Case {
    std::vector<double> range;
    double first, last;
  };
  const Case cases[] = {{{0, 1}, 0, 1}, {{1, 0.5}, 1, kPi}};
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Options({{"Range", c.range}}), kOk);
    Drawn d;
    Draw(&d, Tf(kOne, den), false, {.discrete = true, .options_depth = 0}, &e, false);
    ASSERT_EQ(d.rc, kOk);
    EXPECT_EQ(d.curve.w.front(), c.first);
    EXPECT_EQ(d.curve.w.back(), c.last);
  }
}

TEST(NyquistCurve, LimitsRoomAndOutputs) {
  // Appending extends the limits with (-5, -5) and (5, 5) only.
  Drawn d;
  Draw(&d, Tf(kOne, kLag), false, {});
  ASSERT_EQ(d.rc, kOk);
  EXPECT_EQ(d.canvas.points, (std::vector<std::pair<double, double>>{{-5, -5}, {5, 5}}));
  // Below 800 deg den + 10 free cells: overflow; a constant model has no
  // point budget and gives an empty curve.
  Drawn small;
  small.list = Cells(12 + 800);
  Draw(&small, Tf(kOne, kLag), false, {});
  EXPECT_EQ(small.rc, 10001);
  Drawn flat;
  Draw(&flat, Tf(kOne, kOne), false, {});
  ASSERT_EQ(flat.rc, kOk);
  EXPECT_EQ(flat.list.cells[12], 0);
  // Three outputs: real parts on top, then imaginary parts, then w.
  Engine e;
  Cells list;
  const std::vector<double> w = {0, 1};
  ASSERT_EQ(ComputeNyquistCurve(e.ctx, 3, list.List(), Tf(kOne, kLag),
                                {.frequencies = w.data(), .frequency_count = 2}),
            kOk);
  EXPECT_EQ(list.used, 0);
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  const std::vector<std::vector<double>> expected = {{1, 0.5}, {0, -0.5}, {0, 1}};
  for (int depth = 0; depth < 3; ++depth) {
    ASSERT_EQ(GetMatrix(e.ctx, depth, &rows, &cols, &re, &im), kOk);
    ASSERT_EQ(rows, 2);
    EXPECT_EQ(std::vector<double>(re, re + 2), expected[depth]) << depth;
  }
}

TEST(NicholsCurve, LagMagnitudesAndPhases) {
  Drawn d;
  Draw(&d, Tf(kOne, kLag), true, {});
  ASSERT_EQ(d.rc, kOk);
  const Curve& c = d.curve;
  EXPECT_EQ(c.x[0], 0);
  EXPECT_EQ(c.y[0], 1);
  for (size_t i = 0; i + 1 < c.x.size(); ++i) {
    EXPECT_NEAR(c.y[i], 1 / std::sqrt(1 + c.w[i] * c.w[i]), 1e-12) << i;
    // A vanishing magnitude holds the phase before it.
    if (c.y[i] <= 1e-9) continue;
    EXPECT_NEAR(c.x[i], -std::atan(c.w[i]), 1e-12) << i;
  }
  // No pole at the origin: the limits take the whole curve.
  EXPECT_EQ(d.canvas.points.size(), c.x.size());
}

TEST(NicholsCurve, IntegratorExtendsTheLimitsWithTwoPoints) {
  const std::vector<double> den = {1, 0};
  Drawn d;
  Draw(&d, Tf(kOne, den), true, {});
  ASSERT_EQ(d.rc, kOk);
  ASSERT_EQ(d.canvas.points.size(), 2u);
  EXPECT_EQ(d.canvas.points[1].second, 5);
  for (size_t i = 1; i < d.curve.x.size(); ++i) EXPECT_NEAR(d.curve.x[i], -kPi / 2, 1e-12);
}

TEST(NicholsCurve, ExplicitFrequenciesUnwrapWithTheDelay) {
  // 1/(s + 1) with Delay = 2 at w = 0, 0.5, .., 4: phase -atan(w) - 2w,
  // continued past -pi.
  Engine e;
  ASSERT_EQ(e.Options({{"Delay", {2}}}), kOk);
  const std::vector<double> w = {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4};
  Drawn d;
  Draw(&d, Tf(kOne, kLag), true,
       {.options_depth = 0, .frequencies = w.data(), .frequency_count = 9}, &e);
  ASSERT_EQ(d.rc, kOk);
  for (size_t i = 0; i < w.size(); ++i) {
    EXPECT_NEAR(d.curve.x[i], -std::atan(w[i]) - 2 * w[i], 1e-12) << i;
    EXPECT_NEAR(d.curve.y[i], 1 / std::sqrt(1 + w[i] * w[i]), 1e-15) << i;
  }
}

// The Nichols curve of poly(1:20) over ones(1, 200) jumps where a phase
// wraps: the trace refines towards each jump only while the interval still
// halves in doubles, so it keeps its points at under two evaluations each
// (once it halved on, evaluating until its budget of eight a slot ran out
// with 24 points kept; before that budget it ran for ever).
TEST(NicholsCurve, AHighDegreeCurveEvaluatesFewPointsPerPointKept) {
  const std::vector<double> num = control_test::PolyOfFirstIntegers(20);
  const std::vector<double> den(200, 1.0);
  Drawn d;
  int64_t evaluated = 0;
  Draw(&d, Tf(num, den), true, {.work = &evaluated});
  ASSERT_EQ(d.rc, kOk);
  const auto kept = static_cast<int64_t>(d.curve.x.size());
  EXPECT_GT(kept, 1000);
  EXPECT_LT(evaluated, 2 * kept) << evaluated << " points evaluated, " << kept << " kept";
}

}  // namespace
}  // namespace nyquist_curves_test
}  // namespace kvx
