#include "numeric/control/responses/frequency_response.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "numeric/control/kernels/model_evaluation.h"
#include "numeric/control/responses/response_options.h"
#include "numeric/control/responses/curve_cells.h"
#include "engine/kernels/eigen_kernels.h"

namespace kvx {

namespace {

constexpr double kPi = std::numbers::pi;
using curve_cells::CopyCells;
constexpr int32_t kErrPlotOverflow = curve_cells::kPlotOverflow;
constexpr int32_t kPolylineKind = curve_cells::kPolylineKind;
constexpr int64_t kCurveLeadCells = curve_cells::kLeadCells;
// The frequency where a phase that is infinite at w = 0 is taken instead.
constexpr double kNearZeroFrequency = 1e-9;

bool IsInfinite(double re, double im) {
  return !std::isnan(re) && !std::isnan(im) && (std::isinf(re) || std::isinf(im));
}

// The point where the model is evaluated at angular frequency w: s = jw,
// or z = e^(jwTs) in discrete time.
void EvalPoint(const ResponseRequest& r, double w, double* re, double* im) {
  if (!r.discrete) {
    *re = 0;
    *im = w;
    return;
  }
  const double theta = w * r.ts;
  *re = std::cos(theta);
  *im = std::sin(theta);
}
// The point just off s = 0 (z = 1).
void NearZeroPoint(const ResponseRequest& r, double* re, double* im) {
  *re = r.discrete ? 1 : 0;
  *im = kNearZeroFrequency;
}

// Frequency range of the automatic grid, by the first rule that applies.
// The work area holds the estimators' work.
int ChooseRange(const ResponseModel& model, const ResponseRequest& r, const double range[2],
                const ResponseList& list, bool log_x, double* wmin, double* wmax) {
  if (range[1] > range[0]) {
    *wmin = range[0];
    *wmax = range[1];
    return kOk;
  }
  if (r.canvas != nullptr && r.canvas->FixedXRange(wmin, wmax)) {
    if (*wmin < 0 && 0 < *wmax && -10 * *wmin < *wmax) *wmin = 0;
    return kOk;
  }
  if (r.discrete) {
    *wmax = kPi / r.ts;
    *wmin = log_x ? kPi / (1000 * r.ts) : 0;
    return kOk;
  }
  const int64_t used = *list.used;
  double* work = list.cells + used;
  if (model.form == ResponseModel::kTransferFunction) {
    if (used + TfEstimateWork(model.den_degree) > list.capacity) return kErrPlotOverflow;
    EstimateTfFrequencyRange(model.den, model.den_degree, log_x, wmin, wmax, work);
  } else {
    if (used + SsEstimateWork(model.n) > list.capacity) return kErrPlotOverflow;
    EstimateSsFrequencyRange(model.a, model.n, log_x, wmin, wmax, work);
  }
  return kOk;
}

// Frequencies of the automatic grid into w (N points, N >= 2 or 1).
void FillGrid(double* w, int32_t count, double wmin, double wmax, bool log_grid, bool pack) {
  if (count <= 0) return;
  w[0] = wmin;
  if (count == 1) return;
  if (log_grid) {
    const double ratio = std::pow(wmax / wmin, 1.0 / (count - 1));
    for (int32_t i = 1; i < count; ++i) w[i] = w[i - 1] * ratio;
  } else {
    const double h = (wmax - wmin) / (count - 1);
    for (int32_t i = 1; i < count; ++i) {
      // Packed towards 0: ten steps of h/10, doubled steps at the end.
      const double step = !pack ? h : i <= 10 ? h / 10 : i >= count - 10 ? 2 * h : h;
      w[i] = w[i - 1] + step;
    }
  }
  w[count - 1] = wmax;
}

// The state-space model's copies, balanced, and the areas around the
// kernels, all behind the curves.
struct StateSpaceWork {
  double* a = nullptr;
  double* b = nullptr;
  double* c = nullptr;
  double* out_re = nullptr;
  double* out_im = nullptr;
  double* kernel = nullptr;
};

int64_t StateSpaceWorkCells(const ResponseModel& m) {
  const int64_t n = m.n, nu = m.nu, ny = m.ny;
  const int64_t outputs = std::max(nu, ny);
  const int64_t kernel = std::max(SsResponseWork(n, ny), SsSingularValuesWork(n, nu, ny));
  return 2 * outputs + n + n * n + n * nu + ny * n + kernel;
}

StateSpaceWork LayOutStateSpace(const ResponseModel& m, double* at) {
  const int64_t n = m.n, nu = m.nu, ny = m.ny;
  const int64_t outputs = std::max(nu, ny);
  StateSpaceWork w;
  w.out_re = at;
  w.out_im = w.out_re + outputs;
  double* scale = w.out_im + outputs;
  w.a = scale + n;
  w.b = w.a + n * n;
  w.c = w.b + n * nu;
  w.kernel = w.c + ny * n;
  CopyCells(w.a, m.a, n * n);
  CopyCells(w.b, m.b, n * nu);
  CopyCells(w.c, m.c, ny * n);
  BalanceStateSpace(w.a, w.b, w.c, m.n, m.nu, m.ny, scale);
  return w;
}

// The response's value or values at one point: for a transfer function one
// complex value, for a state space ny complex values ('m', 'p') or nu
// singular values ('s', into out_re). False when the singular values do
// not converge.
bool Evaluate(const ResponseModel& m, const StateSpaceWork& w, bool singular, double s_re,
              double s_im, double* out_re, double* out_im) {
  if (m.form == ResponseModel::kTransferFunction) {
    EvalTransferFunction(m.num, m.num_degree, m.den, m.den_degree, s_re, s_im, out_re, out_im);
    return true;
  }
  if (singular)
    return EvalStateSpaceSingularValues(w.a, w.b, w.c, m.d, m.n, m.nu, m.ny, s_re, s_im, out_re,
                                        w.kernel);
  EvalStateSpaceResponse(w.a, w.b, w.c, m.d, m.n, m.ny, s_re, s_im, out_re, out_im, w.kernel);
  return true;
}

// Whether the response at s = 0 (z = 1) is infinite, which packs the first
// grid points towards 0.
bool InfiniteAtZero(const ResponseModel& m, const StateSpaceWork& w, const ResponseRequest& r) {
  double re[1] = {0}, im[1] = {0};
  if (m.form == ResponseModel::kTransferFunction) {
    Evaluate(m, w, false, r.discrete ? 1 : 0, 0, re, im);
    return !std::isfinite(re[0]) || !std::isfinite(im[0]);
  }
  if (!Evaluate(m, w, true, r.discrete ? 1 : 0, 0, w.out_re, w.out_im)) return true;
  for (int32_t k = 0; k < m.nu; ++k)
    if (!std::isfinite(w.out_re[k])) return true;
  return false;
}

// Where the value at w = 0 is infinite: a transfer function's phase there
// is minus the phase of den/num just off 0; a state space is evaluated
// again just off 0 (into the work's outputs) and takes those phases.
double PhaseAtInfiniteZero(const ResponseModel& m, const StateSpaceWork& w,
                           const ResponseRequest& r) {
  double s_re = 0, s_im = 0;
  NearZeroPoint(r, &s_re, &s_im);
  if (m.form == ResponseModel::kStateSpace) {
    Evaluate(m, w, false, s_re, s_im, w.out_re, w.out_im);
    return 0;
  }
  double re = 0, im = 0;
  EvalTransferFunction(m.den, m.den_degree, m.num, m.num_degree, s_re, s_im, &re, &im);
  return -std::atan2(im, re);
}

}  // namespace

void BalanceStateSpace(double* a, double* b, double* c, int32_t n, int32_t nu, int32_t ny,
                       double* scale) {
  if (n <= 0) return;
  BalanceMatrix(a, nullptr, n, scale);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < nu; ++j) b[i * nu + j] /= scale[i];
  for (int64_t i = 0; i < ny; ++i)
    for (int64_t j = 0; j < n; ++j) c[i * n + j] *= scale[j];
}

