// The commands that place interactive controls in the subplot being drawn:
// sliders, push buttons, check boxes, radio buttons, popup menus and text
// fields, one element per control, and the tab stops and vertical layout
// switch of the control panel. The controls keep no state: their values come
// from the handler's variables at every drawing, and the renderer fills their
// layout cells when it draws them.
#pragma once

#include "plotting/builtins/command_entry.h"

namespace kvx {

// slider(label, values, ranges [, kinds] [, style] [, id]).
[[nodiscard]] int AppendSliders(DrawContract* c);
// button(label, value [, kind] [, style] [, id]).
[[nodiscard]] int AppendButtons(DrawContract* c);
// pushbutton(label [, style] [, id]).
[[nodiscard]] int AppendPushButtons(DrawContract* c);
// popupmenu(label, items, selected [, style] [, id]).
[[nodiscard]] int AppendPopupMenu(DrawContract* c);
// textfield(label, format, values [, style] [, id]).
[[nodiscard]] int AppendTextFields(DrawContract* c);
// settabs(text | widths).
[[nodiscard]] int AppendTabStops(DrawContract* c);
// vertcontrols(flag).
[[nodiscard]] int AppendVerticalSwitch(DrawContract* c);

}  // namespace kvx
