/*
 * Simulates the response of a linear model to a sampled input and appends it to a display list as
 * polylines, or pushes it as matrices. SimulateLinearResponse settles the time range, turns a
 * continuous model and its input into a discrete pair, and hands them to one of two recursions,
 * for a transfer function or a state space. The list's free cells serve as workspace too: curves
 * grow from the used end, while matrices and resampled input sit at the capacity end. Results may
 * then be resampled at the input's times before element headers are written. The list's used count
 * moves last, and only when curves are appended.
 */
#include "numeric/control/responses/linear_simulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "numeric/control/kernels/discretisation.h"
#include "numeric/control/responses/response_options.h"
#include "numeric/control/responses/curve_cells.h"

namespace kvx {

namespace {

constexpr int32_t kSimulationPlotOverflow = curve_cells::kPlotOverflow;
constexpr int32_t kSimulationPolylineKind = curve_cells::kPolylineKind;
constexpr int64_t kSimulationLeadCells = curve_cells::kLeadCells;
// Serves twice: as the number of steps a continuous range is divided into, and as the fewest
// samples an input needs to be used at its own rate.
constexpr int32_t kSimulationSteps = 200;
// Finer steps for a state-space model whose input is sampled finely.
constexpr int64_t kMaxFineSteps = 1000;
// Fine steps are tried only when more than this many cells are free; otherwise the coarse step
// stays.
constexpr int64_t kFineStepFreeCells = 3015;
// Relative agreement of the intervals of an input used at its own rate.
constexpr double kUniformTolerance = 1e-5;

// A count from a double, or -1 when it is not finite or beyond limit.
int64_t CountOf(double v, int64_t limit) {
  // The negated test also catches NaN, and infinity exceeds the limit, so the cast below only sees
  // values it can represent. A fraction is cut off, so callers round first.
  if (!(v >= 0) || v > static_cast<double>(limit)) return -1;
  return static_cast<int64_t>(v);
}

// The samples up to a time, ceil(v) of the value v = span/h (+ 1), but the
// integer itself when v lies within a few units in the last place of one:
// the span is then a whole number of steps that rounding moved, and one
// sample per input is wanted, not one more.
double SampleCeil(double v) {
  // The tolerance grows with v but never falls below four epsilons. For example 3.0000000000000004
  // gives 3, where ceil alone would give 4, while 3.2 still gives 4. NaN and infinity pass through
  // and are turned into -1 by CountOf.
  constexpr double kUlps = 4 * 2.220446049250313e-16;
  const double r = std::round(v);
  return std::fabs(v - r) <= kUlps * std::max(1.0, std::fabs(v)) ? r : std::ceil(v);
}

// Expands a column of k values in place to 2k: (y, y) or, for times,
// (t, t + h).
void Staircase(double* col, int64_t k, bool times, double h) {
  // Runs from the end because slots 2j and 2j + 1 lie at or beyond j: going forward would
  // overwrite values not yet read. The column needs room for 2k values. Times (0, 1) with h = 1
  // become (0, 1, 1, 2).
  for (int64_t j = k - 1; j >= 0; --j) {
    const double v = col[j];
    col[2 * j] = v;
    col[2 * j + 1] = times ? v + h : v;
  }
}

// u resampled at m instants k h from time 0 into out (m x nu): 0 before
// t[0] and after t[n - 1], linear in between.
void ResampleInput(const double* t, const double* u, int64_t n, int64_t nu, int64_t m, double h,
                   double* out) {
  // p is the last input sample at or before tk. It only moves forward, since tk grows with k, so t
  // has to be in ascending order. At a repeated time the search passes to the last duplicate: with
  // t = (0, 1, 1, 2) and u = (0, 0, 5, 5), the instant 1 yields 5.
  int64_t p = 0;
  for (int64_t k = 0; k < m; ++k) {
    const double tk = static_cast<double>(k) * h;
    double* row = out + k * nu;
    if (n == 0 || tk < t[0] || tk > t[n - 1]) {
      std::fill(row, row + nu, 0.0);
      continue;
    }
    while (p + 1 < n && t[p + 1] <= tk) ++p;
    // At the last sample there is no right neighbour to interpolate with, and equal times would
    // divide by zero, so the sample itself is taken.
    if (p + 1 >= n || t[p + 1] == t[p]) {
      for (int64_t j = 0; j < nu; ++j) row[j] = u[p * nu + j];
      continue;
    }
    const double w = (tk - t[p]) / (t[p + 1] - t[p]);
    for (int64_t j = 0; j < nu; ++j)
      row[j] = u[p * nu + j] + w * (u[(p + 1) * nu + j] - u[p * nu + j]);
  }
}

// Whether the n times are at least 200, start at 0 and step uniformly, so
// that the input can be used at its own rate.
bool UsableAsIs(const double* t, int64_t n) {
  // This test comes first because t[1] is read below. Each interval is compared with the first
  // one, and the start must be 0 because the recursion takes sample 0 as time 0.
  if (n < kSimulationSteps) return false;
  const double step = t[1] - t[0];
  if (!(step > 0) || std::fabs(t[0]) > kUniformTolerance * step) return false;
  for (int64_t k = 1; k < n; ++k)
    if (std::fabs((t[k] - t[k - 1]) - step) > kUniformTolerance * step) return false;
  return true;
}

}  // namespace

// Writes the sample count at cells[*pos], then the times, then the values, and advances *pos past
// them. The output comes from the difference equation, starting at rest and solved for the newest
// value; input beyond the m samples counts as 0. The delay never enters the recursion: it is taken
// off the range first and added back to the times.
int SimulateDiscreteTf(const double* num, int32_t dn, const double* den, int32_t dd,
                       const double* u, int64_t m, const SimulationFrame& f, double* cells,
                       int64_t capacity, int64_t* pos) {
  double* at = cells + *pos;
  const int64_t room = capacity - *pos;
  // A step that is not positive gives an empty curve, which still needs the cell for its count.
  if (!(f.h > 0)) {
    if (room < 1) return kSimulationPlotOverflow;
    at[0] = 0;
    *pos += 1;
    return kOk;
  }
  const double h = f.h;
  // kd is the range's start, less the delay, rounded down to the grid. The recursion has to begin
  // at or before 0 to build up its past, so samples between ts and kd are computed and then
  // dropped. With h = 0.5, t0 = 1.2, t1 = 2 and no delay, kd = 1 and ts = 0: five samples are
  // computed, two are dropped, and the times 1, 1.5 and 2 remain.
  const double kd = std::floor((f.t0 - f.delay) / h) * h;
  const double ts = kd <= 0 ? kd : 0;
  const int64_t total = CountOf(SampleCeil((f.t1 - f.delay - ts) / h + 1), room);
  const int64_t factor = f.stairs ? 2 : 1;
  // Room is checked for the total, not just the kept samples, because the dropped ones are also
  // computed in this area.
  if (total < 0 || 1 + 2 * factor * total > room) return kSimulationPlotOverflow;
  // Limited to total, so a range that begins after the last sample keeps nothing rather than a
  // negative count.
  const int64_t drop = std::min(total, static_cast<int64_t>(std::llround((kd - ts) / h)));
  const int64_t kept = total - drop;
  // The values start behind the space the times will fill once doubled for stairs, so neither
  // column has to move later.
  double* times = at + 1;
  double* values = times + factor * kept;
  // All samples first, contiguous, then the ones before the range go.
  const int64_t zeros =
      static_cast<int64_t>(std::llround(-ts / h)) + (int64_t{dd} - dn);
  // The leading zeros cover the instants before time 0 and the dd - dn samples by which a shorter
  // numerator lags. With dn = 0, dd = 2 and ts = 0, the first two outputs are 0 and the third is
  // num[0] * u[0] / den[0].
  for (int64_t k = 0; k < total; ++k) {
    if (k < zeros) {
      values[k] = 0;
      continue;
    }
    const int64_t mm = k - zeros;
    double s = 0;
    for (int64_t j = 0; j <= std::min<int64_t>(dn, mm); ++j)
      if (mm - j < m) s += num[j] * u[mm - j];
    // Stopping at k keeps the index from going below the first value; outputs before it count as
    // 0.
    for (int64_t j = 1; j <= std::min<int64_t>(dd, k); ++j) s -= den[j] * values[k - j];
    values[k] = s / den[0];
  }
  if (drop > 0) std::memmove(values, values + drop, static_cast<size_t>(kept) * 8);
  for (int64_t k = 0; k < kept; ++k) times[k] = ts + static_cast<double>(drop + k) * h + f.delay;
  if (f.stairs) {
    Staircase(values, kept, false, h);
    Staircase(times, kept, true, h);
  }
  at[0] = static_cast<double>(factor * kept);
  *pos += 1 + 2 * factor * kept;
  return kOk;
}

// Writes a time column and ny output columns, each *count long, to out, and keeps two state
// vectors behind them while it runs. Input beyond the m samples counts as 0.
int SimulateDiscreteSs(const DiscreteSsModel& s, const double* u, int64_t m,
                       const SimulationFrame& f, const double* x0, double* out, int64_t room,
                       int64_t* count) {
  *count = 0;
  const double h = f.h;
  if (!(h > 0)) return kOk;
  const int64_t n = s.n, nu = s.nu, ny = s.ny;
  // A response from an initial state has no past, so a negative start is moved to 0.
  const double t0 = x0 != nullptr && f.t0 < 0 ? 0 : f.t0;
  const double q = std::floor((t0 - f.delay) / h);
  // Bounds q before it is cast to an integer, and rejects NaN as well.
  if (!(std::fabs(q) <= static_cast<double>(room))) return kSimulationPlotOverflow;
  const int64_t kq = static_cast<int64_t>(q);  // kd = kq h
  const int64_t total = CountOf(SampleCeil((f.t1 - f.delay - q * h) / h + 1), room);
  if (total < 0) return kSimulationPlotOverflow;
  // Instants before 0: zero outputs without an initial state; with one,
  // the response starts at time delay.
  const int64_t before = kq < 0 ? std::min(-kq, total) : 0;
  // With x0, h = 0.5, delay = 1, t0 = 0 and t1 = 2, kq is -2 and total is 5. The two instants
  // before 0 are left out, and the three rows have times 1, 1.5 and 2.
  const int64_t k_out = x0 != nullptr ? total - before : total;
  const int64_t factor = f.stairs ? 2 : 1;
  const int64_t stride = factor * k_out;
  if ((ny + 1) * stride + 2 * n > room) return kSimulationPlotOverflow;
  double* x = out + (ny + 1) * stride;
  double* xn = x + n;
  for (int64_t i = 0; i < n; ++i) x[i] = x0 != nullptr ? x0[i] : 0;
  // The next state is built entirely in xn before the swap, because each of its rows needs the
  // whole old state.
  auto advance = [&](int64_t mi) {
    for (int64_t i = 0; i < n; ++i) {
      double v = 0;
      for (int64_t j = 0; j < n; ++j) v += s.ad[i * n + j] * x[j];
      if (mi < m)
        for (int64_t j = 0; j < nu; ++j) v += s.bd[i * nu + j] * u[mi * nu + j];
      xn[i] = v;
    }
    std::swap(x, xn);
  };
  int64_t row = 0;
  if (x0 == nullptr) {
    for (; row < before; ++row) {
      out[row] = static_cast<double>(kq + row) * h + f.delay;
      for (int64_t i = 0; i < ny; ++i) out[(i + 1) * stride + row] = 0;
    }
  }
  int64_t mi = 0;
  // When the range starts after 0, the state is run up to it without output, so that earlier input
  // still has its effect.
  for (; mi < kq; ++mi) advance(mi);
  const int64_t first = std::max<int64_t>(kq, 0);
  // The output is formed before the state advances, since it belongs to the state and input of the
  // same instant. A null dd means no direct term.
  for (; row < k_out; ++row, ++mi) {
    out[row] = static_cast<double>(first + (mi - first)) * h + f.delay;
    for (int64_t i = 0; i < ny; ++i) {
      double v = 0;
      for (int64_t j = 0; j < n; ++j) v += s.c[i * n + j] * x[j];
      if (s.dd != nullptr && mi < m)
        for (int64_t j = 0; j < nu; ++j) v += s.dd[i * nu + j] * u[mi * nu + j];
      out[(i + 1) * stride + row] = v;
    }
    advance(mi);
  }
  if (f.stairs) {
    Staircase(out, k_out, true, h);
    for (int64_t i = 0; i < ny; ++i) Staircase(out + (i + 1) * stride, k_out, false, h);
  }
  *count = stride;
  return kOk;
}

// Replaces the ny + 1 columns of k samples by columns of k_new samples at the given times,
// interpolating linearly. The new columns are built behind the old ones, which are still being
// read, and then moved to the front. The times must lie outside the room that is checked here.
int ResampleSimulationOutput(double* cells, int32_t ny, int64_t k, int64_t room,
                             const double* times, int64_t k_new) {
  const int64_t cols = int64_t{ny} + 1;
  if (cols * (k_new + std::max(k, k_new)) > room) return kSimulationPlotOverflow;
  double* fresh = cells + cols * k;
  const double* t = cells;
  // If all new times lie after the last simulated one, the values are 0. If at least one does not,
  // times past the end hold the last value. Times before the first sample give 0 either way.
  bool placed = false;
  for (int64_t j = 0; j < k_new; ++j) {
    const double tau = times[j];
    if (k > 0 && tau <= t[k - 1]) placed = true;
  }
  int64_t p = 0;
  for (int64_t j = 0; j < k_new; ++j) {
    const double tau = times[j];
    fresh[j] = tau;
    for (int32_t i = 0; i < ny; ++i) {
      const double* v = cells + (i + 1) * k;
      double value = 0;
      if (placed && k > 0 && tau >= t[0]) {
        if (tau >= t[k - 1]) {
          value = v[k - 1];
        } else {
          // p is shared by all outputs and times, so it restarts when a time goes back. On a
          // staircase with times (0, 1, 1, 2) and values (3, 3, 7, 7), the time 1 gives 7 and 0.5
          // gives 3.
          if (t[p] > tau) p = 0;
          while (p + 1 < k && t[p + 1] <= tau) ++p;
          const double dt = t[p + 1] - t[p];
          value = dt > 0 ? v[p] + (tau - t[p]) / dt * (v[p + 1] - v[p]) : v[p + 1];
        }
      }
      fresh[(i + 1) * k_new + j] = value;
    }
  }
  // The two areas overlap when k_new exceeds k, hence memmove.
  std::memmove(cells, fresh, static_cast<size_t>(cols * k_new) * 8);
  return kOk;
}

int SimulateLinearResponse(EngineContext* ctx, int nargout, const ResponseList& list,
                           const ResponseModel& model, const SimulationInput& in,
                           const ResponseRequest& request) {
  double delay = 0, offset = 0, range[2] = {0, 0};
  uint8_t t_only = 0;
  if (int rc = GetResponseOptions(ctx, request.options_depth, request.discrete,
                                  ResponseOptionValues{.delay = &delay, .offset = &offset,
                                                       .t_only = &t_only, .range = range});
      rc != kOk)
    return rc;
  const int64_t n_in = in.count;
  double t0 = 0, t1 = 0;
  // A range from the options comes first, then the canvas' fixed one, then the span of the input.
  if (range[1] > range[0]) {
    t0 = range[0];
    t1 = range[1];
  } else if (request.canvas == nullptr || !request.canvas->FixedXRange(&t0, &t1)) {
    if (request.discrete) {
      t0 = 0;
      t1 = static_cast<double>(n_in - 1) * request.ts;
    } else {
      t0 = n_in > 0 ? in.t[0] : 0;
      t1 = n_in > 0 ? in.t[n_in - 1] : 0;
    }
  }
  if (request.discrete) delay = 0;
  // Times that are not finite give no simulation grid.
  if (!std::isfinite(delay) || !std::isfinite(t0) || !std::isfinite(t1)) return kErrBadArg;
  const bool ss = model.form == ResponseModel::kStateSpace;
  const int32_t ny = ss ? model.ny : 1;
  const bool stairs = request.canvas != nullptr && request.canvas->Stairs(0);
  const int64_t used = *list.used;
  const int64_t capacity = list.capacity;
  double* cells = list.cells;
  // Transfer function: one curve whose data SimulateDiscreteTf writes after
  // the element's header; state space: the raw columns at the free cells.
  const int64_t data = ss ? used : used + kSimulationLeadCells - 1;
  int64_t k = 0;  // samples of the simulated curve

  if (!ss) {
    // The count written first lands in the element's point-count cell, with times and values right
    // behind it, so this curve needs no spreading later.
    int64_t pos = data;
    const int32_t d = model.den_degree;
    if (request.discrete) {
      const SimulationFrame f{request.ts, t0, t1, 0, stairs};
      if (int rc = SimulateDiscreteTf(model.num, model.num_degree, model.den, d, in.u, n_in, f,
                                      cells, capacity, &pos);
          rc != kOk)
        return rc;
    } else {
      double h = 1;
      int64_t m = 1;
      if (t1 > t0) {
        h = (t1 - t0) / kSimulationSteps;
        // The input is sampled from time 0 even when the range starts later. For 5 to 10, h is
        // 0.025 and m is 401, which covers 0 to 10.
        m = CountOf(std::floor((t1 - std::min(t0, 0.0)) / h + 0.5) + 1, capacity);
        if (m < 0) return kSimulationPlotOverflow;
      }
      const bool as_is = UsableAsIs(in.t, n_in);
      if (as_is) {
        h = in.t[1] - in.t[0];
        m = n_in;
      }
      // The discretised polynomials, the work area and the resampled input
      // at the end of the list.
      const int64_t poly = 2 * (int64_t{d} + 1);
      const int64_t tail = poly + FohTfWork(d) + (as_is ? 0 : m);
      if (data + 1 + tail > capacity) return kSimulationPlotOverflow;
      double* numd = cells + capacity - tail;
      double* dend = numd + d + 1;
      double* input = dend + d + 1;
      double* work = input + (as_is ? 0 : m);
      // A model of degree 0 is a plain gain with nothing to discretise.
      if (d == 0) {
        numd[0] = model.num[0] / model.den[0];
        dend[0] = 1;
      } else if (!FohDiscretizeTf(model.num, model.num_degree, model.den, d, h, numd, dend,
                                  work)) {
        return kErrNoConvergence;
      }
      const double* samples = in.u;
      if (!as_is) {
        ResampleInput(in.t, in.u, n_in, 1, m, h, input);
        samples = input;
      }
      // numd is passed with degree d, so no leading zeros are added for a shorter numerator. The
      // capacity is cut by tail so that the curve cannot overwrite the coefficients and input
      // being read.
      const SimulationFrame f{h, t0, t1, delay, stairs};
      if (int rc = SimulateDiscreteTf(numd, d, dend, d, samples, m, f, cells,
                                      capacity - tail, &pos);
          rc != kOk)
        return rc;
    }
    k = static_cast<int64_t>(cells[data]);
  } else {
    const int64_t n = model.n, nu = model.nu;
    if (request.discrete) {
      const DiscreteSsModel s{model.a, model.b, model.c, model.d, model.n, model.nu, model.ny};
      const SimulationFrame f{request.ts, t0, t1, 0, stairs};
      if (int rc = SimulateDiscreteSs(s, in.u, n_in, f, in.x0, cells + data, capacity - data, &k);
          rc != kOk)
        return rc;
    } else {
      double h = 1;
      int64_t m = 1;
      if (t1 > t0) {
        h = (t1 - t0) / kSimulationSteps;
        m = kSimulationSteps + 1;
        double smallest = h;
        // Repeated times are skipped, since a zero interval would make the step zero.
        for (int64_t j = 1; j < n_in; ++j)
          if (in.t[j] - in.t[j - 1] > 0) smallest = std::min(smallest, in.t[j] - in.t[j - 1]);
        if (capacity - used > kFineStepFreeCells && smallest < h) {
          // Kept as a double until it is known to be below the limit. Over a range of 10, an
          // interval of 1/32 gives 321 steps of that size; an interval of 0.001 would give about
          // 10000, so 1000 instants with h = 10/999 are used.
          const double steps = std::floor((t1 - t0) / smallest) + 1;
          if (steps >= kMaxFineSteps) {
            m = kMaxFineSteps;
            h = (t1 - t0) / (kMaxFineSteps - 1);
          } else {
            m = static_cast<int64_t>(steps);
            h = smallest;
          }
        }
        // The input reaches the end of the range, wherever the range starts.
        const int64_t reach = CountOf(SampleCeil((t1 - delay) / h) + 1, capacity);
        if (reach < 0) return kSimulationPlotOverflow;
        m = std::max(m, reach);
      }
      const int64_t tail = m * nu + n + n * n + n * nu + ny * nu + FohSsWork(n, nu);
      if (data + tail > capacity) return kSimulationPlotOverflow;
      double* input = cells + capacity - tail;
      double* x0 = input + m * nu;
      double* ad = x0 + n;
      double* bd = ad + n * n;
      double* dd = bd + n * nu;
      double* work = dd + ny * nu;
      ResampleInput(in.t, in.u, n_in, nu, m, h, input);
      // FohDiscretizeSs and the simulation both get this copy, so the run starts from the state as
      // that call leaves it.
      if (in.x0 != nullptr) std::memcpy(x0, in.x0, static_cast<size_t>(n) * 8);
      FohDiscretizeSs(model.a, model.b, model.c, model.d, model.n, model.nu, model.ny, h, ad, bd,
                      dd, work, in.x0 != nullptr ? x0 : nullptr, input);
      const DiscreteSsModel s{ad, bd, model.c, dd, model.n, model.nu, model.ny};
      const SimulationFrame f{h, t0, t1, delay, stairs};
      if (int rc = SimulateDiscreteSs(s, input, m, f, in.x0 != nullptr ? x0 : nullptr,
                                      cells + data, capacity - tail - data, &k);
          rc != kOk)
        return rc;
    }
  }

  // tOnly: the values at the input's own times (k Ts in discrete time).
  double* raw = ss ? cells + data : cells + data + 1;
  if (t_only) {
    const int64_t k_new = n_in;
    const int64_t room = capacity - (raw - cells);
    const int64_t cols = int64_t{ny} + 1;
    // The new times go behind the room the resampling takes.
    const int64_t need = cols * (k_new + std::max(k, k_new));
    if (need + k_new > room) return kSimulationPlotOverflow;
    double* times = raw + need;
    for (int64_t j = 0; j < k_new; ++j)
      times[j] = request.discrete ? static_cast<double>(j) * request.ts : in.t[j];
    if (int rc = ResampleSimulationOutput(raw, ny, k, need, times, k_new); rc != kOk) return rc;
    k = k_new;
    if (!ss) cells[data] = static_cast<double>(k);
  }

  // Spread into elements: for a state space, from the last output to the
  // first, each value column moved before its time column.
  const int64_t curve_cells = 2 * k + kSimulationLeadCells;
  if (used + ny * curve_cells > capacity) return kSimulationPlotOverflow;
  if (ss) {
    // The order keeps unread columns intact. With k = 100 and ny = 2, the raw outputs lie at cells
    // 100 and 200 and the second element starts at 213. Its times land on 226 to 325, over the
    // second raw output, which has already been moved.
    for (int64_t i = ny - 1; i >= 0; --i) {
      double* e = cells + used + i * curve_cells;
      std::memmove(e + kSimulationLeadCells + k, raw + (i + 1) * k, static_cast<size_t>(k) * 8);
      std::memmove(e + kSimulationLeadCells, raw, static_cast<size_t>(k) * 8);
      e[12] = static_cast<double>(k);
    }
  }
  // Headers wait until the spreading is done, because the first one lies on top of the raw time
  // column.
  for (int64_t i = 0; i < ny; ++i) {
    double* e = cells + used + i * curve_cells;
    e[0] = kSimulationPolylineKind;
    e[1] = request.id;
    e[2] = ss ? static_cast<double>(i + 1) : request.index;
    e[3] = static_cast<double>(curve_cells - 4);
    e[12] = static_cast<double>(k);
  }
  auto times_of = [&](int64_t i) { return cells + used + i * curve_cells + kSimulationLeadCells; };
  // When outputs are requested the used count stays as it was, so the curves in the list were only
  // workspace.
  if (nargout >= 1) {
    if (nargout >= 2) {
      double* column = nullptr;
      if (int rc = PushMatrix(ctx, static_cast<int32_t>(k), 1, &column, nullptr); rc != kOk)
        return rc;
      if (k > 0) std::memcpy(column, times_of(0), static_cast<size_t>(k) * 8);
    }
    double* values = nullptr;
    if (int rc = PushMatrix(ctx, static_cast<int32_t>(k), ny, &values, nullptr); rc != kOk)
      return rc;
    // Turns the separate value columns into one matrix stored row by row, a row per sample.
    for (int64_t j = 0; j < k; ++j)
      for (int64_t i = 0; i < ny; ++i) values[j * ny + i] = times_of(i)[k + j];
    return kOk;
  }
  for (int64_t i = 0; i < ny; ++i) {
    double* e = cells + used + i * curve_cells;
    ResponseCanvas* canvas = request.canvas;
    if (canvas == nullptr) {
      std::fill(e + 4, e + 12, 0.0);
      continue;
    }
    canvas->StoreStyle(e, i);
    canvas->ExtendLimits(times_of(i), times_of(i) + k, static_cast<int32_t>(k));
    if (canvas->Stems(i)) canvas->IncludeOriginY();
  }
  *list.used = static_cast<int32_t>(used + ny * curve_cells);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace kvx
