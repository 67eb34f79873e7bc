#include "numeric/analysis/optim/fminbnd.h"

#include <algorithm>
#include <cmath>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "numeric/analysis/optim/solver_protocol.h"

namespace kvx {
// The solver's own names, apart from those of the other solvers.
namespace fminbnd {
namespace {

// Elements of the state vector; m doubles as Brent's v, f(m) as f(v).
enum Slot : int32_t {
  kStep, kInputs, kA, kB, kFa, kFb, kU, kM, kW, kX, kD, kE, kFx, kFm, kFw,
  kTolX, kMaxIter, kMaxFunEvals, kDisplay, kIterations, kEvaluations, kSlots
};
constexpr int32_t kV = kM;
constexpr int32_t kFv = kFm;

// Steps, named by the value they wait for.
enum Wait : int {
  kWaitLow = 1,      // f(a) of the interval
  kWaitHigh,         // f(b) of the interval
  kWaitMid,          // the trial midpoint
  kWaitStart,        // f(x0)
  kWaitNearStart,    // the second point near x0
  kWaitExtended,     // a new end of an extended bracket
  kWaitBrent,        // f(u) of the minimisation phase
};

constexpr int32_t kLeading = 2;
constexpr double kGrowth = 1.618034;
constexpr double kGolden = 0.381966;

struct Solve {
  EngineContext* ctx;
  int nargout;
  double* s;
  SolveLayout layout;

  bool Display() const { return s[kDisplay] != 0; }

  // The limit exit: the better of the two points (the second only when
  // strictly lower) with flag false, or error 9 without the flag output.
  int LimitExit(int32_t p1, int32_t f1, int32_t p2, int32_t f2) const {
    if (nargout < 3) return kErrNoConvergence;
    const bool second = s[f2] < s[f1];
    return FinishScalarSolve(ctx, layout.inputs + 1, nargout, s[second ? p2 : p1],
                             s[second ? f2 : f1], false);
  }
  bool AtLimit() const { return s[kEvaluations] > s[kMaxFunEvals]; }

  // Evaluates at the point in slot `at`, or takes the limit exit.
  int Evaluate(Wait next, int32_t at, int32_t p1, int32_t f1, int32_t p2, int32_t f2) {
    if (AtLimit()) return LimitExit(p1, f1, p2, f2);
    return EvaluateNow(next, at);
  }
  int EvaluateNow(Wait next, int32_t at) {
    s[kEvaluations] += 1;
    s[kStep] = next;
    if (int rc = PushReal(ctx, s[at])) return rc;
    return RequestEvaluation(ctx, layout);
  }

  int Finish(int32_t p, int32_t f, bool flag) const {
    return FinishScalarSolve(ctx, layout.inputs + 1, nargout, s[p], s[f], flag);
  }

  int Trace(const char* label, double x) const {
    if (!Display()) return kOk;
    return TraceLine(ctx).Text(label).Number(x).End();
  }

