// The press of the mouse in a figure: the gesture is chosen and started,
// the handlers of manipulate mode run, the hover ends, an edited text field
// is committed. Entries take the host's block reference and find the block
// and the instance again after every handler call.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

// 0 when the press started a gesture; 10042 without the instance; 10200
// when it starts nothing; or a handler's error.
[[nodiscard]] int OnMouseDown(ZvMemoryBlock** block_ref, int32_t instance, double x, double y,
                              bool shift);
// Closes the edited text field's value into the application: its
// subplot's mousedrag handler runs with _x1 the number typed.
[[nodiscard]] int CommitTextField(ZvMemoryBlock** block_ref, int32_t instance);
// Ends the hover: the hovered subplot's mouseout handler runs; with redraw
// the instance is redrawn after it, else *needed (may be null) says so.
[[nodiscard]] int SendMouseOut(ZvMemoryBlock** block_ref, int32_t instance, bool redraw,
                               bool* needed);

}  // namespace kvx
