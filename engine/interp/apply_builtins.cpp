// The engine's own library table.
#include "engine/interp/apply_builtins.h"

#include <cmath>

#include "engine/compiler/function_table.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/str2obj.h"
#include "engine/core/values.h"
#include "engine/interp/name_resolution.h"
#include "engine/interp/sandbox.h"
#include "engine/textio/file_builtins.h"
#include "engine/textio/value_source.h"

namespace kvx {

namespace {

constexpr LibraryEntry Entry(BuiltinFunction fn, const char* name, int8_t minIn, int8_t maxIn,
                             int8_t minOut, int8_t maxOut) {
  LibraryEntry e{};
  e.function = fn;
  for (int i = 0; name[i] != 0 && i < kLibraryNameBytes - 1; ++i) e.name[i] = name[i];
  e.min_inputs = minIn;
  e.max_inputs = maxIn;
  e.min_outputs = minOut;
  e.max_outputs = maxOut;
  return e;
}

constexpr int kMaxApplyResults = 256;
constexpr int kMaxApplyCount = 65536;

}  // namespace

int BuiltinApply(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin < 0) {
    // Resumed: the results (first on top) become one list replacing the
    // function value.
    const int r = ~nargin;
    ReverseValues(ctx, r);
    if (int rc = PackList(ctx, r, false, nullptr, 0)) return rc;
    DropValues(ctx, 1, 1);
    return kOk;
  }
  if (nargin < 2 || nargin > 3) return kErrBadArg;
  int wanted = -1;
  if (nargin == 3) {
    double v = 0;
    if (GetRealScalar(ctx, 0, &v) != kOk || v != std::floor(v) || v > kMaxApplyCount)
      return kErrOutOfRangeArg;
    // A statement's count (negative) asks for one result.
    wanted = v < 0 ? 1 : static_cast<int>(v);
  }
  if (!IsList(ctx, nargin == 3 ? 1 : 0)) return kErrWrongType46;
  if (wanted < 0) {
    int in = 0, out = 0;
    int rc = GetFunctionValueArgCounts(ctx, 1, 0, GetCurrentLibrary(ctx), &in, &out);
    if (rc != kOk) return rc;
    wanted = out;
    if (wanted == 0 && nargout >= 1) wanted = 1;
    if (wanted < 0) wanted = 1;
    if (wanted > kMaxApplyResults) wanted = kMaxApplyResults;
  }
  if (nargin == 3) PopValue(ctx);
  int32_t count = 0;
  if (int rc = UnpackList(ctx, &count)) return rc;
  for (int r = wanted;; --r) {
    const int rc = CallFunctionValue(ctx, count, count, r, true);
    if (rc == kOk) return kOk;
    if ((rc != kErrIncorrectNargin && rc != kErrIncorrectNargout) || r == 0) return rc;
  }
}

const LibraryEntry kEngineLibraryTable[] = {
    Entry(nullptr, "!KVX", 0, 0, 0, 0),
    Entry(&BuiltinApply, "apply", 2, 4, 1, 1),
    Entry(&BuiltinStr2obj, "str2obj", 1, 1, 0, kAnyCount),
    Entry(&BuiltinSplit, "split", 2, 2, 0, 1),
    Entry(&BuiltinDumpvar, "dumpvar", 1, kAnyNamedCount, 0, 1),
    Entry(&BuiltinFionread, "fionread", 1, 1, 1, 1),
    Entry(nullptr, "@KVX", 0, 0, 0, 0),
    Entry(&BuiltinSandbox, "sandbox", 1, 2, 0, 1),
    Entry(&BuiltinSandboxtrust, "sandboxtrust", 1, 1, 0, 0),
    LibraryEntry{},
};

int RegisterEngineLibrary(EngineContext* ctx) {
  return RegisterLibrary(ctx, kEngineLibraryTable, true);
}

}  // namespace kvx
