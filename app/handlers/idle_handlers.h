// Idle processing of instances: the idle handler runs from the host's timer
// when it is due (paced by _idlerate or _idleamount) and the figure is
// rebuilt after it.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"

namespace kvx {

inline constexpr int32_t kEventIdle = 45;
// Nothing was done: idle processing is not due, not enabled, or a handler
// runs already.
inline constexpr int kIdleNothingDone = 10201;

// True when the instance has an idle record in its current language.
bool HasIdleHandler(ZvMemoryBlock* block, int32_t instance);

// True when the instance has an idle handler and idle processing is not off.
bool IsIdleProcessingOn(InstanceHandle& instance);
// Off: the idle state becomes off. On: an instance with idle processing off
// takes it up again, with the default timing. Either way the instance's
// state counts as changed.
void SetIdleProcessing(InstanceHandle& instance, bool on);
// The clock time at which the idle handler is next due (between a run's end
// and the next computation the pace the handler set); -1.0 without
// instance.
double GetIdleDueTime(InstanceHandle& instance);

// Runs the instance's first idle handler when it is due and enabled (the
// user's state on and the application's switch on), computes its next due
// time and, with redraw, rebuilds the display lists; a failing handler (or
// a failing rebuild) turns idle processing off. 10201 when nothing was due
// or enabled, 10042 without instance, 0 for a cancelled handler.
[[nodiscard]] int DispatchIdle(InstanceHandle& instance, bool redraw);
[[nodiscard]] int DispatchIdle(ZvMemoryBlock** block_ref, int32_t instance, bool redraw);
// The host timer's entry: 10201 while a handler runs, else DispatchIdle
// with redraw.
[[nodiscard]] int RunIdleTick(ZvMemoryBlock** block_ref, int32_t instance);

}  // namespace kvx
