/*
 * Finds a zero without calling the function directly: each pass pushes the next point, requests
 * its value and returns. A call with nargin >= 0 builds the state vector; a negative nargin brings
 * back one value, and kStep tells Advance what it was for. Two ends a and c with values of
 * opposite sign are needed first, grown around a start point or checked from a given interval.
 * Brent steps then shrink that bracket until half of it is within tolerance or the value is
 * exactly 0.
 */
#include "numeric/analysis/optim/fzero.h"

#include <cmath>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "numeric/analysis/optim/solver_protocol.h"

namespace kvx {
// The solver's own names, apart from those of the other solvers.
namespace fzero {
namespace {

// While bracketing, a and c are the two ends and b is unused. In Brent's method b is the best
// point, c the end across the zero from it and a the previous b; d is the latest step and e the
// one before.
enum Slot : int32_t {
  kStep, kInputs, kA, kB, kC, kFa, kFb, kFc, kD, kE, kTolX, kMaxIter, kMaxFunEvals, kDisplay,
  kSlots
};

enum Wait : int {
  kGrowLow = 1,   // f(a) while growing a bracket
  kGrowHigh,      // f(c) while growing a bracket
  kCheckLow,      // f(a) of a given interval
  kCheckHigh,     // f(c) of a given interval
  kWaitBrent,     // f(b) in Brent's method
};

constexpr int32_t kLeading = 2;
constexpr double kGrowth = 0.4142;

// Whether two values fail to bracket a zero. Compared by sign, not by their
// product, which underflows to zero for tiny values of opposite signs.
bool NoSignChange(double u, double v) { return u == 0 || v == 0 || (u > 0) == (v > 0); }

struct Solve {
  EngineContext* ctx;
  double* s;
  SolveLayout layout;

  bool Display() const { return s[kDisplay] != 0; }

  int Evaluate(Wait next, int32_t at) {
    s[kStep] = next;
    if (int rc = PushReal(ctx, s[at])) return rc;
    return RequestEvaluation(ctx, layout);
  }
  int Finish(double x) const {
    return FinishScalarSolve(ctx, layout.inputs + 1, 1, x, 0, false);
  }
  int Trace(const char* label) const {
    return Display() ? TraceLine(ctx).Text(label).End() : kOk;
  }
  int Trace(const char* label, double x) const {
    return Display() ? TraceLine(ctx).Text(label).Number(x).End() : kOk;
  }

