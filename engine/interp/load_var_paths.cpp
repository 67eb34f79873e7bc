// The paths from a variable's load kept out of the loop: an operator on the
// stored values (TryCallOnLoadedVars) and x = [x v] in place
// (TryAppendRow); the sequences and their tests: load_var_paths.h.
#include "engine/interp/load_var_paths.h"

#include "engine/core/error_codes.h"
#include "engine/core/registry.h"
#include "engine/core/text_value.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "engine/interp/indexed_assignment.h"
#include "engine/interp/scope_variables.h"

namespace kvx {

[[gnu::noinline]] int TryCallOnLoadedVars(EngineContext* ctx, int32_t** vars, const int16_t* pc,
                                          int32_t heads, const int16_t** next) {
  const int32_t* x = FindVariableSlot(ctx, vars, static_cast<uint16_t>(pc[0]));
  if (x == nullptr || *x <= 0) return -1;
  const int32_t block = *x;
  if (const int16_t* const call = StoredInputCallAfter(ctx, pc)) {
    // Two inputs pass the heads before the second load and before the call;
    // only a function's own hook takes them.
    const int32_t inputs = call[1];
    int32_t blocks[2] = {block, 0};
    const int16_t* const after = call + kLibraryCallLength;
    int32_t* dest = nullptr;
    StoredResultTarget target;
    if (inputs == 2 && heads >= 2) {
      const int32_t* y = FindVariableSlot(ctx, vars, static_cast<uint16_t>(pc[2]));
      if (y != nullptr) blocks[1] = *y;
      // The store right after the call, over one head more, into a
      // variable's block that holds neither input: the hook may write the
      // result there, as the store would write it in place.
      if (blocks[1] > 0 && static_cast<uint16_t>(after[0]) == OpStoreVar && heads > inputs)
        dest = FindVariableSlot(ctx, vars, static_cast<uint16_t>(after[1]));
      if (dest != nullptr && *dest > 0 && *dest != blocks[0] && *dest != blocks[1] &&
          !IsSharedBlock(ctx, *dest)) {
        target.data = HeapBase(ctx) + *dest + kVarBlockHeaderWords;
        target.size = static_cast<uint32_t>(HeapBlockSize(ctx, *dest) - kVarBlockHeaderWords);
      } else {
        dest = nullptr;
      }
    }
    StoredInputRoute route;
    if ((inputs == 1 || blocks[1] > 0) &&
        FindStoredInputRoute(ctx, static_cast<uint16_t>(call[0]) - kFirstLibraryOpcode, &route) &&
        (inputs == 1 || route.functions_own) &&
        TryLibraryCallOnStoredValues(ctx, route, blocks, inputs, call,
                                     dest != nullptr ? &target : nullptr)) {
      if (!target.written) {
        *next = after;
        return inputs;
      }
      WriteStoredHeader(ctx, *dest, target.descriptor);
      *next = after + 2;
      return inputs + 1;
    }
    // The room rules of TryLoadVar; without room the general load fails.
    if (ctx->descriptor_top + kDescriptorWords >= ctx->descriptor_capacity ||
        PushStoredValue(ctx, block) != kOk)
      return -1;
    *next = pc + 1;
    return 0;
  }
  // The second operand: a variable's block, or a literal. The heads before
  // the operator: the one before the second push, and the one after it
  // unless the push is of 0 or 1, which goes on to the next instruction at
  // once.
  int32_t y = 0;
  double value = 0.0;
  const double* literal = nullptr;
  const int16_t* call = nullptr;
  int32_t operator_heads = 2;
  if (static_cast<uint16_t>(pc[1]) == OpLoadVar) {
    const int32_t* ys = FindVariableSlot(ctx, vars, static_cast<uint16_t>(pc[2]));
    if (ys == nullptr || *ys <= 0) return -1;
    y = *ys;
    call = pc + 3;
  } else {
    call = AfterRealLiteral(pc + 1, &value);
    if (call == nullptr) return -1;
    literal = &value;
    operator_heads = 1 + LiteralPushAt(pc + 1).passes;
  }
  if (operator_heads > heads) return -1;
  const int16_t* const after = call + 1 + kOpcodeTable[static_cast<uint16_t>(call[0])].count;
  if (static_cast<uint16_t>(after[0]) == OpStoreVar && operator_heads < heads) {
    int32_t* dest = FindVariableSlot(ctx, vars, static_cast<uint16_t>(after[1]));
    if (dest != nullptr && TryStoreCallOnStoredValues(ctx, block, y, literal, call, dest)) {
      *next = after + 2;
      return operator_heads + 1;
    }
  }
  if (!TryCallOnStoredValues(ctx, block, y, literal, call)) return -1;
  *next = after;
  return operator_heads;
}

[[gnu::noinline]] bool TryAppendRow(EngineContext* ctx, int32_t** vars, const int16_t* pc,
                                    const int16_t** next) {
  int32_t* x = FindVariableSlot(ctx, vars, static_cast<uint16_t>(pc[0]));
  if (x == nullptr || *x <= 0) return false;
  const int16_t* push = pc + 1;
  for (int k = 0; k < 3 && static_cast<uint16_t>(*push) == OpNop; ++k) ++push;
  const uint16_t op = static_cast<uint16_t>(push[0]);
  int e = 0;
  double value = 0.0;
  if (op == OpLoadVar) {
    const int32_t* y = FindVariableSlot(ctx, vars, static_cast<uint16_t>(push[1]));
    if (y == nullptr || *y <= 0) return false;
    e = LoadVarInstruction(ctx, static_cast<uint16_t>(push[1]));
  } else if (op == OpPushText || op == OpPushText16) {
    const int32_t n = static_cast<uint16_t>(push[1]) & 0x7FFF;
    e = op == OpPushText ? PushText(ctx, n, reinterpret_cast<const char*>(push + 2))
                         : PushText16(ctx, n, push + 2);
  } else if (ReadRealLiteral(push, &value)) {
    e = PushLiteralReal(ctx, value);
  } else {
    return false;
  }
  if (e != 0) return false;
  // The load of v may have moved the heap's blocks: x's slot is found again.
  *vars = nullptr;
  x = FindVariableSlot(ctx, vars, static_cast<uint16_t>(pc[0]));
  if (!AppendRowToVariable(ctx, x)) {
    PopValue(ctx);
    return false;
  }
  *next = AfterPlainPush(pc + 1) + 4;
  return true;
}

}  // namespace kvx
