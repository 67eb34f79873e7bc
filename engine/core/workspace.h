// Bringing an engine context back to a known state: the interpreter state,
// the workspace with its permanent base frame, the whole engine, and the
// registers of a new cooperative thread.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// Descriptor-stack top after the base frame is laid.
inline constexpr int32_t kBaseFrameTop = 214;
inline constexpr int32_t kBaseFrameSlots = 16;

// Empties the stacks and frees every heap block except the values of global
// and persistent variables.
void ResetInterpreterState(EngineContext* ctx);

// ResetInterpreterState, then the base frame at descriptor word 0.
void ResetWorkspace(EngineContext* ctx);

// Empties everything, compiled code and names included; with the flag the
// compiler and display defaults come back too.
void ResetEngine(EngineContext* ctx, bool restore_defaults);

// Registers of a newly created cooperative thread.
void ResetThreadState(EngineContext* ctx);

}  // namespace kvx
