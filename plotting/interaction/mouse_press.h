// The press of the mouse in a figure: the gesture is chosen and started,
// the handlers of manipulate mode run, the hover ends, an edited text field
// is committed. Each entry takes the instance's handle, made once by the
// caller: the record is fetched from it again after every handler run.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"

namespace kvx {

// What a press that answers 10200 came to. The window ignores the rest of
// such a gesture, but the press may have done its work all the same.
enum class PressEnd {
  kGesture,    // no 10200: a gesture started, or the press failed
  kNoSubplot,  // no figure, or no subplot under the point
  kNoHandler,  // the subplot has no handler for the point
  kRefused,    // the mode's gesture cannot start in the subplot
  kDone,       // done, nothing follows: a mousedown handler that has no
               // drag or release handlers ran, or Shift toggled a selection
};

// 0 when the press started a gesture; 10042 without the instance; 10200
// when it starts nothing (*end, may be null, tells why); or a handler's
// error.
[[nodiscard]] int OnMouseDown(InstanceHandle& instance, double x, double y, bool shift,
                              PressEnd* end = nullptr);
[[nodiscard]] int OnMouseDown(ZvMemoryBlock** block_ref, int32_t instance, double x, double y,
                              bool shift);
// Closes the edited text field's value into the application: its
// subplot's mousedrag handler runs with _x1 the number typed.
[[nodiscard]] int CommitTextField(InstanceHandle& instance);
// Ends the hover: the hovered subplot's mouseout handler runs; with redraw
// the instance is redrawn after it, else *needed (may be null) says so.
[[nodiscard]] int SendMouseOut(InstanceHandle& instance, bool redraw, bool* needed);

}  // namespace kvx
