// Moving and enlarging the engine's block. Region bases, library records,
// copied tables and named blocks are kept as offsets from the context's
// start, so a block copied to a new address is valid as it is; enlarging it
// re-lays the regions so that the region that overflowed gets the growth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Prepares a move of the block: the bases are already offsets, so this
// switches to the base thread and checks that the context is in one block
// (600 when its regions lie in other host blocks, which a move of the block
// would not carry).
[[nodiscard]] int StoreContextOffsets(EngineContext* ctx);

// Capacities that relocation into a block of new_size bytes would give;
// false when the regions would not fit.
struct RelocationPlan {
  int32_t data_words;
  int32_t heap_words;
  int32_t descriptor_words;
  int32_t code_words;
  int32_t definition_capacity;
};
[[nodiscard]] bool PlanRelocation(const EngineContext* ctx, size_t new_size, int overflow_code,
                                  RelocationPlan* out);

// Called on the block at its new address (its first bytes a copy of the old
// block). new_size 0: only re-binds the function vector. Otherwise re-lays
// the regions over new_size bytes; overflow code 1/2 gives the growth to the
// descriptor stack, 3/4 the data stack, 5 the heap, 6 the code area, any
// other code splits the block afresh. 600 when the block would make any
// region smaller or the context spans several host blocks (the layout is
// kept). A running cooperative thread is switched out first: the base
// thread is current afterwards and the others resume when scheduled.
[[nodiscard]] int RelocateContext(EngineContext* ctx, size_t new_size, int overflow_code);

}  // namespace kvx
