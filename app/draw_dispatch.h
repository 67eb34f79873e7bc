// Serving the requests that instances leave in their flags words after a
// command or an event: redraws (0x2), resets (0x8) and language changes
// (0x10).
#pragma once

#include "app/zv_memory.h"

namespace kvx {

// 0 when no instance has a request. Requests are left pending in the flags
// words until the draw dispatch serves them.
[[nodiscard]] int ProcessPendingRequests(ZvMemoryBlock** block_ref);

// Rebuilds the instance's display list by running its draw handlers.
[[nodiscard]] int DispatchDraw(ZvMemoryBlock** block_ref, int32_t instance);

// True when some instance has a redraw, reset or language-change request.
bool HasPendingRequests(ZvMemoryBlock* block);

}  // namespace kvx
