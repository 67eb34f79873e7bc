/*
 * Computes decompositions, ranks, condition numbers, pseudo-inverses, bases and norms of the
 * matrix on the value stack, working in scratch doubles and leaving the results where the argument
 * was. SingularValues serves the callers that need no vectors, while FullSvd and the
 * pseudo-inverse ask the kernels for both factors, and the range and null-space bases are cut out
 * of a full decomposition. The real kernels overwrite the matrix they are given, so the argument's
 * elements are gone once one has run. Matrices are row-major, and the code relies on singular
 * values coming in descending order.
 */
#include "numeric/linalg/native/svd_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/named_args.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/kernels/svd_kernels.h"
#include "numeric/linalg/native/linalg_values.h"

namespace kvx {
namespace {

// This factor and the next are relative: multiplied by the larger dimension and the largest
// singular value they give the default cut-off. A 3 x 2 matrix whose largest singular value is 10
// gets 3 * 10 * 1e-12 = 3e-11 for its rank.
constexpr double kRankTolerance = 1e-12;
constexpr double kPinvTolerance = 1.1102230246251565e-12;
constexpr double kInfiniteOrder = 1e30;

// The n singular values of the matrix at depth 0 in descending order, in
// scratch (a real matrix is destroyed). 9 when the iteration fails.
int SingularValues(EngineContext* ctx, const StackMatrix& a, double** out) {
  // A wide matrix still yields one value per column: a 2 x 3 matrix gives three, the last of them
  // zero up to rounding, so callers must bound their loops accordingly.
  const int64_t n = a.cols;
  double* s = nullptr;
  const int64_t work = a.complex() ? ComplexSingularValuesWork(a.rows, n) : RealSvdWork(n);
  if (int rc = ReserveDoubles(ctx, n + work, &s)) return rc;
  const bool ok = a.complex()
                      ? ComputeComplexSingularValues(a.re, a.im, a.rows, a.cols, s, s + n)
                      : ComputeSingularValues(a.re, a.rows, a.cols, s, s + n);
  if (!ok) return kErrNoConvergence;
  *out = s;
  return kOk;
}

// The tolerance of rank and pinv: the named argument "tol" or a second
// positional input; -1 when neither is given. *n becomes 1.
int ReadTolerance(EngineContext* ctx, int* n, double* tol) {
  if (int rc = CheckArgs(ctx, *n, "$C[r")) return rc;
  *tol = -1.0;
  // A named argument takes two inputs, its name and its value, so finding tol reduces a count of 3
  // to 1. An unknown-name result is passed over here because the second HasNamedArgs test reports
  // whatever name is still there.
  if (HasNamedArgs(ctx, *n)) {
    const int rc = TakeNamedArgReal(ctx, *n, ctx->standard_name_ids[kStdNameTol], tol);
    if (rc == kOk) {
      *n -= 2;
    } else if (rc != kErrUnknownNamedArg) {
      return rc;
    }
    if (HasNamedArgs(ctx, *n)) return kErrUnknownNamedArg;
  }
  if (*n > 2) return kErrTooManyArgin;
  if (*n == 2) {
    if (int rc = PopRealScalar(ctx, tol)) return rc;
    *n = 1;
  }
  return kOk;
}

// [U, S, V] of the matrix on top, which they replace: U m x k1, S k1 x k2
// and V n x k2, with k1 = n and k2 = m for the economy forms of a tall and a
// wide matrix, else m and n. A real matrix with more rows than columns is
// decomposed transposed, so that the kernel never sees more rows.
int FullSvd(EngineContext* ctx, bool economy) {
  StackMatrix a;
  if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  const int32_t m = a.rows, n = a.cols;
  // Only the economy form trims, and only the longer side: for 5 x 2 it gives U 5 x 2, S 2 x 2 and
  // V 2 x 2, where the full form gives 5 x 5, 5 x 2 and 2 x 2.
  const int32_t k1 = economy && n < m ? n : m;
  const int32_t k2 = economy && m < n ? m : n;
  const bool complex = a.complex();
  const bool transposed = !complex && m > n;
  if (transposed) {
    if (int rc = TransposeTop(ctx)) return rc;
  }
  StackMatrix v, s, u;
  // V goes first and U last so that U ends up on top, at depth 0, with S and V below it. The
  // argument stays underneath until the end because the kernels still read it.
  if (int rc = PushStackMatrix(ctx, n, k2, complex, &v)) return rc;
  if (int rc = PushZeroStackMatrix(ctx, k1, k2, false, &s)) return rc;
  if (int rc = PushStackMatrix(ctx, m, k1, complex, &u)) return rc;
  if (int rc = ReadMatrix(ctx, 3, &a)) return rc;
  double* w = nullptr;
  if (complex) {
    if (int rc = ReserveDoubles(ctx, n + ComplexSvdWork(m, n, true, true, k2), &w)) return rc;
    if (!ComputeComplexSvd(a.re, a.im, m, n, w, u.re, u.im, k1, v.re, v.im, k2, w + n))
      return kErrNoConvergence;
  } else {
    // p is the column count of what the kernel sees, since the matrix is never taller than wide
    // here. Scratch is laid out as p singular values, the p x p second factor and then the
    // workspace; 5 x 2 is decomposed as 2 x 5 and needs 5 + 25 doubles before the workspace.
    const int64_t p = std::max(m, n);
    if (int rc = ReserveDoubles(ctx, p + p * p + RealSvdWork(p), &w)) return rc;
    double* big = w + p;
    if (!ComputeSvd(a.re, a.rows, a.cols, w, big, big + p * p)) return kErrNoConvergence;
    // Not transposed: U from A (m x n), V from W (n x n). Transposed: U from
    // W (m x m), V from A' (n x m).
    const double* u_src = transposed ? big : a.re;
    const double* v_src = transposed ? a.re : big;
    const int64_t stride = transposed ? m : n;
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = 0; j < k1; ++j) u.r(i, j) = u_src[i * stride + j];
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j < k2; ++j) v.r(i, j) = v_src[i * stride + j];
  }
  for (int64_t i = 0; i < std::min(k1, k2); ++i) s.r(i, i) = w[i];
  DropValues(ctx, 3, 1);
  return kOk;
}

