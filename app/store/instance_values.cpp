/*
 * Copies values between the engine's stack and the block's variable store in serialised form.
 * Reading finds the stored words and rebuilds a value from them; writing measures the value,
 * reserves that many words and serialises into them. The undo-level functions forward to the
 * store's own overloads after resetting the block's remembered cell search.
 */
#include "app/store/instance_values.h"

#include "app/store/instances.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/core/blocks.h"
#include "engine/core/errors.h"
#include "engine/core/value_access.h"

namespace kvx {

namespace {

// A false return has two meanings that out_code separates: kOk means the variable has no stored
// value, any other code means that the lookup or the rebuilding failed.
bool PushStoredValueOf(ZvMemoryBlock* block, int32_t instance, int32_t level,
                       VariableHandle variable, int* out_code) {
  int32_t units = 0;
  uint64_t* data = nullptr;
  int rc = GetVariableValue(BlockVarStore(block), instance, level, variable, &units, &data);
  bool pushed = false;
  if (rc == kOk && data != nullptr && units > 0) {
    rc = PushSerializedValue(BlockEngine(block), data);
    pushed = rc == kOk;
  }
  if (out_code != nullptr) *out_code = rc;
  return pushed;
}

}  // namespace

bool PushStoredValue(ZvMemoryBlock* block, int32_t instance, int32_t level, int32_t variable,
                     int* out_code) {
  // The -1 stands for an unknown position, so the variable is looked up by its id.
  return PushStoredValueOf(block, instance, level, VariableHandle{variable, -1}, out_code);
}

int PushVariableValue(ZvMemoryBlock* block, int32_t instance, int32_t level, int32_t variable) {
  return PushVariableValue(block, instance, level, VariableHandle{variable, -1});
}

int PushVariableValue(ZvMemoryBlock* block, int32_t instance, int32_t level,
                      VariableHandle variable) {
  EngineContext* ctx = BlockEngine(block);
  const int32_t id = variable.id;
  // With a base of 2^30, id 1073741829 pushes 5 and id -1073741829 pushes -5. Exactly -2^30 is not
  // a literal and goes on to the variable lookup.
  if (id >= kLiteralIdBase) return PushReal(ctx, static_cast<double>(id - kLiteralIdBase));
  if (id < -kLiteralIdBase) return PushReal(ctx, static_cast<double>(id + kLiteralIdBase));
  int rc = kOk;
  // Only an unset variable becomes the empty matrix; a failed read keeps its error code.
  if (!PushStoredValueOf(block, instance, level, variable, &rc) && rc == kOk) rc = PushEmpty(ctx);
  if (rc != kOk) {
    const char* name = nullptr;
    // An id without a name leaves the error unnamed, and the original code is returned either way.
    if (FindNameById(BlockNameTable(block), id, &name) == kOk)
      SetErrorFunctionName(ctx, name, NameFieldLength(name));
  }
  return rc;
}

int SerializeToVariable(ZvMemoryBlock* block, int32_t instance, int32_t level, int32_t variable,
                        int32_t depth) {
  EngineContext* ctx = BlockEngine(block);
  int32_t words = 0;
  // The size is needed first because the store reserves the space before anything is written. A
  // value that cannot be measured leaves the variable untouched.
  if (const int rc = GetSerializedSize(ctx, depth, &words); rc != kOk) return rc;
  uint64_t* data = nullptr;
  if (const int rc = SetVariableValue(BlockVarStore(block), instance, level, variable, words, &data,
                                     BlockCellSearch(block), BlockVariableIndex(block));
      rc != kOk)
    return rc;
  // The data pointer leads into the store, so nothing that could move or resize cells may come
  // between reserving and writing.
  return SerializeValue(ctx, depth, data);
}

int StoreValueToVariable(ZvMemoryBlock* block, int32_t instance, int32_t level, int32_t variable,
                         int32_t depth) {
  const int rc = SerializeToVariable(block, instance, level, variable, depth);
  if (rc == kOk) {
    // Set only after a successful store; when the instance has no record, the value stays stored
    // and no flag is set.
    if (uint32_t* flags = InstanceFlags(block, instance)) *flags |= kInstanceStateChanged;
  }
  return rc;
}

int PushUndoLevel(ZvMemoryBlock* block, int32_t instance, uint32_t tag) {
  // Done before the operation, so the search start is reset even when the operation fails. The
  // three functions below keep the same order.
  ForgetCellSearch(BlockCellSearch(block));
  return PushUndoLevel(BlockVarStore(block), instance, tag);
}

int DropLastUndoLevel(ZvMemoryBlock* block, int32_t instance) {
  ForgetCellSearch(BlockCellSearch(block));
  return DropLastUndoLevel(BlockVarStore(block), instance);
}

int MergeUndoLevel(ZvMemoryBlock* block, int32_t instance, int32_t k) {
  ForgetCellSearch(BlockCellSearch(block));
  return MergeUndoLevel(BlockVarStore(block), instance, k);
}

int ResetInstanceLevels(ZvMemoryBlock* block, int32_t instance) {
  ForgetCellSearch(BlockCellSearch(block));
  return ResetInstanceLevels(BlockVarStore(block), instance);
}

}  // namespace kvx