  int Extend();
  int StartMinimisation();
  int BrentPass();
  int Advance(double y);
};

// Extends the bracket past its lower-valued end by the golden ratio.
int Solve::Extend() {
  int32_t end;
  if (s[kFb] <= s[kFa]) {
    s[kM] = s[kB];
    s[kFm] = s[kFb];
    s[kB] = s[kB] + kGrowth * (s[kB] - s[kA]);
    end = kB;
  } else {
    s[kM] = s[kA];
    s[kFm] = s[kFa];
    s[kA] = s[kA] - kGrowth * (s[kB] - s[kA]);
    end = kA;
  }
  if (int rc = Trace("Extending bracketing to ", s[end])) return rc;
  // At the limit the new end is not evaluated yet: the best point evaluated
  // so far is the middle one.
  return Evaluate(kWaitExtended, end, kM, kFm, kM, kFm);
}

int Solve::StartMinimisation() {
  if (Display()) {
    const double xs[] = {s[kA], s[kM], s[kB]};
    if (int rc = TraceLine(ctx).Text("Initial bracketing: ").Numbers(xs, 3).End()) return rc;
  }
  s[kX] = s[kW] = s[kV] = s[kM];
  s[kFx] = s[kFw] = s[kFv] = s[kFm];
  s[kD] = s[kE] = 0;
  return BrentPass();
}

// One pass of Brent's method: the convergence test, then a parabolic or a
// golden-section step to the next point u.
int Solve::BrentPass() {
  const double x = s[kX], a = s[kA], b = s[kB];
  const double xm = (a + b) / 2;
  const double tol1 = s[kTolX] * std::fabs(x) + 1e-20;
  const double tol2 = 2 * tol1;
  if (std::fabs(x - xm) <= tol2 - (b - a) / 2) return Finish(kX, kFx, true);
  s[kIterations] += 1;
  if (s[kIterations] > s[kMaxIter]) return LimitExit(kX, kFx, kX, kFx);

  const char* label = "Golden section: ";
  bool parabolic = false;
  if (std::fabs(s[kE]) > tol1) {
    const double w = s[kW], v = s[kV];
    double r = (x - w) * (s[kFx] - s[kFv]);
    double q = (x - v) * (s[kFx] - s[kFw]);
    double p = (x - v) * q - (x - w) * r;
    q = 2 * (q - r);
    if (q > 0) p = -p;
    q = std::fabs(q);
    const double etemp = s[kE];
    s[kE] = s[kD];
    if (!(std::fabs(p) >= std::fabs(q * etemp / 2) || p <= q * (a - x) || p >= q * (b - x))) {
      s[kD] = p / q;
      const double u = x + s[kD];
      if (u - a < tol2 || b - u < tol2) s[kD] = xm < x ? -tol1 : tol1;
      label = "Parabolic fit: ";
      parabolic = true;
    }
  }
  if (!parabolic) {
    s[kE] = x < xm ? b - x : a - x;
    s[kD] = kGolden * s[kE];
  }
  const double d = s[kD];
  s[kU] = std::fabs(d) >= tol1 ? x + d : (d < 0 ? x - tol1 : x + tol1);
  if (Display()) {
    const double xs[] = {s[kA], s[kV], s[kB]};
    if (int rc = TraceLine(ctx).Text(label).Numbers(xs, 3).End()) return rc;
  }
  return Evaluate(kWaitBrent, kU, kX, kFx, kX, kFx);
}

// One re-entry with the function's value y.
int Solve::Advance(double y) {
  switch (static_cast<int>(s[kStep])) {
    case kWaitLow:
      s[kFa] = y;
      if (int rc = Trace("Calculating f(xmin)=", y)) return rc;
      return Evaluate(kWaitHigh, kB, kA, kFa, kA, kFa);
    case kWaitHigh:
      s[kFb] = y;
      if (int rc = Trace("Calculating f(xmax)=", y)) return rc;
      s[kM] = (s[kA] + s[kB]) / 2;
      return Evaluate(kWaitMid, kM, kA, kFa, kB, kFb);
    case kWaitMid: {
      s[kFm] = y;
      if (s[kFm] < s[kFa] && s[kFm] < s[kFb]) return StartMinimisation();
      const bool lowIsBetter = s[kFa] < s[kFb];
      s[kM] = lowIsBetter ? (s[kA] + s[kM]) / 2 : (s[kM] + s[kB]) / 2;
      const double close = 0.001 * s[kTolX];
      if (std::fabs(s[kA] - s[kM]) < close || std::fabs(s[kB] - s[kM]) < close)
        return lowIsBetter ? Finish(kA, kFa, true) : Finish(kB, kFb, true);
      if (int rc = Trace("Checking ", s[kM])) return rc;
      return Evaluate(kWaitMid, kM, kA, kFa, kB, kFb);
    }
    case kWaitStart:
      s[kFa] = y;
      s[kB] = s[kA] + 0.001 * std::max(std::fabs(s[kA]), 1.0);
      if (AtLimit()) return LimitExit(kA, kFa, kA, kFa);
      if (int rc = Trace("Calculating f(x0)=", y)) return rc;
      return EvaluateNow(kWaitNearStart, kB);
    case kWaitNearStart:
      s[kFb] = y;
      return Extend();
    case kWaitExtended:
      if (s[kFb] <= s[kFa]) s[kFb] = y;
      else s[kFa] = y;
      if (s[kFa] <= s[kFm] || s[kFb] <= s[kFm]) return Extend();
      return StartMinimisation();
    case kWaitBrent: {
      const double u = s[kU], x = s[kX];
      if (y <= s[kFx]) {
        if (u < x) s[kB] = x;
        else s[kA] = x;
        s[kV] = s[kW];
        s[kFv] = s[kFw];
        s[kW] = x;
        s[kFw] = s[kFx];
        s[kX] = u;
        s[kFx] = y;
      } else {
        if (u < x) s[kA] = u;
        else s[kB] = u;
        if (y <= s[kFw] || s[kW] == x) {
          s[kV] = s[kW];
          s[kFv] = s[kFw];
          s[kW] = u;
          s[kFw] = y;
        } else if (y <= s[kFv] || s[kV] == x || s[kV] == s[kW]) {
          s[kV] = u;
          s[kFv] = y;
        }
      }
      return BrentPass();
    }
    default:
      return kErrIllegal;
  }
}

int FirstEntry(EngineContext* ctx, int32_t n, int nargout) {
  if (int rc = FoldSolverOptions(ctx, &n, kLeading, kOptimsetOptionTable)) return rc;
  Solve solve{ctx, nargout, nullptr, {n, kLeading, 1, 0}};
  if (int rc = PushSolverState(ctx, kSlots, &solve.s)) return rc;
  double* s = solve.s;
  s[kInputs] = n;
  static_assert(kMaxIter == kTolX + 1 && kMaxFunEvals == kTolX + 2 && kDisplay == kTolX + 3);
  if (int rc = StoreOptimsetOptions(ctx, solve.layout, {kSqrtEps, 500, 1000, false}, kSqrtEps,
                                    &s[kTolX]))
    return rc;

  ScalarBounds bounds;
  if (int rc = ReadScalarBounds(ctx, InputDepth(solve.layout, 2), &bounds)) return rc;
  if (s[kEvaluations] > s[kMaxFunEvals]) return kErrNoConvergence;
  s[kA] = bounds.low;
  if (bounds.interval) {
    s[kB] = bounds.high;
    return solve.EvaluateNow(kWaitLow, kA);
  }
  return solve.EvaluateNow(kWaitStart, kA);
}

int Reentry(EngineContext* ctx, int nargout) {
  double y = 0;
  if (int rc = PopRealScalar(ctx, &y)) return rc;
  double* s = nullptr;
  if (int rc = GetSolverState(ctx, 0, kSlots, &s)) return rc;
  const int32_t n = static_cast<int32_t>(s[kInputs]);
  Solve solve{ctx, nargout, s, {n, kLeading, 1, 0}};
  if (!std::isfinite(y)) {
    // A new end of an extended bracket may run off to minus infinity: with
    // the flag output it is returned as found.
    if (nargout >= 3 && static_cast<int>(s[kStep]) == kWaitExtended && !(y >= 0)) {
      const double end = s[kFb] <= s[kFa] ? s[kB] : s[kA];
      return FinishScalarSolve(ctx, n + 1, nargout, end, y, false);
    }
    return kErrNoConvergence;
  }
  return solve.Advance(y);
}

}  // namespace
}  // namespace fminbnd

int BuiltinFminbnd(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  return nargin >= 0 ? fminbnd::FirstEntry(ctx, nargin, nargout) : fminbnd::Reentry(ctx, nargout);
}

}  // namespace kvx
