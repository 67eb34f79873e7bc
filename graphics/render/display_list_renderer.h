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

// Draws the section whose subplot header is at *cursor (cells [0, end)) and
// leaves *cursor where the walk stopped: on the next subplot header, or at
// end. Styles may be null (built-in defaults). With drawNothing only the
// measuring and font slots are called. True when another subplot follows.
bool RenderDisplayList(double* cells, int32_t end, double* scratch, int32_t capacity,
                       ScaleObject* scale, int32_t* cursor, const StyleRecord* styleA,
                       const StyleRecord* styleB, const StyleRecord* styleC,
                       const StyleRecord* styleD, const StyleRecord* styleE,
                       const StyleRecord* styleF, const StyleRecord* styleG,
                       int32_t focusedField, int32_t focusedElement, int32_t selectionStart,
                       int32_t selectionEnd, uint8_t drawNothing, const DeviceCallbacks* cb,
                       void* device);

}  // namespace kvx
