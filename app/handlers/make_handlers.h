// Make handlers at run time: variables declared as computed from others by
// a make declaration are computed only when a handler needs them, and lose
// their values when something they depend on changes.
#pragma once

#include <cstdint>

#include "app/store/record_list.h"
#include "app/store/zv_memory.h"

namespace kvx {

// Marks invalid, at level 0 (or 1 with previous_level), every variable the
// handler at handler_offset needs that has no value, and whatever the make
// handlers computing those need in turn; a negative offset seeds every
// declared variable. True when anything was marked.
bool MarkMissingMakeInputs(ZvMemoryBlock* block, int32_t instance, int32_t handler_offset,
                           bool previous_level);

// Computes what the handler at handler_offset needs by running make handlers
// (nested) until none of them can run.
[[nodiscard]] int RunMakeHandlers(ZvMemoryBlock** block_ref, int32_t instance,
                                  int32_t handler_offset, bool previous_level, bool retry);

// A handler block already found by a run: the instance's header offset and
// the block's view, good while the block and its record list stay as they
// are.
struct FoundHandler {
  int32_t header = 0;
  HandlerBlockView view;
};

// RunMakeHandlers for the handler block `found` at handler_offset: the
// first round uses it instead of looking it up. *ran tells whether a make
// handler ran, after which the block and its records may have changed.
[[nodiscard]] int RunMakeHandlersFor(ZvMemoryBlock** block_ref, int32_t instance,
                                     int32_t handler_offset, const FoundHandler& found,
                                     bool previous_level, bool retry, bool* ran);

// Unsets the make outputs that depend on the outputs of the handler at
// `handler_or_variable` or, with single_variable, on that one variable id.
[[nodiscard]] int InvalidateMakeOutputs(ZvMemoryBlock* block, int32_t instance,
                                        int32_t handler_or_variable, bool single_variable);

}  // namespace kvx
