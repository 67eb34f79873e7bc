/*
 * Simulates first-order lags, alone or as a decoupled pair, and compares the output with closed
 * forms. A helper runs one simulation against a list of cells and a recording canvas and reads the
 * curves back. Ramps serve as the main input because linear interpolation between samples
 * reproduces them exactly, so tight tolerances hold on whatever grid the simulation picks. The
 * remaining tests cover the choice of that grid, stairs, resampling in place, and calls that must
 * fail without appending.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/control/responses/linear_simulation.h"
#include "response_fixture.h"

namespace kvx {
namespace linear_simulation_test {
namespace {

using response_test::Cells;
using response_test::Curve;
using response_test::CurvesOf;
using response_test::Engine;
using response_test::RecordingCanvas;
using response_test::Tf;

// Each entry is computed from its index, so rounding does not build up along the vector.
std::vector<double> Range(double from, double step, int32_t count) {
  std::vector<double> v(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) v[k] = from + k * step;
  return v;
}

const std::vector<double> kOne = {1};
const std::vector<double> kLag = {1, 1};

struct Simulation {
  int rc = 0;
  Cells list;
  RecordingCanvas canvas;
  std::vector<Curve> curves;
};
// Appends to r->list with output count 0 and fills the curves only on success. A list of another
// capacity or a stairs canvas must be set on r before the call; an engine is passed only when
// options were set on it.
void Simulate(Simulation* r, const ResponseModel& m, const SimulationInput& in, ResponseRequest q,
              Engine* e = nullptr) {
  Engine local;
  Engine& engine = e != nullptr ? *e : local;
  q.canvas = &r->canvas;
  r->rc = SimulateLinearResponse(engine.ctx, 0, r->list.List(), m, in, q);
  if (r->rc == kOk) r->curves = CurvesOf(r->list);
}

TEST(LinearSimulation, ContinuousTransferFunctionAgainstClosedForms) {
  // 1/(s + 1): a ramp input gives t - 1 + e^(-t) exactly (e^(-1) at t = 1);
  // a delayed ramp starting at t = 2 gives e^(-1) at t = 3; a unit step
  // comes within 0.025 of 1 - e^(-t) (the hold ramps up from 0 over the
  // step before t = 0) and within 0.01 after t = 1.
  const std::vector<double> t = Range(0, 0.1, 101);
  std::vector<double> ramp = t, late(t.size()), ones(t.size(), 1.0);
  for (size_t k = 0; k < t.size(); ++k) late[k] = t[k] >= 2 ? t[k] - 2 : 0;
  struct Case {
    const char* what;
    const std::vector<double>* u;
    double (*expected)(double);
    // Samples before this time are skipped, which lets the step be checked again with a tighter
    // bound once its start has decayed.
    double from, tolerance;
  };
  const Case cases[] = {
      {"ramp", &ramp, [](double x) { return x - 1 + std::exp(-x); }, 0, 1e-12},
      {"late ramp", &late,
       [](double x) { return x < 2 ? 0 : x - 3 + std::exp(-(x - 2)); }, 0, 1e-12},
      {"step", &ones, [](double x) { return 1 - std::exp(-x); }, 0, 0.025},
      {"step after 1", &ones, [](double x) { return 1 - std::exp(-x); }, 1, 0.01},
  };
  for (const Case& c : cases) {
    Simulation r;
    Simulate(&r, Tf(kOne, kLag), {.count = 101, .t = t.data(), .u = c.u->data()}, {.index = 2});
    ASSERT_EQ(r.rc, kOk) << c.what;
    ASSERT_EQ(r.curves.size(), 1u);
    const Curve& k = r.curves[0];
    EXPECT_EQ(k.index, 2);
    // The input spans 0 .. 10 in steps of 0.1, and 10/0.05 + 1 = 201. The grid contains every
    // input time, so the kink of the late ramp at t = 2 falls on a grid point and that response
    // stays exact.
    ASSERT_EQ(k.t.size(), 201u) << c.what;  // h = 0.05
    EXPECT_NEAR(k.t[1], 0.05, 1e-15);
    for (size_t i = 0; i < k.t.size(); ++i) {
      if (k.t[i] < c.from) continue;
      EXPECT_NEAR(k.y[i], c.expected(k.t[i]), c.tolerance) << c.what;
    }
  }
}

TEST(LinearSimulation, UniformInputIsUsedAtItsOwnRate) {
  const std::vector<double> t = Range(0, 0.01, 1000);
  std::vector<double> off = t;
  off[500] += 0.001;  // one interval off by far more than 1e-5
  struct Case {
    const std::vector<double>* t;
    size_t points;
    double h;
  };
  // The even input keeps its 1000 points. Moving a single sample makes it uneven, and the same
  // span of 9.99 is then divided into 200 steps.
  const Case cases[] = {{&t, 1000, 0.01}, {&off, 201, 9.99 / 200}};
  for (const Case& c : cases) {
    Simulation r;
    // The times double as the input values, so u(t) = t holds for the uneven samples too.
    Simulate(&r, Tf(kOne, kLag), {.count = 1000, .t = c.t->data(), .u = c.t->data()}, {});
    ASSERT_EQ(r.rc, kOk);
    ASSERT_EQ(r.curves[0].t.size(), c.points);
    EXPECT_NEAR(r.curves[0].t[1] - r.curves[0].t[0], c.h, 1e-12);
    // The ramp response is exact on either grid.
    const double tl = r.curves[0].t.back();
    EXPECT_NEAR(r.curves[0].y.back(), tl - 1 + std::exp(-tl), 1e-9);
  }
}

TEST(LinearSimulation, TOnlyGivesTheInputTimes) {
  const std::vector<double> t = Range(0, 0.1, 101);
  Engine e;
  ASSERT_EQ(e.Options({{"tOnly", {1}}}), kOk);
  Simulation r;
  Simulate(&r, Tf(kOne, kLag), {.count = 101, .t = t.data(), .u = t.data()}, {.options_depth = 0},
           &e);
  ASSERT_EQ(r.rc, kOk);
  // Exact equality: the 101 input times come back unchanged instead of the finer grid of 201
  // points.
  EXPECT_EQ(r.curves[0].t, t);
  for (size_t i = 0; i < t.size(); i += 10)
    EXPECT_NEAR(r.curves[0].y[i], t[i] - 1 + std::exp(-t[i]), 1e-12);
}

TEST(LinearSimulation, DiscreteTransferFunctionAndStairs) {
  // 1/(z - 0.5), u = [1 1 1], Ts = 1: 0, 1, 1.5 at t = 0, 1, 2.
  const std::vector<double> den = {1, -0.5}, u = {1, 1, 1};
  for (bool stairs : {false, true}) {
    Simulation r;
    r.canvas.stairs = stairs;
    // No times are passed, so they follow from ts. The recursion is y[k+1] = 0.5 y[k] + u[k],
    // which from 0 gives 1 and then 0.5 + 1 = 1.5.
    Simulate(&r, Tf(kOne, den), {.count = 3, .u = u.data()}, {.discrete = true, .ts = 1});
    ASSERT_EQ(r.rc, kOk);
    if (!stairs) {
      EXPECT_EQ(r.curves[0].t, (std::vector<double>{0, 1, 2}));
      EXPECT_EQ(r.curves[0].y, (std::vector<double>{0, 1, 1.5}));
    } else {
      // Each sample becomes two points, at the start and end of its hold interval, so the last
      // value is drawn on to t = 3.
      EXPECT_EQ(r.curves[0].t, (std::vector<double>{0, 1, 1, 2, 2, 3}));
      EXPECT_EQ(r.curves[0].y, (std::vector<double>{0, 0, 1, 1, 1.5, 1.5}));
    }
  }
}

TEST(LinearSimulation, StateSpaceOutputsAndInitialState) {
  // Two decoupled lags driven by a ramp, and x0 = [1; 2] with no input:
  // e^(-t) and 2 e^(-2t).
  const std::vector<double> a = {-1, 0, 0, -2}, b = {1, 1}, c = {1, 0, 0, 1};
  const std::vector<double> t = Range(0, 0.1, 101), zero(101, 0.0), x0 = {1, 2};
  ResponseModel m;
  m.form = ResponseModel::kStateSpace;
  m.a = a.data();
  m.b = b.data();
  m.c = c.data();
  m.n = 2;
  m.nu = 1;
  m.ny = 2;
  Simulation ramp;
  Simulate(&ramp, m, {.count = 101, .t = t.data(), .u = t.data()}, {.index = 7});
  ASSERT_EQ(ramp.rc, kOk);
  ASSERT_EQ(ramp.curves.size(), 2u);
  // With several outputs the curves are numbered 1 and 2, and the requested index 7 is not used.
  EXPECT_EQ(ramp.curves[0].index, 1);
  EXPECT_EQ(ramp.curves[1].index, 2);
  EXPECT_EQ(ramp.canvas.styled, (std::vector<int64_t>{0, 1}));
  for (size_t i = 0; i < ramp.curves[0].t.size(); i += 20) {
    const double x = ramp.curves[0].t[i];
    EXPECT_NEAR(ramp.curves[0].y[i], x - 1 + std::exp(-x), 1e-12);
    // The ramp response of 1/(s + 2), the second of the two lags.
    EXPECT_NEAR(ramp.curves[1].y[i], x / 2 - 0.25 + 0.25 * std::exp(-2 * x), 1e-12);
  }
  Simulation free;
  Simulate(&free, m, {.count = 101, .t = t.data(), .u = zero.data(), .x0 = x0.data()}, {});
  ASSERT_EQ(free.rc, kOk);
  EXPECT_EQ(free.curves[0].t[0], 0);
  for (size_t i = 0; i < free.curves[0].t.size(); i += 20) {
    const double x = free.curves[0].t[i];
    EXPECT_NEAR(free.curves[0].y[i], std::exp(-x), 1e-12);
    EXPECT_NEAR(free.curves[1].y[i], 2 * std::exp(-2 * x), 1e-12);
  }
}

TEST(LinearSimulation, ResampleOutputRules) {
  // Times 1, 2, 3 with values 10, 20, 30 at 0.5, 1.5, 3, 4.
  std::vector<double> cells = {1, 2, 3, 10, 20, 30};
  // The call rewrites the array in place, all times first and then all values, and is told that
  // there is room for 40 cells.
  cells.resize(40, 0);
  const std::vector<double> times = {0.5, 1.5, 3, 4};
  ASSERT_EQ(ResampleSimulationOutput(cells.data(), 1, 3, 40, times.data(), 4), kOk);
  // Before the first time the output is 0, between samples it is interpolated (1.5 gives 15), and
  // past the end the last value 30 is held. The holding applies only if some new time lies within
  // the span, as the next case shows.
  EXPECT_EQ(std::vector<double>(cells.begin(), cells.begin() + 8),
            (std::vector<double>{0.5, 1.5, 3, 4, 0, 15, 30, 30}));
  // Every new time after the simulated span: all zero.
  std::vector<double> late = {1, 2, 10, 20};
  late.resize(40, 0);
  const std::vector<double> after = {5, 6};
  ASSERT_EQ(ResampleSimulationOutput(late.data(), 1, 2, 40, after.data(), 2), kOk);
  EXPECT_EQ(std::vector<double>(late.begin(), late.begin() + 4),
            (std::vector<double>{5, 6, 0, 0}));
  // The result would need only 8 cells, yet a capacity of 10 is refused: old and new data need
  // room at the same time.
  EXPECT_EQ(ResampleSimulationOutput(cells.data(), 1, 3, 10, times.data(), 4), 10001);
}

TEST(LinearSimulation, FullListAndBadTimes) {
  std::vector<double> t = Range(0, 0.1, 101);
  Simulation r;
  // Too small for the 201 points of this simulation, whose two columns alone take 402 cells.
  r.list = Cells(200);
  Simulate(&r, Tf(kOne, kLag), {.count = 101, .t = t.data(), .u = t.data()}, {});
  EXPECT_EQ(r.rc, 10001);
  EXPECT_EQ(r.list.used, 0);
  // A time that is not a number leaves no grid to simulate on.
  t[0] = std::nan("");
  Simulation bad;
  Simulate(&bad, Tf(kOne, kLag), {.count = 101, .t = t.data(), .u = t.data()}, {});
  // Bad times are reported as an argument error, distinct from the 10001 of a full list.
  EXPECT_EQ(bad.rc, kErrBadArg);
  EXPECT_EQ(bad.list.used, 0);
}

}  // namespace
}  // namespace linear_simulation_test
}  // namespace kvx
