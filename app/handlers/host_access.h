// Entry points through which a host program, rather than KVX code, looks at
// and changes a running application: its user variables (ids above the
// standard ones) by position, undo steps made by the host, redraw requests,
// calls of public handlers, and the variables of the innermost running KVX
// function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/store/var_store.h"
#include "app/store/zv_memory.h"

namespace kvx {

// Id of the n-th (0-based) declared variable of the instance above the
// standard ones (with dumpable_only, counting only dumpable ones). 10010
// when n < 0 or the list ends first, 10042 when the instance has no
// variable section. *out_steps (when given) receives the variables looked at.
[[nodiscard]] int FindNthUserVariable(const uint8_t* store, int32_t instance, int32_t n,
                                      bool dumpable_only, int32_t* out_id,
                                      int64_t* out_steps = nullptr);

// Name of the n-th user variable (NUL-terminated within its 32-byte slot,
// good until the name table changes).
[[nodiscard]] int GetUserVariableName(ZvMemoryBlock* block, int32_t instance, int32_t n,
                                      const char** out_name);

// One user variable of a listing: its handle in the variable store and its
// 28-byte name field (good until the name table changes).
struct UserVariableEntry {
  VariableHandle variable;
  const char* name;
};

// The instance's user variables in declaration order with their names, in
// one walk of its variables and one of the name table (each by-position
// call above walks from the first variable). The list ends before a
// variable whose id has no name, as the by-position calls do; 10042 when
// the instance has no variable section.
[[nodiscard]] int ListUserVariables(ZvMemoryBlock* block, int32_t instance,
                                    std::vector<UserVariableEntry>* out);

// Position of the user variable named by the `length` characters of name
// (the stored names compared up to their terminator and at most 28
// characters); -1 when there is none.
int32_t FindUserVariableIndex(ZvMemoryBlock* block, int32_t instance, const char* name,
                              int32_t length);

// Pushes the n-th user variable's value at the current level.
[[nodiscard]] int PushUserVariable(ZvMemoryBlock* block, int32_t instance, int32_t n);

// Stores the value on top of the engine's stack into the n-th user
// variable at the current level and removes it; the make outputs that
// depend on the variable lose their values so that they are computed again.
// On an error the value stays on the stack.
[[nodiscard]] int SetUserVariable(ZvMemoryBlock* block, int32_t instance, int32_t n);

// Opens an undo level tagged as a host change.
[[nodiscard]] int PushHostUndoLevel(ZvMemoryBlock* block, int32_t instance);

// Computes the variables that have no value through the make handlers, then
// merges the newest undo level into the one before it, so that the change
// since the last PushHostUndoLevel joins the previous undo step.
[[nodiscard]] int MergeHostUndoLevel(ZvMemoryBlock** block_ref, int32_t instance);

// Sets the instance's redraw-requested flag; its flags word, null when the
// instance does not exist.
uint32_t* RequestInstanceRedraw(ZvMemoryBlock* block, int32_t instance);

// Finds the instance's "publichandler" record with exactly that name: its
// offset and the word of its handler block. The error of FindNextRecord
// when there is none (10041 at the end, 10042 without the instance).
[[nodiscard]] int FindPublicHandler(ZvMemoryBlock* block, int32_t instance, const char* name,
                                    int32_t length, int32_t* out_record, int32_t* out_block_word);

// Calls the public handler `name` of the instance as zvcall does, with the
// m arguments on top of the engine's stack. *extra_results is the number of
// results beyond the handler's declared outputs that stay on the stack;
// when negative, it becomes the function's largest number of outputs less
// the declared ones. On an error the arguments and what the call left are
// removed.
[[nodiscard]] int CallPublicHandlerFromHost(ZvMemoryBlock** block_ref, int32_t instance,
                                            const char* name, int32_t m, int32_t* extra_results);

// Name of variable slot i of the innermost KVX function frame.
[[nodiscard]] int GetFrameVariableName(ZvMemoryBlock* block, int slot, const char** out_name,
                                       size_t* out_length);
// Pushes a copy of variable slot i of the innermost KVX function frame.
[[nodiscard]] int PushFrameVariableValue(ZvMemoryBlock* block, int slot);

// The engine inside the block.
EngineContext* GetEngineContext(ZvMemoryBlock* block);

}  // namespace kvx
