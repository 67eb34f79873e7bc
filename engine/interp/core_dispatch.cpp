#include "engine/interp/core_dispatch.h"

#include "engine/core/errors.h"
#include "engine/interp/scope_variables.h"

namespace kvx {

namespace {
enum CoreOpcode : int {
  kCoreClear = 93,
  kCoreError = 340,
  kCoreWarning = 341,
  kCoreRethrow = 342,
  kCoreAssert = 349,
};
}  // namespace

int DispatchCoreFunction(EngineContext* ctx, int opcode, const int16_t* operands) {
  switch (opcode) {
    case kCoreClear: return BuiltinClear(ctx, operands[0]);
    case kCoreError: return BuiltinError(ctx, operands[0], 0);
    case kCoreWarning: return BuiltinError(ctx, operands[0], 1);
    case kCoreRethrow: return BuiltinRethrow(ctx, operands[0]);
    case kCoreAssert: return BuiltinAssert(ctx, operands[0]);
    default: return kErrNotSupported;
  }
}

}  // namespace kvx
