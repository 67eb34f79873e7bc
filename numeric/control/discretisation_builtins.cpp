#include "numeric/control/discretisation_builtins.h"

#include <cstring>
#include <utility>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "numeric/control/control_values.h"
#include "numeric/control/kernels/discretisation.h"
#include "numeric/control/kernels/realisations.h"
#include "numeric/linalg/native/linalg_values.h"

namespace kvx {

namespace {

using Index = int64_t;

// Which way a conversion runs and by what method ('z', 'f', 't' or 'm').
struct Conversion {
  bool to_continuous = false;
  char method = 'z';
  double ts = 1;
};

// Numerator coefficients a transfer-function conversion gives.
int32_t NumeratorLength(const Conversion& cv, int32_t n_num, int32_t n) {
  switch (cv.method) {
    case 'z': return ZohNumeratorLength(n_num, n);
    case 'm': return MatchedNumeratorLength(n_num, n);
    default: return n + 1;
  }
}

int64_t TfWork(const Conversion& cv, int32_t n_num, int32_t n) {
  switch (cv.method) {
    case 'z': return ZohTfWork(n);
    case 'f': return FohTfWork(n);
    case 'm': return MatchedTfWork(n_num, n);
    default: return 0;  // Tustin works in the input's denominator row
  }
}

// One row pair; den may be overwritten. False when an eigenvalue iteration
// does not converge.
bool ConvertRow(const Conversion& cv, const double* num, int32_t n_num, double* den, int32_t n,
                double* numd, double* dend, double* work) {
  switch (cv.method) {
    case 'z': ZohDiscretizeTf(num, n_num, den, n, cv.ts, numd, dend, work); return true;
    case 'f': return FohDiscretizeTf(num, n_num, den, n, cv.ts, numd, dend, work);
    case 'm': MatchedDiscretizeTf(num, n_num, den, n, cv.ts, numd, dend, work); return true;
    default: break;
  }
  // Tustin: s = (2/Ts)(z - 1)/(z + 1), or back with z = (Ts s + 2)/(-Ts s + 2).
  if (cv.to_continuous)
    SubstituteBilinear(num, n_num, den, n, cv.ts, 2, -cv.ts, 2, true, numd, dend, den);
  else
    SubstituteBilinear(num, n_num, den, n, 2 / cv.ts, -2 / cv.ts, 1, 1, true, numd, dend, den);
  return true;
}

// [numd, dend] from num (depth 1) and den (depth 0), which are removed.
int ConvertTransferFunctions(EngineContext* ctx, const Conversion& cv, int nargout) {
  if (nargout > 2) return kErrTooManyArgout;
  StackMatrix num, den;
  if (int rc = ReadMatrix46(ctx, 1, &num)) return rc;
  if (int rc = ReadMatrix46(ctx, 0, &den)) return rc;
  if (num.rows != den.rows) return kErrIncompSize;
  const int32_t outputs = nargout >= 2 ? 2 : 1;
  const int32_t rows = den.rows, n = den.cols - 1, n_num = num.cols - 1;
  if (rows == 0) {
    DropValues(ctx, 0, 2);
    for (int32_t k = 0; k < outputs; ++k)
      if (int rc = PushEmpty(ctx)) return rc;
    return kOk;
  }
  // The hold methods and Tustin cannot represent a numerator of higher degree.
  if (n_num > n && cv.method != 'm') return NoncausalTransferFunction(ctx);
  const int32_t width = NumeratorLength(cv, n_num, n);
  StackMatrix dend, numd;
  if (int rc = PushStackMatrix(ctx, rows, n + 1, false, &dend)) return rc;
  if (outputs == 2)
    if (int rc = PushStackMatrix(ctx, rows, width, false, &numd)) return rc;
  double* work = nullptr;
  if (int rc = ReserveDoubles(ctx, TfWork(cv, n_num, n), &work)) return rc;
  if (int rc = ReadMatrix(ctx, outputs + 1, &num)) return rc;
  if (int rc = ReadMatrix(ctx, outputs, &den)) return rc;
  for (Index i = 0; i < rows; ++i)
    if (!ConvertRow(cv, num.re + i * num.cols, n_num, den.re + i * den.cols, n,
                    outputs == 2 ? numd.re + i * width : nullptr, dend.re + i * (n + 1), work))
      return kErrNoConvergence;
  DropValues(ctx, outputs, 2);
  return kOk;
}

// The four matrices of a state-space model; C and D as the built-ins lay
// them (D below C).
struct Model {
  StackMatrix a, b, c, d;
  int32_t n = 0, p = 0, m = 0;
};

int ReadModel(EngineContext* ctx, int32_t above, Model* x) {
  for (auto [depth, v] : {std::pair{3, &x->a}, std::pair{2, &x->b}, std::pair{1, &x->d},
                          std::pair{0, &x->c}})
    if (int rc = ReadMatrix46(ctx, depth + above, v)) return rc;
  x->n = x->a.rows;
  x->m = x->d.rows;
  x->p = x->d.cols;
  return kOk;
}

// [Ad, Bd, Cd, Dd] (or back) from A, B, C, D, which are removed.
int ConvertStateSpace(EngineContext* ctx, const Conversion& cv, int nargout) {
  RotateValues(ctx, 2, 1);  // A B D C
  Model x;
  if (int rc = ReadModel(ctx, 0, &x)) return rc;
  const int32_t n = x.n, p = x.p, m = x.m;
  if (x.a.cols != n) return kErrIncompSize;
  // Without states B and C hold nothing to read.
  const bool b_fits = (x.b.rows == n && x.b.cols == p) || (n == 0 && x.b.empty());
  const bool c_fits = (x.c.rows == m && x.c.cols == n) || (n == 0 && x.c.empty());
  if (!b_fits || !c_fits) return kErrIncompSize;
  if (cv.method == 'm') return kErrNotSupported;
  const int32_t outputs = ResultCount(nargout);
  StackMatrix ad, bd, cd, dd;
  if (cv.method == 'z') {
    if (int rc = PushStackMatrix(ctx, n, p, false, &bd)) return rc;
    if (int rc = PushStackMatrix(ctx, n, n, false, &ad)) return rc;
    double* work = nullptr;
    if (int rc = ReserveDoubles(ctx, ZohSsWork(n, p), &work)) return rc;
    if (int rc = ReadModel(ctx, 2, &x)) return rc;
    ZohDiscretizeSs(x.a.re, x.b.re, n, p, cv.ts, ad.re, bd.re, work);
    DropValues(ctx, 4, 2);  // D C Bd Ad: the input C and D are the third and fourth results
    KeepResults(ctx, 0, 4, outputs);
    return kOk;
  }
  if (int rc = PushStackMatrix(ctx, m, p, false, &dd)) return rc;
  if (int rc = PushStackMatrix(ctx, m, n, false, &cd)) return rc;
  if (int rc = PushStackMatrix(ctx, n, p, false, &bd)) return rc;
  if (int rc = PushStackMatrix(ctx, n, n, false, &ad)) return rc;
  double* work = nullptr;
  const int64_t size = cv.method == 'f' ? FohSsWork(n, p) : TustinSsWork(n);
  if (int rc = ReserveDoubles(ctx, size, &work)) return rc;
  if (int rc = ReadModel(ctx, 4, &x)) return rc;
  if (cv.method == 'f') {
    FohDiscretizeSs(x.a.re, x.b.re, x.c.re, x.d.re, n, p, m, cv.ts, ad.re, bd.re, dd.re, work,
                    nullptr, nullptr);
    if (cd.count() > 0) std::memcpy(cd.re, x.c.re, sizeof(double) * static_cast<size_t>(cd.count()));
  } else if (cv.to_continuous) {
    TustinContinuousSs({x.a.re, x.b.re, x.c.re, x.d.re, n, p, m}, cv.ts,
                       {ad.re, bd.re, cd.re, dd.re}, work);
  } else {
    TustinDiscretizeSs({x.a.re, x.b.re, x.c.re, x.d.re, n, p, m}, cv.ts,
                       {ad.re, bd.re, cd.re, dd.re}, work);
  }
  KeepResults(ctx, 4, 4, outputs);
  return kOk;
}

int Convert(EngineContext* ctx, int nargin, int nargout, bool to_continuous) {
  Conversion cv;
  cv.to_continuous = to_continuous;
  cv.method = to_continuous ? 't' : 'z';
  int32_t inputs = nargin;
  if (nargin == 4 || nargin == 6) {
    char* text = nullptr;
    int length = 0;
    if (int rc = GetText(ctx, 0, &text, &length)) return rc;
    if (length > 0) cv.method = text[0];
    PopValue(ctx);
    --inputs;
  }
  const char* accepted = to_continuous ? "t" : "tzfm";
  if (cv.method == '\0' || std::strchr(accepted, cv.method) == nullptr) return kErrUnknownOpt;
  if (int rc = PopRealScalar(ctx, &cv.ts)) return rc;
  --inputs;
  return inputs < 4 ? ConvertTransferFunctions(ctx, cv, nargout)
                    : ConvertStateSpace(ctx, cv, nargout);
}

}  // namespace

int BuiltinC2dm(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  return Convert(ctx, nargin, nargout, false);
}

int BuiltinD2cm(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  return Convert(ctx, nargin, nargout, true);
}

}  // namespace kvx
