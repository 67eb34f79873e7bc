// The 3-D view of a subplot: the data box scaled by the data aspect, seen
// from a view point toward a target with an up vector, projected
// orthographically or in perspective and fitted into the plot area. Angles
// are radians unless stated; positions are aspect-scaled data coordinates.
// Every camera operation recomputes the view.
#pragma once

#include <cstdint>

#include "graphics/render/subplot_record.h"

namespace kvx {

// Derives the data aspect (when automatic), aspectScale, the automatic
// camera parts, the view matrix and the x and y pixel offsets and factors.
void ComputeView3D(ScaleObject* s);

// The limits of the data box: the scale limits, except that an axis whose
// limits are still empty (no finite value plotted on it) spans -1 to 1, as
// the 2-D mapping shows an empty axis; the limits themselves stay empty.
void GetBoxLimits3D(const ScaleObject* s, double (&lo)[3], double (&hi)[3]);

// A nice value for an aspect ratio: the nearest integer from 5 on, else the
// first of a short list within 0.05, else the ratio itself.
double SnapAspectRatio(double ratio);

void SetCameraPosition(ScaleObject* s, const double* p);
void SetCameraTarget(ScaleObject* s, const double* t);
void SetCameraUpVector(ScaleObject* s, const double* u);
// Moves target (unless keep_target) and, in perspective, the view point by d.
void DollyCamera(ScaleObject* s, const double* d, uint8_t keep_target);
// The same for a displacement in pixels along the screen axes.
void DollyCameraByPixels(ScaleObject* s, double dpx, double dpy, double dpz, uint8_t keep_target);
// Turns the view direction about the view point (a1 about up, a2 about right).
void PanCamera(ScaleObject* s, double a1, double a2);
// Moves the view point around the target (a1 about up, a2 about right).
void OrbitCamera(ScaleObject* s, double a1, double a2);
// Turns the up vector about the view direction.
void RollCamera(ScaleObject* s, double a);
// Multiplies the zoom, after any pending zoom reset has applied.
void ZoomCamera(ScaleObject* s, double k);
void SetOrthographic(ScaleObject* s, uint8_t orthographic);
// Distance from view point to target in perspective; +infinity otherwise.
double GetCameraDistance(const ScaleObject* s);
// View angle in degrees in perspective; 0 otherwise.
double GetViewAngle(const ScaleObject* s);
// A positive angle switches to perspective with that view angle; otherwise
// the projection becomes orthographic.
void SetViewAngle(ScaleObject* s, double degrees);

// Right-handed rotation by angle about axis (z when the axis is null),
// stored row by row and applied as R * v.
void BuildRotationMatrix(const double* axis, double angle, double R[3][3]);
// out = M * v; out may be v.
void TransformVector3(const double M[3][3], const double* v, double* out);

}  // namespace kvx
