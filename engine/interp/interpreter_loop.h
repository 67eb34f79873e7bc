// The bytecode interpreter: ExecuteBytecode runs compiled code at the
// context's code position until the position becomes empty, the run is
// suspended or stopped, or an error ends it.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// The loop head asks the host's stop callback when the pass counter's old
// value is greater than this: once every 503 passes.
inline constexpr int32_t kPollAfterPasses = 501;

// Runs the code at the current code position. Low byte of flags non-zero:
// end the run with 500 at every backward jump. Returns 0 (finished), 500
// (suspended), 501 (halted by the user), 503 (run the instruction again),
// 505 (suspended in the debugger) or an uncaught error code.
[[nodiscard]] int ExecuteBytecode(EngineContext* ctx, int flags);

// Address of the current code position; null for region 0 or an unknown
// region.
const int16_t* GetCodePointer(EngineContext* ctx);

// Stores address - base of the current region as the position's offset
// (regions 1, 3, 4 and 5; any other region is left unchanged).
void SetCodePointer(EngineContext* ctx, const int16_t* address);

// Base of region 5: precompiled code carried in the program's constant
// data is addressed relative to it (offsets may be negative).
const int16_t* ConstantCodeAnchor();

// Runs the oldest queued deferred call, if any. With pc, the caller's
// position is stored before the call and reloaded after it.
void RunPendingCallbacks(EngineContext* ctx, const int16_t** pc);

// Switches to the next cooperative thread: true when the run must end now,
// false when the loop continues at *pc.
bool YieldThread(EngineContext* ctx, const int16_t** pc);

}  // namespace kvx
