/*
 * Converts between data values and pixels with the mapping stored in a ScaleObject, and reads back
 * its limits and visible ranges. Two-dimensional work goes through an AxisMapping of offset,
 * factor and log flag, fetched for each axis; 3-D points go through the view matrix and a division
 * by depth. Drawing and pixel conversions use the drawing y axis, while GetVisibleYRange uses the
 * selected one. The record is never changed, so the mapping must have been computed beforehand.
 */
#include "graphics/render/scale_transforms.h"

#include <cmath>
#include <limits>

namespace kvx {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One 2-D axis over n values. On a log axis a value after the first that
// has no logarithm keeps the polyline at its last drawable pixel.
void MapValues(const AxisMapping& m, const double* in, int n, double* out) {
  const double offset = m.offset, factor = m.factor;
  if (!m.log) {
    for (int i = 0; i < n; ++i) out[i] = offset + factor * in[i];
    return;
  }
  // Needed because the first element is handled outside the loop.
  if (n <= 0) return;
  // The first value has no earlier pixel to fall back on, so 0 comes out infinite and a negative
  // value as NaN.
  out[0] = offset + factor * std::log(in[0]);
  for (int i = 1; i < n; ++i) {
    const double v = in[i];
    // NaN fails the comparison too and repeats the previous pixel. With offset 0 and factor 100
    // the values 10, -1, 0 all land on 230.3.
    out[i] = v > 0 ? offset + factor * std::log(v) : out[i - 1];
  }
}

double ValueToPixel(const AxisMapping& m, double v) {
  return m.offset + m.factor * (m.log ? std::log(v) : v);
}

double PixelToValue(const AxisMapping& m, double p) {
  // Inverse of ValueToPixel: offset 100 and factor 2 take pixel 110 back to 5.
  const double t = (p - m.offset) / m.factor;
  return m.log ? std::exp(t) : t;
}

// Data value of the pixel, or `limit` when it is NaN.
double VisibleEdge(const AxisMapping& m, double pixel, double limit) {
  const double v = PixelToValue(m, pixel);
  return std::isnan(v) ? limit : v;
}

void VisibleRange(const ScaleObject& s, int axis, double p0, double p1, double* lo, double* hi) {
  const AxisMapping m = MappingOf(s, axis);
  // At such a factor a plot 1000 pixels wide spans less than 1e-6 units, so the stored limits are
  // reported instead of values computed back from pixels.
  const bool beyond = std::fabs(m.factor) > 1e9;
  if (lo) *lo = beyond ? s.lowerLimit[axis] : VisibleEdge(m, p0, s.lowerLimit[axis]);
  if (hi) *hi = beyond ? s.upperLimit[axis] : VisibleEdge(m, p1, s.upperLimit[axis]);
}

}  // namespace

void DataToPixel(const ScaleObject* s, const double* xs, const double* ys, const double* zs,
                 int n, double* px, double* py, double* depth) {
  if (s->is3D) {
    ProjectDataToPixel3D(s, xs, ys, zs, n, px, py, depth);
    return;
  }
  // An axis is skipped when its input or output is null, so callers can convert x or y alone.
  if (xs && px) MapValues(MappingOf(*s, kAxisX), xs, n, px);
  if (ys && py) MapValues(MappingOf(*s, DrawingYAxis(*s)), ys, n, py);
  if (depth)
    for (int i = 0; i < n; ++i) depth[i] = 0;
}

void ProjectDataToPixel3D(const ScaleObject* s, const double* xs, const double* ys,
                          const double* zs, int n, double* px, double* py, double* depth) {
  if (!xs || !ys) return;
  const double* m = s->viewMatrix;
  const double* S = s->aspectScale;
  const bool ortho = s->orthographic != 0;
  for (int i = 0; i < n; ++i) {
    const double X = S[0] * xs[i], Y = S[1] * ys[i];
    double u, v, w;
    if (zs) {
      const double Z = S[2] * zs[i];
      u = m[0] * X + m[1] * Y + m[2] * Z + m[3];
      v = m[4] * X + m[5] * Y + m[6] * Z + m[7];
      w = m[8] * X + m[9] * Y + m[10] * Z + m[11];
    } else {
      // Without zs the points lie in the plane z = 0 and the third matrix column drops out.
      u = m[0] * X + m[1] * Y + m[3];
      v = m[4] * X + m[5] * Y + m[7];
      w = m[8] * X + m[9] * Y + m[11];
    }
    // Points in front of the camera have negative w. The negated test also catches a NaN w, which
    // w >= 0 would let through.
    if (!ortho && !(w < 0)) {
      // At or behind the camera: no pixel.
      if (px) px[i] = kNaN;
      if (py) py[i] = kNaN;
      if (depth) depth[i] = kNaN;
      continue;
    }
    // Orthographic views divide every point by the same m[11], so size does not depend on depth;
    // perspective divides by the point's own w.
    const double d = ortho ? m[11] : w;
    // The minus sign offsets the negative divisor: xOffset 500, xFactor 100, u 2 and w -4 give 500
    // + 50 = 550.
    if (px) px[i] = s->xOffset - u * s->xFactor / d;
    if (py) py[i] = s->yOffset - v * s->yFactor / d;
    if (zs && depth) depth[i] = w;
  }
}

