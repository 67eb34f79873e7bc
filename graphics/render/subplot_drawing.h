// Drawing an instance's display list one subplot section at a time. A
// section runs from a subplot header element [76, -1, -1, 1, k] up to the
// next header or the end of the list. The framework gathers what an
// instance's drawing needs (its list, scratch cells, subplot records and
// styles) into an InstanceDrawing and walks the sections with one cursor.
#pragma once

#include <cstdint>

#include "graphics/commands/style_record.h"
#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// The instance as the subplot drawing reads it: the display list (the
// committed block, or the open list while its draw handler runs) and the
// free cells after it, the subplot records of its grid and its eight styles.
struct InstanceDrawing {
  const double* list = nullptr;
  int32_t list_cells = 0;
  double* scratch = nullptr;
  int32_t scratch_cells = 0;
  SubplotRecord* subplots = nullptr;
  int32_t subplot_count = 0;
  const StyleRecord* styles = nullptr;  // eight
  bool highlight = false;               // the interactive-highlight setting
};

// A position in the list, on a subplot header, and whether the subplot
// there has mouse handlers (drawn highlighted when the setting is on).
struct SubplotCursor {
  int32_t position = 0;
  bool interactive = false;
};

// Draws the section at the cursor and moves the cursor to the next header or
// the end; false, nothing drawn, without callbacks or list, or when the
// cursor is not on a subplot header inside the list (at the end, say).
// The elements themselves are not drawn yet: the cursor steps over them.
bool DrawSubplot(const InstanceDrawing& instance, SubplotCursor* cursor, bool renderer_flag,
                 const DeviceCallbacks* callbacks, void* device);

// Clips to the rectangle, fills it with the figure background (fill kind 0)
// and restores the clip; nothing without callbacks or fill slot.
void ClearFigureBackground(double x0, double x1, double y0, double y1,
                           const DeviceCallbacks* callbacks, void* device);

}  // namespace kvx
