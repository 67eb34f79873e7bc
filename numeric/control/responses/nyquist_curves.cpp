/*
 * Samples a transfer function along frequency into x, y and frequency columns, then returns them
 * as matrices or appends them to the response list as a drawable element. ComputeCurve either
 * evaluates the frequencies it is given or fills a TraceRequest and runs a Trace, with
 * continuous-time models first mapped to discrete ones by TraceContinuous. A Trace works directly
 * in the list's free cells, with columns m slots apart while it runs and packed together at the
 * end. The list's used count moves forward only once a complete element has been written, so an
 * early return leaves the list's extent as it was.
 */
#include "numeric/control/responses/nyquist_curves.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <numbers>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "numeric/control/kernels/model_evaluation.h"
#include "numeric/control/kernels/realisations.h"
#include "numeric/control/responses/response_options.h"
#include "numeric/control/responses/curve_cells.h"

namespace kvx {

namespace {

constexpr double kNyquistPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kNyquistPlotOverflow = curve_cells::kPlotOverflow;
constexpr int32_t kCurveKind = 2;
// Header (4) and style (8) before the count cell.
constexpr int64_t kHeadCells = 12;
// Angle step in radians before any halving. A sweep from 0 to pi takes 63 such steps, which is
// what the reserve of 67 slots must cover once refinement has been switched off.
constexpr double kCoarseStep = 0.05;
// Depth of the stack of postponed intervals. Refinement needs level + 1 < 8, so a coarse step is
// halved at most 7 times, down to 0.05 / 128, about 0.00039.
constexpr int32_t kLevels = 8;
constexpr int64_t kLevelCells = 4 * kLevels;
// Slots kept free below the end while refining, so the last point fits.
constexpr int64_t kReserveSlots = 67;
// Points evaluated per slot at most: a trace that keeps refining towards a
// jump of the curve without storing points ends there instead of running on.
constexpr int64_t kEvaluationsPerSlot = kLevels;
// Relative interval width, about ten double roundings, at which the search for the window's edge
// stops.
constexpr double kEps = 2.220446049250313e-15;
// Below this magnitude the angle of H is mostly rounding noise, so the phase of the preceding slot
// is carried on instead.
constexpr double kTinyMagnitude = 1e-9;
constexpr double kDefaultWindow = 50;
constexpr double kNicholsWindow = 1e18;

// 0 is inside, edges included; the outside codes run counterclockwise from 1 at the right, through
// 3 above and 5 at the left, to 8 at the lower right. This ring order is what Neighbours relies
// on. A NaN coordinate fails every comparison and so counts as inside.
int NyquistRegion(const TraceRequest& r, double x, double y) {
  const bool right = x > r.xmax, left = x < r.xmin, above = y > r.ymax, below = y < r.ymin;
  if (right) return above ? 2 : below ? 8 : 1;
  if (left) return above ? 4 : below ? 6 : 5;
  return above ? 3 : below ? 7 : 0;
}
// Codes of a 3 by 3 grid, again with 0 inside: left and above gives 3 + 2 = 5. They are not in
// ring order, so they may be tested for equality but not passed to Neighbours.
int NicholsRegion(const TraceRequest& r, double x, double y) {
  return (x < r.xmin ? 3 : x > r.xmax ? 6 : 0) + (y < r.ymin ? 1 : y > r.ymax ? 2 : 0);
}
// Holds for two outside Nyquist codes that touch on the ring; the difference of 7 joins 8 to 1.
// Code 0 must be handled first, since 0 and 1 would pass as well.
bool Neighbours(int a, int b) { return std::abs(a - b) == 1 || std::abs(a - b) == 7; }

// One trace over its cells: slot s (from 1) keeps x at cells[s], y at
// cells[m + s] and the frequency at cells[2m + s].
class Trace {
 public:
  // The request is kept by reference and must outlive the trace; data needs 3m + 1 cells plus the
  // level area.
  Trace(const TraceRequest& r, bool nichols, double* data, int64_t m)
      : r_(r), nichols_(nichols), d_(data), m_(m) {}

