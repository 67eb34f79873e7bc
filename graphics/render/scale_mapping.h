// Scale limits and the 2-D data-to-pixel mapping of a subplot. Each axis maps
// pixel = offset + factor * value, or offset + factor * ln(value) on a
// logarithmic or dB axis; 3-D subplots take their mapping from the camera.
// Plot and scale commands recompute the mapping with clamp 1 and a margin
// fraction of 0.04; user actions use clamp 0 and no margin.
#pragma once

#include <cstdint>

#include "graphics/render/subplot_record.h"

namespace kvx {

// Recomputes the mapping of every axis below state 3. With clamp a log axis
// shows at most six decades and a linear span is at least 1e-6 (else both
// guards are 1e-24); the limits fill the central (1 - margin_fraction).
void ComputeScaleMapping(ScaleObject* s, uint8_t clamp, double margin_fraction);

// Places the subplot (outer rectangle in pixels), derives the plot area,
// rescales the fixed axes about its centre and recomputes the mapping.
void SetSubplotRect(ScaleObject* s, double x0, double x1, double y0, double y1);
// Margins in characters (left, right) and lines (top, bottom); makes them explicit.
void SetPlotMargins(ScaleObject* s, double left, double right, double top, double bottom);
// Twice the horizontal and the vertical margin sizes in pixels.
void GetMarginSizes(const ScaleObject* s, double* horizontal, double* vertical);
void GetSubplotRect(const ScaleObject* s, double* x0, double* x1, double* y0, double* y1);
void GetPlotRect(const ScaleObject* s, double* x0, double* x1, double* y0, double* y1);
bool IsPixelYDownward(const ScaleObject* s);

// Every axis below state 3 returns to its base limits in state 1; with
// clear_alt the alternate-axis selection, drawing and right-side bytes clear.
// Inline: every redraw resets each subplot's limits.
inline void ResetScaleLimits(ScaleObject* s, uint8_t clear_alt) {
  for (int axis = 0; axis < 4; ++axis) {
    if (s->axisState[axis] >= kAxisUserFixed) continue;
    s->lowerLimit[axis] = s->baseLowerLimit[axis];
    s->upperLimit[axis] = s->baseUpperLimit[axis];
    s->axisState[axis] = kAxisAutomatic;
  }
  if (clear_alt) {
    s->altAxisSelected = 0;
    s->altAxisDrawing = 0;
    s->altAxisRight = 0;
  }
}
void SetBaseScaleLimits(ScaleObject* s, double xlo, double xhi, double ylo, double yhi);
// Limits of the `scale` command; a pair counts when lo < hi. Axes not given
// keep their mapping.
void SetScaleLimits(ScaleObject* s, double xlo, double xhi, double ylo, double yhi, double zlo,
                    double zhi);
// Limits shown exactly (no margin, no clamp); the given axes end in state 3.
void SetExactScaleLimits(ScaleObject* s, double xlo, double xhi, double ylo, double yhi);
void SetExactScaleLimits3D(ScaleObject* s, double xlo, double xhi, double ylo, double yhi,
                           double zlo, double zhi);
// Widens the automatic limits to n points (any array may be null). NaN
// values are ignored; where the other axis is fixed only the points inside
// its limits count.
void ExtendAutoScaleLimits(ScaleObject* s, const double* x, const double* y, const double* z,
                           int n);
// Widens automatic limits of the chosen axes to 0 (1 on a log axis).
void IncludeOriginInScale(ScaleObject* s, uint8_t x, uint8_t y, uint8_t z);
void ClampXLimits(ScaleObject* s, double lo, double hi);
void ClampYLimits(ScaleObject* s, double lo, double hi);

// Equal aspect: the smaller factor magnitude wins, about the plot centre.
void AdjustEqualAspect(ScaleObject* s);
// Pixel units: factors of magnitude 1, about the plot centre.
void AdjustPixelScale(ScaleObject* s);

// Whether two subplots can follow one zoom or pan together.
bool AreScalesCompatible(const ScaleObject* a, const ScaleObject* b, uint8_t x_only);

}  // namespace kvx