enum class NormKind { kOne, kTwo, kInf, kNegInf, kFro, kP };

// max or min of x over a sequence that propagates NaN: a NaN term makes the
// whole result NaN.
struct Extreme {
  double value;
  bool largest;
  bool nan = false;
  void Offer(double x) {
    // NaN is recorded separately because comparisons with it are false, so it would otherwise be
    // passed over.
    if (std::isnan(x)) nan = true;
    else if (largest ? x > value : x < value) value = x;
  }
  double Result() const { return nan ? std::numeric_limits<double>::quiet_NaN() : value; }
};

double Modulus(const StackMatrix& x, int64_t k) {
  const double re = x.re[k];
  if (!x.complex()) return std::fabs(re);
  const double im = x.im[k];
  return std::sqrt(re * re + im * im);
}

double VectorNorm(const StackMatrix& x, NormKind kind, double p) {
  const int64_t count = x.count();
  switch (kind) {
    case NormKind::kInf:
    case NormKind::kNegInf: {
      Extreme e{kind == NormKind::kInf ? 0.0 : std::numeric_limits<double>::infinity(),
                kind == NormKind::kInf};
      for (int64_t k = 0; k < count; ++k) e.Offer(Modulus(x, k));
      return e.Result();
    }
    case NormKind::kTwo:
    case NormKind::kFro: {
      double sum = 0.0;
      for (int64_t k = 0; k < count; ++k) {
        sum += x.re[k] * x.re[k];
        if (x.complex()) sum += x.im[k] * x.im[k];
      }
      return std::sqrt(sum);
    }
    default: {
      // The 1-norm shares the general formula with p = 1. For (3, 4) and p = 3 the sum is 27 + 64
      // = 91 and the result its cube root, about 4.498.
      if (kind == NormKind::kOne) p = 1.0;
      double sum = 0.0;
      for (int64_t k = 0; k < count; ++k) {
        if (x.complex()) {
          sum += std::pow(x.re[k] * x.re[k] + x.im[k] * x.im[k], p / 2.0);
        } else {
          sum += std::pow(std::fabs(x.re[k]), p);
        }
      }
      return std::pow(sum, 1.0 / p);
    }
  }
}

