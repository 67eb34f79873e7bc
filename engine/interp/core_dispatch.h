// Entry point of every instruction below 351 that the interpreter loop does
// not execute itself: the core functions, and the display and indexing
// instructions that the core-function layer serves.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Runs core instruction `opcode` whose operand words start at `operands`.
// The loop has stored the code position just past the instruction and
// reloads it afterwards, so the routine may set up calls. 1000 for an
// opcode that has no handler in this build.
[[nodiscard]] int DispatchCoreFunction(EngineContext* ctx, int opcode, const int16_t* operands);

}  // namespace kvx
