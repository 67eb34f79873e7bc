// The legend (kind 62): a box docked in a corner of the plot rectangle, or
// moved to where the user dragged it, with one row per entry: a symbol in
// the entry's style and its line of text. The docked box is written back
// into the element for the hit test, which asks PointInLegendBox. Sizes
// come from the device's measure slot (or its unit steps and the top
// margin without it); the box keeps one unit step from the plot edges.
#pragma once

#include <cstdint>

#include "graphics/commands/style_record.h"
#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// Lays the legend out and draws it; the docked box (centre, half sizes) goes
// to the four outputs even when the legend was moved, which draws it at its
// moved place over a shade of the docked one. entry_styles are the n 8-cell
// style blocks. Nothing drawn or written when it does not fit. Entries in
// TeX notation are typeset with the scratch as memory, each centred in a
// row as high as its box and a tenth (at least the line height).
void DrawLegend(const ScaleObject* s, int32_t n, int32_t text_length, const char* text,
                const double* entry_styles, bool frame, const StyleRecord* style, double* centre_x,
                double* centre_y, double* half_width, double* half_height,
                const DeviceCallbacks* cb, void* device, void* scratch = nullptr,
                int64_t scratch_bytes = 0);

// The docked box of n text lines: centre, half sizes, the symbols' centre x,
// the first row's centre y, the signed row step and the symbol size (the
// last four outputs may be null). False, with only the symbol size written,
// when the box does not fit the plot rectangle. The box holds the typeset
// entries' rows: the rows below a taller one move by what it adds to the
// step, half of that for its own centre.
bool LayoutLegend(const ScaleObject* s, int32_t n, int32_t text_length, const char* text,
                  bool frame, const DeviceCallbacks* cb, void* device, double* centre_x,
                  double* centre_y, double* half_width, double* half_height, double* symbol_x,
                  double* row_y, double* row_step, double* symbol_size, void* scratch = nullptr,
                  int64_t scratch_bytes = 0);

// True when (px, py) lies strictly inside the box of centre (cx, cy) and
// half sizes hw, hh.
bool PointInLegendBox(double cx, double cy, double hw, double hh, double px, double py);

}  // namespace kvx
