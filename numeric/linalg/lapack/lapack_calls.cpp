#include "numeric/linalg/lapack/lapack_calls.h"

#include "engine/core/error_codes.h"
#include "engine/compiler/function_table.h"
#include "engine/core/arg_signature.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/interp/name_resolution.h"

namespace {

// Reports of illegal arguments since the last check. LAPACK's reporter
// receives no context, so the record is kept per thread: built-ins call
// LAPACK from the engine's thread only and read the record right after.
thread_local int t_lapack_reports = 0;

}  // namespace

// The program's error reporter, exported to the libraries in place of their
// own: it records the report and returns, so the routine returns with a
// negative INFO and the built-in ends with "Bad argument". Nothing is printed.
extern "C" void xerbla_(const char*, const kvx::LapackInt*, kvx::FortranLength) {
  ++t_lapack_reports;
}

namespace kvx {

bool TakeLapackReport() {
  const bool reported = t_lapack_reports != 0;
  t_lapack_reports = 0;
  return reported;
}

int CheckLapackCall(LapackInt info) {
  const bool reported = TakeLapackReport();
  return reported || info < 0 ? kErrBadArg : kOk;
}

int Workspace::Begin(EngineContext* ctx, Count total) {
  int64_t bytes = 0;
  uint64_t* top = nullptr;
  GetFreeDataSpace(ctx, &bytes, &top);
  if (bytes < total.v) return kErrDataOverflow;
  next_ = reinterpret_cast<char*>(top);
  end_ = next_ + bytes;
  return kOk;
}

void* Workspace::Take(int64_t bytes) {
  char* p = next_;
  next_ += bytes;
  return p;
}

double* Workspace::TailDoubles(int64_t n) {
  end_ -= 8 * n;
  return reinterpret_cast<double*>(end_);
}

double* Workspace::RestDoubles(LapackInt* lwork) {
  const int64_t n = (end_ - next_) / 8;
  *lwork = static_cast<LapackInt>(n < std::numeric_limits<LapackInt>::max()
                                      ? n
                                      : std::numeric_limits<LapackInt>::max());
  return static_cast<double*>(Take(8 * int64_t{*lwork}));
}

LapackComplex* Workspace::RestComplex(LapackInt* lwork) {
  const int64_t n = (end_ - next_) / 16;
  *lwork = static_cast<LapackInt>(n < std::numeric_limits<LapackInt>::max()
                                      ? n
                                      : std::numeric_limits<LapackInt>::max());
  return static_cast<LapackComplex*>(Take(16 * int64_t{*lwork}));
}

int ReadMatrix(EngineContext* ctx, int32_t depth, MatrixOperand* out) {
  *out = MatrixOperand{};
  return GetMatrix(ctx, depth, &out->m, &out->n, &out->re, &out->im);
}

int RaiseTopForResult(EngineContext* ctx, Count result_words, Count input_words, bool* pushed) {
  *pushed = false;
  if (result_words.v <= input_words.v) return kOk;
  const Count extra = result_words - input_words;
  if (extra.v >= std::numeric_limits<int32_t>::max()) return kErrDataOverflow;
  if (const int rc = PushMatrix(ctx, 1, static_cast<int32_t>(extra.v), nullptr, nullptr);
      rc != kOk)
    return rc;
  *pushed = true;
  return kOk;
}

int DelegateToElementwise(EngineContext* ctx, const char* name) {
  return SetUpCallByName(ctx, name, GetCurrentLibrary(ctx), 2, 1, false, false, true);
}

int StartEconomyForm(EngineContext* ctx, int nargin, int outputs, bool* economy,
                     MatrixOperand* a, bool* done) {
  *economy = false;
  *done = false;
  if (const int rc = CheckArgs(ctx, nargin, "C[i"); rc != kOk) return rc;
  if (nargin == 2) {
    uint8_t full = 1;
    if (const int rc = PopBool(ctx, &full); rc != kOk) return rc;
    *economy = full == 0;
  }
  if (const int rc = ReadMatrix(ctx, 0, a); rc != kOk) return rc;
  if (a->m != 0) return kOk;
  *done = true;
  return PushEmpties(ctx, outputs - 1);
}

int PushEmpties(EngineContext* ctx, int n) {
  for (int i = 0; i < n; ++i)
    if (const int rc = PushEmpty(ctx); rc != kOk) return rc;
  return kOk;
}

}  // namespace kvx