  // Copying c into b gives fb and fc the same sign, so BrentStep begins by setting c to a and both
  // d and e to the full width.
  int StartBrent() {
    s[kB] = s[kC];
    s[kFb] = s[kFc];
    return BrentStep();
  }
  int BrentStep();
  int Advance(double y);
};

int Solve::BrentStep() {
  if ((s[kFb] > 0 && s[kFc] > 0) || (s[kFb] < 0 && s[kFc] < 0)) {
    s[kC] = s[kA];
    s[kFc] = s[kFa];
    s[kD] = s[kE] = s[kB] - s[kA];
  }
  // Keeps the smaller value at b, the point that is returned. The swap leaves a equal to c, so an
  // interpolation that follows is a secant step.
  if (std::fabs(s[kFc]) < std::fabs(s[kFb])) {
    s[kA] = s[kB];
    s[kB] = s[kC];
    s[kC] = s[kA];
    s[kFa] = s[kFb];
    s[kFb] = s[kFc];
    s[kFc] = s[kFa];
  }
  const double a = s[kA], b = s[kB], c = s[kC];
  const double fa = s[kFa], fb = s[kFb], fc = s[kFc];
  const double tol1 = 2 * s[kTolX] * (std::fabs(b) + 1);
  const double xm = (c - b) / 2;
  if (std::fabs(xm) <= tol1 || fb == 0) return Finish(b);

  const char* label = "Bisection ";
  bool interpolated = false;
  if (std::fabs(s[kE]) >= tol1 && std::fabs(fb) < std::fabs(fa)) {
    const double sr = fb / fa;
    double p, q;
    // With two distinct points this is the secant. For the interval [0 1] with values -2 and 1, b
    // = 1, xm = -0.5 and sr = -0.5, so p = 0.5, q = -1.5 after the sign change, and the next point
    // is 1 - 1/3 = 2/3.
    if (a == c) {
      p = 2 * xm * sr;
      q = 1 - sr;
    } else {
      q = fa / fc;
      const double r = fb / fc;
      p = sr * (2 * xm * q * (q - r) - (b - a) * (r - 1));
      q = (q - 1) * (r - 1) * (sr - 1);
    }
    if (p > 0) q = -q;
    p = std::fabs(p);
    // Accepts p/q only if it stays within about three quarters of the way from b to c and below
    // half of e; otherwise the step is a bisection.
    if (2 * p < 3 * xm * q - std::fabs(tol1 * q) && 2 * p < std::fabs(s[kE] * q)) {
      s[kE] = s[kD];
      s[kD] = p / q;
      label = "Inverse quadratic interpolation ";
      interpolated = true;
    }
  }
  if (!interpolated) {
    s[kD] = xm;
    s[kE] = s[kD];
  }
  s[kA] = b;
  s[kFa] = fb;
  const double d = s[kD];
  // Moves by at least tol1 towards c, since a smaller step could not be told from the tolerance.
  s[kB] = std::fabs(d) > tol1 ? b + d : (xm <= 0 ? b - tol1 : b + tol1);
  if (Display()) {
    const double xs[] = {s[kA], s[kB], s[kC]};
    if (int rc = TraceLine(ctx).Text(label).Numbers(xs, 3).End()) return rc;
  }
  return Evaluate(kWaitBrent, kB);
}

int Solve::Advance(double y) {
  switch (static_cast<int>(s[kStep])) {
    case kGrowLow:
      if (y == 0) return Finish(s[kA]);
      s[kFa] = y;
      if (!NoSignChange(y, s[kFc])) return StartBrent();
      // On the first pass this relies on fc still being 0, which counts as no sign change, so c is
      // widened before its first evaluation. From x0 = 1 the ends 0.98 and 1.02 become 0.98 and
      // about 1.0366.
      s[kC] = s[kC] + kGrowth * (s[kC] - s[kA]);
      if (int rc = Trace("Extending upper limit ->", s[kC])) return rc;
      return Evaluate(kGrowHigh, kC);
    case kGrowHigh:
      if (y == 0) return Finish(s[kC]);
      s[kFc] = y;
      if (!NoSignChange(y, s[kFa])) return StartBrent();
      s[kA] = s[kA] - kGrowth * (s[kC] - s[kA]);
      if (int rc = Trace("Extending lower limit ->", s[kA])) return rc;
      return Evaluate(kGrowLow, kA);
    case kCheckLow:
      if (y == 0) return Finish(s[kA]);
      s[kFa] = y;
      if (int rc = Trace("Checking upper bound")) return rc;
      return Evaluate(kCheckHigh, kC);
    case kCheckHigh:
      if (y == 0) return Finish(s[kC]);
      if (NoSignChange(y, s[kFa])) return kErrNoConvergence;
      s[kFc] = y;
      return StartBrent();
    case kWaitBrent:
      s[kFb] = y;
      return BrentStep();
    default:
      return kErrIllegal;
  }
}

int FirstEntry(EngineContext* ctx, int32_t n) {
  if (int rc = FoldSolverOptions(ctx, &n, kLeading, kOptimsetOptionTable)) return rc;
  Solve solve{ctx, nullptr, {n, kLeading, 1, 0}};
  if (int rc = PushSolverState(ctx, kSlots, &solve.s)) return rc;
  double* s = solve.s;
  s[kInputs] = n;
  // MaxIter and MaxFunEvals are read so that bad values are reported; they
  // do not limit the search.
  static_assert(kMaxIter == kTolX + 1 && kMaxFunEvals == kTolX + 2 && kDisplay == kTolX + 3);
  if (int rc = StoreOptimsetOptions(ctx, solve.layout, {kEps, 0, 0, false}, kEps, &s[kTolX]))
    return rc;

  ScalarBounds bounds;
  if (int rc = ReadScalarBounds(ctx, InputDepth(solve.layout, 2), &bounds)) return rc;
  if (bounds.interval) {
    s[kA] = bounds.low;
    s[kC] = bounds.high;
    if (int rc = solve.Trace("Checking lower bound")) return rc;
    return solve.Evaluate(kCheckLow, kA);
  }
  const double x0 = bounds.low;
  // Two percent of a start point at or near 0 would give a bracket too narrow to grow usefully, or
  // of zero width, hence the fixed ends.
  if (std::fabs(x0) >= 1e-9) {
    s[kA] = x0 - std::fabs(x0) / 50;
    s[kC] = x0 + std::fabs(x0) / 50;
  } else {
    s[kA] = -0.02;
    s[kC] = 0.02;
  }
  if (int rc = solve.Trace("Extending")) return rc;
  return solve.Evaluate(kGrowLow, kA);
}

int Reentry(EngineContext* ctx) {
  double y = 0;
  if (int rc = PopRealScalar(ctx, &y)) return rc;
  double* s = nullptr;
  if (int rc = GetSolverState(ctx, 0, kSlots, &s)) return rc;
  if (!std::isfinite(y)) return kErrNoConvergence;
  Solve solve{ctx, s, {static_cast<int32_t>(s[kInputs]), kLeading, 1, 0}};
  return solve.Advance(y);
}

}  // namespace
}  // namespace fzero

int BuiltinFzero(EngineContext* ctx, int nargin, int, uintptr_t) {
  return nargin >= 0 ? fzero::FirstEntry(ctx, nargin) : fzero::Reentry(ctx);
}

}  // namespace kvx