void DataLengthToPixel(const ScaleObject* s, const double* dx, const double* dy, const double* dz,
                       int n, double* lx, double* ly) {
  if (!s->is3D) {
    const AxisMapping mx = MappingOf(*s, kAxisX);
    const AxisMapping my = MappingOf(*s, DrawingYAxis(*s));
    for (int i = 0; i < n; ++i) {
      // No offset is added, as this is a length. On a log axis the input is a ratio: 10 with
      // factor 100 gives 230.3 pixels.
      if (dx && lx) lx[i] = mx.factor * (mx.log ? std::log(dx[i]) : dx[i]);
      if (dy && ly) ly[i] = my.factor * (my.log ? std::log(dy[i]) : dy[i]);
    }
    return;
  }
  if (!dx || !dy || !dz) return;
  const double* m = s->viewMatrix;
  const double* S = s->aspectScale;
  for (int i = 0; i < n; ++i) {
    const double X = S[0] * dx[i], Y = S[1] * dy[i], Z = S[2] * dz[i];
    const double u = m[0] * X + m[1] * Y + m[2] * Z + m[3];
    const double v = m[4] * X + m[5] * Y + m[6] * Z + m[7];
    const double w = s->orthographic ? 0.0 : m[8] * X + m[9] * Y + m[10] * Z;
    if (lx) lx[i] = u * s->xFactor / (w + m[11]);
    if (ly) ly[i] = v * s->yFactor / (w + m[11]);
  }
}

// Turns the line a*x + b*y = c in data units into the same form in pixels. Lines parallel to an
// axis are mapped through that one axis, log included, and come back with a coefficient of 1.
void LineToPixel(const ScaleObject* s, double a, double b, double c, double* pa, double* pb,
                 double* pc) {
  const AxisMapping my = MappingOf(*s, DrawingYAxis(*s));
  double ra, rb, rc;
  if (a == 0) {
    ra = 0;
    rb = 1;
    rc = ValueToPixel(my, c / b);
  } else if (b == 0) {
    ra = 1;
    rb = 0;
    rc = ValueToPixel(MappingOf(*s, kAxisX), c / a);
  } else {
    // Substitutes x = (px - offset) / factor and likewise for y, which presumes linear axes. With
    // a 2, b 4, c 8, x mapping 10 + 2x and y mapping 100 - 4y the result is 1, -1, -82.
    ra = a / s->xFactor;
    rb = b / my.factor;
    rc = ra * s->xOffset + c + rb * my.offset;
  }
  if (pa) *pa = ra;
  if (pb) *pb = rb;
  if (pc) *pc = rc;
}

// Undoes the 2-D branch of DataToPixel on the same axes; the camera plays no part.
void PixelToData(const ScaleObject* s, double px, double py, double* x, double* y) {
  if (x) *x = PixelToValue(MappingOf(*s, kAxisX), px);
  if (y) *y = PixelToValue(MappingOf(*s, DrawingYAxis(*s)), py);
}

void PixelDeltaToData(const ScaleObject* s, double dpx, double dpy, double* dx, double* dy) {
  const AxisMapping mx = MappingOf(*s, kAxisX);
  const AxisMapping my = MappingOf(*s, DrawingYAxis(*s));
  // A linear axis yields a difference, a log axis a ratio with the direction reversed: 230.3
  // pixels at factor 100 give about 0.1.
  if (dx) *dx = mx.log ? std::exp(-dpx / mx.factor) : dpx / mx.factor;
  if (dy) *dy = my.log ? std::exp(-dpy / my.factor) : dpy / my.factor;
}

void GetVisibleXRange(const ScaleObject* s, double* lo, double* hi) {
  VisibleRange(*s, kAxisX, s->plotRect[0], s->plotRect[1], lo, hi);
}

void GetVisibleYRange(const ScaleObject* s, double* lo, double* hi) {
  GetVisibleYRangeOf(s, SelectedYAxis(*s), lo, hi);
}

void GetVisibleYRangeOf(const ScaleObject* s, int axis, double* lo, double* hi) {
  // The lower result belongs to the edge plotRect[3] and the upper one to plotRect[2]; the two are
  // not sorted.
  VisibleRange(*s, axis, s->plotRect[3], s->plotRect[2], lo, hi);
}

void GetScaleLimits(const ScaleObject* s, double* xlo, double* xhi, double* ylo, double* yhi,
                    double* zlo, double* zhi) {
  double* lows[3] = {xlo, ylo, zlo};
  double* highs[3] = {xhi, yhi, zhi};
  // Returns the stored limits, not the edges of the plot area, and leaves out the fourth axis.
  for (int axis = 0; axis < 3; ++axis) {
    if (lows[axis]) *lows[axis] = s->lowerLimit[axis];
    if (highs[axis]) *highs[axis] = s->upperLimit[axis];
  }
}

void TranslatePointBetweenSubplots(const ScaleObject* from, const ScaleObject* to, double* px,
                                   double* py) {
  // Keeps the distance from the plot area's corner without scaling: 150 in a plot starting at 100
  // becomes 450 in one starting at 400.
  if (px) *px += to->plotRect[0] - from->plotRect[0];
  if (py) *py += to->plotRect[2] - from->plotRect[2];
}

}  // namespace kvx
