// Scale changes made for the user: zoom, pan, lock, synchronisation between
// subplots and the overview rectangle. Every axis changed this way ends in
// state 3, so redraws keep the user's view until UnlockScale. Pixel
// arguments are device pixels; data values are in the units of the axis.
#pragma once

#include <cstdint>

#include "graphics/render/scale_transforms.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// Edge bits of an overview-rectangle drag.
inline constexpr int kOverviewLowX = 1;
inline constexpr int kOverviewHighX = 2;
inline constexpr int kOverviewLowY = 4;
inline constexpr int kOverviewHighY = 8;

// Whether x and y may be zoomed further in (or out); the first test after a
// reset or a `scale` command records the bounds (1/20 and 20 times the span).
bool CanZoomScale(ScaleObject* s, uint8_t zoom_in);
bool CanZoomScaleX(ScaleObject* s, uint8_t zoom_in);
// Zooms to a dragged rectangle, or by 2 about the centre of a small one.
void ZoomScaleIn(ScaleObject* s, double px0, double px1, double py0, double py1);
void ZoomScaleInX(ScaleObject* s, double px0, double px1);
// Zooms x and y by factor about a point, without bounds.
void ZoomScaleAt(ScaleObject* s, double px, double py, double factor);
// Zooms out by 2 about a point.
void ZoomScaleOut(ScaleObject* s, double px, double py);
void ZoomScaleOutX(ScaleObject* s, double px);
// Moves the view of x, y and the alternate axis by a pixel displacement.
void PanScaleByPixels(ScaleObject* s, double dx, double dy);
void PanScaleXByPixels(ScaleObject* s, double dx);
// Copies the source's visible range (or its overview rectangle) into this
// subplot, or into this subplot's overview rectangle when it shows one.
void SyncScaleFrom(ScaleObject* s, const ScaleObject* source, uint8_t x, uint8_t y);

void LockScale(ScaleObject* s);
// Locked axes go back to state 2 and the camera zoom returns to 1.
void UnlockScale(ScaleObject* s);
bool IsScaleLocked(const ScaleObject* s);
bool IsXScaleLocked(const ScaleObject* s);
// Visible ranges of the locked axes, zeros for the others.
// Inline: the figure state reads them for every subplot of every redraw.
inline void GetLockedScaleLimits(const ScaleObject* s, double* xlo, double* xhi, double* ylo,
                                 double* yhi) {
  if (xlo && xhi) {
    if (s->axisState[kAxisX] != kAxisUserFixed)
      *xlo = *xhi = 0;
    else
      GetVisibleXRange(s, xlo, xhi);
  }
  if (ylo && yhi) {
    if (s->axisState[SelectedYAxis(*s)] != kAxisUserFixed)
      *ylo = *yhi = 0;
    else
      GetVisibleYRange(s, ylo, yhi);
  }
}
// Moves a point into the plot area; true when it moved.
bool ClampToPlotRect(const ScaleObject* s, double* px, double* py);

// Equal bounds on both axes remove the rectangle. A rectangle the user has
// moved keeps its place unless force is set.
void SetOverviewRect(ScaleObject* s, double xlo, double xhi, double ylo, double yhi,
                     uint8_t force);
// The rectangle (zeros without one); true when there is one. Inline: the
// figure state reads it for every subplot of every redraw.
inline bool GetOverviewRect(const ScaleObject* s, double* xlo, double* xhi, double* ylo,
                            double* yhi) {
  double* out[4] = {xlo, xhi, ylo, yhi};
  for (int i = 0; i < 4; ++i)
    if (out[i]) *out[i] = s->overviewSet ? s->overviewRect[i] : 0;
  return s->overviewSet != 0;
}
// Moves the chosen edges of the overview rectangle by the pointer's motion
// from (ref_x, ref_y), keeping it at least min_size pixels, and advances the
// reference point by the motion applied.
void DragOverviewRect(ScaleObject* s, double px, double py, double* ref_x, double* ref_y, int edges,
                      double min_size);

}  // namespace kvx
