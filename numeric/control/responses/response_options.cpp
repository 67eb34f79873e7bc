/*
 * Defines the options of the response plots as one table and moves them between the interpreter
 * stack and the engines. The same table serves both building or gathering a structure and reading
 * it back, so names and types agree on both sides. An engine passes the depth of the structure and
 * pointers for the values it wants; these first get neutral values, then what the structure holds.
 * A failed read stops the rest and returns its code.
 */
#include "numeric/control/responses/response_options.h"

#include <cmath>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"

namespace kvx {

// The 1 in the third column belongs to the options that a default structure leaves out, which is
// why ReadRange accepts a missing field. The table travels as a bare pointer, so the null-named
// row must stay last.
const OptionEntry kResponseOptionTable[] = {
    {"Delay", kOptionReal, 0, {0, 0, 0, 0}},
    {"NegFreq", kOptionBool, 0, {0, 0, 0, 0}},
    {"Offset", kOptionReal, 0, {0, 0, 0, 0}},
    {"Range", kOptionEmpty, 1, {0, 0, 0, 0}},
    {"tOnly", kOptionBool, 1, {0, 0, 0, 0}},
    {nullptr, kOptionEnd, 0, {0, 0, 0, 0}},
};

namespace {

constexpr int32_t kWarningChannel = 2;
constexpr char kDiscreteDelayWarning[] = "Delay option is ignored for discrete-time responses.";

// Range from the structure at depth: [min, max], or unchanged when the
// field is missing or empty.
int ReadRange(EngineContext* ctx, int32_t depth, double* range) {
  const int pushed = PushOption(ctx, depth, "Range", kResponseOptionTable);
  if (pushed == kErrUndefField) return kOk;
  if (pushed != kOk) return pushed;
  int rc = ConvertToDoubleOrSingle(ctx, 0, false, nullptr);
  if (rc == kOk) {
    int64_t count = 0;
    double* re = nullptr;
    double* im = nullptr;
    rc = GetRealArray(ctx, 0, DimsOut{.count = &count}, &re, &im);
    if (rc == kOk && count == 2) {
      range[0] = re[0];
      range[1] = re[1];
    } else if (rc == kOk && count != 0) {
      rc = kErrBadSize;
    }
  }
  // Runs after a failed conversion too: while the pushed value is on top, depth no longer
  // addresses the options structure that the next read needs.
  DropValues(ctx, 0, 1);
  return rc;
}

int ReadFlag(EngineContext* ctx, int32_t depth, const char* name, uint8_t* out) {
  bool flag = false;
  const int rc = GetOptionBool(ctx, depth, name, kResponseOptionTable, false, &flag);
  if (rc == kOk) *out = flag ? 1 : 0;
  return rc;
}

}  // namespace

int BuiltinResponseset(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin < 0) return kErrIllegal;
  return MakeOptions(ctx, nargin, kResponseOptionTable);
}

int ParseResponseOptions(EngineContext* ctx, int32_t* argc) {
  return ParseOptions(ctx, argc, -4, false, kResponseOptionTable);
}

int GetResponseOptions(EngineContext* ctx, int32_t depth, bool discrete,
                       const ResponseOptionValues& out) {
  if (out.delay != nullptr) *out.delay = 0;
  if (out.offset != nullptr) *out.offset = 0;
  if (out.neg_freq != nullptr) *out.neg_freq = 0;
  if (out.t_only != nullptr) *out.t_only = 0;
  if (out.range != nullptr) out.range[0] = out.range[1] = 0;
  if (depth < 0) return kOk;
  if (out.delay != nullptr) {
    if (int rc = GetOptionReal(ctx, depth, "Delay", kResponseOptionTable, 0, out.delay); rc != kOk)
      return rc;
    // NaN compares unequal to 0 but does not count as a delay.
    if (discrete && *out.delay != 0 && !std::isnan(*out.delay)) {
      // The delay stays in *out.delay; ignoring it is left to the caller, as ComputeTimeResponse
      // does by branching to DiscreteResponse without it.
      if (int rc = StreamWrite(ctx, kWarningChannel, kDiscreteDelayWarning, -1); rc != kOk)
        return rc;
      if (int rc = StreamWriteEol(ctx, kWarningChannel); rc != kOk) return rc;
    }
  }
  if (out.offset != nullptr) {
    if (int rc = GetOptionReal(ctx, depth, "Offset", kResponseOptionTable, 0, out.offset);
        rc != kOk)
      return rc;
  }
  if (out.neg_freq != nullptr) {
    if (int rc = ReadFlag(ctx, depth, "NegFreq", out.neg_freq); rc != kOk) return rc;
  }
  if (out.range != nullptr) {
    if (int rc = ReadRange(ctx, depth, out.range); rc != kOk) return rc;
  }
  if (out.t_only != nullptr) {
    if (int rc = ReadFlag(ctx, depth, "tOnly", out.t_only); rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace kvx
