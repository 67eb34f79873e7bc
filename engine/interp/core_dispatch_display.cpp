// Display of statement results and isdefined.
#include "engine/interp/core_dispatch_display.h"

#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "engine/core/values.h"
#include "engine/core/variables.h"

#include "engine/textio/value_display.h"

namespace kvx {

namespace {
constexpr int kOpDisplayVar = 98;
constexpr int kOpStoreDisplayVar = 99;
}  // namespace

namespace {
int DisplayResult(EngineContext* ctx, int32_t slot) {
  return DisplayNamedResult(ctx, slot, false, true);
}

}  // namespace

// Opcodes 98 and 99 get their own steps; another value goes straight to displaying what already
// lies on the stack for the slot.
int DisplayInstruction(EngineContext* ctx, int opcode, int32_t slot) {
  int e = 0;
  if (opcode == kOpDisplayVar) {
    e = LoadVariable(ctx, slot);
    return e != 0 ? e : DisplayResult(ctx, slot);
  }
  if (opcode == kOpStoreDisplayVar) {
    const ValueDescriptor top = ReadDescriptor(ctx, 0);
    // A void result is dropped before the store, so the slot keeps its earlier value and nothing
    // is shown.
    if (IsVoidValue(top)) {
      PopValue(ctx);
      return 0;
    }
    if (IsContainerValue(top) && top.aux == kContainerFreeList) {
      int32_t count = 0;
      e = UnpackList(ctx, &count);
      if (e != 0) return e;
      if (count == 0) return 0;
      // The reversal lets the loop take values from the top in turn. With three values, two go to
      // BuiltinDisp and the last stays for StoreVariable.
      ReverseValues(ctx, count);
      for (int32_t i = 0; i + 1 < count; ++i) {
        e = BuiltinDisp(ctx, 1, 0, 0);
        if (e != 0) return e;
      }
    }
    e = StoreVariable(ctx, slot);
    // The store consumes the value, so it is loaded again for DisplayResult, as opcode 98 does.
    if (e == 0) e = LoadVariable(ctx, slot);
    return e != 0 ? e : DisplayResult(ctx, slot);
  }
  return DisplayResult(ctx, slot);
}

int RouteIsDefined(EngineContext* ctx, const int32_t* args) {
  return TestVariableDefined(ctx, args[0]);
}

}  // namespace kvx
