/*
 * Holds the stack conventions shared by solvers that evaluate a user's function through re-entry.
 * From the deepest up, the stack holds the inputs, the solver's kept values, then the point with
 * any added inputs and copies of the extra arguments; the depth functions derive positions from a
 * SolveLayout. A solver folds its options first, pushes its kept values, requests an evaluation
 * and reads its state back on the next entry. The other functions read options and scalar
 * arguments, leave the outputs and write trace lines to stderr.
 */
#include "numeric/analysis/optim/solver_protocol.h"

#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/name_resolution.h"
#include "engine/core/stream.h"

namespace kvx {

// ReadOptimsetOptions looks these names up as strings, so a renamed entry must change there too.
// The null entry ends the table.
const OptionEntry kOptimsetOptionTable[] = {
    {"Display", kOptionBool, 0, {0, 0, 0, 0}},
    {"MaxFunEvals", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"MaxIter", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"TolX", kOptionEmpty, 0, {0, 0, 0, 0}},
    {nullptr, kOptionEnd, 0, {0, 0, 0, 0}},
};

int BuiltinOptimset(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin < 0) return kErrIllegal;
  return MakeOptions(ctx, nargin, kOptimsetOptionTable);
}

// The input after the leading ones is the options and is not passed on. With 2 leading inputs out
// of 5, input 3 is the options and 2 extras remain.
int32_t ExtraArgCount(const SolveLayout& l) {
  if (!l.pass_extras) return 0;
  return l.inputs > l.leading + 1 ? l.inputs - l.leading - 1 : 0;
}

// Depth of input 1 once all arguments are pushed. With 5 inputs, 2 of them leading, 5 kept values
// and nothing added, it is 4 + 5 + 1 + 2 = 12.
int32_t FunctionValueDepth(const SolveLayout& l) {
  return (l.inputs - 1) + l.kept + (1 + l.added) + ExtraArgCount(l);
}

// Inputs count from 1, the deepest. `above` is the number of values over the kept ones, such as a
// point or a result.
int32_t InputDepth(const SolveLayout& l, int32_t input, int32_t above) {
  return (l.inputs - input) + l.kept + above;
}

int FoldSolverOptions(EngineContext* ctx, int32_t* n, int32_t leading, const OptionEntry* table) {
  if (*n <= leading) return kOk;
  // The depth is that of the first input after the leading ones: for 4 inputs and 2 leading it is
  // 1. The count is passed by pointer, so callers must use the value it holds afterwards.
  return ParseOptions(ctx, n, *n - (leading + 1), false, table);
}

// A negative depth means no options were given. The values already in v serve as defaults and stay
// where an option is not set.
int ReadOptimsetOptions(EngineContext* ctx, int32_t depth, OptimsetValues* v) {
  if (depth < 0) return kOk;
  const OptionEntry* t = kOptimsetOptionTable;
  if (int rc = GetOptionReal(ctx, depth, "TolX", t, v->tol_x, &v->tol_x)) return rc;
  if (int rc = GetOptionReal(ctx, depth, "MaxIter", t, v->max_iter, &v->max_iter)) return rc;
  if (int rc = GetOptionReal(ctx, depth, "MaxFunEvals", t, v->max_fun_evals, &v->max_fun_evals))
    return rc;
  return GetOptionBool(ctx, depth, "Display", t, v->display, &v->display);
}

// Fills four consecutive slots, so the caller's state must hold TolX, MaxIter, MaxFunEvals and
// Display in this order. Nothing is written if reading fails. The depth includes the kept values,
// which must already be on the stack.
int StoreOptimsetOptions(EngineContext* ctx, const SolveLayout& l, OptimsetValues v,
                         double floor, double* slots) {
  const int32_t depth = HasOptionsInput(l) ? InputDepth(l, l.leading + 1) : -1;
  if (int rc = ReadOptimsetOptions(ctx, depth, &v)) return rc;
  slots[0] = v.tol_x >= floor ? v.tol_x : floor;
  slots[1] = v.max_iter;
  slots[2] = v.max_fun_evals;
  slots[3] = v.display ? 1 : 0;
  return kOk;
}

// One element sets low and high alike. Two must be in ascending order, and two equal ones count as
// a single point, not as an interval.
int ReadScalarBounds(EngineContext* ctx, int32_t depth, ScalarBounds* out) {
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (int rc = GetMatrix(ctx, depth, &rows, &cols, &re, &im)) return rc;
  if (im != nullptr) return kErrWrongType;
  const int64_t count = int64_t{rows} * cols;
  if (count != 1 && count != 2) return kErrBadSize;
  if (count == 2 && re[1] < re[0]) return kErrBadArg;
  out->low = re[0];
  out->high = re[count - 1];
  out->interval = count == 2 && re[1] != re[0];
  return kOk;
}

