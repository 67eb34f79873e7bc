// The grids of control-system plots (kinds 49 to 56): root-locus grids of
// the z and s planes, the Hall chart of a Nyquist plot and the Nichols
// chart, and single lines of constant damping or natural frequency. Each
// line is drawn through slot 2 (circles through slot 3) as soon as it is
// computed. The renderer calls them for the grid elements of 2-D subplots.
#pragma once

#include <cstdint>

#include "graphics/commands/style_record.h"
#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// The z-plane curve of normalised natural frequency w (radians) and its
// mirror image below the real axis.
void DrawZFrequencyCurve(const ScaleObject* s, double w, const StyleRecord* style,
                         const DeviceCallbacks* cb, void* device);
// The z-plane spiral of damping ratio zeta in [0, 1] and its mirror image,
// in batches of 16 points; other ratios draw nothing.
void DrawZDampingCurve(const ScaleObject* s, double zeta, const StyleRecord* style,
                       const DeviceCallbacks* cb, void* device);
// The unit circle; with full also the damping curves 1/nz, 2/nz, .. below 1
// and the frequency curves pi/nw, .. up to pi.
void DrawZGrid(const ScaleObject* s, int32_t damping_steps, int32_t frequency_steps,
               const StyleRecord* style, bool full, const DeviceCallbacks* cb, void* device);
// The s-plane circle of natural frequency wn about the origin (slot 3 only).
void DrawSFrequencyCircle(const ScaleObject* s, double wn, const StyleRecord* style,
                          const DeviceCallbacks* cb, void* device);
// The two s-plane rays of damping ratio zeta from the origin to the visible
// range's left edge; the imaginary axis for zeta 0.
void DrawSDampingLines(const ScaleObject* s, double zeta, const StyleRecord* style,
                       const DeviceCallbacks* cb, void* device);
// The imaginary axis; with full also the damping rays and nw frequency
// circles scaled to the visible range.
void DrawSGrid(const ScaleObject* s, int32_t damping_steps, int32_t frequency_steps,
               const StyleRecord* style, bool full, const DeviceCallbacks* cb, void* device);
// The Hall chart: unit circle and real axis; with full the M and N circles
// whose radius suits the current limits. Needs slots 2 and 3.
void DrawHGrid(const ScaleObject* s, const StyleRecord* style, bool full, const DeviceCallbacks* cb,
               void* device);
// The Nichols chart: phase lines at -pi - 2 pi i and the magnitude-1 line;
// with full the contours of seven closed-loop magnitudes.
void DrawNGrid(const ScaleObject* s, const StyleRecord* style, bool full, const DeviceCallbacks* cb,
               void* device);
// One Nichols contour of closed-loop magnitude m and its mirror image, in
// at most five periods of 2 pi; the caller checks slot 2.
void DrawNicholsMagnitudeContour(const ScaleObject* s, const StyleRecord* style, double m,
                                 const DeviceCallbacks* cb, void* device);

}  // namespace kvx
