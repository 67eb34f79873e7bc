/*
 * Simulates step and impulse responses sample by sample and writes them as polylines of times and
 * values into the display list, or pushes them as matrices. ComputeTimeResponse reads the options,
 * picks a time range, then branches to a discrete-time simulation or to a zero-order-hold
 * discretisation of a continuous model; FinishCurves writes the headers and delivers the result. A
 * sampled model in series with a continuous one takes its own path through StepResponseRecursion.
 * Curves, model copies and work arrays share the free cells behind *list.used, so the capacity
 * tests must count them and *list.used moves last.
 */
#include "numeric/control/responses/time_response.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "numeric/control/kernels/discretisation.h"
#include "numeric/control/kernels/model_evaluation.h"
#include "numeric/control/responses/response_options.h"

namespace kvx {

namespace {

constexpr int32_t kTimePlotOverflow = 10001;
constexpr int32_t kTimePolylineKind = 1;
// Header (4), style (8) and the point count before a curve's data.
constexpr int64_t kTimeLeadCells = 13;
// A last denominator coefficient below this counts as a pole at s = 0,
// which the impulse response cancels against its factor s.
constexpr double kOriginPoleLimit = 1e-8;

void CopyTimeCells(double* to, const double* from, int64_t count) {
  if (count > 0) std::memcpy(to, from, static_cast<size_t>(count) * 8);
}

// The span estimated from the poles (the fallback when they give none),
// with the free cells as the estimator's work.
int EstimateSpan(const ResponseModel& m, const ResponseRequest& r, const ResponseList& list,
                 double* span) {
  const int64_t used = *list.used;
  double* work = list.cells + used;
  if (m.form == ResponseModel::kTransferFunction) {
    if (used + TfEstimateWork(m.den_degree) > list.capacity) return kTimePlotOverflow;
    *span = r.discrete ? EstimateDiscreteTfTimeSpan(m.den, m.den_degree, r.ts, work)
                       : EstimateTfTimeSpan(m.den, m.den_degree, work);
  } else {
    if (used + SsEstimateWork(m.n) > list.capacity) return kTimePlotOverflow;
    *span = r.discrete ? EstimateDiscreteSsTimeSpan(m.a, m.n, r.ts, work)
                       : EstimateSsTimeSpan(m.a, m.n, work);
  }
  // Written as a negation so that NaN falls back along with zero and negative spans.
  if (!(*span > 0)) *span = kFallbackTimeSpan;
  return kOk;
}

// The time range, by the first rule that applies: the Range option, the
// fixed visible x range, [0, span from the poles].
int ChooseTimeRange(const ResponseModel& m, const ResponseRequest& r, const double range[2],
                    const ResponseList& list, double* t0, double* t1) {
  // The neutral [0, 0], a reversed range and NaN fail this test and fall through to the next rule.
  if (range[1] > range[0]) {
    *t0 = range[0];
    *t1 = range[1];
    return kOk;
  }
  if (r.canvas != nullptr && r.canvas->FixedXRange(t0, t1)) return kOk;
  *t0 = 0;
  return EstimateSpan(m, r, list, t1);
}

// One appended curve: where its element starts and its point count.
struct CurveSlot {
  // values() starts count cells past times(), so count must be final before data goes in. A count
  // of 5 makes 13 + 10 = 23 cells.
  double* element = nullptr;
  int32_t count = 0;
  double* times() const { return element + kTimeLeadCells; }
  double* values() const { return element + kTimeLeadCells + count; }
  int64_t cells() const { return 2 * int64_t{count} + kTimeLeadCells; }
};

// Headers, then either the outputs (all curves of one length) or the
// appended curves with the canvas' styles and limits.
int FinishCurves(EngineContext* ctx, int nargout, const ResponseList& list, const CurveSlot* slots,
                 int32_t curves, const ResponseRequest& request) {
  // total relies on the curves lying back to back from *list.used, as the callers place them; the
  // headers are also written for outputs, where those cells remain free.
  int64_t total = 0;
  for (int32_t k = 0; k < curves; ++k) {
    double* e = slots[k].element;
    e[0] = kTimePolylineKind;
    e[1] = request.id;
    e[2] = request.index;
    e[3] = static_cast<double>(slots[k].cells() - 4);
    e[12] = slots[k].count;
    total += slots[k].cells();
  }
  if (nargout >= 1) {
    // The first curve stands for the rest here, so with outputs the curves must have equal counts
    // and times.
    const int32_t points = curves > 0 ? slots[0].count : 0;
    if (nargout >= 2) {
      double* column = nullptr;
      if (int rc = PushMatrix(ctx, points, 1, &column, nullptr); rc != kOk) return rc;
      if (curves > 0) CopyTimeCells(column, slots[0].times(), points);
    }
    double* values = nullptr;
    if (int rc = PushMatrix(ctx, points, curves, &values, nullptr); rc != kOk) return rc;
    for (int32_t i = 0; i < points; ++i)
      for (int32_t k = 0; k < curves; ++k) values[int64_t{i} * curves + k] = slots[k].values()[i];
    return kOk;
  }
  ResponseCanvas* canvas = request.canvas;
  for (int32_t k = 0; k < curves; ++k) {
    double* e = slots[k].element;
    if (canvas == nullptr) {
      std::fill(e + 4, e + 12, 0.0);
      continue;
    }
    canvas->StoreStyle(e, k);
    canvas->ExtendLimits(slots[k].times(), slots[k].values(), slots[k].count);
    if (canvas->Stems(k)) canvas->IncludeOriginY();
  }
  *list.used = static_cast<int32_t>(*list.used + total);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

// The sample grid of a continuous-time response in the delayed frame:
// samples k h for k = k0 .. k1, after `prefix` points before the input.
struct TimeGrid {
  double h = 0;
  int64_t k0 = 0, k1 = 0;
  int32_t prefix = 0;
  int32_t count = 0;
};

// Turns the range into kTimeResponseSteps steps of h. For t0 = 1 and h = 0.3, t0 / h = 3.33 gives
// k0 = 3, and h is stretched to 1 / 3 so that sample 3 falls on 1; the grid then ends slightly
// beyond t1. A t0 at or below zero starts at sample 0 and gets two prefix points for the stretch
// before the input.
int MakeTimeGrid(double t0, double t1, TimeGrid* g) {
  g->h = (t1 - t0) / kTimeResponseSteps;
  if (!(g->h > 0) || !std::isfinite(g->h)) return kErrBadArg;
  const double first = t0 / g->h;
  // Bounds k0, because the simulation has to run from sample 0 even when the drawing starts far
  // later.
  if (first > static_cast<double>(kMaxTimeSamples)) return kErrObjTooLarge;
  g->k0 = first > 0 ? static_cast<int64_t>(first) : 0;
  // Samples at whole multiples of h put the first one exactly on t0.
  if (g->k0 > 0) g->h = t0 / static_cast<double>(g->k0);
  g->k1 = g->k0 + kTimeResponseSteps;
  g->prefix = t0 <= 0 ? 2 : 0;
  g->count = kTimeResponseSteps + 1 + g->prefix;
  return kOk;
}

// Times and the prefix values of a continuous-time curve.
void FillContinuousTimes(const CurveSlot& s, const TimeGrid& g, double t0, double delay,
                         double offset) {
  double* t = s.times();
  double* v = s.values();
  // Two points at the offset, one at the range start and one at the input, draw a flat lead-in;
  // the first sample shares the time of the second, so a jump there shows as a vertical line. With
  // a delay of 2 and t0 = -2 the points lie at 0 and 2.
  if (g.prefix > 0) {
    t[0] = t0 + delay;
    t[1] = delay;
    v[0] = v[1] = offset;
  }
  for (int32_t i = 0; i <= kTimeResponseSteps; ++i)
    t[g.prefix + i] = static_cast<double>(g.k0 + i) * g.h + delay;
}

int ContinuousTf(EngineContext* ctx, int nargout, const ResponseList& list,
                 const ResponseModel& model, const ResponseRequest& request, bool impulse,
                 const TimeGrid& g, double t0, double delay, double offset) {
  const int32_t m = model.num_degree, d = model.den_degree;
  const int64_t used = *list.used;
  CurveSlot slot{list.cells + used, g.count};
  const int64_t need = slot.cells() + (m + 2) + 2 * (int64_t{d} + 1) + d + ZohTfWork(d);
  if (used + need > list.capacity) return kTimePlotOverflow;
  double* num = slot.element + slot.cells();
  double* numd = num + m + 2;
  double* dend = numd + d + 1;
  double* hist = dend + d + 1;
  double* work = hist + d;
  CopyTimeCells(num, model.num, m + 1);
  // For 2 / (s^2 + 3 s) the factor s cancels the pole at zero and leaves 2 / (s + 3): dropping the
  // last denominator coefficient by nd = d - 1 does this. Otherwise the appended zero multiplies
  // the numerator by s.
  int32_t nm = m, nd = d;
  if (impulse) {
    // The impulse response is the step response of s H(s).
    if (d > 0 && std::fabs(model.den[d]) < kOriginPoleLimit)
      nd = d - 1;
    else
      num[++nm] = 0;
  }
  int32_t numd_length = 1;
  if (nd == 0) {
    numd[0] = num[0] / model.den[0];
    dend[0] = 1;
  } else {
    ZohDiscretizeTf(num, nm, model.den, nd, g.h, numd, dend, work);
    numd_length = ZohNumeratorLength(nm, nd);
  }
  double* y = slot.values() + g.prefix;
  StepResponseRecursion(numd, numd_length - 1, dend, nd, g.k0, g.k1, y, hist);
  for (int32_t i = 0; i <= kTimeResponseSteps; ++i) y[i] += offset;
  FillContinuousTimes(slot, g, t0, delay, offset);
  return FinishCurves(ctx, nargout, list, &slot, 1, request);
}

// Up to this many curves are laid out in a stack array.
constexpr int32_t kMaxStackCurves = 64;

// Simulates x(k + 1) = Ad x + Bd for a unit step and writes one curve per output. B and D are
// indexed as single columns, which fits a model with nu = 1.
int ContinuousSs(EngineContext* ctx, int nargout, const ResponseList& list,
                 const ResponseModel& model, const ResponseRequest& request, bool impulse,
                 const TimeGrid& g, double t0, double delay, double offset) {
  const int64_t n = model.n, ny = model.ny;
  if (ny > kMaxStackCurves) return kTimePlotOverflow;
  const int64_t used = *list.used;
  const int64_t curve_cells = 2 * int64_t{g.count} + kTimeLeadCells;
  const int64_t need = ny * curve_cells + n * n + 3 * n + ny * (n + 1) + ZohSsWork(n, 1);
  if (used + need > list.capacity) return kTimePlotOverflow;
  CurveSlot slots[kMaxStackCurves];
  for (int64_t i = 0; i < ny; ++i) slots[i] = {list.cells + used + i * curve_cells, g.count};
  double* ad = list.cells + used + ny * curve_cells;
  double* bd = ad + n * n;
  double* x = bd + n;
  double* xn = x + n;
  double* cp = xn + n;
  double* dp = cp + ny * n;
  double* work = dp + ny;
  // A static model has no state to discretise; its outputs then come from dp alone.
  if (n > 0) ZohDiscretizeSs(model.a, model.b, model.n, 1, g.h, ad, bd, work);
  // The impulse response is the step response of (A, B, CA, CB).
  for (int64_t i = 0; i < ny; ++i) {
    for (int64_t j = 0; j < n; ++j) {
      double s = 0;
      if (impulse) {
        for (int64_t k = 0; k < n; ++k) s += model.c[i * n + k] * model.a[k * n + j];
      } else {
        s = model.c[i * n + j];
      }
      cp[i * n + j] = s;
    }
    // With A = -2, B = 1, C = 3 the impulse case has CA = -6 and CB = 3, so the curve starts at 3
    // and decays to 3 - 6 / 2 = 0. D has no part in it, since its share is a pulse at t = 0 that a
    // sampled curve cannot show.
    double s = 0;
    if (impulse) {
      for (int64_t k = 0; k < n; ++k) s += model.c[i * n + k] * model.b[k];
    } else if (model.d != nullptr) {
      s = model.d[i];
    }
    dp[i] = s;
  }
  std::fill(x, x + n, 0.0);
  // Starts at 0 though storing starts at k0, since the state at k0 depends on the steps before it.
  for (int64_t k = 0; k <= g.k1; ++k) {
    if (k >= g.k0) {
      for (int64_t i = 0; i < ny; ++i) {
        double s = offset + dp[i];
        for (int64_t j = 0; j < n; ++j) s += cp[i * n + j] * x[j];
        slots[i].values()[g.prefix + (k - g.k0)] = s;
      }
    }
    for (int64_t i = 0; i < n; ++i) {
      double s = bd[i];
      for (int64_t j = 0; j < n; ++j) s += ad[i * n + j] * x[j];
      xn[i] = s;
    }
    std::swap(x, xn);
  }
  for (int64_t i = 0; i < ny; ++i) FillContinuousTimes(slots[i], g, t0, delay, offset);
  return FinishCurves(ctx, nargout, list, slots, static_cast<int32_t>(ny), request);
}

// How a discrete-time curve lays out its samples.
enum class SampleLayout : uint8_t { kStairs, kSamples, kLine };

SampleLayout LayoutOf(const ResponseRequest& r, int nargout, int64_t curve) {
  const ResponseCanvas* canvas = r.canvas;
  // Outputs take every curve in the first curve's layout.
  if (nargout >= 1) curve = 0;
  if (canvas == nullptr) return SampleLayout::kLine;
  if (canvas->Stairs(curve)) return SampleLayout::kStairs;
  if (canvas->NoLine(curve) || canvas->Stems(curve)) return SampleLayout::kSamples;
  return SampleLayout::kLine;
}

// Points of a discrete-time curve over [t0, .] with samples 0 .. k1.
struct DiscreteShape {
  SampleLayout layout = SampleLayout::kLine;
  int64_t lead = 0;  // prefix points (stairs, line) or -kstart (samples)
  int64_t count = 0;
};

DiscreteShape ShapeOf(SampleLayout layout, double t0, double ts, int64_t k1, int64_t kstart) {
  DiscreteShape s;
  s.layout = layout;
  switch (layout) {
    case SampleLayout::kStairs:
      s.lead = t0 <= 0 ? 2 : 0;
      s.count = s.lead + 1 + 2 * k1;
      break;
    case SampleLayout::kSamples:
      s.lead = -kstart;
      s.count = k1 - kstart + 1;
      break;
    case SampleLayout::kLine:
      s.lead = (t0 <= 0 ? 1 : 0) + (t0 < -ts ? 1 : 0);
      s.count = s.lead + k1 + 1;
      break;
  }
  return s;
}

// Spreads the samples y_0 .. y_k1, held at the end of the value column,
// into the curve's layout. The samples and line layouts keep each y_k
// where it is; the staircase writes y_k at 2k - 1 and 2k past its lead,
// never ahead of the samples still to be read (y_k sits at lead + k1 + k).
void SpreadSamples(const CurveSlot& s, const DiscreteShape& shape, double t0, double ts,
                   int64_t k1, double offset) {
  double* t = s.times();
  double* v = s.values();
  const double* y = v + (shape.count - (k1 + 1));
  const int64_t lead = shape.lead;
  switch (shape.layout) {
    case SampleLayout::kStairs: {
      if (lead > 0) {
        t[0] = t0;
        t[1] = 0;
        v[0] = v[1] = offset;
      }
      t[lead] = 0;
      v[lead] = y[0] + offset;
      for (int64_t k = 1; k <= k1; ++k) {
        // Two points at time k ts, the old value and then the new one, make the riser. Both
        // samples are read first, since at k = k1 the writes land on their own cells.
        const double before = y[k - 1], now = y[k];
        t[lead + 2 * k - 1] = t[lead + 2 * k] = static_cast<double>(k) * ts;
        v[lead + 2 * k - 1] = before + offset;
        v[lead + 2 * k] = now + offset;
      }
      break;
    }
    case SampleLayout::kSamples:
      for (int64_t i = 0; i < shape.count; ++i) {
        const int64_t k = i - lead;
        t[i] = static_cast<double>(k) * ts;
        v[i] = k < 0 ? offset : v[i] + offset;
      }
      break;
    case SampleLayout::kLine: {
      int64_t i = 0;
      if (t0 <= 0) {
        t[i] = t0;
        v[i++] = offset;
      }
      // When the range reaches back beyond the sample before the input, a second lead-in point
      // there keeps the line flat up to -ts.
      if (t0 < -ts) {
        t[i] = -ts;
        v[i++] = offset;
      }
      for (int64_t k = 0; k <= k1; ++k) {
        t[lead + k] = static_cast<double>(k) * ts;
        v[lead + k] += offset;
      }
      break;
    }
  }
}

// Runs the model from sample 0 to the sample at or after t1, with raw outputs at the tail of each
// value column, then lets SpreadSamples stretch them in place. A positive t0 does not shorten the
// curves: they still begin at sample 0.
int DiscreteResponse(EngineContext* ctx, int nargout, const ResponseList& list,
                     const ResponseModel& model, const ResponseRequest& request, bool impulse,
                     double t0, double t1, double offset) {
  const double ts = request.ts;
  if (!(ts > 0) || !std::isfinite(ts)) return kErrBadArg;
  // t1 = 1.05 with ts = 0.1 gives ceil(10.5) = 11. The negated test also refuses NaN, and it
  // stands before the cast, which is undefined for values out of range.
  const double last = std::ceil(t1 / ts);
  if (!(last <= static_cast<double>(kMaxTimeSamples))) return kErrObjTooLarge;
  const int64_t k1 = last > 0 ? static_cast<int64_t>(last) : 0;
  const double start = t0 <= 0 ? std::floor(t0 / ts) : 0;
  if (!(start >= -static_cast<double>(kMaxTimeSamples))) return kErrObjTooLarge;
  const int64_t kstart = static_cast<int64_t>(start);

  const bool ss = model.form == ResponseModel::kStateSpace;
  const int64_t curves = ss ? model.ny : 1;
  if (curves > kMaxStackCurves) return kTimePlotOverflow;
  const int64_t n = ss ? model.n : 0;
  const int64_t used = *list.used;
  CurveSlot slots[kMaxStackCurves];
  DiscreteShape shapes[kMaxStackCurves];
  // Two state vectors; n stays 0 for a transfer function, whose past outputs are read from the
  // value column itself.
  int64_t need = 2 * n;
  for (int64_t k = 0; k < curves; ++k) {
    shapes[k] = ShapeOf(LayoutOf(request, nargout, k), t0, ts, k1, kstart);
    need += 2 * shapes[k].count + kTimeLeadCells;
  }
  if (used + need > list.capacity) return kTimePlotOverflow;
  int64_t pos = used;
  // No gaps between curves: FinishCurves advances *list.used by the sum of their cells.
  for (int64_t k = 0; k < curves; ++k) {
    slots[k] = {list.cells + pos, static_cast<int32_t>(shapes[k].count)};
    pos += slots[k].cells();
  }
  auto sample = [&](int64_t curve) {
    return slots[curve].values() + (shapes[curve].count - (k1 + 1));
  };

  if (!ss) {
    // The pulse or step response of num/den by the difference equation.
    const int32_t dn = model.num_degree, dd = model.den_degree, r = dd - dn;
    double* y = sample(0);
    double acc = 0;
    // num = [1] over den = [1, -0.5] has r = 1: the step gives 0, 1, 1.5, 1.75 and the pulse 0, 1,
    // 0.5, 0.25. For a step acc gathers the numerator coefficients until k = dd and then holds
    // their sum.
    for (int64_t k = 0; k <= k1; ++k) {
      const double input = k >= r && k <= dd ? model.num[k - r] : 0;
      if (impulse)
        acc = input;
      else
        acc += input;
      double s = acc;
      for (int64_t j = 1; j <= std::min<int64_t>(k, dd); ++j) s -= model.den[j] * y[k - j];
      y[k] = s / model.den[0];
    }
  } else {
    double* x = list.cells + pos;
    double* xn = x + n;
    std::fill(x, x + n, 0.0);
    // Outputs are taken before the state moves on, so D acts at once and B one sample later.
    for (int64_t k = 0; k <= k1; ++k) {
      const double u = impulse ? (k == 0 ? 1 : 0) : 1;
      for (int64_t i = 0; i < curves; ++i) {
        double s = model.d != nullptr ? model.d[i] * u : 0;
        for (int64_t j = 0; j < n; ++j) s += model.c[i * n + j] * x[j];
        sample(i)[k] = s;
      }
      for (int64_t i = 0; i < n; ++i) {
        double s = model.b[i] * u;
        for (int64_t j = 0; j < n; ++j) s += model.a[i * n + j] * x[j];
        xn[i] = s;
      }
      std::swap(x, xn);
    }
  }
  for (int64_t k = 0; k < curves; ++k) SpreadSamples(slots[k], shapes[k], t0, ts, k1, offset);
  return FinishCurves(ctx, nargout, list, slots, static_cast<int32_t>(curves), request);
}

}  // namespace

// Runs the difference equation of numd / dend for a unit step, storing samples first to last in y,
// which needs last - first + 1 cells. dend[0] is not read, so the denominator must be scaled to a
// leading 1. The output stays zero for the first d - numd_degree samples. hist carries the last d
// outputs because samples before first are not kept in y.
void StepResponseRecursion(const double* numd, int32_t numd_degree, const double* dend, int32_t d,
                           int64_t first, int64_t last, double* y, double* hist) {
  const int64_t r = d - numd_degree;
  std::fill(hist, hist + d, 0.0);  // hist[j - 1] = y_(k - j)
  double acc = 0;
  for (int64_t k = 0; k <= last; ++k) {
    double v = 0;
    if (k >= r) {
      if (k <= d) acc += numd[k - r];
      v = acc;
      for (int64_t j = 1; j <= std::min<int64_t>(k, d); ++j) v -= dend[j] * hist[j - 1];
    }
    // With d = 0 there is no history, and d - 1 would turn into a huge size.
    if (d > 0) {
      std::memmove(hist + 1, hist, static_cast<size_t>(d - 1) * 8);
      hist[0] = v;
    }
    if (k >= first) y[k - first] = v;
  }
}

int ComputeTimeResponse(EngineContext* ctx, int nargout, const ResponseList& list,
                        const ResponseModel& model, const ResponseRequest& request, bool impulse) {
  double delay = 0, offset = 0;
  double range[2] = {0, 0};
  if (int rc = GetResponseOptions(ctx, request.options_depth, request.discrete,
                                  ResponseOptionValues{.delay = &delay, .offset = &offset,
                                                       .range = range});
      rc != kOk)
    return rc;
  double t0 = 0, t1 = 0;
  if (int rc = ChooseTimeRange(model, request, range, list, &t0, &t1); rc != kOk) return rc;
  if (request.discrete)
    return DiscreteResponse(ctx, nargout, list, model, request, impulse, t0, t1, offset);
  if (!std::isfinite(delay)) return kErrBadArg;
  // The response is computed in the delayed frame and drawn shifted back.
  t0 -= delay;
  // A range of [0, 10] with a delay of 2 becomes [-2, 8] here; FillContinuousTimes adds the 2
  // back.
  t1 -= delay;
  TimeGrid g;
  if (int rc = MakeTimeGrid(t0, t1, &g); rc != kOk) return rc;
  if (model.form == ResponseModel::kTransferFunction)
    return ContinuousTf(ctx, nargout, list, model, request, impulse, g, t0, delay, offset);
  return ContinuousSs(ctx, nargout, list, model, request, impulse, g, t0, delay, offset);
}

int ComputeStepResponseCurve(EngineContext* ctx, int nargout, const ResponseList& list,
                             const ResponseModel& model, const ResponseRequest& request) {
  return ComputeTimeResponse(ctx, nargout, list, model, request, false);
}

int ComputeImpulseResponseCurve(EngineContext* ctx, int nargout, const ResponseList& list,
                                const ResponseModel& model, const ResponseRequest& request) {
  return ComputeTimeResponse(ctx, nargout, list, model, request, true);
}

// Steps the product of a sampled transfer function and a continuous one on a grid ns times finer
// than ts. The continuous part is discretised at ts / ns, and in the sampled part z becomes z^ns,
// so one recursion serves both. No context is passed, so results go to the list alone and errors
// come back as codes.
int ComputeHybridStepResponse(const ResponseList& list, const HybridModel& model,
                              const ResponseRequest& request) {
  const double ts = model.ts;
  if (!(ts > 0) || !std::isfinite(ts)) return kErrBadArg;
  const int64_t used = *list.used;
  double t0 = 0, t1 = 0;
  if (request.canvas == nullptr || !request.canvas->FixedXRange(&t0, &t1)) {
    const int32_t widest = std::max(model.den_d_degree, model.den_c_degree);
    if (used + TfEstimateWork(widest) > list.capacity) return kTimePlotOverflow;
    double* work = list.cells + used;
    t0 = 0;
    t1 = EstimateDiscreteTfTimeSpan(model.den_d, model.den_d_degree, ts, work) +
         EstimateTfTimeSpan(model.den_c, model.den_c_degree, work);
    if (!(t1 > 0)) t1 = kFallbackTimeSpan;
  }
  // Sub-steps per sample: 200 points over the range, at least 6 a sample;
  // a range without a whole sample takes the count of one sample.
  const double samples = std::ceil(t1 / ts) - std::floor(t0 / ts);
  int64_t ns = kTimeResponseSteps;
  if (samples >= 1)
    ns = samples > kTimeResponseSteps ? 6 : std::max<int64_t>(6, kTimeResponseSteps /
                                                                     static_cast<int64_t>(samples));
  const double dns = static_cast<double>(ns);
  const double end = std::ceil(dns * t1 / ts);
  // These limits stand before the casts to integers and also refuse NaN.
  if (!(std::fabs(dns * t1 / ts) <= static_cast<double>(kMaxHybridSteps)) ||
      !(std::fabs(dns * t0 / ts) <= static_cast<double>(kMaxHybridSteps)))
    return kErrObjTooLarge;
  const int64_t kend = static_cast<int64_t>(end);
  // Sub-steps begin at the input, so negative times are left to the prefix.
  const int64_t kstart = std::max<int64_t>(0, static_cast<int64_t>(std::floor(dns * t0 / ts)));
  const int64_t prefix = t0 <= 0 ? 2 : 0;
  const int64_t samples_kept = kend >= kstart ? kend - kstart + 1 : 0;
  CurveSlot slot{list.cells + used, static_cast<int32_t>(samples_kept + prefix)};

  const int32_t mc = model.num_c_degree, dc = model.den_c_degree;
  const int64_t numc_length = dc == 0 ? 1 : ZohNumeratorLength(mc, dc);
  // Replacing z by z^ns multiplies the sampled degree by ns: degree 1 with ns = 6 and a two-term
  // numc gives 6 + 2 - 1 = 7.
  const int64_t num_degree = model.num_d_degree * ns + numc_length - 1;
  const int64_t den_degree = model.den_d_degree * ns + dc;
  const int64_t need = slot.cells() + numc_length + (dc + 1) + (num_degree + 1) +
                       2 * (den_degree + 1) + ZohTfWork(dc);
  if (used + need > list.capacity) return kTimePlotOverflow;
  double* numc = slot.element + slot.cells();
  double* denc = numc + numc_length;
  double* num = denc + dc + 1;
  double* den = num + num_degree + 1;
  double* hist = den + den_degree + 1;
  double* work = hist + den_degree;
  if (dc == 0) {
    numc[0] = model.num_c[0] / model.den_c[0];
    denc[0] = 1;
  } else {
    ZohDiscretizeTf(model.num_c, mc, model.den_c, dc, ts / dns, numc, denc, work);
  }
  // numD(z^ns) numCd(z) over denD(z^ns) denCd(z), over denD's leading
  // coefficient.
  std::fill(num, num + num_degree + 1, 0.0);
  std::fill(den, den + den_degree + 1, 0.0);
  // Dividing both polynomials by lead makes den[0] equal denc[0], because the recursion needs a
  // denominator that starts with 1.
  const double lead = model.den_d[0];
  // With highest powers first, term i of num_d begins at index i * ns; sums are needed because a
  // numc longer than ns overlaps the next term.
  for (int64_t i = 0; i <= model.num_d_degree; ++i)
    for (int64_t j = 0; j < numc_length; ++j) num[i * ns + j] += model.num_d[i] * numc[j] / lead;
  for (int64_t i = 0; i <= model.den_d_degree; ++i)
    for (int64_t j = 0; j <= dc; ++j) den[i * ns + j] += model.den_d[i] * denc[j] / lead;

  double* t = slot.times();
  double* v = slot.values();
  if (prefix > 0) {
    t[0] = t0;
    t[1] = 0;
    v[0] = v[1] = 0;
  }
  if (samples_kept > 0)
    StepResponseRecursion(num, static_cast<int32_t>(num_degree), den,
                          static_cast<int32_t>(den_degree), kstart, kend, v + prefix, hist);
  for (int64_t i = 0; i < samples_kept; ++i)
    t[prefix + i] = static_cast<double>(kstart + i) * ts / dns;

  double* e = slot.element;
  e[0] = kTimePolylineKind;
  e[1] = request.id;
  e[2] = request.index;
  e[3] = static_cast<double>(slot.cells() - 4);
  e[12] = slot.count;
  if (request.canvas != nullptr) {
    request.canvas->StoreStyle(e, 0);
    request.canvas->ExtendLimits(t, v, slot.count);
    if (request.canvas->Stems(0)) request.canvas->IncludeOriginY();
  } else {
    std::fill(e + 4, e + 12, 0.0);
  }
  *list.used = static_cast<int32_t>(used + slot.cells());
  return kOk;
}

}  // namespace kvx