int RequestEvaluation(EngineContext* ctx, const SolveLayout& l) {
  const int32_t extras = ExtraArgCount(l);
  if (extras > 0) {
    // The extras are the last inputs and lie directly below the kept values, so the distance is
    // the kept values plus the point and the added inputs. They are copied, since later
    // evaluations need them again.
    if (int rc = CopyValues(ctx, l.kept + 1 + l.added, extras)) return rc;
  }
  return CallFunctionValue(ctx, FunctionValueDepth(l), 1 + l.added + extras, 1, true);
}

int PushSolverState(EngineContext* ctx, int32_t elements, double** out) {
  if (int rc = PushMatrix(ctx, 1, elements, out, nullptr)) return rc;
  // Solvers rely on counters and indices they do not set starting at zero.
  std::memset(*out, 0, sizeof(double) * static_cast<size_t>(elements));
  return kOk;
}

int GetSolverState(EngineContext* ctx, int32_t depth, int32_t elements, double** out) {
  int32_t rows = 0, cols = 0;
  double* im = nullptr;
  if (int rc = GetMatrix(ctx, depth, &rows, &cols, out, &im)) return rc;
  // Only the solver itself pushes its state: anything else there is a fault.
  if (rows != 1 || cols != elements || im != nullptr) return kErrIllegal;
  return kOk;
}

int GetOptionalRealArg(EngineContext* ctx, int32_t depth, double default_value, double* out) {
  int64_t count = 0;
  DimsOut dims;
  dims.count = &count;
  double* re = nullptr;
  double* im = nullptr;
  // Tries a real array first and falls back to integers on failure; an argument that is neither
  // gives kErrWrongType.
  if (GetRealArray(ctx, depth, dims, &re, &im) == kOk) {
    if (count == 0) {
      *out = default_value;
      return kOk;
    }
    if (count != 1) return kErrBadSize;
    *out = re[0];
    return kOk;
  }
  int32_t size = 0;
  bool isUnsigned = false;
  uint8_t* data = nullptr;
  if (GetIntArray(ctx, depth, dims, &size, &isUnsigned, &data) != kOk) return kErrWrongType;
  if (count == 0) {
    *out = default_value;
    return kOk;
  }
  if (count != 1) return kErrBadSize;
  // The size is in bytes. The bits are copied out unsigned and reinterpreted if signed, so 0xFFFF
  // becomes 65535 or -1. Integers of 8 bytes beyond 2^53 may be rounded in the double.
  switch (size) {
    case 1: *out = isUnsigned ? double(*data) : double(static_cast<int8_t>(*data)); break;
    case 2: {
      uint16_t u;
      std::memcpy(&u, data, 2);
      *out = isUnsigned ? double(u) : double(static_cast<int16_t>(u));
      break;
    }
    case 4: {
      uint32_t u;
      std::memcpy(&u, data, 4);
      *out = isUnsigned ? double(u) : double(static_cast<int32_t>(u));
      break;
    }
    default: {
      uint64_t u;
      std::memcpy(&u, data, 8);
      *out = isUnsigned ? double(u) : double(static_cast<int64_t>(u));
      break;
    }
  }
  return kOk;
}

// Drops the top `count` values, then pushes flag, fx and x in that order, because the first output
// must be on top.
int FinishScalarSolve(EngineContext* ctx, int32_t count, int nargout, double x, double fx,
                      bool flag) {
  DropValues(ctx, 0, count);
  if (nargout >= 3) {
    if (int rc = PushLogical(ctx, flag ? 1 : 0)) return rc;
  }
  if (nargout >= 2) {
    if (int rc = PushReal(ctx, fx)) return rc;
  }
  return PushReal(ctx, x);
}

TraceLine& TraceLine::Text(const char* text) {
  // The first failure is kept in rc_ and turns later writes into no-ops, so a chain needs checking
  // only at End.
  if (rc_ == kOk) rc_ = StreamWrite(ctx_, kFdStderr, text, -1);
  return *this;
}

TraceLine& TraceLine::Number(double x) {
  if (rc_ == kOk) rc_ = StreamWriteNumber(ctx_, kFdStderr, x);
  return *this;
}

TraceLine& TraceLine::Numbers(const double* xs, int count) {
  for (int i = 0; i < count; ++i) {
    if (i > 0) Text(",");
    Number(xs[i]);
  }
  return *this;
}

int TraceLine::End() {
  if (rc_ == kOk) rc_ = StreamWriteEol(ctx_, kFdStderr);
  return rc_;
}

}  // namespace kvx
