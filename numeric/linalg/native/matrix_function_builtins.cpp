#include "numeric/linalg/native/matrix_function_builtins.h"

#include <cmath>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/interp/name_resolution.h"
#include "engine/kernels/matrix_exponential.h"
#include "engine/kernels/matrix_functions.h"
#include "engine/kernels/schur_kernels.h"
#include "numeric/linalg/native/linalg_values.h"

namespace kvx {
namespace {

// Depth of the function value below the index and the argument of a call.
constexpr int32_t kFunctionDepth = 4;

// Pushes the 1-based index i + 1 and T[i][i], then calls the function value.
int CallForDiagonal(EngineContext* ctx, int32_t i, double re, double im) {
  if (int rc = PushReal(ctx, i + 1.0)) return rc;
  if (int rc = PushComplex(ctx, re, im)) return rc;
  return CallFunctionValue(ctx, kFunctionDepth, 1, 1, true);
}

// Stack: T (depth `t_depth`), U (1), F (0, its diagonal filled, or the whole
// triangular f(T) when `triangular`). Completes F, removes what lies below
// it down to T and pushes the estimate when asked.
int Complete(EngineContext* ctx, int32_t t_depth, bool two, bool triangular = false) {
  StackMatrix t, u, f;
  if (int rc = ReadMatrix(ctx, t_depth, &t)) return rc;
  if (int rc = ReadMatrix(ctx, 1, &u)) return rc;
  if (int rc = ReadMatrix(ctx, 0, &f)) return rc;
  uint8_t significant_imag = 0;
  double estimate = 0.0;
  if (triangular) {
    CompleteTriangularFunction(t.re, t.im, u.re, u.im, t.rows, f.re, f.im, &significant_imag,
                               two ? &estimate : nullptr);
  } else if (!ParlettMatrixFunction(t.re, t.im, u.re, u.im, t.rows, f.re, f.im,
                                    &significant_imag, two ? &estimate : nullptr)) {
    // A repeated eigenvalue in a non-diagonal block needs derivatives of the
    // function, which calls at the eigenvalues do not give.
    return kErrNoConvergence;
  }
  if (significant_imag == 0) {
    if (int rc = DropImaginaryPart(ctx)) return rc;
  }
  DropValues(ctx, 1, t_depth);
  if (!two) return kOk;
  if (int rc = PushReal(ctx, estimate)) return rc;
  RotateValues(ctx, 2, 1);
  return kOk;
}

int ResumeFunm(EngineContext* ctx, int nargout) {
  StackMatrix result;
  if (int rc = PopMatrix(ctx, &result.rows, &result.cols, &result.re, &result.im)) return rc;
  if (result.count() != 1) return kErrNonVector;
  const double res_re = result.re[0], res_im = result.complex() ? result.im[0] : 0.0;
  double index = 0.0;
  if (int rc = PopRealScalar(ctx, &index)) return rc;
  const int64_t i = TruncateToInt64(index) - 1;
  StackMatrix f, t;
  if (int rc = ReadMatrix(ctx, 0, &f)) return rc;
  if (int rc = ReadMatrix(ctx, 3, &t)) return rc;
  if (i < 0 || i >= f.rows) return kErrBadArg;
  f.r(i, i) = res_re;
  f.i(i, i) = res_im;
  if (i + 1 < t.rows) {
    const int64_t k = i + 1;
    return CallForDiagonal(ctx, static_cast<int32_t>(k), t.r(k, k), t.i(k, k));
  }
  return Complete(ctx, 3, nargout == 2);
}

}  // namespace

int BuiltinExpm(EngineContext* ctx, int, int, uintptr_t) {
  StackMatrix a;
  if (int rc = ReadMatrix46(ctx, 0, &a)) return rc;
  if (a.empty()) return kOk;
  if (a.rows != a.cols) return kErrNonSquareSize;
  const int32_t n = a.rows;
  StackMatrix r;
  if (int rc = PushStackMatrix(ctx, n, n, a.complex(), &r)) return rc;
  if (int rc = ReadMatrix(ctx, 1, &a)) return rc;
  double* work = nullptr;
  const int64_t words = a.complex() ? ComplexExponentialWork(n) : RealExponentialWork(n);
  if (int rc = ReserveDoubles(ctx, words, &work)) return rc;
  if (a.complex()) {
    ComplexMatrixExponential(a.re, n, r.re, work);
  } else {
    MatrixExponential(a.re, n, r.re, work);
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinMatrixFunction(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  if (nargin < 0) return ResumeFunm(ctx, nargout);
  if (int rc = CheckArgs(ctx, nargin, nullptr)) return rc;
  const bool funm = selector == 'f';
  const bool two = nargout == 2;
  StackMatrix a;
  if (int rc = ReadMatrix(ctx, nargin - 1, &a)) return rc;
  if (a.rows != a.cols) return kErrNonSquareSize;
  const int32_t n = a.rows;
  if (n == 0) {
    if (funm) PopValue(ctx);
    if (!two) return kOk;
    if (int rc = PushReal(ctx, 0.0)) return rc;
    RotateValues(ctx, 2, 1);
    return kOk;
  }
  if (!a.complex()) {
    if (funm) RotateValues(ctx, 2, 1);
    if (int rc = MakeComplex(ctx, nullptr)) return rc;
    if (funm) RotateValues(ctx, 2, 1);
  }
  StackMatrix u, f;
  if (int rc = PushStackMatrix(ctx, n, n, true, &u)) return rc;
  const int32_t t_depth = funm ? 2 : 1;
  if (int rc = ReadMatrix(ctx, t_depth, &a)) return rc;
  double* work = nullptr;
  if (int rc = ReserveDoubles(ctx, 2 * int64_t{n}, &work)) return rc;
  if (!ComplexSchur(a.re, a.im, n, u.re, u.im, work)) return kErrNoConvergence;
  if (int rc = PushZeroStackMatrix(ctx, n, n, true, &f)) return rc;
  if (int rc = ReadMatrix(ctx, t_depth + 1, &a)) return rc;
  if (funm) return CallForDiagonal(ctx, 0, a.r(0, 0), a.i(0, 0));
  // The square root and the logarithm work on the whole triangle (the
  // Parlett recurrence cannot resolve a repeated eigenvalue of a
  // non-diagonal block): F := the upper triangle of T, then f(F) in place.
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i; j < n; ++j) {
      f.r(i, j) = a.r(i, j);
      f.i(i, j) = a.i(i, j);
    }
  const ComplexMatrixView fv{f.re, f.im, n, 1, n};
  if (selector == 's') {
    TriangularSquareRoot(fv);
  } else {
    double* log_work = nullptr;
    if (int rc = ReserveDoubles(ctx, TriangularLogarithmWork(n), &log_work)) return rc;
    TriangularLogarithm(fv, log_work);
  }
  return Complete(ctx, 2, two, true);
}

}  // namespace kvx
