// The element that opens each subplot's section of a display list, and the
// character size a subplot with automatic margins takes from its device.
#pragma once

#include <cstdint>

#include "graphics/commands/display_list.h"
#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// Writes [76, -1, -1, 1, subplot_index] at cells[*fill] and advances *fill by
// 5; false, nothing written, when the five cells do not fit below capacity.
// Inline: every redraw writes one for each subplot.
[[nodiscard]] inline bool AppendSubplotHeader(double* cells, int32_t capacity, int32_t* fill,
                                              int32_t subplot_index) {
  const int32_t at = *fill;
  if (at < 0 || int64_t{at} + kSubplotHeaderCells > capacity) return false;
  cells[at] = kSubplotHeaderElement;
  cells[at + 1] = -1;
  cells[at + 2] = -1;
  cells[at + 3] = 1;
  cells[at + 4] = subplot_index;
  *fill = at + kSubplotHeaderCells;
  return true;
}

// Measures "0" on the device for the subplot's character width and line
// height (10 x 12 without a measure slot) and sets the device's margin
// metrics (5, 0.5, 1.5, 1.5 without a table); the margins become explicit.
void ApplyDeviceTextMetrics(ScaleObject* s, const DeviceCallbacks* device, void* device_arg);

}  // namespace kvx
