// The conversions between a subplot's data coordinates and device pixels.
// They read the mapping (2-D) or the view matrix (3-D) and change nothing.
// The y transforms use the alternate mapping while altAxisDrawing is set.
#pragma once

#include "graphics/render/subplot_record.h"

namespace kvx {

// Pixels of n points; any array may be null and outputs may be the inputs.
// 2-D: each axis whose input and output are given is mapped; on a log axis a
// later value <= 0 (or NaN) repeats the previous pixel; depth is 0.
// 3-D: only when xs and ys are given; in perspective a point at or behind
// the camera gives NaN.
void DataToPixel(const ScaleObject* s, const double* xs, const double* ys, const double* zs,
                 int n, double* px, double* py, double* depth);
// The projection of DataToPixel through the camera, whatever is3D says (the
// view computation projects the data box with it).
void ProjectDataToPixel3D(const ScaleObject* s, const double* xs, const double* ys,
                          const double* zs, int n, double* px, double* py, double* depth);

// Pixel lengths of n data lengths (ratios on a log axis).
void DataLengthToPixel(const ScaleObject* s, const double* dx, const double* dy, const double* dz,
                       int n, double* lx, double* ly);
// The line a*x + b*y = c as pa*px + pb*py = pc; a or b must be non-zero.
void LineToPixel(const ScaleObject* s, double a, double b, double c, double* pa, double* pb,
                 double* pc);
// Data point of a pixel (2-D only); null outputs are skipped.
void PixelToData(const ScaleObject* s, double px, double py, double* x, double* y);
// Data displacement of a pixel displacement: exp(-d / factor) on a log axis.
void PixelDeltaToData(const ScaleObject* s, double dpx, double dpy, double* dx, double* dy);
// Data range between the plot area's left and right edges.
void GetVisibleXRange(const ScaleObject* s, double* lo, double* hi);
// Data range between the bottom and top edges of the y axis that commands
// select (altAxisSelected, not altAxisDrawing).
void GetVisibleYRange(const ScaleObject* s, double* lo, double* hi);
// The same for a given y axis (kAxisY or kAxisAltY).
void GetVisibleYRangeOf(const ScaleObject* s, int axis, double* lo, double* hi);
// The x, y and z limits (never the alternate ones).
void GetScaleLimits(const ScaleObject* s, double* xlo, double* xhi, double* ylo, double* yhi,
                    double* zlo, double* zhi);
// Moves a pixel by the difference of the two plot areas' origins.
void TranslatePointBetweenSubplots(const ScaleObject* from, const ScaleObject* to, double* px,
                                   double* py);

}  // namespace kvx
