// The press of the mouse in a figure: the gesture is chosen and started,
// the handlers of manipulate mode run, the hover ends, an edited text field
// is committed. Each entry takes the instance's handle, made once by the
// caller: the record is fetched from it again after every handler run.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"

namespace kvx {

// 0 when the press started a gesture; 10042 without the instance; 10200
// when it starts nothing; or a handler's error.
[[nodiscard]] int OnMouseDown(InstanceHandle& instance, double x, double y, bool shift);
[[nodiscard]] int OnMouseDown(ZvMemoryBlock** block_ref, int32_t instance, double x, double y,
                              bool shift);
// Closes the edited text field's value into the application: its
// subplot's mousedrag handler runs with _x1 the number typed.
[[nodiscard]] int CommitTextField(InstanceHandle& instance);
// Ends the hover: the hovered subplot's mouseout handler runs; with redraw
// the instance is redrawn after it, else *needed (may be null) says so.
[[nodiscard]] int SendMouseOut(InstanceHandle& instance, bool redraw, bool* needed);

}  // namespace kvx