  // Slots start at 1 because cell 0 receives the point count at the end.
  double& X(int64_t s) { return d_[s]; }
  double& Y(int64_t s) { return d_[m_ + s]; }
  double& F(int64_t s) { return d_[2 * m_ + s]; }
  int Region(double x, double y) const {
    return nichols_ ? NicholsRegion(r_, x, y) : NyquistRegion(r_, x, y);
  }

  // H at e^(j theta) (at -theta on the negative branch for interior
  // points), with the delay's phase from continuous time.
  void Value(double theta, bool interior, double* re, double* im) const {
    // The end points are evaluated at +theta on both branches; interior points of the negative
    // branch take the mirrored angle.
    const double t = interior && r_.negative ? -theta : theta;
    if (r_.evaluated != nullptr) ++*r_.evaluated;
    EvalTransferFunction(r_.num, r_.num_degree, r_.den, r_.den_degree, std::cos(t), std::sin(t),
                         re, im);
  }
  double DelayPhase(double theta) const {
    if (!r_.from_continuous || r_.delay == 0) return 0;
    // The delay turns H by -delay times w, with w = tan(theta/2), and the sign flips with w on the
    // negative branch. A delay of 2 at theta = pi/2 has w = 1 and gives -2 radians.
    const double a = r_.delay * std::tan(theta / 2);
    return r_.negative ? a : -a;
  }
  double Frequency(double theta, bool interior) const {
    const double f = r_.from_continuous ? std::tan(theta / 2) : theta;
    return interior && r_.negative ? -f : f;
  }

  // An interior point at theta, against the last stored point `last`.
  void Point(double theta, int64_t last, double* x, double* y) const {
    double re = 0, im = 0;
    Value(theta, true, &re, &im);
    const double a = DelayPhase(theta);
    if (!nichols_) {
      if (a != 0) {
        const double c = std::cos(a), s = std::sin(a);
        // Kept in a temporary because the next line still needs the unrotated real part.
        const double xr = re * c - im * s;
        im = re * s + im * c;
        re = xr;
      }
      *x = re;
      *y = im;
      return;
    }
    const double mag = std::hypot(re, im);
    // The x column holds phases here, so slot `last` must already be filled: it is the reference
    // for unwrapping and the fallback for tiny magnitudes.
    const double previous = d_[last];
    *y = mag;
    *x = mag <= kTinyMagnitude ? previous : curve_cells::UnwrapPhase(std::atan2(im, re) + a, previous);
  }

  // Nyquist: P's L1 distance to slot k, or beyond the tolerance its
  // distance from the line through slots k - 1 and k. Nichols: the x and y
  // deviations, by the same line measure for moderate jumps. True when P
  // needs refining.
  bool Deviates(int64_t k, double px, double py) {
    if (!nichols_) {
      // The distance alone would refine long straight stretches, so a distant point is judged by
      // the line instead. The cross product over the segment's L1 length is roughly the distance
      // from the line. With slots (0, 0) and (1, 0) and P = (2, 0.01) it gives 3 * 0.01 / 1 =
      // 0.03, within a tolerance of 0.05, although P is 1.01 away.
      double e = std::fabs(X(k) - px) + std::fabs(Y(k) - py);
      if (e > r_.tol_x && k > 1) {
        e = 3 *
            std::fabs((Y(k - 1) - py) * (X(k) - px) - (Y(k) - py) * (X(k - 1) - px)) /
            (std::fabs(X(k) - X(k - 1)) + std::fabs(Y(k) - Y(k - 1)));
      }
      return e > r_.tol_x;
    }
    // On a logarithmic axis equal ratios look equally far apart, so magnitudes are compared by the
    // logarithm of their ratio.
    auto ydiff = [&](double a, double b) {
      return r_.log_magnitude ? std::log(a / b) : a - b;
    };
    double dx = std::fabs(X(k) - px);
    double dy = std::fabs(ydiff(Y(k), py));
    // The line measure applies only while both deviations stay below ten tolerances; a larger jump
    // is refined whatever its direction.
    if ((dx > r_.tol_x || dy > r_.tol_y) && dx < 10 * r_.tol_x && dy < 10 * r_.tol_y && k > 1) {
      const double d1 = ydiff(Y(k - 1), py), d2 = ydiff(Y(k), py);
      dx = 3 * std::fabs((X(k) - px) * d1 - (X(k - 1) - px) * d2) /
           (std::fabs(X(k) - X(k - 1)) * r_.tol_y / r_.tol_x +
            std::fabs(ydiff(Y(k), Y(k - 1))));
      // The line measure already combines both axes, scaled to units of x, so only the comparison
      // with tol_x remains.
      dy = 0;
    }
    return dx > r_.tol_x || dy > r_.tol_y;
  }

