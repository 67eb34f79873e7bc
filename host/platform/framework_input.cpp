/*
 * Fills the view's input table with the regular entry points, so events reach the interaction code
 * through function pointers.
 */
#include "host/platform/framework_input.h"

#include "app/handlers/idle_handlers.h"
#include "app/menus/keydown_handlers.h"
#include "plotting/interaction/cursor_keys.h"
#include "plotting/interaction/interaction_modes.h"
#include "plotting/interaction/mouse_drag.h"
#include "plotting/interaction/mouse_hover.h"
#include "plotting/interaction/mouse_press.h"

namespace kvx {

// The values are matched to the fields by position. Down, drag and over share one signature, so
// swapping them would still compile.
ViewInputEntries DefaultViewInputEntries() {
  return ViewInputEntries{&OnMouseDown,        &OnMouseDrag,      &OnMouseOver,
                          &OnMouseUp,          &OnMouseDoubleClick, &OnMouseScroll,
                          &SelectSubplotAt,    &GetMouseCursor,   &DispatchKeydown,
                          &RunIdleTick,        &SetInteractionMode, &GetInteractionMode,
                          &HasFigures};
}

}  // namespace kvx
