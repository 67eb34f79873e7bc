/*
 * Integrates by the trapezoid rule with repeated halving and one extrapolation per phase, for quad
 * over real numbers and for integral over complex ones. A first entry reads tolerances and limits
 * into a state vector and requests the value at a; each re-entry adds one value to the sum and
 * either requests the next point or closes the phase. Closing a phase yields an estimate, which is
 * returned once it agrees with the previous one. A Rule selects the state layout, and both entries
 * of a solve must use the same one.
 */
#include "numeric/analysis/optim/quadrature.h"

#include <cmath>
#include <complex>

#include "engine/core/engine_services.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/stream.h"
#include "numeric/analysis/optim/solver_protocol.h"

namespace kvx {

// The defaults match those IntegralFirstEntry starts from when no options are given, so change
// both together.
const OptionEntry kIntegralOptionTable[] = {
    {"AbsTol", kOptionReal, 0, {1e-10, 0, 0, 0}},
    {"Display", kOptionBool, 0, {0, 0, 0, 0}},
    {"RelTol", kOptionReal, 0, {1e-6, 0, 0, 0}},
    {nullptr, kOptionEnd, 0, {0, 0, 0, 0}},
};

namespace {

using Complex = std::complex<double>;

// Phase 13 brings the total to 2^12 + 1 = 4097 points; if its estimate also fails the test, the
// solve ends with kErrNoConvergence.
constexpr int kLastPhase = 13;
// Agreement at very few points can be chance. Phase 2 also has an infinite previous estimate, for
// which quad's test would read infinity <= infinity and pass.
constexpr int kFirstTestedPhase = 4;

// The two state layouts. Both begin with the number of inputs, the phase,
// the new points of the phase and those evaluated; quad then keeps real
// numbers, integral real and imaginary parts side by side.
enum QuadSlot : int32_t {
  // The first four slots must stay in step with IntegralSlot, because the shared code reads both
  // layouts through kQInputs, kQPhase, kQN and kQCount.
  kQInputs, kQPhase, kQN, kQCount, kQA, kQB, kQX, kQSum, kQSt, kQPrevSt, kQOs, kQTol, kQTrace,
  kQSlots
};
// Each value from kIA to kIOs takes two slots, real part first, which is why the next index is 2
// higher.
enum IntegralSlot : int32_t {
  kIInputs, kIPhase, kIN, kICount, kIA, kIB = kIA + 2, kIX = kIB + 2, kISum = kIX + 2,
  kISt = kISum + 2, kIPrevSt = kISt + 2, kIOs = kIPrevSt + 2, kIRelTol = kIOs + 2, kIAbsTol,
  kIDisplay, kISlots
};
static_assert(kQSlots == 13 && kISlots == 21);

// The working values of one solve, loaded from either layout.
struct Phase {
  // n is the number of new points in the phase and count those already summed; st is the trapezoid
  // sum, prev_st that of the phase before, and os the previous extrapolated estimate.
  double phase = 1, n = 2, count = 0;
  Complex a, b, x, sum, st, prev_st, os;
};

// Which layout a solve uses and how its points and results are passed.
struct Rule {
  bool complex;
  int32_t slots;
  int32_t leading;  // inputs before the options (quad: before trace)
  bool pass_extras;
};
constexpr Rule kQuad{false, kQSlots, 4, true};
constexpr Rule kIntegral{true, kISlots, 3, false};

Complex Load(const double* s, int32_t at, bool complex) {
  return complex ? Complex(s[at], s[at + 1]) : Complex(s[at], 0);
}
void Store(double* s, int32_t at, Complex v, bool complex) {
  s[at] = v.real();
  if (complex) s[at + 1] = v.imag();
}

// Slots of a, b, x, sum, st, previous st and os in each layout.
struct Slots {
  int32_t a, b, x, sum, st, prev_st, os;
};
constexpr Slots kQuadSlots{kQA, kQB, kQX, kQSum, kQSt, kQPrevSt, kQOs};
constexpr Slots kIntegralSlots{kIA, kIB, kIX, kISum, kISt, kIPrevSt, kIOs};

Phase LoadPhase(const double* s, const Rule& r) {
  const Slots& k = r.complex ? kIntegralSlots : kQuadSlots;
  Phase p;
  p.phase = s[kQPhase];
  p.n = s[kQN];
  p.count = s[kQCount];
  p.a = Load(s, k.a, r.complex);
  p.b = Load(s, k.b, r.complex);
  p.x = Load(s, k.x, r.complex);
  p.sum = Load(s, k.sum, r.complex);
  p.st = Load(s, k.st, r.complex);
  p.prev_st = Load(s, k.prev_st, r.complex);
  p.os = Load(s, k.os, r.complex);
  return p;
}

// Leaves the input count, tolerances and trace flag alone; the first entry writes those once.
void StorePhase(double* s, const Rule& r, const Phase& p) {
  const Slots& k = r.complex ? kIntegralSlots : kQuadSlots;
  s[kQPhase] = p.phase;
  s[kQN] = p.n;
  s[kQCount] = p.count;
  Store(s, k.a, p.a, r.complex);
  Store(s, k.b, p.b, r.complex);
  Store(s, k.x, p.x, r.complex);
  Store(s, k.sum, p.sum, r.complex);
  Store(s, k.st, p.st, r.complex);
  Store(s, k.prev_st, p.prev_st, r.complex);
  Store(s, k.os, p.os, r.complex);
}

SolveLayout LayoutOf(const Rule& r, int32_t inputs) {
  SolveLayout l;
  l.inputs = inputs;
  l.leading = r.leading;
  l.pass_extras = r.pass_extras;
  return l;
}

// Pushes x (real for quad; for integral real when its imaginary part is 0)
// and asks for the value there.
int EvaluateAt(EngineContext* ctx, const Rule& r, double* s, const Phase& p) {
  // The state has to be complete before the request, since the solve resumes from it alone on the
  // next entry.
  StorePhase(s, r, p);
  const int rc = r.complex ? PushComplex(ctx, p.x.real(), p.x.imag()) : PushReal(ctx, p.x.real());
  if (rc != kOk) return rc;
  return RequestEvaluation(ctx, LayoutOf(r, static_cast<int32_t>(s[kQInputs])));
}

// quad's test is relative with a small floor: for os = 0 and a tolerance of 1e-3 the allowed
// change is 1e-9. integral passes on either its relative or its absolute tolerance, measuring size
// as |re| + |im|.
bool Converged(const Rule& r, const double* s, Complex est, Complex os) {
  const Complex diff = est - os;
  if (!r.complex) return std::fabs(diff.real()) <= (std::fabs(os.real()) + 1e-6) * s[kQTol];
  const double change = std::fabs(diff.real()) + std::fabs(diff.imag());
  return change <= (std::fabs(os.real()) + std::fabs(os.imag())) * s[kIRelTol] ||
         change <= s[kIAbsTol];
}

// Buffering is a hint: a host without a "+iocbuffering" hook for the
// channel answers 301 and writes unbuffered.
int SetTraceBuffering(EngineContext* ctx, int on) {
  const int rc = StreamSetBuffering(ctx, kFdStderr, on);
  return rc == kErrBadFileID ? kOk : rc;
}

// "Phase p: k points, y=s", with output buffering on for the line.
int TracePhase(EngineContext* ctx, const Rule& r, double phase, Complex est) {
  if (int rc = SetTraceBuffering(ctx, 1)) return rc;
  TraceLine line(ctx);
  line.Text("Phase ").Number(phase).Text(": ").Number(std::ldexp(1.0, int(phase) - 1) + 1)
      .Text(" points, y=").Number(est.real());
  // The sign is written as text and the magnitude through fabs, so a negative imaginary part does
  // not show two signs.
  if (r.complex && est.imag() != 0) {
    uint8_t unit = 'j';
    GetDisplayFormat(ctx, nullptr, nullptr, &unit, nullptr, nullptr, nullptr);
    const char unitText[2] = {static_cast<char>(unit), 0};
    line.Text(est.imag() < 0 ? "-" : "+").Number(std::fabs(est.imag())).Text(unitText);
  }
  const int rc = line.End();
  // Buffering is switched off even when the line failed; the line's own error takes precedence.
  const int off = SetTraceBuffering(ctx, 0);
  return rc != kOk ? rc : off;
}

int Reentry(EngineContext* ctx, const Rule& r) {
  Complex y;
  if (r.complex) {
    double re = 0, im = 0;
    if (int rc = PopComplexScalar(ctx, &re, &im)) return rc;
    y = Complex(re, im);
  } else {
    double re = 0;
    if (int rc = PopRealScalar(ctx, &re)) return rc;
    y = Complex(re, 0);
  }
  double* s = nullptr;
  if (int rc = GetSolverState(ctx, 0, r.slots, &s)) return rc;
  // The end points are evaluated too, so an integrand that is infinite at a or b fails here.
  if (!std::isfinite(y.real()) || !std::isfinite(y.imag())) return kErrNoConvergence;
  Phase p = LoadPhase(s, r);
  const Complex width = p.b - p.a;
  // Phase 1 has just the two ends, and count tells them apart: 0 means y is f(a), 1 means it is
  // f(b).
  if (p.phase == 1) {
    if (p.count == 0) {
      p.sum = y;
      p.x = p.b;
      p.count = 1;
      return EvaluateAt(ctx, r, s, p);
    }
    p.st = (y + p.sum) * width / 2.0;
  } else {
    p.sum += y;
    p.count += 1;
    if (p.count < p.n) {
      p.x += width / p.n;
      return EvaluateAt(ctx, r, s, p);
    }
    // Averages the midpoint sum with the previous trapezoid sum, which gives the trapezoid sum at
    // half the spacing without evaluating old points again.
    p.st = (width * p.sum / p.n + p.prev_st) / 2.0;
  }
  // Cancels the leading error term. For x^2 on [0, 1], phase 1 gives st = 0.5, phase 2 gives (0.25
  // + 0.5) / 2 = 0.375, and est = (1.5 - 0.5) / 3 = 1/3.
  const Complex est = (4.0 * p.st - p.prev_st) / 3.0;
  if (p.phase >= kFirstTestedPhase && Converged(r, s, est, p.os)) {
    // Removes the inputs and the state vector, so s must not be used afterwards; est is a local
    // copy.
    DropValues(ctx, 0, static_cast<int32_t>(s[kQInputs]) + 1);
    return r.complex ? PushComplex(ctx, est.real(), est.imag()) : PushReal(ctx, est.real());
  }
  if (p.phase >= kLastPhase) return kErrNoConvergence;
  const bool trace = r.complex ? s[kIDisplay] != 0 : s[kQTrace] != 0;
  if (trace) {
    if (int rc = TracePhase(ctx, r, p.phase, est)) return rc;
  }
  p.prev_st = p.st;
  p.os = est;
  p.phase += 1;
  p.sum = 0;
  p.count = 0;
  // The new points are the midpoints of the existing intervals. Phase 4 has n = 4, starts at a +
  // width/8 and advances by width/4.
  p.n = std::ldexp(1.0, int(p.phase) - 2);
  p.x = p.a + width / 2.0 / p.n;
  return EvaluateAt(ctx, r, s, p);
}

// The start of both rules once the state holds the tolerances: phase 1 at a.
int Start(EngineContext* ctx, const Rule& r, double* s, Complex a, Complex b) {
  Phase p;
  p.a = a;
  p.b = b;
  p.x = a;
  // Phase 1 has no coarser sum to extrapolate from; its estimate is infinite and is never tested.
  p.prev_st = Complex(HUGE_VAL, 0);
  p.os = Complex(HUGE_VAL, 0);
  return EvaluateAt(ctx, r, s, p);
}

int QuadFirstEntry(EngineContext* ctx, int32_t n) {
  const SolveLayout l = LayoutOf(kQuad, n);
  double* s = nullptr;
  if (int rc = PushSolverState(ctx, kQSlots, &s)) return rc;
  s[kQInputs] = n;
  double trace = 0, tol = 0;
  if (n >= 5) {
    if (int rc = GetOptionalRealArg(ctx, InputDepth(l, 5), 0, &trace)) return rc;
  }
  if (n >= 4) {
    if (int rc = GetOptionalRealArg(ctx, InputDepth(l, 4), 0, &tol)) return rc;
  }
  // An omitted tolerance is 0 here and becomes kSqrtEps, as does a smaller or NaN one, for which
  // the comparison is false.
  s[kQTol] = tol >= kSqrtEps ? tol : kSqrtEps;
  s[kQTrace] = trace != 0 ? 1 : 0;
  double a = 0, b = 0;
  if (int rc = GetRealScalar(ctx, InputDepth(l, 3), &b)) return rc;
  if (int rc = GetRealScalar(ctx, InputDepth(l, 2), &a)) return rc;
  return Start(ctx, kQuad, s, a, b);
}

int IntegralFirstEntry(EngineContext* ctx, int32_t n) {
  if (n > kIntegral.leading) {
    if (int rc = FoldSolverOptions(ctx, &n, kIntegral.leading, kIntegralOptionTable)) return rc;
  }
  const SolveLayout l = LayoutOf(kIntegral, n);
  double* s = nullptr;
  if (int rc = PushSolverState(ctx, kISlots, &s)) return rc;
  s[kIInputs] = n;
  double absTol = 1e-10, relTol = 1e-6;
  bool display = false;
  if (n > kIntegral.leading) {
    const int32_t at = InputDepth(l, 4);
    const OptionEntry* t = kIntegralOptionTable;
    if (int rc = GetOptionReal(ctx, at, "AbsTol", t, absTol, &absTol)) return rc;
    if (int rc = GetOptionReal(ctx, at, "RelTol", t, relTol, &relTol)) return rc;
    if (int rc = GetOptionBool(ctx, at, "Display", t, display, &display)) return rc;
    if (absTol < 0) absTol = 0;
    if (relTol < 0) relTol = 0;
    // With both tolerances near 0 the test could hardly pass, so the relative one is raised.
    // AbsTol 0 with RelTol 1e-12 runs with kSqrtEps, while AbsTol 1e-10 with RelTol 0 is kept.
    if (absTol < 100 * kEps && relTol < kSqrtEps) relTol = kSqrtEps;
  }
  s[kIRelTol] = relTol;
  s[kIAbsTol] = absTol;
  s[kIDisplay] = display ? 1 : 0;
  double are = 0, aim = 0, bre = 0, bim = 0;
  if (int rc = GetComplexScalar(ctx, InputDepth(l, 3), &bre, &bim)) return rc;
  if (int rc = GetComplexScalar(ctx, InputDepth(l, 2), &are, &aim)) return rc;
  return Start(ctx, kIntegral, s, Complex(are, aim), Complex(bre, bim));
}

}  // namespace

int BuiltinQuad(EngineContext* ctx, int nargin, int, uintptr_t) {
  return nargin >= 0 ? QuadFirstEntry(ctx, nargin) : Reentry(ctx, kQuad);
}

int BuiltinIntegral(EngineContext* ctx, int nargin, int, uintptr_t) {
  return nargin >= 0 ? IntegralFirstEntry(ctx, nargin) : Reentry(ctx, kIntegral);
}

}  // namespace kvx
