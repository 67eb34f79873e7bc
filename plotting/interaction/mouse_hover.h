// Moves without a button (hover with mouseover and mouseout handlers and
// status-bar hints), the wheel, the double click, the context-menu
// selection, leaving the window and zooming at a point.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"

namespace kvx {

// 0; 10042; 10201 while a text field is edited; 10202 (too soon); or a
// handler's error.
[[nodiscard]] int OnMouseOver(InstanceHandle& instance, double x, double y, bool shift);
[[nodiscard]] int OnMouseOver(ZvMemoryBlock** block_ref, int32_t instance, double x, double y,
                              bool shift);
// dx, dy in wheel notches (dy > 0: turned towards the user).
[[nodiscard]] int OnMouseScroll(InstanceHandle& instance, double x, double y, double dx, double dy,
                                bool shift);
[[nodiscard]] int OnMouseScroll(ZvMemoryBlock** block_ref, int32_t instance, double x, double y,
                                double dx, double dy, bool shift);
[[nodiscard]] int OnMouseDoubleClick(InstanceHandle& instance, double x, double y, bool shift);
[[nodiscard]] int OnMouseDoubleClick(ZvMemoryBlock** block_ref, int32_t instance, double x,
                                     double y, bool shift);
// A select-mode click at the point: its subplot becomes the selection.
[[nodiscard]] int SelectSubplotAt(InstanceHandle& instance, double x, double y);
[[nodiscard]] int SelectSubplotAt(ZvMemoryBlock** block_ref, int32_t instance, double x, double y);
// Ends the hover unless a gesture is under way (10200 then).
[[nodiscard]] int OnMouseLeave(InstanceHandle& instance);
[[nodiscard]] int OnMouseLeave(ZvMemoryBlock** block_ref, int32_t instance);
// Zooms the subplot under the point by factor; successive calls share one
// undo level (tag 13).
[[nodiscard]] int ZoomAtPoint(InstanceHandle& instance, double x, double y, double factor);
[[nodiscard]] int ZoomAtPoint(ZvMemoryBlock** block_ref, int32_t instance, double x, double y,
                              double factor);

}  // namespace kvx
