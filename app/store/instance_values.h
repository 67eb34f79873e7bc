// Values moving between the engine's value stack and an instance's
// variables, addressed by variable id and undo level (0 the current level,
// 1 the one before).
#pragma once

#include <cstdint>

#include "app/store/var_store.h"
#include "app/store/zv_memory.h"

namespace kvx {

// Pushes the variable's value at the level (an unset variable as the empty
// matrix). Ids of 2^30 or more and below -2^30 are numeric literals pushed
// as real scalars (id - 2^30, id + 2^30). On an error the variable's name
// is attached to the engine's error.
[[nodiscard]] int PushVariableValue(ZvMemoryBlock* block, int32_t instance, int32_t level,
                                    int32_t variable);

// PushVariableValue of a variable given by handle (a walk's position spares
// the search for its id).
[[nodiscard]] int PushVariableValue(ZvMemoryBlock* block, int32_t instance, int32_t level,
                                    VariableHandle variable);

// Stores a copy of the value at the stack depth into the variable at the
// level and sets the state-changed flag; the value stays on the stack.
[[nodiscard]] int StoreValueToVariable(ZvMemoryBlock* block, int32_t instance, int32_t level,
                                       int32_t variable, int32_t depth);

// The serialising part of StoreValueToVariable, without the flag.
[[nodiscard]] int SerializeToVariable(ZvMemoryBlock* block, int32_t instance, int32_t level,
                                      int32_t variable, int32_t depth);

// Pushes the stored value of the variable at the level; false (nothing
// pushed) when it has none or cannot be read.
bool PushStoredValue(ZvMemoryBlock* block, int32_t instance, int32_t level, int32_t variable,
                     int* out_code = nullptr);

// The undo-level operations of var_store.h on the block's store. Each may
// free cells, so the block's search start goes back to the first cell.
[[nodiscard]] int PushUndoLevel(ZvMemoryBlock* block, int32_t instance, uint32_t tag);
[[nodiscard]] int DropLastUndoLevel(ZvMemoryBlock* block, int32_t instance);
[[nodiscard]] int MergeUndoLevel(ZvMemoryBlock* block, int32_t instance, int32_t k);
[[nodiscard]] int ResetInstanceLevels(ZvMemoryBlock* block, int32_t instance);

}  // namespace kvx
