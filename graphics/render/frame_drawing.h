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

// The mantissa fraction digits for the labels first + k*step below limit:
// `digits`, or more while two consecutive labels would read the same (up to
// what the label buffer holds). A label within 0.01 zero_step of zero_at is
// shown as 0, as the frame does.
int DistinctTickLabelDigits(double first, double step, double limit, int digits,
                            double zero_step, double zero_at);

// Length of an axis label field: up to its first zero byte, at most 16.
int AxisLabelLength(const char* label);

// Room of the x axis label beside the tick labels: 0 for an empty label, its
// width plus a character width, or without the measure slot the left margin
// plus a character width. A label in TeX notation is measured as it is
// typeset, with the scratch as memory.
double XLabelExtent(const ScaleObject* s, const char* label, int length,
                    const DeviceCallbacks* cb, void* device, void* scratch = nullptr,
                    int64_t scratch_bytes = 0);
// Room of a y axis label below the top of the axis: 0 for an empty label on
// an axis without dB; the measured height times measured_lines plus half a
// line, or without the measure slot the top margin once (twice for a label
// with "[dB]" under it) plus half a line. A typeset label's box height
// stands for its first line.
double YLabelExtent(const ScaleObject* s, const char* label, int length, bool db,
                    double measured_lines, const DeviceCallbacks* cb, void* device,
                    void* scratch = nullptr, int64_t scratch_bytes = 0);

// Draws the frame through slots 2 (sides, ticks), 5 (labels) and 6 (room of
// the axis labels). Nothing without slot 2. Only the two alternate-axis
// selectors of the scale change while it draws; they are restored. Axis
// labels in TeX notation are typeset with the scratch as memory.
void DrawFrame(ScaleObject* s, const StyleRecord* style, const DeviceCallbacks* cb, void* device,
               void* scratch = nullptr, int64_t scratch_bytes = 0);

}  // namespace kvx
