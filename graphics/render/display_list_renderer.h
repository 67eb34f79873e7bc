// Draws one subplot's section of a display list through the device: the
// background, the plotted elements, the frame, the title. The renderer
// allocates nothing; intermediate arrays live in the scratch cells its
// caller lends it behind the list.
#pragma once

#include <cstdint>

#include "graphics/commands/style_record.h"
#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// Positions of the seven frame styles a subplot is drawn with.
enum FrameStylePosition : int {
  kFrameStyleUnused = 0,   // A
  kFrameStyleBox3D = 1,    // B: the 3-D box
  kFrameStyleGrid = 2,     // C: grids, polar frame, custom grid lines
  kFrameStyleResponse = 3, // D: base style of the response-plot grids
  kFrameStyleFrame = 4,    // E: frame, axes, custom ticks
  kFrameStyleLegend = 5,   // F
  kFrameStyleOverview = 6, // G: the overview rectangle
  kFrameStyleCount = 7,
};

// The built-in style of each position, taken where a caller passes null.
const StyleRecord& BuiltinFrameStyle(int position);

// The built-in values of an instance's eight figure style records; returns
// the sixth (the highlighted frame style).
StyleRecord GetDefaultFigureStyles(StyleRecord (&out)[8]);

// The text field being edited while a subplot is drawn.
struct TextFieldFocus {
  int32_t field = -1;    // the subplot of the focused field, -1 for none (only the sign is used)
  int32_t element = -1;  // the cell index of the focused text-field element
  int32_t selectionStart = 0, selectionEnd = 0;  // byte positions in its value (equal: a caret)
};

// One subplot section to draw: the list's cells [0, end), the scratch cells
// lent behind it, the subplot's scale, the cursor on its header, the frame
// styles by FrameStylePosition (null: the built-in default), the focused
// text field and the layout-only switch.
struct SubplotDrawRequest {
  double* cells = nullptr;
  int32_t end = 0;
  double* scratch = nullptr;
  int32_t capacity = 0;
  ScaleObject* scale = nullptr;
  int32_t* cursor = nullptr;
  const StyleRecord* styles[kFrameStyleCount] = {};
  TextFieldFocus focus = {};
  bool drawNothing = false;
};

// Draws the section whose subplot header is at *cursor and leaves *cursor
// where the walk stopped: on the next subplot header, or at end. With
// drawNothing only the measuring and font slots are called. True when
// another subplot follows.
bool RenderDisplayList(const SubplotDrawRequest& request, DeviceRef dev);

}  // namespace kvx
