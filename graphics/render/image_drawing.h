// Raster data of a 2-D subplot: images (kinds 10 and 11, 8- or 16-bit
// planes) resampled one output row at a time into the scratch and sent
// through slot 9, and pseudocolour cells (kind 12) filled as quadrilaterals
// through slot 2 with optional grid lines and markers. Single-valued data
// is coloured through the subplot's colour map (kind 13), passed as its
// red, green and blue components and its entry count (0: grey).
#pragma once

#include <cstdint>

#include "graphics/commands/display_list.h"
#include "graphics/render/render_state.h"

namespace kvx {

// Kinds 10 and 11: nearest (equal output rows sent as one repeated row),
// bilinear or bicubic resampling, whole-pixel zoom, clipped to the plot
// rectangle; skipped when an output row does not fit the scratch. A
// rectangle that runs right to left on the device shows its columns
// mirrored; its rows start at the edge y + height.
void DrawImageElement(const RenderState& r, const ElementView& e, const double* colormap,
                      int32_t colormap_count);
// Kind 12: the (m - 1)(n - 1) cells coloured by the mean of their corners
// (a NaN corner leaves its cell empty), then the grid lines and the
// markers of the element's style.
void DrawPcolorElement(const RenderState& r, const ElementView& e, const double* colormap,
                       int32_t colormap_count);

}  // namespace kvx
