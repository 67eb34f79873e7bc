// Pointer tracking during a gesture: the event record follows the pointer
// over the pressed element (its data point, a slider's value, the button or
// menu item under the pointer, a 3-D sensor surface, a root-locus gain).
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// Updates *hit for the pointer at (px, py) over the elements of section k
// that carry the hit's id. *clamped (may be null) tells whether the pointer
// had to be moved into the plot rectangle. A button row is tracked in the
// geometry the press found (the row's bounds in the hit record, its columns
// in the host's interaction record), whatever a redraw left in the list.
void TrackPointer(ZvMemoryBlock* block, int32_t instance, int32_t k, ScaleObject* scale, double px,
                  double py, bool modifier, HitRecord* hit, bool* clamped);

// A point dragged on the plane through (x0, y0, z0) spanned by a and b.
void TrackPlaneSensor(const ScaleObject* scale, double px, double py, const double* a,
                      const double* b, HitRecord* hit);
// A point dragged on the sphere around c through (x0, y0, z0).
void TrackSphereSensor(const ScaleObject* scale, double px, double py, const double* c,
                       HitRecord* hit);
// Solves a u + b v + tau c = r for (a, b, tau); returns a and b.
void SolveSensorPlane(const double* r, const double* c, const double* u, const double* v,
                      double* a, double* b);
// The point of the ray p + tau d on the sphere of radius R about the
// origin (nearest crossing, or the closest approach when it misses), as
// azimuth and elevation.
void IntersectRaySphere(const double* p, const double* d, double radius, double* azimuth,
                        double* elevation);
// Divides a pixel displacement by half the larger side of the plot rectangle.
void NormalizeDragDelta(const ScaleObject* scale, double* dx, double* dy);

}  // namespace kvx
