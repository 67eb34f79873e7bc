/*
 * Lets a host read and change a running application through the memory block. User variables are
 * addressed by position: each call walks the declared variables from the first one to turn the
 * position into an id, then works on the name table, the variable store or the engine's stack.
 * Undo merging and handler calls can run KVX code that moves the block, so they take a reference
 * to the block pointer and read it again afterwards. PushHostUndoLevel comes before the change and
 * MergeHostUndoLevel after it. Values pass between host and application on the engine's stack.
 */
#include "app/handlers/host_access.h"

#include <cstring>
#include <unordered_map>

#include "app/handlers/make_handlers.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/memory_expansion.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/core/call_frame.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/interp/name_resolution.h"

namespace kvx {

// Positions count only ids from kFirstUserNameId upward, while the loop index k counts every
// variable looked at. With declared ids standard, user, standard, user, n = 1 stops at k = 3 and
// reports 4 steps.
int FindNthUserVariable(const uint8_t* store, int32_t instance, int32_t n, bool dumpable_only,
                        int32_t* out_id, int64_t* out_steps) {
  if (!HasInstanceSection(store, instance)) return kZvNonexistentInstance;
  if (n < 0) return kZvVarNotFound;
  for (int32_t k = 0, seen = 0;; ++k) {
    if (out_steps != nullptr) *out_steps = k + 1;
    int32_t id = 0;
    // The end of the list arrives here as an error code, which is the loop's only way out when n
    // is too large.
    if (const int rc = GetVariableIdByIndex(store, instance, k, dumpable_only, &id); rc != kOk)
      return rc;
    if (id < kFirstUserNameId) continue;
    if (seen++ == n) {
      *out_id = id;
      return kOk;
    }
  }
}

namespace {

// FindNthUserVariable in the block, its steps counted as the engine's work.
int FindNthCounted(ZvMemoryBlock* block, int32_t instance, int32_t n, int32_t* out_id) {
  // The steps are added even when the search fails, since the walk was made all the same. They
  // stay 0 when the search returns before its loop.
  int64_t steps = 0;
  const int rc = FindNthUserVariable(BlockVarStore(block), instance, n, false, out_id, &steps);
  CountWorkSteps(BlockEngine(block), steps);
  return rc;
}

}  // namespace

int GetUserVariableName(ZvMemoryBlock* block, int32_t instance, int32_t n, const char** out_name) {
  int32_t id = 0;
  if (const int rc = FindNthCounted(block, instance, n, &id); rc != kOk) return rc;
  return FindNameById(BlockNameTable(block), id, out_name);
}

int ListUserVariables(ZvMemoryBlock* block, int32_t instance, std::vector<UserVariableEntry>* out) {
  out->clear();
  const uint8_t* store = BlockVarStore(block);
  if (!HasInstanceSection(store, instance)) return kZvNonexistentInstance;
  std::vector<VariableHandle> declared;
  if (const int rc = ListDeclaredVariables(store, instance, &declared); rc != kOk) return rc;
  // The first slot of each id, as FindNameById finds it.
  const uint8_t* table = BlockNameTable(block);
  const uint32_t count = NameTableCount(table);
  std::unordered_map<int32_t, uint32_t> slots;
  slots.reserve(count);
  // emplace leaves an existing key alone, so a later slot with a duplicate id can't replace the
  // earlier one.
  for (uint32_t slot = 0; slot < count; ++slot) slots.emplace(NameIdAt(table, slot), slot);
  // Each name and variable looked at once is a step.
  CountWorkSteps(BlockEngine(block), int64_t{count} + static_cast<int64_t>(declared.size()));
  for (const VariableHandle& var : declared) {
    if (var.id < kFirstUserNameId) continue;
    const auto found = slots.find(var.id);
    // Skipping the unnamed variable instead of stopping would shift the later entries, and an
    // entry's index would no longer equal the position n that the other calls take.
    if (found == slots.end()) break;
    out->push_back(UserVariableEntry{var, NameFieldAt(table, found->second, var.id)});
  }
  return kOk;
}

int32_t FindUserVariableIndex(ZvMemoryBlock* block, int32_t instance, const char* name,
                              int32_t length) {
  if (name == nullptr || length < 0) return -1;
  // Each pass walks the variables again from the start, so the cost grows with the square of the
  // position. ListUserVariables suits a host that needs many names.
  for (int32_t n = 0;; ++n) {
    const char* stored = nullptr;
    // Any error ends the search, not just the end of the list: a variable whose id has no name
    // hides the ones after it.
    if (GetUserVariableName(block, instance, n, &stored) != kOk) return -1;
    // A stored name may fill its whole field, so the scan is bounded. Comparing lengths first
    // keeps memcmp inside both texts and rules out a match on a mere prefix.
    const size_t stored_length = strnlen(stored, kNameChars);
    if (stored_length == static_cast<size_t>(length) && std::memcmp(stored, name, stored_length) == 0)
      return n;
  }
}

int PushUserVariable(ZvMemoryBlock* block, int32_t instance, int32_t n) {
  int32_t id = 0;
  if (const int rc = FindNthCounted(block, instance, n, &id); rc != kOk) return rc;
  return PushVariableValue(block, instance, 0, id);
}

int SetUserVariable(ZvMemoryBlock* block, int32_t instance, int32_t n) {
  int32_t id = 0;
  if (const int rc = FindNthCounted(block, instance, n, &id); rc != kOk) return rc;
  // The value is popped only once the store has succeeded, which is what leaves it on the stack
  // for the caller after an error. A failure in the later invalidation comes after the pop, so the
  // value is gone then.
  if (const int rc = StoreValueToVariable(block, instance, 0, id, 0); rc != kOk) return rc;
  PopValue(BlockEngine(block));
  return InvalidateMakeOutputs(block, instance, id, true);
}

int PushHostUndoLevel(ZvMemoryBlock* block, int32_t instance) {
  return PushUndoLevel(block, instance, kUndoTagHostPush);
}

int MergeHostUndoLevel(ZvMemoryBlock** block_ref, int32_t instance) {
  // Only memory errors are retried, and only while the block can be expanded; the last argument
  // tells the first run from a retry. Any other error leaves the undo levels unmerged.
  int rc = RunMakeHandlers(block_ref, instance, -1, false, false);
  while (rc != kOk && IsMemoryClassCode(rc) && ExpandZvMemory(block_ref, rc))
    rc = RunMakeHandlers(block_ref, instance, -1, false, true);
  if (rc != kOk) return rc;
  return MergeUndoLevel(*block_ref, instance, 1);
}

uint32_t* RequestInstanceRedraw(ZvMemoryBlock* block, int32_t instance) {
  uint32_t* flags = InstanceFlags(block, instance);
  if (flags != nullptr) *flags |= kInstanceRedrawRequested;
  return flags;
}

namespace {

// The function's largest number of outputs less the handler's declared
// outputs (never below 0); 0 for a handler without a named function.
int ExtraResultsOf(ZvMemoryBlock* block, int32_t instance, const char* name, int32_t* out) {
  int32_t record = 0, block_word = 0;
  const int32_t length = static_cast<int32_t>(std::strlen(name));
  if (const int rc = FindPublicHandler(block, instance, name, length, &record, &block_word); rc != kOk)
    return rc;
  HandlerBlockView hb;
  if (!ReadHandlerBlock(block, record, block_word, &hb)) return kErrIllegal;
  *out = 0;
  // A handler without a named function has no signature to ask for, so it adds no extra results.
  if (hb.function_id < 0) return kOk;
  const char* function = nullptr;
  if (const int rc = FindNameById(BlockNameTable(block), hb.function_id, &function); rc != kOk)
    return rc;
  // The array is zeroed and one character longer than the longest name, so the copy is terminated
  // even when the name fills its field.
  char callee[kNameChars + 1] = {};
  std::memcpy(callee, function, strnlen(function, kNameChars));
  int max_inputs = 0, max_outputs = 0;
  bool var_inputs = false, named = false, var_outputs = false;
  const int32_t library = static_cast<int32_t>(InstanceLibrary(block, instance));
  // With at most 3 outputs in the signature and 1 declared by the handler the result is 2; with 4
  // declared it is 0 rather than -1.
  if (const int rc = GetFunctionSignature(BlockEngine(block), callee, nullptr, library, false,
                                          &max_inputs, &max_outputs, &var_inputs, &named,
                                          &var_outputs);
      rc != kOk)
    return rc;
  *out = max_outputs > hb.outputs ? max_outputs - hb.outputs : 0;
  return kOk;
}

}  // namespace

int FindPublicHandler(ZvMemoryBlock* block, int32_t instance, const char* name, int32_t length,
                      int32_t* out_record, int32_t* out_block_word) {
  // The cursor -1 starts the search before the instance's first record, and each call moves it on
  // to the next public handler.
  int32_t cursor = -1;
  for (;;) {
    if (const int rc = FindNextRecord(block, instance, &cursor, kRecordPublicHandler); rc != kOk)
      return rc;
    int32_t next = 0;
    const RecordText found = RecordString(block, cursor, 2, &next);
    // Equal lengths are required before the bytes are compared, and an empty name matches an empty
    // one without touching either pointer.
    if (found.length == length &&
        (length == 0 || std::memcmp(found.text, name, static_cast<size_t>(length)) == 0)) {
      *out_record = cursor;
      *out_block_word = next;
      return kOk;
    }
  }
}

int CallPublicHandlerFromHost(ZvMemoryBlock** block_ref, int32_t instance, const char* name,
                              int32_t m, int32_t* extra_results) {
  ZvMemoryBlock* block = *block_ref;
  EngineContext* ctx = BlockEngine(block);
  // This check comes before anything is pushed or removed, so after kErrBadArg the stack is as the
  // caller left it.
  if (name == nullptr || m < 0 || m > ValuesAbove(ctx, 0) || extra_results == nullptr) return kErrBadArg;
  // What lies below the arguments stays; everything above it goes on an error.
  const int32_t base = ctx->descriptor_top - kDescriptorWords * m;
  // Kept so that frames the failed call leaves behind can be told from those that were there
  // before it.
  const int32_t caller_frame = ctx->current_frame;
  int rc = kOk;
  // A negative count is replaced in the caller's variable too, which tells the host how many extra
  // results to expect.
  if (*extra_results < 0) rc = ExtraResultsOf(block, instance, name, extra_results);
  if (rc == kOk) rc = PushReal(ctx, instance);
  if (rc == kOk) {
    rc = PushNativeText(ctx, static_cast<int>(std::strlen(name)), name);
    if (rc != kOk) PopValue(ctx);
  }
  if (rc == kOk) {
    // The id and the name were pushed last but must lie below the arguments: with m = 2, the order
    // a, b, id, name becomes id, name, a, b.
    RotateValues(ctx, m + 2, m);
    const CallContextRecord saved = block->call_context;
    SetCallContext(&block->call_context, instance, block, false);
    rc = SetUpCallByName(ctx, "zvcall", -1, m + 2, *extra_results, false, true, false);
    if (rc == kOk) rc = ExecuteBytecode(ctx, 0);
    // The call may have moved the block and the engine inside it, so both pointers are taken again
    // before anything else is touched.
    block = *block_ref;
    ctx = BlockEngine(block);
    block->call_context = saved;
    // The saved context was copied before the call and may hold the block's former address, so the
    // block is set again after the restore.
    SetCallContextBlock(&block->call_context, block);
  }
  if (rc != kOk) {
    // Frames go before values, so that the stack is measured with the caller's frame current. The
    // drop then covers the arguments as well, because base lies below them.
    if (ctx->current_frame > caller_frame) UnwindFrames(ctx, caller_frame + 1);
    const int32_t above = ValuesAbove(ctx, base);
    if (above > 0) DropValues(ctx, 0, above);
  }
  return rc;
}

int GetFrameVariableName(ZvMemoryBlock* block, int slot, const char** out_name, size_t* out_length) {
  return GetVariableName(BlockEngine(block), slot, out_name, out_length);
}

int PushFrameVariableValue(ZvMemoryBlock* block, int slot) {
  return PushFrameVariable(BlockEngine(block), slot);
}

EngineContext* GetEngineContext(ZvMemoryBlock* block) { return BlockEngine(block); }

}  // namespace kvx