// The largest column (by_rows false) or row sum of moduli; NaN propagates.
double LargestSum(const StackMatrix& x, bool by_rows) {
  const int64_t outer = by_rows ? x.rows : x.cols, inner = by_rows ? x.cols : x.rows;
  Extreme e{0.0, true};
  for (int64_t a = 0; a < outer; ++a) {
    double sum = 0.0;
    for (int64_t b = 0; b < inner; ++b) sum += Modulus(x, by_rows ? a * x.cols + b : b * x.cols + a);
    e.Offer(sum);
  }
  return e.Result();
}

}  // namespace

int BuiltinSvd(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (!((nargin == 1 && nargout == 1) || nargout == 3)) return kErrTooFewArgout;
  if (int rc = CheckArgs(ctx, nargin, "C*")) return rc;
  bool economy = false;
  if (int rc = PopEconomyFlag(ctx, nargin, &economy)) return rc;
  StackMatrix a;
  if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  if (nargout == 3) return FullSvd(ctx, economy);
  const int32_t k = std::min(a.rows, a.cols);
  StackMatrix s;
  if (int rc = PushStackMatrix(ctx, k, 1, false, &s)) return rc;
  if (int rc = ReadMatrix(ctx, 1, &a)) return rc;
  double* values = nullptr;
  if (int rc = SingularValues(ctx, a, &values)) return rc;
  for (int32_t i = 0; i < k; ++i) s.re[i] = values[i];
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinRank(EngineContext* ctx, int nargin, int, uintptr_t) {
  int n = nargin;
  double tol = -1.0;
  if (int rc = ReadTolerance(ctx, &n, &tol)) return rc;
  StackMatrix a;
  if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  double* s = nullptr;
  if (int rc = SingularValues(ctx, a, &s)) return rc;
  // A negative or NaN tolerance selects the default. The column test guards s[0], which does not
  // exist for a matrix without columns.
  if ((tol < 0.0 || std::isnan(tol)) && a.cols > 0)
    tol = std::max(a.rows, a.cols) * s[0] * kRankTolerance;
  int32_t r = 0;
  for (int32_t i = 0; i < a.cols; ++i)
    if (s[i] > tol) ++r;
  PopValue(ctx);
  return PushReal(ctx, r);
}

int BuiltinCond(EngineContext* ctx, int, int, uintptr_t) {
  StackMatrix a;
  if (int rc = ReadMatrix46(ctx, 0, &a)) return rc;
  double result = 0.0;
  // A matrix without columns gives 0. Testing the smallest value for zero before dividing makes
  // the zero matrix yield Inf, where 0 / 0 would be NaN.
  if (a.cols > 0) {
    double* s = nullptr;
    if (int rc = SingularValues(ctx, a, &s)) return rc;
    // A wide matrix has a zero singular value, whatever rounding leaves.
    result = a.rows < a.cols || s[a.cols - 1] == 0.0 ? std::numeric_limits<double>::infinity()
                                                      : s[0] / s[a.cols - 1];
  }
  PopValue(ctx);
  return PushReal(ctx, result);
}

int BuiltinPinv(EngineContext* ctx, int nargin, int, uintptr_t) {
  int n_in = nargin;
  double tol = -1.0;
  if (int rc = ReadTolerance(ctx, &n_in, &tol)) return rc;
  StackMatrix a;
  if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  const int32_t m = a.rows, n = a.cols;
  StackMatrix p;
  if (int rc = PushZeroStackMatrix(ctx, n, m, a.complex(), &p)) return rc;
  if (int rc = ReadMatrix(ctx, 1, &a)) return rc;
  // The zero-filled n x m result is already the answer for an empty matrix, and leaving here keeps
  // s[0] from being read below.
  if (a.empty()) {
    DropValues(ctx, 1, 1);
    return kOk;
  }
  double *s = nullptr, *ur = nullptr, *ui = nullptr, *vr = nullptr, *vi = nullptr;
  int64_t k = 0, u_stride = 0, v_stride = 0;
  if (a.complex()) {
    k = std::min(m, n);
    // One block carries U and V as separate real and imaginary parts, m x k and n x k, then n
    // singular values, then the workspace. The pointers below must advance in the same order and
    // by the same sizes.
    const int64_t words = 2 * m * k + 2 * n * k + n + ComplexSvdWork(m, n, true, true, k);
    if (int rc = ReserveDoubles(ctx, words, &ur)) return rc;
    ui = ur + m * k;
    vr = ui + m * k;
    vi = vr + n * k;
    s = vi + n * k;
    if (!ComputeComplexSvd(a.re, a.im, m, n, s, ur, ui, static_cast<int32_t>(k), vr, vi,
                           static_cast<int32_t>(k), s + n))
      return kErrNoConvergence;
    u_stride = v_stride = k;
  } else {
    // The kernel writes the first factor over a.re, so only V, the values and the workspace need
    // scratch. Keeping k = n makes both factors n columns wide.
    k = n;
    if (int rc = ReserveDoubles(ctx, int64_t{n} * n + n + RealSvdWork(n), &vr)) return rc;
    s = vr + int64_t{n} * n;
    if (!ComputeSvd(a.re, m, n, s, vr, s + n)) return kErrNoConvergence;
    ur = a.re;
    u_stride = v_stride = n;
  }
  if (tol < 0.0 || std::isnan(tol)) tol = std::max(m, n) * s[0] * kPinvTolerance;
  int64_t r = 0;
  // Descending order lets the loop stop at the first value not above tol; r then counts the usable
  // terms. With the default tolerance, values 4, 2 and 1e-20 become 0.25 and 0.5 with r = 2, and
  // the third is not inverted.
  while (r < k && s[r] > tol) {
    s[r] = 1.0 / s[r];
    ++r;
  }
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t j = 0; j < m; ++j) {
      double re = 0.0, im = 0.0;
      for (int64_t t = 0; t < r; ++t) {
        const double v_r = vr[i * v_stride + t], u_r = ur[j * u_stride + t];
        if (!a.complex()) {
          re += (v_r * s[t]) * u_r;
          continue;
        }
        const double v_i = vi[i * v_stride + t], u_i = ui[j * u_stride + t];
        // This is v times the conjugate of u, scaled: v = i and u = 1 add 0 to re and s[t] to im.
        re += (v_r * u_r + v_i * u_i) * s[t];
        im += (v_i * u_r - v_r * u_i) * s[t];
      }
      p.r(i, j) = re;
      if (a.complex()) p.i(i, j) = im;
    }
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinOrthNull(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  int n_in = nargin;
  double tol = -1.0;
  if (n_in > 1 && HasNamedArgs(ctx, n_in)) {
    const int rc = TakeNamedArgReal(ctx, n_in, ctx->standard_name_ids[kStdNameTol], &tol);
    if (rc == kOk) {
      n_in -= 2;
    } else if (rc != kErrUnknownNamedArg) {
      return rc;
    }
    if (HasNamedArgs(ctx, n_in)) return kErrUnknownNamedArg;
  }
  if (n_in > 1) return kErrTooManyArgin;
  StackMatrix a;
  if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  const int32_t m = a.rows, n = a.cols;
  // Three outputs and no flag ask for the full form, with U m x m and V n x n. The null space
  // needs that, because columns beyond min(m, n) are absent from an economy V.
  if (int rc = BuiltinSvd(ctx, 1, 3, 0)) return rc;
  StackMatrix u, s, v;
  if (int rc = ReadMatrix(ctx, 0, &u)) return rc;
  if (int rc = ReadMatrix(ctx, 1, &s)) return rc;
  if (int rc = ReadMatrix(ctx, 2, &v)) return rc;
  const int32_t k = std::min(m, n);
  if (tol == -1.0 && k > 0) tol = std::max(m, n) * s.r(0, 0) * kRankTolerance;
  int32_t r = 0;
  while (r < k && s.r(r, r) > tol) ++r;
  if (selector == 'o') {
    StackMatrix q;
    if (int rc = PushStackMatrix(ctx, m, r, u.complex(), &q)) return rc;
    for (int64_t i = 0; i < q.rows; ++i) {
      for (int64_t j = 0; j < q.cols; ++j) {
        q.r(i, j) = u.r(i, j);
        if (q.complex()) q.i(i, j) = u.i(i, j);
      }
    }
    DropValues(ctx, 1, 3);
    return kOk;
  }
  // U and S are dropped first, leaving V on top; its columns r to n - 1 are the basis of the null
  // space. A 2 x 3 matrix of rank 2 yields one column, number 2 counted from zero.
  DropValues(ctx, 0, 2);
  StackMatrix z;
  if (int rc = PushStackMatrix(ctx, n, n - r, v.complex(), &z)) return rc;
  if (int rc = ReadMatrix(ctx, 1, &v)) return rc;
  for (int64_t i = 0; i < z.rows; ++i) {
    for (int64_t j = 0; j < z.cols; ++j) {
      z.r(i, j) = v.r(i, r + j);
      if (z.complex()) z.i(i, j) = v.i(i, r + j);
    }
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinNorm(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (int rc = CheckArgs(ctx, nargin, nullptr)) return rc;
  NormKind kind = NormKind::kTwo;
  double p = 2.0;
  if (nargin == 2) {
    if (IsChar(ctx, 0)) {
      char* text = nullptr;
      int length = 0;
      if (int rc = GetText(ctx, 0, &text, &length)) return rc;
      if (length == 3 && std::memcmp(text, "fro", 3) == 0) {
        kind = NormKind::kFro;
      } else if (length == 3 && std::memcmp(text, "inf", 3) == 0) {
        kind = NormKind::kInf;
      } else {
        return kErrUnknownOpt;
      }
      PopValue(ctx);
    } else {
      if (int rc = PopRealScalar(ctx, &p)) return rc;
      if (p == 1.0) kind = NormKind::kOne;
      else if (p == 2.0) kind = NormKind::kTwo;
      else if (p > kInfiniteOrder) kind = NormKind::kInf;
      else if (p < -kInfiniteOrder || std::isnan(p)) kind = NormKind::kNegInf;
      else kind = NormKind::kP;
    }
  }
  StackMatrix x;
  if (int rc = ReadMatrix(ctx, 0, &x)) return rc;
  double result = std::numeric_limits<double>::quiet_NaN();
  if (!x.empty()) {
    // A single row or column takes the vector formulas, so the 1-norm of a 1 x 3 input is the sum
    // of its moduli rather than the largest column.
    if (x.rows == 1 || x.cols == 1) {
      result = VectorNorm(x, kind, p);
    } else {
      switch (kind) {
        case NormKind::kOne:
          result = LargestSum(x, false);
          break;
        case NormKind::kInf:
        case NormKind::kNegInf:
          result = LargestSum(x, true);
          break;
        case NormKind::kTwo: {
          double* s = nullptr;
          if (int rc = SingularValues(ctx, x, &s)) return rc;
          result = s[0];
          break;
        }
        case NormKind::kFro: {
          double sum = 0.0;
          for (int64_t k = x.count() - 1; k >= 0; --k) {
            sum += x.re[k] * x.re[k];
            if (x.complex()) sum += x.im[k] * x.im[k];
          }
          result = std::sqrt(sum);
          break;
        }
        case NormKind::kP:
          return kErrUnknownOpt;
      }
    }
  }
  PopValue(ctx);
  return PushReal(ctx, result);
}

}  // namespace kvx
