// Core instructions on variables: the display of statement results and
// isdefined. Kept apart from the opcode tables, whose opcode names the
// variable operations share.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// OpDisplayVar (98), OpStoreDisplayVar (99) and OpDisplayResult (100) for
// variable slot `slot` of the current frame.
[[nodiscard]] int DisplayInstruction(EngineContext* ctx, int opcode, int32_t slot);

// isdefined: args[0] is the variable slot.
[[nodiscard]] int RouteIsDefined(EngineContext* ctx, const int32_t* args);

}  // namespace kvx
