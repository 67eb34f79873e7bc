/*
 * Draws magnitude, phase and singular value curves of small models whose responses have closed
 * forms, and compares the grid, the values and the side effects. A test fills in a recording
 * canvas and perhaps an engine with options, calls the drawing helper, and reads back the curves
 * that were appended to a list of cells. With an output count of 1 or 2 the results are instead
 * read from the engine's stack. Unless frequencies are given explicitly, the curves checked here
 * have 200 points, so their grids have 199 intervals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/core/value_format.h"
#include "engine/core/values.h"
#include "numeric/control/kernels/model_evaluation.h"
#include "numeric/control/responses/frequency_response.h"
#include "response_fixture.h"

namespace kvx {
namespace {

using response_test::Cells;
using response_test::Engine;
using response_test::RecordingCanvas;
using response_test::Ss;
using response_test::Tf;
constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();

// One curve of an appended list: its frequencies and values.
struct Curve {
  std::vector<double> w, v;
};
// Moves the columns out of the generic time curves; t holds the frequencies here and y the values.
std::vector<Curve> FrequencyCurvesOf(const Cells& list) {
  std::vector<Curve> out;
  for (auto& c : response_test::CurvesOf(list)) out.push_back({std::move(c.t), std::move(c.y)});
  return out;
}

// What one call leaves behind. The curves stay empty unless rc is kOk, so tests assert rc before
// they index into them.
struct Drawn {
  int rc = 0;
  Cells list;
  RecordingCanvas canvas;
  std::vector<Curve> curves;
};

// Runs one request with output count 0, which appends to d->list. Limits, axis type and list
// capacity must be set on d beforehand. Options live in an engine, so a test that sets them passes
// that engine as well as options_depth; otherwise a fresh one is used. Any canvas already in r is
// replaced.
void Draw(Drawn* d, const ResponseModel& m, char q, ResponseRequest r, Engine* e = nullptr) {
  Engine local;
  Engine& engine = e != nullptr ? *e : local;
  r.canvas = &d->canvas;
  d->rc = ComputeFrequencyResponse(engine.ctx, 0, d->list.List(), m, q, r);
  if (d->rc == kOk) d->curves = FrequencyCurvesOf(d->list);
}

const std::vector<double> kOne = {1};
const std::vector<double> kLag = {1, 1};          // s + 1
const std::vector<double> kIntegrator = {1, 0};   // s
const std::vector<double> kDiscreteLag = {1, -0.5};

TEST(FrequencyResponse, GridFollowsTheRangeRules) {
  struct Case {
    // The limits lo and hi matter only where fixed is true; w0, w1 and wlast are the expected
    // first, second and last frequencies.
    const char* what;
    const std::vector<double>* den;
    bool discrete;
    double ts;
    bool log_x;
    bool fixed;
    double lo, hi;
    double w0, w1, wlast;
  };
  // With 199 intervals a linear grid from 0 to 10 has its second point at 10/199, while a log grid
  // from 0.1 to 10 multiplies by 100^(1/199) per step. Discrete grids end at pi/ts, here 10 pi;
  // the log one starts three decades lower, at pi/100.
  const Case cases[] = {
      // Estimated from the pole: 0.1 .. 10 spans more than a decade, so a
      // linear axis starts at 0.
      {"lag linear", &kLag, false, 1, false, false, 0, 0, 0, 10.0 / 199, 10},
      {"lag log", &kLag, false, 1, true, false, 0, 0, 0.1, 0.1 * std::pow(100.0, 1.0 / 199), 10},
      {"discrete linear", &kDiscreteLag, true, 0.1, false, false, 0, 0, 0, kPi / 0.1 / 199,
       kPi / 0.1},
      {"discrete log", &kDiscreteLag, true, 0.1, true, false, 0, 0, kPi / 100,
       kPi / 100 * std::pow(1000.0, 1.0 / 199), kPi / 0.1},
      // Fixed limits: a range just left of 0 starts at 0, a wider one stays.
      {"visible [-1, 50]", &kLag, false, 1, false, true, -1, 50, 0, 50.0 / 199, 50},
      {"visible [-10, 50]", &kLag, false, 1, false, true, -10, 50, -10, -10 + 60.0 / 199, 50},
      {"visible log", &kLag, false, 1, true, true, 1, 1000, 1, std::pow(1000.0, 1.0 / 199), 1000},
      // A log axis whose range starts at 0 takes the linear grid.
      {"log from 0", &kLag, false, 1, true, true, 0, 50, 0, 50.0 / 199, 50},
  };
  for (const Case& c : cases) {
    Drawn d;
    d.canvas.log_x = c.log_x;
    d.canvas.fixed = c.fixed;
    d.canvas.lo = c.lo;
    d.canvas.hi = c.hi;
    Draw(&d, Tf(kOne, *c.den), kMagnitude, {.discrete = c.discrete, .ts = c.ts});
    ASSERT_EQ(d.rc, kOk) << c.what;
    ASSERT_EQ(d.curves.size(), 1u);
    const Curve& k = d.curves[0];
    ASSERT_EQ(k.w.size(), 200u) << c.what;
    EXPECT_DOUBLE_EQ(k.w[0], c.w0) << c.what;
    EXPECT_NEAR(k.w[1], c.w1, 1e-12 * std::max(1.0, std::fabs(c.w1))) << c.what;
    // Adding up rounded steps could miss the limit in the last bits, so the end point must be the
    // limit itself.
    EXPECT_EQ(k.w[199], c.wlast) << c.what;  // exactly
  }
}

TEST(FrequencyResponse, RangeOptionWinsOnlyWhenMaxExceedsMin) {
  struct Case {
    std::vector<double> range;
    double w0, wlast;
  };
  // The rows {1, 1} and {10, 1} are no valid range and fall back to the estimate 0 .. 10 for the
  // pole at -1.
  const Case cases[] = {{{1, 100}, 1, 100}, {{1, 1}, 0, 10}, {{10, 1}, 0, 10}};
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Options({{"Range", c.range}}), kOk);
    Drawn d;
    d.canvas.fixed = true;  // the option wins over fixed limits as well
    d.canvas.lo = 3;
    d.canvas.hi = 4;
    // For a rejected range the fixed limits 3 .. 4 have to go, or they would set the grid instead
    // of the estimate that the row expects.
    if (c.range[1] <= c.range[0]) d.canvas.fixed = false;
    Draw(&d, Tf(kOne, kLag), kMagnitude, {.options_depth = 0}, &e);
    ASSERT_EQ(d.rc, kOk);
    EXPECT_EQ(d.curves[0].w[0], c.w0);
    EXPECT_EQ(d.curves[0].w[199], c.wlast);
    if (c.w0 == 1) {
      EXPECT_DOUBLE_EQ(d.curves[0].w[1], 1 + 99.0 / 199);
    }
  }
}

TEST(FrequencyResponse, MagnitudesOfKnownModels) {
  Drawn lag;
  Draw(&lag, Tf(kOne, kLag), kMagnitude, {});
  ASSERT_EQ(lag.rc, kOk);
  for (size_t i = 0; i < 200; i += 37)
    EXPECT_NEAR(lag.curves[0].v[i], 1 / std::sqrt(1 + lag.curves[0].w[i] * lag.curves[0].w[i]),
                1e-14);
  EXPECT_EQ(lag.curves[0].v[0], 1);
  // Second order: 1 / (s^2 + 0.2 s + 1) peaks at 1 / (2 zeta) = 5 at w = 1.
  const std::vector<double> second = {1, 0.2, 1};
  // Explicit frequencies replace the grid. The request holds only a pointer to them, so the vector
  // must outlive the call. At w = 10 the denominator is 1 - 100 + 2j, hence hypot(-99, 2) below.
  const std::vector<double> w = {0, 1, 10};
  Drawn d;
  Draw(&d, Tf(kOne, second), kMagnitude, {.frequencies = w.data(), .frequency_count = 3});
  ASSERT_EQ(d.rc, kOk);
  EXPECT_EQ(d.curves[0].w, w);
  EXPECT_NEAR(d.curves[0].v[0], 1, 1e-15);
  EXPECT_NEAR(d.curves[0].v[1], 5, 1e-14);
  EXPECT_NEAR(d.curves[0].v[2], 1 / std::hypot(-99.0, 2.0), 1e-15);
  // Discrete: 1 / (z - 0.5) is 2 at z = 1 and 2/3 at z = -1.
  Drawn z;
  Draw(&z, Tf(kOne, kDiscreteLag), kMagnitude, {.discrete = true, .ts = 0.1});
  ASSERT_EQ(z.rc, kOk);
  // The grid ends at w = 0 and w = pi/0.1, which put z = e^(0.1jw) at 1 and -1.
  EXPECT_NEAR(z.curves[0].v[0], 2, 1e-15);
  EXPECT_NEAR(z.curves[0].v[199], 2.0 / 3, 1e-15);
}

TEST(FrequencyResponse, IntegratorPacksTheGridAndKeepsInfinityOutOfTheLimits) {
  Drawn d;
  Draw(&d, Tf(kOne, kIntegrator), kMagnitude, {});
  ASSERT_EQ(d.rc, kOk);
  const Curve& k = d.curves[0];
  // The step of an even grid over the same range. Packing splits the first interval into ten, so
  // w[1] = h/10 and w[10] = h, which costs nine extra points. They are won back at the far end:
  // from w[189] = 180h to w[198] = 198h the points are 2h apart, so the count stays 200 and w[199]
  // is still 199h.
  const double h = (k.w[199] - k.w[0]) / 199;
  EXPECT_EQ(k.w[0], 0);
  EXPECT_NEAR(k.w[1], h / 10, 1e-15);
  EXPECT_NEAR(k.w[10], h, 1e-14);
  EXPECT_NEAR(k.w[11], 2 * h, 1e-14);
  EXPECT_NEAR(k.w[180], 171 * h, 1e-12);
  EXPECT_NEAR(k.w[189], 180 * h, 1e-12);
  EXPECT_NEAR(k.w[190], 182 * h, 1e-12);
  EXPECT_NEAR(k.w[198], 198 * h, 1e-12);
  EXPECT_EQ(k.v[0], kInf);
  // An infinite first value splits the update of the limits in two: the x limits take all 200
  // frequencies, the y limits only the 199 values from v[1] on.
  ASSERT_EQ(d.canvas.extends.size(), 2u);
  EXPECT_TRUE(d.canvas.extends[0].has_x && !d.canvas.extends[0].has_y);
  EXPECT_EQ(d.canvas.extends[0].n, 200);
  EXPECT_TRUE(!d.canvas.extends[1].has_x && d.canvas.extends[1].has_y);
  EXPECT_EQ(d.canvas.extends[1].n, 199);
  EXPECT_EQ(d.canvas.extends[1].first_y, k.v[1]);
  // A finite model extends once, with both coordinates.
  Drawn lag;
  Draw(&lag, Tf(kOne, kLag), kMagnitude, {});
  ASSERT_EQ(lag.canvas.extends.size(), 1u);
  EXPECT_TRUE(lag.canvas.extends[0].has_x && lag.canvas.extends[0].has_y);
  EXPECT_NEAR(lag.curves[0].w[1], 10.0 / 199, 1e-15);  // not packed
}

TEST(FrequencyResponse, PhasesUnwrapAndAtAnInfiniteZero) {
  Drawn integ;
  Draw(&integ, Tf(kOne, kIntegrator), kPhase, {});
  ASSERT_EQ(integ.rc, kOk);
  // At w = 0 the integrator is infinite and has no angle of its own, so the expected phase is the
  // limit of 1/(jw), the same as at the next point.
  EXPECT_NEAR(integ.curves[0].v[0], -kPi / 2, 1e-15);
  EXPECT_NEAR(integ.curves[0].v[1], -kPi / 2, 1e-15);
  // Third-order lag: from 0 towards -3 pi / 2 without a jump of 2 pi.
  const std::vector<double> third = {1, 3, 3, 1};
  Drawn lag3;
  Draw(&lag3, Tf(kOne, third), kPhase, {});
  ASSERT_EQ(lag3.rc, kOk);
  const Curve& k = lag3.curves[0];
  EXPECT_EQ(k.v[0], 0);
  // At w = 10 the phase is -3 atan(10), about -4.41. A principal value would jump up to about 1.87
  // there, which the strict decrease rules out.
  for (size_t i = 1; i < k.v.size(); ++i) {
    EXPECT_LT(k.v[i], k.v[i - 1]);
    EXPECT_NEAR(k.v[i], -3 * std::atan(k.w[i]), 1e-12);
  }
  EXPECT_LT(k.v.back(), -kPi);
  // A delay turns the phase many times; unwrapped it stays continuous.
  Engine e;
  ASSERT_EQ(e.Options({{"Delay", {1}}}), kOk);
  Drawn delayed;
  Draw(&delayed, Tf(kOne, kLag), kPhase, {.options_depth = 0}, &e);
  ASSERT_EQ(delayed.rc, kOk);
  // The phase reaches about -11.5 at w = 10, nearly two turns. The grid step of 10/199 changes it
  // by at most about 0.1 per point, far below the pi at which unwrapping becomes ambiguous.
  for (size_t i = 0; i < 200; i += 19) {
    const double w = delayed.curves[0].w[i];
    EXPECT_NEAR(delayed.curves[0].v[i], -std::atan(w) - w, 1e-12) << w;
  }
}

TEST(FrequencyResponse, DiscreteDelayWarnsAndLeavesThePhase) {
  Engine e;
  ASSERT_EQ(e.Options({{"Delay", {0.5}}}), kOk);
  const std::vector<double> w = {1, 2};
  Drawn d;
  Draw(&d, Tf(kOne, kDiscreteLag), kPhase,
       {.discrete = true, .ts = 0.1, .options_depth = 0, .frequencies = w.data(), .frequency_count = 2},
       &e);
  ASSERT_EQ(d.rc, kOk);
  EXPECT_EQ(e.captured.out[2], "Delay option is ignored for discrete-time responses.\n");
  for (int i = 0; i < 2; ++i) {
    // The phase of 1/(z - 0.5) alone, with z = e^(jt). Had the delay been applied, the phase at w
    // = 1 would be off by 0.5.
    const double t = w[i] * 0.1;
    EXPECT_NEAR(d.curves[0].v[i], -std::atan2(std::sin(t), std::cos(t) - 0.5), 1e-14);
  }
}

TEST(FrequencyResponse, StateSpaceCurvesPerOutputAndPerInput) {
  // One input, two outputs: 1 / (s + 1) and 2 / (s + 1).
  const std::vector<double> a = {-1}, b = {1}, c = {1, 2}, d = {0, 0};
  Drawn two;
  Draw(&two, Ss(a, b, c, d, 1, 1, 2), kMagnitude, {.id = 5, .index = 1});
  ASSERT_EQ(two.rc, kOk);
  // A curve of 200 points takes 413 cells, 400 of them for its two columns, and the second element
  // follows directly. Its id is therefore at 413 + 1.
  EXPECT_EQ(two.list.used, 2 * 413);
  ASSERT_EQ(two.curves.size(), 2u);
  EXPECT_EQ(two.list.cells[1], 5);
  EXPECT_EQ(two.list.cells[413 + 1], 5);
  EXPECT_EQ(two.canvas.styled, (std::vector<int64_t>{0, 1}));
  for (size_t i = 0; i < 200; i += 33) {
    const double w = two.curves[0].w[i];
    EXPECT_NEAR(two.curves[0].v[i], 1 / std::hypot(1.0, w), 1e-14);
    EXPECT_NEAR(two.curves[1].v[i], 2 / std::hypot(1.0, w), 1e-14);
    EXPECT_EQ(two.curves[1].w[i], w);
  }
  // Two inputs and outputs with diagonal 1 / (s + 1), 1 / (s + 2): the
  // singular values in descending order.
  const std::vector<double> a2 = {-1, 0, 0, -2}, eye = {1, 0, 0, 1};
  const std::vector<double> w = {0, 1, 3};
  Drawn sv;
  Draw(&sv, Ss(a2, eye, eye, {}, 2, 2, 2), kSingularValues,
       {.frequencies = w.data(), .frequency_count = 3});
  ASSERT_EQ(sv.rc, kOk);
  ASSERT_EQ(sv.curves.size(), 2u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(sv.curves[0].v[i], 1 / std::hypot(1.0, w[i]), 1e-14);
    EXPECT_NEAR(sv.curves[1].v[i], 1 / std::hypot(2.0, w[i]), 1e-14);
  }
  // Wider than tall: one output, two inputs; the second curve is zero.
  const std::vector<double> row = {1, 1};
  Drawn wide;
  Draw(&wide, Ss(a2, eye, row, {}, 2, 2, 1), kSingularValues,
       {.frequencies = w.data(), .frequency_count = 3});
  ASSERT_EQ(wide.rc, kOk);
  ASSERT_EQ(wide.curves.size(), 2u);
  // At w = 0 the response is the row [1, 0.5], whose only nonzero singular value is its length.
  EXPECT_NEAR(wide.curves[0].v[0], std::hypot(1.0, 0.5), 1e-14);
  EXPECT_EQ(wide.curves[1].v, (std::vector<double>{0, 0, 0}));
}

TEST(FrequencyResponse, StateSpacePhaseAndIntegrator) {
  // x' = u, y = [x; 2x]: both outputs are integrators, phase -pi/2 at 0.
  const std::vector<double> a = {0}, b = {1}, c = {1, 2};
  Drawn d;
  Draw(&d, Ss(a, b, c, {}, 1, 1, 2), kPhase, {});
  ASSERT_EQ(d.rc, kOk);
  ASSERT_EQ(d.curves.size(), 2u);
  for (const Curve& k : d.curves) {
    EXPECT_EQ(k.w[0], 0);
    // On a packed grid the step after w[10] is ten times the first one; on an even grid the two
    // would be equal.
    EXPECT_NEAR(k.w[11] - k.w[10], 10 * k.w[1], 1e-12);  // packed towards 0
    EXPECT_NEAR(k.v[0], -kPi / 2, 1e-12);
    EXPECT_NEAR(k.v[100], -kPi / 2, 1e-12);
  }
}

TEST(FrequencyResponse, BalancingKeepsTheResponse) {
  // A badly scaled A; the balanced model gives the same values.
  std::vector<double> a = {-1, 1e6, 1e-6, -2}, b = {1, 1e-3}, c = {1e3, 1};
  // Balancing overwrites the three arrays in place, so the unscaled model has to be copied first.
  const std::vector<double> a0 = a, b0 = b, c0 = c;
  std::vector<double> scale(2), work(64);
  BalanceStateSpace(a.data(), b.data(), c.data(), 2, 1, 1, scale.data());
  // Without a change to A the comparison below would hold trivially and prove nothing.
  EXPECT_NE(a, a0);
  for (double w : {0.0, 0.5, 7.0}) {
    double re0 = 0, im0 = 0, re1 = 0, im1 = 0;
    EvalStateSpaceResponse(a0.data(), b0.data(), c0.data(), nullptr, 2, 1, 0, w, &re0, &im0,
                           work.data());
    EvalStateSpaceResponse(a.data(), b.data(), c.data(), nullptr, 2, 1, 0, w, &re1, &im1,
                           work.data());
    // The absolute part of the tolerance is needed at w = 0, where the imaginary part of a real
    // model is zero and a relative tolerance would vanish.
    EXPECT_NEAR(re1, re0, 1e-9 * std::fabs(re0) + 1e-12) << w;
    EXPECT_NEAR(im1, im0, 1e-9 * std::fabs(im0) + 1e-12) << w;
  }
}

TEST(FrequencyResponse, OutputsArePushedAndNothingIsAppended) {
  for (int nargout : {1, 2}) {
    Engine e;
    Cells list;
    const int32_t base = e.Depth();
    ASSERT_EQ(ComputeFrequencyResponse(e.ctx, nargout, list.List(), Tf(kOne, kLag), kMagnitude, {}),
              kOk);
    EXPECT_EQ(list.used, 0);
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    // Depth 0 is the top of the stack and holds the values; with two outputs the frequencies lie
    // below them at depth 1.
    ASSERT_EQ(GetMatrix(e.ctx, 0, &rows, &cols, &re, &im), kOk);
    EXPECT_EQ(rows, 200);
    EXPECT_EQ(cols, 1);
    EXPECT_EQ(re[0], 1);
    EXPECT_NEAR(re[199], 1 / std::sqrt(101.0), 1e-15);
    if (nargout == 2) {
      ASSERT_EQ(GetMatrix(e.ctx, 1, &rows, &cols, &re, &im), kOk);
      EXPECT_EQ(rows, 200);
      EXPECT_EQ(re[0], 0);
      EXPECT_EQ(re[199], 10);
    }
    EXPECT_GT(e.Depth(), base);
  }
  // Several curves: one column each.
  Engine e;
  Cells list;
  const std::vector<double> a = {-1}, b = {1}, c = {1, 2};
  ASSERT_EQ(ComputeFrequencyResponse(e.ctx, 1, list.List(), Ss(a, b, c, {}, 1, 1, 2), kMagnitude,
                                     {}),
            kOk);
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(GetMatrix(e.ctx, 0, &rows, &cols, &re, &im), kOk);
  EXPECT_EQ(cols, 2);
  EXPECT_EQ(re[0], 1);
  // The entries of one frequency lie side by side: re[1] is the second output at w = 0, not the
  // first output at the next frequency, which would be just under 1.
  EXPECT_EQ(re[1], 2);
}

TEST(FrequencyResponse, StatementPushesVoidAndStemsIncludeTheOrigin) {
  Engine e;
  Drawn d;
  d.canvas.stems = {true};
  ResponseRequest r;
  r.canvas = &d.canvas;
  // Called directly because the helper passes an output count of 0, while -1 is the statement form
  // that pushes a void value.
  ASSERT_EQ(ComputeFrequencyResponse(e.ctx, -1, d.list.List(), Tf(kOne, kLag), kMagnitude, r), kOk);
  EXPECT_EQ(d.list.used, 413);
  EXPECT_EQ(ReadDescriptor(e.ctx, 0).flags, kFlagVoid);
  EXPECT_EQ(d.canvas.origin_calls, 1);
}

TEST(FrequencyResponse, FullListIsAnOverflowAndAppendsNothing) {
  const std::vector<double> a = {-1}, b = {1}, c = {1, 2};
  struct Case {
    ResponseModel model;
    int32_t capacity;
  };
  // One cell short of a curve must fail just as a tiny list does. The two state-space curves end
  // up using 2 * 413 cells, yet a list of exactly that size is refused, so this path needs working
  // room beyond what it keeps.
  const Case cases[] = {
      {Tf(kOne, kLag), 412},
      {Tf(kOne, kLag), 5},  // too small for the range estimate
      {Ss(a, b, c, {}, 1, 1, 2), 2 * 413},
  };
  for (const Case& c : cases) {
    Drawn d;
    d.list = Cells(c.capacity);
    Draw(&d, c.model, kMagnitude, {});
    EXPECT_EQ(d.rc, 10001) << c.capacity;
    EXPECT_EQ(d.list.used, 0);
    // A refused call must not have moved the axis limits either.
    EXPECT_TRUE(d.canvas.extends.empty());
  }
  Drawn fits;
  // The exact fit for one transfer function curve, the other side of the 412 boundary.
  fits.list = Cells(413);
  Draw(&fits, Tf(kOne, kLag), kMagnitude, {});
  EXPECT_EQ(fits.rc, kOk);
}

}  // namespace
}  // namespace kvx
