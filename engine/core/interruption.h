// Stopping long-running code: the host's stop callback, the "+onabort"
// hooks of the libraries and the break-on-interrupt setting.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// Called as fn(context, selector) for every "+onabort" entry.
using AbortHook = void (*)(EngineContext* ctx, uintptr_t selector);

// Passes of the interpreter's loop head between two polls.
inline constexpr int kInterruptPollPasses = 503;

// True when execution must stop now.
bool PollInterrupt(EngineContext* ctx);

// Asks the host whether a stop is requested without acting on it: the
// request, once answered true, is kept for the next PollInterrupt or
// CheckAbort, which act on it as on the host's own answer. For code that
// can only give up what it computes and leave the stop to the loop's poll.
bool NoteStopRequest(EngineContext* ctx);

// Calls every "+onabort" hook once, in registry order.
void RunAbortHooks(EngineContext* ctx);

// The code with which a suspension ends: 500, 501 or 505.
[[nodiscard]] int CheckAbort(EngineContext* ctx);

void SetBreakOnInterrupt(EngineContext* ctx, bool on);
bool GetBreakOnInterrupt(const EngineContext* ctx);

}  // namespace kvx
