/*
 * Solves the Sylvester, Lyapunov and discrete Lyapunov equations for real matrices by overwriting
 * C, the last input, with the solution. Both built-ins check sizes, note whether the inputs are
 * finite, reserve scratch and run a kernel. Finish then judges the outcome and removes the inputs
 * below the solution.
 */
#include "numeric/linalg/native/matrix_equation_builtins.h"

#include <cmath>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/kernels/lyapunov_kernels.h"
#include "numeric/linalg/native/linalg_values.h"

namespace kvx {
namespace {

// Looks at the real block alone, the one block the solvers are given; an empty matrix counts as
// finite.
bool AllFinite(const StackMatrix& a) {
  for (int64_t k = 0; k < a.count(); ++k)
    if (!std::isfinite(a.re[k])) return false;
  return true;
}

// The solution X in C's place; a non-finite X from finite data means a
// singular shifted system (no unique solution), reported as 9.
int Finish(EngineContext* ctx, int nargin, bool solved, bool finite_inputs) {
  if (!solved) return kErrNoConvergence;
  StackMatrix x;
  if (int rc = ReadMatrix(ctx, 0, &x)) return rc;
  // Infinities or NaNs that were already in the inputs may pass through to X without an error.
  if (finite_inputs && !AllFinite(x)) return kErrNoConvergence;
  DropValues(ctx, 1, nargin - 1);
  return kOk;
}

}  // namespace

int BuiltinLyap(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (int rc = CheckArgs(ctx, nargin, "RR[R")) return rc;
  StackMatrix a, b, c;
  if (int rc = ReadMatrix(ctx, 0, &c)) return rc;
  if (int rc = ReadMatrix(ctx, nargin - 1, &a)) return rc;
  const int32_t n = c.rows, m = c.cols;
  if (nargin == 3) {
    if (int rc = ReadMatrix(ctx, 1, &b)) return rc;
    // X has the shape of C, so a 2 x 3 C needs a 2 x 2 A and a 3 x 3 B. Without B the second
    // factor is A', which forces C to be square.
    if (b.rows != m || b.cols != m) return kErrIncompSize;
  } else if (n != m) {
    return kErrIncompSize;
  }
  if (a.rows != n || a.cols != n) return kErrIncompSize;
  // This must come before the solve, which replaces C with X.
  const bool finite = AllFinite(a) && AllFinite(c) && (nargin < 3 || AllFinite(b));
  double* work = nullptr;
  if (int rc = ReserveDoubles(ctx, SylvesterWorkSize(n, m), &work)) return rc;
  const bool ok = SolveSylvester(a.re, n, nargin == 3 ? b.re : nullptr, m, c.re, work);
  return Finish(ctx, nargin, ok, finite);
}

int BuiltinDlyap(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (int rc = CheckArgs(ctx, nargin, "RR")) return rc;
  StackMatrix a, c;
  if (int rc = ReadMatrix(ctx, 0, &c)) return rc;
  if (int rc = ReadMatrix(ctx, 1, &a)) return rc;
  const int32_t n = c.rows;
  if (c.cols != n || a.rows != n || a.cols != n) return kErrBadSize;
  const bool finite = AllFinite(a) && AllFinite(c);
  double* work = nullptr;
  if (int rc = ReserveDoubles(ctx, SylvesterWorkSize(n, n), &work)) return rc;
  return Finish(ctx, nargin, SolveDiscreteLyapunov(a.re, n, c.re, work), finite);
}

}  // namespace kvx
