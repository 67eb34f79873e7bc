// Mathematical text (MathML, kinds 59 and 61) typeset and drawn at a pixel
// point by the device's typesetter (DeviceCallbacks::typeset) through the
// callbacks of typeset_callbacks.h, with the scratch as its memory pool.
// A device without a typesetter draws no mathematical text.
#pragma once

#include <cstdint>

#include "graphics/render/device.h"

namespace kvx {

// Lays the text out at `size` (without one: the height of "M" / 1.25, or
// 14) and draws it in *colour (0xAABBGGRR; null: opaque black) with the
// root box placed by the TextAlignFlags bits; switches are the typesetter's
// diagnostic drawing switches. Nothing is drawn when the layout fails.
void DrawMathText(double x, double y, uint32_t alignment, const char* text, int32_t length,
                  double size, const uint32_t* colour, uint8_t switches, void* scratch,
                  int64_t scratch_bytes, const DeviceCallbacks* cb, void* device);

// True when the first character other than blanks, tabs and line ends is
// "$": a figure text in TeX notation.
bool IsTexText(const char* text, int32_t length);

// A title, label or legend text: TeX notation is typeset by the device's
// typesetter (placed by the TextAlignFlags, vertically by its baseline
// unless Top or Bottom is given) with the scratch as its memory; other
// texts, and TeX that cannot be typeset, go to the text slot as they stand.
void DrawFigureText(double x, double y, const char* text, int32_t length, uint32_t alignment,
                    void* scratch, int64_t scratch_bytes, const DeviceCallbacks* cb, void* device);

// The size a figure text in TeX notation is typeset in by DrawFigureText:
// its width and its extents above (ascent) and below (descent, negative)
// the baseline, in pixels. False for other texts, and for TeX that cannot
// be typeset (DrawFigureText shows it as it stands).
bool MeasureFigureText(const char* text, int32_t length, void* scratch, int64_t scratch_bytes,
                       const DeviceCallbacks* cb, void* device, double* width, double* ascent,
                       double* descent);

}  // namespace kvx
