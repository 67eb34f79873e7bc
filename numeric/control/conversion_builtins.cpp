#include "numeric/control/conversion_builtins.h"

#include <utility>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "numeric/control/control_values.h"
#include "numeric/control/kernels/realisations.h"
#include "numeric/linalg/native/linalg_values.h"

namespace kvx {

namespace {

using Index = int64_t;

// True when every element of the matrix is zero (an empty one too).
bool AllZero(const StackMatrix& x) {
  for (Index k = 0; k < x.count(); ++k)
    if (x.re[k] != 0) return false;
  return true;
}

// The leading columns of the m x cols matrix on top that are zero in every
// row, among all but the last column, removed: the shortened matrix
// replaces it (1 or 3 when there is no room for the copy).
int TrimLeadingZeroColumns(EngineContext* ctx) {
  StackMatrix x;
  if (int rc = ReadMatrix(ctx, 0, &x)) return rc;
  int32_t k = 0;
  auto column_zero = [&](int32_t j) {
    for (int32_t i = 0; i < x.rows; ++i)
      if (x.r(i, j) != 0) return false;
    return true;
  };
  while (k < x.cols - 1 && column_zero(k)) ++k;
  if (k == 0) return kOk;
  StackMatrix t;
  if (int rc = PushStackMatrix(ctx, x.rows, x.cols - k, false, &t)) return rc;
  if (int rc = ReadMatrix(ctx, 1, &x)) return rc;
  for (int32_t i = 0; i < x.rows; ++i)
    for (int32_t j = 0; j < t.cols; ++j) t.r(i, j) = x.r(i, j + k);
  DropValues(ctx, 1, 1);
  return kOk;
}

// The fifth input of ss2tf popped: the 0-based input index, -1 when absent
// (below 1), or beyond the int32 range as its own marker.
int PopInputIndex(EngineContext* ctx, int64_t* iu) {
  StackMatrix v;
  if (int rc = ReadMatrix46(ctx, 0, &v)) return rc;
  if (v.rows != 1 || v.cols != 1) return kErrNonScalarArg;
  const int64_t t = TruncateToInt64(v.re[0]);
  *iu = t < 1 ? -1 : t - 1;
  PopValue(ctx);
  return kOk;
}

}  // namespace

int BuiltinSs2tf(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  int64_t iu = -1;
  if (nargin == 5)
    if (int rc = PopInputIndex(ctx, &iu)) return rc;
  StackMatrix a, b, c, d;
  for (auto [depth, x] : {std::pair{3, &a}, std::pair{2, &b}, std::pair{1, &c}, std::pair{0, &d}})
    if (int rc = ReadMatrix46(ctx, depth, x)) return rc;
  bool with_d = !d.empty();
  const int32_t n = a.rows;
  if (a.rows != a.cols) return kErrIncompSize;
  int32_t p = with_d ? d.cols : b.cols, m = with_d ? d.rows : c.rows;
  // Without states B and C are never read; otherwise they must match A and D.
  if (n > 0 && (b.rows != n || b.cols != p || c.cols != n || c.rows != m)) return kErrIncompSize;
  if (with_d && AllZero(d)) with_d = false;
  if (iu < 0) {
    if (p >= 2) return kErrTooFewArgin;
    iu = 0;
  }
  if (iu >= p) return kErrIndexOutOfRange;
  const int32_t outputs = nargout >= 2 ? 2 : 1;
  StackMatrix den, num;
  if (int rc = PushStackMatrix(ctx, 1, n + 1, false, &den)) return rc;
  if (outputs == 2)
    if (int rc = PushStackMatrix(ctx, m, with_d ? n + 1 : n, false, &num)) return rc;
  double* work = nullptr;
  if (int rc = ReserveDoubles(ctx, SsToTfWork(n), &work)) return rc;
  for (auto [depth, x] : {std::pair{3, &a}, std::pair{2, &b}, std::pair{1, &c}, std::pair{0, &d}})
    if (int rc = ReadMatrix(ctx, depth + outputs, x)) return rc;
  if (!SsToTf(a.re, b.re, c.re, with_d ? d.re : nullptr, static_cast<int32_t>(iu), n, p, m, work,
              outputs == 2 ? num.re : nullptr, den.re))
    return kErrNoConvergence;
  if (outputs == 2)
    if (int rc = TrimLeadingZeroColumns(ctx)) return rc;
  DropValues(ctx, outputs, 4);
  return kOk;
}

int BuiltinTf2ss(EngineContext* ctx, int, int nargout, uintptr_t) {
  StackMatrix num, den;
  if (int rc = ReadMatrix46(ctx, 1, &num)) return rc;
  if (int rc = ReadMatrix46(ctx, 0, &den)) return rc;
  if (den.rows != 1) return kErrNonRowVector;
  const int32_t n = den.cols - 1, m = num.rows, n_num = num.cols - 1;
  const int32_t outputs = ResultCount(nargout);
  if (m == 0) {
    DropValues(ctx, 0, 2);
    for (int32_t k = 0; k < outputs; ++k)
      if (int rc = PushEmpty(ctx)) return rc;
    return kOk;
  }
  if (n_num > n) return NoncausalTransferFunction(ctx);
  // D, C, B, then A on top, as far as they are asked for.
  StackMatrix mats[4];
  const int32_t rows[4] = {m, m, n, n}, cols[4] = {1, n, 1, n};
  for (int32_t k = 4 - outputs; k < 4; ++k)
    if (int rc = PushStackMatrix(ctx, rows[k], cols[k], false, &mats[k])) return rc;
  if (int rc = ReadMatrix(ctx, outputs + 1, &num)) return rc;
  if (int rc = ReadMatrix(ctx, outputs, &den)) return rc;
  TfToSs(num.re, n_num, m, den.re, n, mats[3].re, outputs >= 2 ? mats[2].re : nullptr,
         outputs >= 3 ? mats[1].re : nullptr, outputs >= 4 ? mats[0].re : nullptr);
  DropValues(ctx, outputs, 2);
  return kOk;
}

int BuiltinZp2ss(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (int rc = CheckArgs(ctx, nargin, "CCr")) return rc;
  StackMatrix z, p;
  if (int rc = ReadMatrix(ctx, 2, &z)) return rc;
  if (int rc = ReadMatrix(ctx, 1, &p)) return rc;
  double k = 0;
  if (int rc = GetRealScalar(ctx, 0, &k)) return rc;
  const int32_t nz = static_cast<int32_t>(z.count()), np = static_cast<int32_t>(p.count());
  if (np < nz) return NoncausalTransferFunction(ctx);
  StackMatrix d, c, b, a;
  if (int rc = PushStackMatrix(ctx, 1, 1, false, &d)) return rc;
  if (int rc = PushStackMatrix(ctx, 1, np, false, &c)) return rc;
  if (int rc = PushStackMatrix(ctx, np, 1, false, &b)) return rc;
  if (int rc = PushStackMatrix(ctx, np, np, false, &a)) return rc;
  // z p k D C B A, A on top.
  for (auto [depth, x] : {std::pair{6, &z}, std::pair{5, &p}, std::pair{3, &d}, std::pair{2, &c},
                          std::pair{1, &b}})
    if (int rc = ReadMatrix(ctx, depth, x)) return rc;
  if (!ZpToSs(z.re, z.im, nz, p.re, p.im, np, k, a.re, b.re, c.re, d.re))
    return RaiseWithMessage(ctx, kErrBadArg,
                            "Zeros or poles don't make polynomials with real coefficients");
  KeepResults(ctx, 3, 4, ResultCount(nargout));
  return kOk;
}

}  // namespace kvx
