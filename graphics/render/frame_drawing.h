// The frame of a 2-D subplot: the sides of the plot rectangle, inward ticks
// of the x, y and alternate y axes, their numeric labels and the axis labels
// (with "[dB]" under the label of a dB axis); a polar subplot gets its sides
// and one row of radial labels only. Drawn after the subplot's elements.
#pragma once

#include <cstdint>

#include "graphics/commands/style_record.h"
#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// Buffer size of a tick label text (terminating zero included).
constexpr int kTickLabelBytes = 20;

// The text of a tick label: the shortest of the fixed, mantissa-exponent and
// integer-mantissa forms with at most `digits` mantissa fraction digits
// (3 or 1 on the frame). Returns its length.
int FormatTickLabel(double value, int digits, char (&text)[kTickLabelBytes]);

// Draws the frame through slots 2 (sides, ticks), 5 (labels) and 6 (room of
// the axis labels). Nothing without slot 2. Only the two alternate-axis
// selectors of the scale change while it draws; they are restored.
void DrawFrame(ScaleObject* s, const StyleRecord* style, const DeviceCallbacks* cb,
               void* device);

}  // namespace kvx
