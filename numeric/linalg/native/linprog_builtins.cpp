/*
 * Checks the shapes of a linear program's inputs, pushes the solution vector and lets the simplex
 * kernel fill it. The inputs lie on the stack in call order, c deepest, and are read once for
 * checking and again after the push has moved them one deeper. On success the inputs are dropped
 * from below the result.
 */
#include "numeric/linalg/native/linprog_builtins.h"

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "numeric/linalg/native/linalg_values.h"
#include "engine/kernels/simplex_kernels.h"

namespace kvx {

int BuiltinLinprog(EngineContext* ctx, int nargin, int, uintptr_t) {
  StackMatrix c, a, b, lb, ub;
  if (int rc = ReadMatrix46(ctx, nargin - 2, &a)) return rc;
  if (int rc = ReadMatrix(ctx, nargin - 1, &c)) return rc;
  const int32_t m = a.rows;
  // Without constraint rows A cannot tell the number of unknowns, so c does.
  const int32_t n = m > 0 ? a.cols : c.cols;
  if ((n >= 1 && c.rows != 1) || c.cols != n) return kErrIncompSize;
  if (int rc = ReadMatrix(ctx, nargin - 3, &b)) return rc;
  if (b.rows != m || b.cols > 1) return kErrIncompSize;
  if (nargin >= 4) {
    if (int rc = ReadMatrix(ctx, nargin - 4, &lb)) return rc;
    // A bound vector may be shorter than n; its length goes to the kernel along with its data.
    if (lb.rows > n || lb.cols > 1) return kErrIncompSize;
  }
  if (nargin == 5) {
    if (int rc = ReadMatrix(ctx, 0, &ub)) return rc;
    if (ub.rows > n || ub.cols > 1) return kErrIncompSize;
  }
  StackMatrix x;
  if (int rc = PushStackMatrix(ctx, n, 1, false, &x)) return rc;
  if (n == 0) {
    DropValues(ctx, 1, nargin);
    return kOk;
  }
  // The inputs again, one deeper.
  if (int rc = ReadMatrix(ctx, nargin - 1, &a)) return rc;
  if (int rc = ReadMatrix(ctx, nargin, &c)) return rc;
  if (int rc = ReadMatrix(ctx, nargin - 2, &b)) return rc;
  if (nargin >= 4) {
    if (int rc = ReadMatrix(ctx, nargin - 3, &lb)) return rc;
  }
  if (nargin == 5) {
    if (int rc = ReadMatrix(ctx, 1, &ub)) return rc;
  }
  double* work = nullptr;
  if (int rc = ReserveDoubles(ctx, n + SimplexWorkSize(m, n), &work)) return rc;
  double* d = work;
  // The kernel is given the negated costs, so c = [1 2] arrives as [-1 -2]. They take the first n
  // scratch doubles, and the kernel's own work space starts behind them.
  for (int32_t j = 0; j < n; ++j) d[j] = -c.re[j];
  const SimplexResult result =
      SimplexSolve(a.re, b.re, d, m, n, nargin >= 4 ? lb.re : nullptr,
                   nargin >= 4 ? lb.rows : 0, nargin == 5 ? ub.re : nullptr,
                   nargin == 5 ? ub.rows : 0, x.re, work + n);
  // Other outcomes are not errors here: x is returned as the kernel left it.
  if (result == SimplexResult::kIterationLimit) return kErrNoConvergence;
  DropValues(ctx, 1, nargin);
  return kOk;
}

}  // namespace kvx