int ComputeFrequencyResponse(EngineContext* ctx, int nargout, const ResponseList& list,
                             const ResponseModel& model, char quantity,
                             const ResponseRequest& request) {
  const bool state_space = model.form == ResponseModel::kStateSpace;
  const bool singular = quantity == kSingularValues;
  double delay = 0;
  double range[2] = {0, 0};
  if (int rc = GetResponseOptions(ctx, request.options_depth, request.discrete,
                                  ResponseOptionValues{.delay = &delay, .range = range});
      rc != kOk)
    return rc;

  const bool log_x = request.canvas != nullptr && request.canvas->LogX();
  const bool given = request.frequencies != nullptr;
  double wmin = 0, wmax = 0;
  if (!given) {
    if (int rc = ChooseRange(model, request, range, list, log_x, &wmin, &wmax); rc != kOk)
      return rc;
  }
  // A logarithmic grid needs a positive start; otherwise the grid is linear.
  const bool log_grid = !given && log_x && wmin > 0 && wmax > 0;

  const int32_t curves = !state_space ? 1 : singular ? model.nu : model.ny;
  const int32_t points = given ? request.frequency_count : kFrequencyPoints;
  const int64_t curve_cells = 2 * int64_t{points} + kCurveLeadCells;
  const int64_t used = *list.used;
  const int64_t work_cells = state_space ? StateSpaceWorkCells(model) : 0;
  if (used + curves * curve_cells + work_cells > list.capacity) return kErrPlotOverflow;

  double* first = list.cells + used;
  StateSpaceWork work;
  if (state_space) work = LayOutStateSpace(model, first + curves * curve_cells);

  // The frequencies go into the first curve, then into the others.
  double* w = first + kCurveLeadCells;
  if (given) {
    CopyCells(w, request.frequencies, points);
  } else {
    const bool pack = !log_grid && wmin == 0 && InfiniteAtZero(model, work, request);
    FillGrid(w, points, wmin, wmax, log_grid, pack);
  }
  auto value = [&](int32_t k, int32_t i) -> double& {
    return first[k * curve_cells + kCurveLeadCells + points + i];
  };

  double tf_re[1] = {0}, tf_im[1] = {0};
  double* out_re = state_space ? work.out_re : tf_re;
  double* out_im = state_space ? work.out_im : tf_im;
  for (int32_t i = 0; i < points; ++i) {
    double s_re = 0, s_im = 0;
    EvalPoint(request, w[i], &s_re, &s_im);
    if (!Evaluate(model, work, singular, s_re, s_im, out_re, out_im)) return kErrNoConvergence;
    if (singular) {
      for (int32_t k = 0; k < curves; ++k) value(k, i) = out_re[k];
      continue;
    }
    if (quantity == kMagnitude) {
      for (int32_t k = 0; k < curves; ++k) value(k, i) = std::hypot(out_re[k], out_im[k]);
      continue;
    }
    // A state space is solved at a singular point as NaN where its value is
    // infinite, so any value that is not finite counts there.
    bool infinite = false;
    for (int32_t k = 0; k < curves; ++k)
      infinite = infinite || (state_space ? !std::isfinite(out_re[k]) || !std::isfinite(out_im[k])
                                          : IsInfinite(out_re[k], out_im[k]));
    const double at_zero =
        w[i] == 0 && infinite ? PhaseAtInfiniteZero(model, work, request) : 0;
    for (int32_t k = 0; k < curves; ++k)
      value(k, i) = state_space || !(w[i] == 0 && infinite) ? std::atan2(out_im[k], out_re[k])
                                                             : at_zero;
    for (int32_t k = 0; k < curves; ++k) {
      double phi = value(k, i);
      if (!request.discrete) phi -= delay * w[i];
      value(k, i) = curve_cells::UnwrapPhase(phi, i == 0 ? -kPi / 2 : value(k, i - 1));
    }
  }

  for (int32_t k = 0; k < curves; ++k) {
    double* e = first + k * curve_cells;
    e[0] = kPolylineKind;
    e[1] = request.id;
    e[2] = request.index;
    e[3] = static_cast<double>(curve_cells - 4);
    e[12] = points;
    if (k > 0) CopyCells(e + kCurveLeadCells, w, points);
  }

  if (nargout >= 1) {
    if (nargout >= 2) {
      double* column = nullptr;
      if (int rc = PushMatrix(ctx, points, 1, &column, nullptr); rc != kOk) return rc;
      CopyCells(column, w, points);
    }
    double* values = nullptr;
    if (int rc = PushMatrix(ctx, points, curves, &values, nullptr); rc != kOk) return rc;
    for (int32_t i = 0; i < points; ++i)
      for (int32_t k = 0; k < curves; ++k) values[int64_t{i} * curves + k] = value(k, i);
    return kOk;
  }

  for (int32_t k = 0; k < curves; ++k) {
    double* e = first + k * curve_cells;
    const double* x = e + kCurveLeadCells;
    const double* y = x + points;
    ResponseCanvas* canvas = request.canvas;
    if (canvas == nullptr) {
      std::fill(e + 4, e + 12, 0.0);
      continue;
    }
    canvas->StoreStyle(e, k);
    if (points > 0 && std::isinf(y[0])) {
      canvas->ExtendLimits(x, nullptr, points);
      canvas->ExtendLimits(nullptr, y + 1, points - 1);
    } else {
      canvas->ExtendLimits(x, y, points);
    }
    if (canvas->Stems(k)) canvas->IncludeOriginY();
  }
  *list.used = static_cast<int32_t>(used + curves * curve_cells);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

int ComputeMagnitudeCurve(EngineContext* ctx, int nargout, const ResponseList& list,
                          const ResponseModel& model, const ResponseRequest& request) {
  return ComputeFrequencyResponse(ctx, nargout, list, model, kMagnitude, request);
}

int ComputePhaseCurve(EngineContext* ctx, int nargout, const ResponseList& list,
                      const ResponseModel& model, const ResponseRequest& request) {
  return ComputeFrequencyResponse(ctx, nargout, list, model, kPhase, request);
}

int ComputeSingularValueCurves(EngineContext* ctx, int nargout, const ResponseList& list,
                               const ResponseModel& model, const ResponseRequest& request) {
  return ComputeFrequencyResponse(ctx, nargout, list, model, kSingularValues, request);
}

}  // namespace kvx
