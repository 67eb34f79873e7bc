/*
 * Both built-ins run through one routine that reads the polynomials from the stack, searches for
 * the margins and replaces the operands by the results. The two differ in the search used and in
 * the optional sampling time.
 */
#include "numeric/control/margin_builtins.h"

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "numeric/control/margins/stability_margins.h"
#include "numeric/linalg/native/linalg_values.h"

namespace kvx {

namespace {

// Pushes a 1 x 2 row.
int PushPair(EngineContext* ctx, double a, double b) {
  StackMatrix r;
  if (int rc = PushStackMatrix(ctx, 1, 2, false, &r)) return rc;
  r.re[0] = a;
  r.re[1] = b;
  return kOk;
}

// The results from the last requested to the first, so that gm ends on top;
// every one empty when the closed loop is unstable.
int PushMargins(EngineContext* ctx, int nargout, bool stable, const MarginResult& r, double ts) {
  // With no phase margin found, only pm and wpm are empty; gm and wgm are still pushed.
  const bool crossover = r.phase_margin < kNoPhaseMargin;
  for (int k = nargout; k >= 1; --k) {
    int rc = kOk;
    if (!stable || (!crossover && (k == 2 || k == 4)))
      rc = PushEmpty(ctx);
    else if (k == 1)
      rc = PushPair(ctx, r.gain_margin[0], r.gain_margin[1]);
    else if (k == 2)
      rc = PushReal(ctx, r.phase_margin);
    else if (k == 3)
      rc = PushPair(ctx, r.gain_crossover[0] / ts, r.gain_crossover[1] / ts);
    else
      rc = PushReal(ctx, r.phase_crossover / ts);
    if (rc != kOk) return rc;
  }
  return kOk;
}

int Margins(EngineContext* ctx, int nargin, int nargout, bool discrete) {
  if (int rc = CheckArgs(ctx, nargin, nullptr)) return rc;
  // Stays 1 unless dmargin gets a third argument, so dividing the crossovers by it then changes
  // nothing; an angle of pi with ts = 0.5 gives 2 pi.
  double ts = 1;
  if (discrete && nargin >= 3) {
    // Popping the sampling time first leaves den at 0 and num at 1, as for margin.
    if (int rc = PopRealScalar(ctx, &ts)) return rc;
    --nargin;
  }
  if (nargin != 2) return kErrIllegal;
  StackMatrix num, den;
  if (int rc = ReadMatrix46(ctx, 1, &num)) return rc;
  if (int rc = ReadMatrix46(ctx, 0, &den)) return rc;
  if (num.rows != 1 || den.rows != 1) return kErrNonRowVector;
  // Degrees, not lengths: a row of three coefficients has degree 2.
  const int32_t n_den = den.cols - 1, n_num = num.cols - 1;
  double* work = nullptr;
  if (int rc = ReserveDoubles(
          ctx, discrete ? DiscreteMarginWork(n_den) : ContinuousMarginWork(n_den), &work))
    return rc;
  // The discrete search adds num into a copy of den at offset n_den - n_num, which must not be
  // negative.
  if (n_num > n_den) return kErrIncompSize;
  MarginResult r;
  const bool stable = discrete ? SearchDiscreteMargins(den.re, n_den, num.re, n_num, &r, work)
                               : SearchContinuousMargins(den.re, n_den, num.re, n_num, &r, work);
  // The search reads the coefficients through num.re and den.re, so the operands are dropped only
  // after it.
  DropValues(ctx, 0, 2);
  return PushMargins(ctx, nargout, stable, r, ts);
}

}  // namespace

int BuiltinMargin(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  return Margins(ctx, nargin, nargout, false);
}

int BuiltinDmargin(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  return Margins(ctx, nargin, nargout, true);
}

}  // namespace kvx