  int64_t Run();

 private:
  // Nyquist only: moves slot 1 from outside the window to just outside its
  // edge where the curve enters; returns the angle of slot 1.
  double EnterWindow(double left);

  const TraceRequest& r_;
  bool nichols_;
  double* d_;
  int64_t m_;
};

// Walks from theta min until the curve is inside, dragging slot 1 along through touching outside
// regions, then narrows the gap between the last outside angle and the first inside one. Slot 1
// stays outside throughout, so the drawn curve crosses the edge. If the curve never comes inside,
// the last angle reached is returned and the trace goes on from there.
double Trace::EnterWindow(double left) {
  int c = Region(X(1), Y(1));
  if (c == 0) return left;
  double theta = r_.theta_min + kCoarseStep, step = kCoarseStep;
  bool inside = false;
  double in_angle = 0;
  double x = 0, y = 0;
  while (theta < r_.theta_max) {
    Point(theta, 1, &x, &y);
    const int cp = Region(x, y);
    if (cp == 0) {
      inside = true;
      in_angle = theta;
      break;
    }
    // Moving within a region or to a touching one cannot hide a pass through the window between
    // the samples as readily as a leap to a distant region, so the point simply replaces slot 1.
    if (cp == c || Neighbours(c, cp)) {
      X(1) = x;
      Y(1) = y;
      F(1) = Frequency(theta, true);
      left = theta;
      c = cp;
    } else {
      // The curve may have jumped across the window: go back, halving.
      theta -= step;
      step /= 2;
      // After nine halvings, at 0.05 / 512, the leap is accepted as a real jump: the new region
      // becomes the reference, slot 1 keeps its point and the coarse step returns.
      if (step < kCoarseStep / 256) {
        c = cp;
        theta += step;
        step = kCoarseStep;
      }
    }
    theta += step;
  }
  if (!inside) return left;
  const double right = in_angle;
  // Advances the outside end by 30 percent of the gap per probe, from 0.10 to 0.115 when the
  // inside angle is 0.15, and stops at the first probe that falls inside.
  while (right - left > right * kEps) {
    const double probe = 0.3 * right + 0.7 * left;
    Point(probe, 1, &x, &y);
    if (Region(x, y) == 0) break;
    X(1) = x;
    Y(1) = y;
    F(1) = Frequency(probe, true);
    left = probe;
  }
  // That probe overshot the edge, so ever shorter steps from the outside end are tried (a half, a
  // quarter, and so on) and the first one still outside is taken.
  for (double f = 0.5; (right - left) * f > right * kEps; f /= 2) {
    const double probe = left + (right - left) * f;
    Point(probe, 1, &x, &y);
    if (Region(x, y) == 0) continue;
    X(1) = x;
    Y(1) = y;
    F(1) = Frequency(probe, true);
    left = probe;
    break;
  }
  return left;
}

// Stores the first point, sweeps to theta max with a stack of postponed intervals, appends the
// last point and packs the columns. Returns the cells used, count cell included.
int64_t Trace::Run() {
  // The first point, at +theta min without the delay.
  double re = 0, im = 0;
  Value(r_.theta_min, false, &re, &im);
  if (!nichols_) {
    X(1) = re;
    Y(1) = im;
  } else {
    Y(1) = std::hypot(re, im);
    // At angle 0 the response is real, so its phase is set to exactly 0 or pi rather than left to
    // the sign of a zero imaginary part. Later phases are unwrapped from this one.
    X(1) = r_.theta_min == 0 ? (re < 0 ? kNyquistPi : 0) : std::atan2(im, re);
  }
  F(1) = Frequency(r_.theta_min, false);
  double left = nichols_ ? r_.theta_min : EnterWindow(r_.theta_min);

  // The refinement levels: left angle, right angle and the point at it.
  double* lv_left = d_ + (r_.store_frequencies ? 3 : 2) * m_ + 1;
  double* lv_right = lv_left + kLevels;
  double* lv_x = lv_right + kLevels;
  double* lv_y = lv_x + kLevels;

  int64_t k = 1;
  int c_prev = 0, c_last = Region(X(1), Y(1));  // codes of slots k - 1 and k
  int c_accepted = c_last;
  int level = 0;
  double right = std::min(left + kCoarseStep, r_.theta_max);
  bool have_point = false;
  double px = 0, py = 0;
  const int64_t budget = kEvaluationsPerSlot * m_;
  int64_t evaluations = 0;
  // Stopping at m - 3 leaves space for the slot a pass may add and for the last point, so at most
  // m - 2 slots are used.
  while (k < m_ - 3 && evaluations < budget) {
    if (!have_point) {
      Point(right, k, &px, &py);
      ++evaluations;
    }
    have_point = false;
    const int cp = Region(px, py);
    // An interval too narrow to halve in doubles is not refined.
    const double middle = (left + right) / 2;
    // The slots held back grow with the postponed intervals, because each of them still has a
    // right end to store.
    const bool may_refine = level + 1 < kLevels && k < m_ - level - kReserveSlots &&
                            middle > left && middle < right;
    // Outside the window a bend matters only if the region has changed since the last stored
    // point; otherwise the point is taken as it is.
    if (may_refine && Deviates(k, px, py) && (cp == 0 || cp != c_accepted)) {
      lv_left[level] = left;
      lv_right[level] = right;
      lv_x[level] = px;
      lv_y[level] = py;
      ++level;
      // The right end is set aside with its computed point and the left half comes first, so slots
      // are stored in order of angle. From 0 to 0.05, the next point tried is at 0.025.
      right = middle;
      continue;
    }
    // Three points in a row in one outside region keep the first and the
    // latest.
    const bool same_outside = k > 1 && cp != 0 && c_prev == cp && c_last == cp;
    // When k does not advance, slot k is overwritten: a run of codes 1, 1, 1, 1 occupies two
    // slots, its first and its latest point.
    if (!same_outside) {
      ++k;
      c_prev = c_last;
    }
    c_last = cp;
    c_accepted = cp;
    X(k) = px;
    Y(k) = py;
    F(k) = Frequency(right, true);
    if (level == 0) {
      left = right;
      if (left >= r_.theta_max) break;
      right = std::min(left + kCoarseStep, r_.theta_max);
    } else {
      // Takes up the interval set aside last, from the angle just stored to its saved right end.
      // The saved point is tested again against the new slot k without another evaluation, and may
      // be refined again.
      --level;
      left = right;
      right = lv_right[level];
      px = lv_x[level];
      py = lv_y[level];
      have_point = true;
    }
  }

  // The last point, at +theta max without the delay.
  Value(r_.theta_max, false, &re, &im);
  const int64_t last = k + 1;
  if (!nichols_) {
    X(last) = re;
    Y(last) = im;
  } else {
    const double mag = std::hypot(re, im);
    Y(last) = mag;
    // A continuous-time delay gives no usable phase at the end, where w may be infinite, so the
    // last phase is repeated.
    X(last) = mag <= kTinyMagnitude || (r_.from_continuous && r_.delay != 0)
                  ? X(k)
                  : curve_cells::UnwrapPhase(std::atan2(im, re), X(k));
  }
  // tan(pi/2) in doubles is a huge finite number, so infinity is stored explicitly. The exact
  // comparison works because TraceContinuous assigns this same constant.
  F(last) = r_.from_continuous
                ? (r_.theta_max == kNyquistPi ? kInf : std::tan(r_.theta_max / 2))
                : r_.theta_max;

  // Compaction to [N, N x, N y, N frequencies].
  const int64_t n = last;
  // Columns move down from a spacing of m to one of n, and y must go first: with m = 100 and n =
  // 60 the frequencies land on cells 121 to 180, over y's old cells 101 to 160. Source and target
  // can overlap, hence memmove.
  std::memmove(d_ + 1 + n, d_ + m_ + 1, static_cast<size_t>(n) * 8);
  const int64_t cols = r_.store_frequencies ? 3 : 2;
  if (cols == 3) std::memmove(d_ + 1 + 2 * n, d_ + 2 * m_ + 1, static_cast<size_t>(n) * 8);
  d_[0] = static_cast<double>(n);
  return cols * n + 1;
}

int64_t TraceCurve(const TraceRequest& r, bool nichols, double* data, int64_t room) {
  const int64_t cols = r.store_frequencies ? 3 : 2;
  const int64_t m = std::min((room - kLevelCells - 1) / cols, r.max_points);
  // The room can be zero or negative here, so the count cell is written only if it exists.
  if (m < 5) {
    if (room >= 1) data[0] = 0;
    return 1;
  }
  // Without frequencies the F column is never read back, but the slots
  // still write it: give it the level area's place only when stored.
  if (!r.store_frequencies) {
    TraceRequest with = r;
    with.store_frequencies = true;
    // Three columns need more room than the two tested above: 43 cells give m = 5 but m3 = 3, and
    // so an empty curve. Cell 0 certainly exists at this point.
    const int64_t m3 = std::min((room - kLevelCells - 1) / 3, r.max_points);
    if (m3 < 5) {
      data[0] = 0;
      return 1;
    }
    Trace t(with, nichols, data, m3);
    const int64_t written = t.Run();
    const int64_t n = static_cast<int64_t>(data[0]);
    (void)written;
    // The frequencies lie behind the packed x and y columns, so leaving them out of the length
    // drops them.
    return 2 * n + 1;
  }
  Trace t(r, nichols, data, m);
  return t.Run();
}

// Continuous time: the model mapped onto the unit circle, in three blocks
// at the end of the room.
int64_t TraceContinuous(TraceRequest r, const double range[2], bool nichols, double* data,
                        int64_t room) {
  // Coefficients per polynomial. Both mapped polynomials have the denominator's degree, since
  // clearing the fractions multiplies through by (z + 1) to that degree: 1/(s + 1) becomes (z +
  // 1)/(2z).
  const int64_t block = int64_t{r.den_degree} + 1;
  if (room < 3 * block) {
    if (room >= 1) data[0] = 0;
    return 1;
  }
  double* numz = data + room - 3 * block;
  double* denz = numz + block;
  double* work = denz + block;
  SubstituteBilinear(r.num, r.num_degree, r.den, r.den_degree, 1, -1, 1, 1, true, numz, denz,
                     work);
  // The request is a copy, so pointing it at the mapped polynomials does not disturb the caller's.
  // They stay intact during the trace because TraceCurve is given the room without these three
  // blocks.
  r.num = numz;
  r.num_degree = r.den_degree;
  r.den = denz;
  r.from_continuous = true;
  // Inverts w = tan(theta/2): w = 1 becomes theta = pi/2. An upper limit of 0 stands for no limit
  // and maps to pi, infinite frequency.
  r.theta_min = 2 * std::atan(range[0]);
  r.theta_max = range[1] == 0 ? kNyquistPi : 2 * std::atan(range[1]);
  return TraceCurve(r, nichols, data, room - 3 * block);
}

}  // namespace

int64_t TraceNyquistCurve(const TraceRequest& r, double* data, int64_t room) {
  return TraceCurve(r, false, data, room);
}
int64_t TraceNicholsCurve(const TraceRequest& r, double* data, int64_t room) {
  return TraceCurve(r, true, data, room);
}

namespace {

// The shared body of the two engines.
int ComputeCurve(EngineContext* ctx, int nargout, const ResponseList& list,
                 const ResponseModel& model, const ResponseRequest& request, bool nichols) {
  double delay = 0, range[2] = {0, 0};
  uint8_t negative = 0;
  if (int rc = GetResponseOptions(ctx, request.options_depth, request.discrete,
                                  ResponseOptionValues{.delay = &delay, .neg_freq = &negative,
                                                       .range = range});
      rc != kOk)
    return rc;
  if (request.discrete) delay = 0;
  const int64_t used = *list.used;
  double* e = list.cells + used;
  double* data = e + kHeadCells;
  // Two outputs are the curve's coordinates alone, so the frequency column is left out and must
  // not be read later.
  const bool store = nargout != 2;
  const int64_t cols = store ? 3 : 2;
  const int32_t dd = model.den_degree;
  ResponseCanvas* canvas = request.canvas;
  int64_t written = 0;
  if (request.frequencies != nullptr) {
    const int64_t n = request.frequency_count;
    written = cols * n + 1;
    // Tested before the loop, as the points are written straight into the list's free cells.
    if (used + kHeadCells + written >= list.capacity) return kNyquistPlotOverflow;
    // Reference for unwrapping the first phase; afterwards each phase follows the one before it.
    double previous = -kNyquistPi / 2;
    for (int64_t i = 0; i < n; ++i) {
      const double w = request.frequencies[i];
      double s_re = 0, s_im = w;
      // A discrete model is evaluated at z = e^(j w ts), a continuous one at s = jw.
      if (request.discrete) {
        s_re = std::cos(w * request.ts);
        s_im = std::sin(w * request.ts);
      }
      double re = 0, im = 0;
      EvalTransferFunction(model.num, model.num_degree, model.den, dd, s_re, s_im, &re, &im);
      if (nichols) {
        double phase = std::atan2(im, re);
        if (!request.discrete) phase -= delay * w;
        phase = curve_cells::UnwrapPhase(phase, previous);
        previous = phase;
        data[1 + i] = phase;
        data[1 + n + i] = std::hypot(re, im);
      } else {
        data[1 + i] = re;
        data[1 + n + i] = im;
      }
      if (store) data[1 + 2 * n + i] = w;
    }
    data[0] = static_cast<double>(n);
  } else {
    TraceRequest r;
    r.evaluated = request.work;
    r.num = model.num;
    r.num_degree = model.num_degree;
    r.den = model.den;
    r.den_degree = dd;
    r.store_frequencies = store;
    r.negative = negative != 0;
    r.delay = delay;
    double lo = 0, hi = 0;
    if (!nichols) {
      r.xmin = r.ymin = -kDefaultWindow;
      r.xmax = r.ymax = kDefaultWindow;
      if (canvas != nullptr && canvas->FixedXRange(&lo, &hi)) {
        r.xmin = lo;
        r.xmax = hi;
        // The tolerance follows the visible width: a span of 100 gives 0.2 for both axes.
        r.tol_x = r.tol_y = canvas->XLimitSpan() / 500;
      }
      if (canvas != nullptr && canvas->FixedYRange(&lo, &hi)) {
        r.ymin = lo;
        r.ymax = hi;
      }
      // This is a minimum, not the full need of 400 dd points in three columns; TraceCurve lowers
      // the number of slots to what the room allows.
      if (list.capacity - used - kHeadCells < 800 * int64_t{dd} + 10) return kNyquistPlotOverflow;
      r.max_points = 400 * int64_t{dd};
    } else {
      r.xmin = r.ymin = -kNicholsWindow;
      r.xmax = r.ymax = kNicholsWindow;
      if (canvas != nullptr && canvas->FixedXRange(&lo, &hi)) {
        r.xmin = lo;
        r.xmax = hi;
        r.tol_x = 2 / std::fabs(canvas->XPixelFactor());
      }
      if (canvas != nullptr && canvas->FixedYRange(&lo, &hi)) {
        r.ymin = lo;
        r.ymax = hi;
        r.tol_y = 2 / std::fabs(canvas->YPixelFactor());
      }
      r.log_magnitude = canvas != nullptr && canvas->LogY();
      // Guarantees the count cell, which is read back below even when the curve is empty.
      if (used + kHeadCells + 1 > list.capacity) return kNyquistPlotOverflow;
      r.max_points = 100 * int64_t{dd};
    }
    const int64_t room = list.capacity - used - kHeadCells;
    if (request.discrete) {
      r.theta_min = range[0];
      // An upper limit not above the lower one means the sweep runs to pi.
      r.theta_max = range[1] > range[0] ? range[1] : kNyquistPi;
      written = TraceCurve(r, nichols, data, room);
    } else {
      written = TraceContinuous(r, range, nichols, data, room);
    }
  }
  const int64_t n = static_cast<int64_t>(data[0]);
  const double* col1 = data + 1;
  const double* col2 = data + 1 + n;
  const double* freq = data + 1 + 2 * n;

  // With outputs the list cells served as scratch space only: nothing is appended and the used
  // count stays put.
  if (nargout >= 1) {
    if (nargout == 1 || nargout >= 3) {
      double* out = nullptr;
      if (int rc = PushMatrix(ctx, static_cast<int32_t>(n), 1, &out, nullptr); rc != kOk)
        return rc;
      const double scale = request.discrete && request.ts != 1 ? request.ts : 1;
      for (int64_t i = 0; i < n; ++i) out[i] = freq[i] / scale;
    }
    if (nargout >= 2) {
      // The first output ends on top: real parts (Nyquist), magnitudes
      // (Nichols).
      const double* below = nichols ? col1 : col2;
      const double* top = nichols ? col2 : col1;
      // The frequencies, if asked for, were pushed before this loop and so lie deepest.
      for (const double* col : {below, top}) {
        double* out = nullptr;
        if (int rc = PushMatrix(ctx, static_cast<int32_t>(n), 1, &out, nullptr); rc != kOk)
          return rc;
        if (n > 0) std::memcpy(out, col, static_cast<size_t>(n) * 8);
      }
    }
    return kOk;
  }
  e[0] = kCurveKind;
  e[1] = request.id;
  e[2] = request.index;
  // Length of what follows the 4 header cells, 8 of style plus the data: 10 points in three
  // columns give 31 + 8 = 39.
  e[3] = static_cast<double>(written + 8);
  if (canvas == nullptr) {
    std::fill(e + 4, e + 12, 0.0);
  } else {
    canvas->StoreStyle(e, 0);
    bool origin_pole = false;
    if (request.discrete) {
      double sum = 0;
      // The coefficient sum is the denominator at z = 1, the discrete counterpart of s = 0. A
      // tolerance is used because rounding seldom leaves the sum exactly 0, as it is for z - 1.
      for (int32_t j = 0; j <= dd; ++j) sum += model.den[j];
      origin_pole = std::fabs(sum) < 1e-9;
    } else {
      origin_pole = model.den[dd] == 0;
    }
    if (!nichols) {
      // Fixed limits rather than the curve's own extent, which can be enormous near a pole.
      const double xs[2] = {-5, 5}, ys[2] = {-5, 5};
      canvas->ExtendLimits(xs, ys, 2);
    } else if (!origin_pole) {
      canvas->ExtendLimits(col1, col2, static_cast<int32_t>(n));
    } else if (n > 0) {
      // The magnitude grows without bound towards a pole at the origin, so the limits take the
      // finite phases and the smallest finite magnitude, with 5 as the upper magnitude.
      double lo = kInf, hi = -kInf, mlo = kInf;
      for (int64_t i = 0; i < n; ++i) {
        if (std::isfinite(col1[i])) {
          lo = std::min(lo, col1[i]);
          hi = std::max(hi, col1[i]);
        }
        if (std::isfinite(col2[i])) mlo = std::min(mlo, col2[i]);
      }
      const double xs[2] = {lo, hi}, ys[2] = {mlo, 5};
      canvas->ExtendLimits(xs, ys, 2);
    }
    if (canvas->Stems(0)) canvas->IncludeOriginY();
  }
  *list.used = static_cast<int32_t>(used + kHeadCells + written);
  // With nargout 0 nothing is pushed; the appended element is the whole result.
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace

int ComputeNyquistCurve(EngineContext* ctx, int nargout, const ResponseList& list,
                        const ResponseModel& model, const ResponseRequest& request) {
  return ComputeCurve(ctx, nargout, list, model, request, false);
}

int ComputeNicholsCurve(EngineContext* ctx, int nargout, const ResponseList& list,
                        const ResponseModel& model, const ResponseRequest& request) {
  return ComputeCurve(ctx, nargout, list, model, request, true);
}

}  // namespace kvx
