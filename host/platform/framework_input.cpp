#include "host/platform/framework_input.h"

#include "app/idle_handlers.h"
#include "app/keydown_handlers.h"
#include "graphics/render/interaction/cursor_keys.h"
#include "graphics/render/interaction/interaction_modes.h"
#include "graphics/render/interaction/mouse_drag.h"
#include "graphics/render/interaction/mouse_hover.h"
#include "graphics/render/interaction/mouse_press.h"

namespace kvx {

ViewInputEntries DefaultViewInputEntries() {
  return ViewInputEntries{&OnMouseDown,        &OnMouseDrag,      &OnMouseOver,
                          &OnMouseUp,          &OnMouseDoubleClick, &OnMouseScroll,
                          &SelectSubplotAt,    &GetMouseCursor,   &DispatchKeydown,
                          &RunIdleTick,        &SetInteractionMode, &GetInteractionMode,
                          &HasFigures};
}

}  // namespace kvx
