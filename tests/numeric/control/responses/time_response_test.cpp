/*
 * Checks sampled time responses against closed forms, for transfer functions, state-space models
 * and a discrete controller driving a continuous plant. Most tests put options on an engine's
 * stack, let Draw compute into a fresh list and canvas, and read the result back as curves. The
 * canvas settings steer the sampling range and the layout of discrete curves, so they must be set
 * before Draw. Other tests cover size limits, error codes, and the variant that pushes matrices on
 * the stack instead of appending to the list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/control/responses/time_response.h"
#include "response_fixture.h"

namespace kvx {
namespace time_response_test {
namespace {

using response_test::Cells;
using response_test::Curve;
using response_test::CurvesOf;
using response_test::Engine;
using response_test::RecordingCanvas;
using response_test::Ss;
using response_test::Tf;

// The outcome of one Draw call. The canvas is set up by the test beforehand, and curves stays
// empty when rc is not kOk.
struct Drawn {
  int rc = 0;
  Cells list;
  RecordingCanvas canvas;
  std::vector<Curve> curves;
  explicit Drawn(int32_t capacity = 20000) : list(capacity) {}
};

// The request is taken by value so that the canvas can be filled in without touching the caller's
// copy. A test that uses options must pass the engine that holds them, as the local engine has
// nothing on its stack.
void Draw(Drawn* d, const ResponseModel& m, bool impulse, ResponseRequest r,
          Engine* e = nullptr) {
  Engine local;
  Engine& engine = e != nullptr ? *e : local;
  r.canvas = &d->canvas;
  d->rc = ComputeTimeResponse(engine.ctx, 0, d->list.List(), m, r, impulse);
  if (d->rc == kOk) d->curves = CurvesOf(d->list);
}

// Both vectors live at namespace scope because the models keep pointers to their data. Together
// they give 1/(s + 1), whose step response is 1 - e^(-t).
const std::vector<double> kOne = {1};
const std::vector<double> kLag = {1, 1};

TEST(TimeResponse, StepOfFirstOrderLagFollowsTheRangeRules) {
  struct Case {
    const char* what;
    double delay;
    bool fixed;
    double lo, hi;
    size_t points;
    std::vector<double> first_t;  // times of the first points
    double h, sample0;            // step and time of the first sample
  };
  // The automatic span of 10 in 200 steps gives h = 0.05. Its 201 samples follow two prefix
  // points, which makes 203. With fixed limits, the indices 60 to 260 give 201 samples alone.
  const Case cases[] = {
      {"automatic", 0, false, 0, 0, 203, {0, 0, 0, 0.05}, 0.05, 0},
      // In the delayed frame t0 = -2, t1 = 8: the same h, shifted by 2.
      {"delay 2", 2, false, 0, 0, 203, {0, 2, 2, 2.05}, 0.05, 2},
      // Fixed limits after 0: k0 = 60, k1 = 260, no prefix.
      {"fixed [3, 13]", 0, true, 3, 13, 201, {3, 3.05}, 0.05, 3},
  };
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Options({{"Delay", {c.delay}}}), kOk);
    Drawn d;
    d.canvas.fixed = c.fixed;
    d.canvas.lo = c.lo;
    d.canvas.hi = c.hi;
    Draw(&d, Tf(kOne, kLag), false, {.options_depth = 0}, &e);
    ASSERT_EQ(d.rc, kOk) << c.what;
    ASSERT_EQ(d.curves.size(), 1u);
    const Curve& k = d.curves[0];
    ASSERT_EQ(k.t.size(), c.points) << c.what;
    for (size_t i = 0; i < c.first_t.size(); ++i) EXPECT_NEAR(k.t[i], c.first_t[i], 1e-12) << c.what;
    // The prefix is two points for 203 and none for 201. It draws the flat part before the
    // response starts: with delay 2 it runs at 0 from t = 0 to t = 2.
    const size_t prefix = c.points - 201;
    for (size_t i = 0; i < prefix; ++i) EXPECT_EQ(k.y[i], 0) << c.what;
    for (size_t i = prefix; i < c.points; i += 20) {
      // The closed form holds in the delayed frame. With delay 2, the point at 2.05 is compared
      // with 1 - e^(-0.05).
      const double local = k.t[i] - c.delay;
      EXPECT_NEAR(k.y[i], 1 - std::exp(-local), 1e-13) << c.what << " at " << k.t[i];
    }
    EXPECT_NEAR(k.t[prefix], c.sample0, 1e-12);
    EXPECT_NEAR(k.t.back() - k.t[c.points - 2], c.h, 1e-12) << c.what;
  }
}

TEST(TimeResponse, ImpulseResponsesMatchClosedForms) {
  // 1/(s^2 + 2 zeta s + 1), zeta = 0.3: e^(-zeta t) sin(wd t) / wd.
  const double zeta = 0.3;
  const std::vector<double> second = {1, 2 * zeta, 1};
  const std::vector<double> with_origin = {1, 1, 0};  // s (s + 1)
  struct Case {
    const char* what;
    const std::vector<double>* den;
    // A plain function pointer accepts only lambdas without captures, so the second-order formula
    // repeats the numbers 0.3 and 0.91 = 1 - 0.3^2. They must change together with zeta.
    double (*expected)(double);
  };
  const Case cases[] = {
      {"lag", &kLag, [](double t) { return std::exp(-t); }},
      {"second order", &second,
       [](double t) { return std::exp(-0.3 * t) * std::sin(std::sqrt(0.91) * t) / std::sqrt(0.91); }},
      // The pole at 0 cancels against s: the step response of 1/(s + 1).
      {"integrator", &with_origin, [](double t) { return 1 - std::exp(-t); }},
  };
  for (const Case& c : cases) {
    Drawn d;
    Draw(&d, Tf(kOne, *c.den), true, {});
    ASSERT_EQ(d.rc, kOk) << c.what;
    const Curve& k = d.curves[0];
    ASSERT_EQ(k.t.size(), 203u);
    double worst = 0;
    // The first two points are the prefix and not samples of the response, so the comparison
    // starts at index 2.
    for (size_t i = 2; i < k.t.size(); ++i)
      worst = std::max(worst, std::fabs(k.y[i] - c.expected(k.t[i])));
    EXPECT_LT(worst, 1e-12) << c.what;
  }
}

TEST(TimeResponse, StateSpaceCurvesPerOutput) {
  // x' = diag(-1, -2) x + [1; 1] u, two outputs y = x: 1 - e^(-t) and
  // (1 - e^(-2t))/2 for the step, e^(-t) and e^(-2t) for the impulse.
  const std::vector<double> a = {-1, 0, 0, -2}, b = {1, 1}, c = {1, 0, 0, 1};
  for (bool impulse : {false, true}) {
    Drawn d;
    Draw(&d, Ss(a, b, c, {}, 2, 1, 2), impulse, {.index = 5});
    ASSERT_EQ(d.rc, kOk);
    ASSERT_EQ(d.curves.size(), 2u);
    // Both curves carry the element index 5 of the request, while the styles are asked for by
    // output number, 0 and 1.
    EXPECT_EQ(d.canvas.styled, (std::vector<int64_t>{0, 1}));
    for (int out = 0; out < 2; ++out) {
      const Curve& k = d.curves[out];
      EXPECT_EQ(k.index, 5);
      // Output 0 belongs to the pole at -1 and output 1 to the pole at -2, so one formula with p =
      // 1 or 2 covers both.
      const double p = out + 1.0;
      for (size_t i = 2; i < k.t.size(); i += 25) {
        const double want = impulse ? std::exp(-p * k.t[i]) : (1 - std::exp(-p * k.t[i])) / p;
        EXPECT_NEAR(k.y[i], want, 1e-13) << impulse << " output " << out;
      }
    }
  }
}

TEST(TimeResponse, DiscreteLayouts) {
  // dstep of 1/(z - 0.5), Ts = 1, over [0, 5].
  const std::vector<double> den = {1, -0.5};
  // Each sample is half the previous one plus the step input of one sample earlier: 0, 1, 0.5 + 1
  // = 1.5, 0.75 + 1 = 1.75 and so on.
  const std::vector<double> samples = {0, 1, 1.5, 1.75, 1.875, 1.9375};
  struct Case {
    const char* what;
    bool stairs, no_line;
    std::vector<double> t, y;
  };
  // Six samples come out in three layouts. The line adds one leading point at 0 and has 7 points,
  // and the bare samples stay 6. The stairs have 13 because each later time appears twice, first
  // with the old value and then with the new one, as in (1, 0) and (1, 1).
  const Case cases[] = {
      {"line", false, false, {0, 0, 1, 2, 3, 4, 5}, {0, 0, 1, 1.5, 1.75, 1.875, 1.9375}},
      {"samples", false, true, {0, 1, 2, 3, 4, 5}, samples},
      {"stairs", true, false, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5},
       {0, 0, 0, 0, 1, 1, 1.5, 1.5, 1.75, 1.75, 1.875, 1.875, 1.9375}},
  };
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Options({{"Range", {0, 5}}}), kOk);
    Drawn d;
    d.canvas.stairs = c.stairs;
    d.canvas.no_line = c.no_line;
    Draw(&d, Tf(kOne, den), false, {.discrete = true, .ts = 1, .options_depth = 0}, &e);
    ASSERT_EQ(d.rc, kOk) << c.what;
    // Exact comparison works because the times are whole numbers and the values are sums of powers
    // of two, which doubles hold without rounding.
    EXPECT_EQ(d.curves[0].t, c.t) << c.what;
    EXPECT_EQ(d.curves[0].y, c.y) << c.what;
  }
  // Samples before 0 hold the offset; the pulse response of 1/(z - 0.5)
  // is 0, 1, 0.5, 0.25.
  Engine e;
  ASSERT_EQ(e.Options({{"Range", {-2, 3}}, {"Offset", {1}}}), kOk);
  Drawn d;
  d.canvas.no_line = true;
  Draw(&d, Tf(kOne, den), true, {.discrete = true, .ts = 1, .options_depth = 0}, &e);
  ASSERT_EQ(d.rc, kOk);
  EXPECT_EQ(d.curves[0].t, (std::vector<double>{-2, -1, 0, 1, 2, 3}));
  // The offset 1 is added to the pulse response, so 0, 1, 0.5, 0.25 becomes 1, 2, 1.5, 1.25 after
  // the two samples at -2 and -1.
  EXPECT_EQ(d.curves[0].y, (std::vector<double>{1, 1, 1, 2, 1.5, 1.25}));
}

TEST(TimeResponse, DiscreteStateSpaceMatchesTheTransferFunction) {
  // x+ = 0.5 x + u, y = x + 2u is (2z)/(z - 0.5).
  const std::vector<double> a = {0.5}, b = {1}, c = {1}, dd = {2};
  // The state part gives 1/(z - 0.5), and adding the direct term 2 gives (1 + 2z - 1)/(z - 0.5) =
  // 2z/(z - 0.5).
  const std::vector<double> num = {2, 0}, den = {1, -0.5};
  for (bool impulse : {false, true}) {
    // Each model gets its own engine, so both find their options structure at depth 0.
    Engine e1, e2;
    ASSERT_EQ(e1.Options({{"Range", {0, 8}}}), kOk);
    ASSERT_EQ(e2.Options({{"Range", {0, 8}}}), kOk);
    Drawn ss, tf;
    const ResponseRequest r{.discrete = true, .ts = 0.5, .options_depth = 0};
    Draw(&ss, Ss(a, b, c, dd, 1, 1, 1), impulse, r, &e1);
    Draw(&tf, Tf(num, den), impulse, r, &e2);
    ASSERT_EQ(ss.rc, kOk);
    ASSERT_EQ(tf.rc, kOk);
    EXPECT_EQ(ss.curves[0].t, tf.curves[0].t);
    ASSERT_EQ(ss.curves[0].y.size(), tf.curves[0].y.size());
    for (size_t i = 0; i < ss.curves[0].y.size(); ++i)
      EXPECT_NEAR(ss.curves[0].y[i], tf.curves[0].y[i], 1e-14) << impulse << " at " << i;
  }
}

TEST(TimeResponse, LimitsAndErrors) {
  const std::vector<double> den = {1, -0.5};
  struct Case {
    const char* what;
    std::vector<double> range;
    double ts;
    int32_t capacity;
    int rc;
  };
  // The first two rows share a capacity that is large enough, as about 10^6 points need a little
  // over 2 * 10^6 cells, so the second fails on the index limit and not on space. In the third,
  // 101 samples need more than 200 cells and only 150 exist.
  const Case cases[] = {
      {"last index 10^6", {0, 1e6}, 1, 2100000, kOk},
      {"last index above 10^6", {0, 1e6 + 0.5}, 1, 2100000, kErrObjTooLarge},
      {"list too small", {0, 100}, 1, 150, 10001},
      {"sample time 0", {0, 1}, 0, 1000, kErrBadArg},
  };
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Options({{"Range", c.range}}), kOk);
    Drawn d(c.capacity);
    Draw(&d, Tf(kOne, den), false, {.discrete = true, .ts = c.ts, .options_depth = 0}, &e);
    EXPECT_EQ(d.rc, c.rc) << c.what;
    if (c.rc != kOk) {
      // A failed call must not leave a partial element behind, so the used count is still 0.
      EXPECT_EQ(d.list.used, 0) << c.what;
    }
  }
  // A continuous curve that does not fit leaves the list as it was.
  Drawn small(300);
  // The 203 points need 2 * 203 + 13 = 419 cells, more than the 300 available.
  Draw(&small, Tf(kOne, kLag), false, {});
  EXPECT_EQ(small.rc, 10001);
  EXPECT_EQ(small.list.used, 0);
}

TEST(TimeResponse, OffsetRaisesEveryPoint) {
  Engine e;
  ASSERT_EQ(e.Options({{"Offset", {1}}}), kOk);
  Drawn d;
  Draw(&d, Tf(kOne, kLag), false, {.options_depth = 0}, &e);
  ASSERT_EQ(d.rc, kOk);
  // The two prefix points are raised as well, so the flat part sits at the offset and not at 0.
  EXPECT_EQ(d.curves[0].y[0], 1);
  EXPECT_EQ(d.curves[0].y[1], 1);
  // The span ends at t = 10, where the step response plus the offset is 1 + (1 - e^(-10)).
  EXPECT_NEAR(d.curves[0].y.back(), 2 - std::exp(-10.0), 1e-13);
}

TEST(TimeResponse, OutputsPushValuesAboveTimes) {
  // Two outputs of a two-output model: the 203 x 2 values on top, the
  // 203 x 1 times below them; nothing is appended.
  const std::vector<double> a = {-1, 0, 0, -2}, b = {1, 1}, c = {1, 0, 0, 1};
  Engine e;
  Cells list;
  ASSERT_EQ(ComputeTimeResponse(e.ctx, 2, list.List(), Ss(a, b, c, {}, 2, 1, 2), {}, false), kOk);
  EXPECT_EQ(list.used, 0);
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(GetMatrix(e.ctx, 0, &rows, &cols, &re, &im), kOk);
  EXPECT_EQ(rows, 203);
  EXPECT_EQ(cols, 2);
  // The span is 10/1 + 10/2 from the poles.
  EXPECT_NEAR(re[202 * 2], 1 - std::exp(-15.0), 1e-13);
  EXPECT_NEAR(re[202 * 2 + 1], (1 - std::exp(-30.0)) / 2, 1e-13);
  ASSERT_EQ(GetMatrix(e.ctx, 1, &rows, &cols, &re, &im), kOk);
  EXPECT_EQ(rows, 203);
  EXPECT_EQ(cols, 1);
  EXPECT_EQ(re[202], 15);
}

TEST(HybridStep, SubStepsAndTheHeldPlant) {
  // A unit controller over 1/(s + 1): the plant's own step response, at
  // 20 sub-steps per sample over 10 samples.
  const std::vector<double> one = {1};
  // Constant polynomials 1 over 1 make the controller pass its input through. The held input of
  // the plant is then a plain unit step.
  HybridModel m{.num_d = one.data(), .den_d = one.data(), .num_c = kOne.data(),
                .num_c_degree = 0, .den_c = kLag.data(), .den_c_degree = 1, .ts = 1};
  RecordingCanvas canvas;
  canvas.fixed = true;
  canvas.lo = 0;
  canvas.hi = 10;
  Cells list;
  ASSERT_EQ(ComputeHybridStepResponse(list.List(), m, {.index = 3, .canvas = &canvas}), kOk);
  const auto curves = CurvesOf(list);
  ASSERT_EQ(curves.size(), 1u);
  const Curve& k = curves[0];
  EXPECT_EQ(k.index, 3);
  // Ten samples of 20 sub-steps give 200 intervals and 201 points, and the two prefix points bring
  // that to 203. Index 3 is therefore the first sub-step after 0, at 1/20.
  ASSERT_EQ(k.t.size(), 203u);
  EXPECT_NEAR(k.t[3], 1.0 / 20, 1e-15);
  for (size_t i = 2; i < k.t.size(); i += 10)
    EXPECT_NEAR(k.y[i], 1 - std::exp(-k.t[i]), 1e-12) << k.t[i];
  // The one-sample delay 1/z delays the plant's response by Ts.
  const std::vector<double> delay_den = {1, 0};
  // With the denominator z the controller puts out 0 during the first sample and 1 from t = 1 on.
  m.den_d = delay_den.data();
  m.den_d_degree = 1;
  Cells delayed;
  ASSERT_EQ(ComputeHybridStepResponse(delayed.List(), m, {.canvas = &canvas}), kOk);
  const auto delayed_curves = CurvesOf(delayed);
  ASSERT_EQ(delayed_curves.size(), 1u);
  const Curve& l = delayed_curves[0];
  for (size_t i = 2; i < l.t.size(); i += 10) {
    const double t = l.t[i];
    // The plant rests until t = 1 and then follows its own step response, so at t = 1.5 the
    // expected value is 1 - e^(-0.5).
    EXPECT_NEAR(l.y[i], t < 1 ? 0 : 1 - std::exp(-(t - 1)), 1e-12) << t;
  }
}

}  // namespace
}  // namespace time_response_test
}  // namespace kvx
