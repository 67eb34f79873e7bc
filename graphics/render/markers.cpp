/*
 * Draws a line's point markers and an arrow's head out of slot-2 polylines and slot-3 ellipses.
 * DrawMarker sends the line first, so markers lie on top of it, then settles one style copy, size
 * and glyph for the whole run and calls MarkerAt per point. DrawArrowHead derives its triangle
 * from the shaft's direction. Both check the polyline slot before anything reaches Shape, which
 * calls it unchecked.
 */
#include "graphics/render/markers.h"

#include <cmath>
#include <utility>

namespace kvx {

namespace {

// The stored size counts millionths: 5000000 gives 5. Anything below 1, zero included, means unset
// and takes the fallback.
double SizeOf(const StyleRecord& style, double fallback) {
  return style.markerSize >= 1 ? style.markerSize * 1e-6 : fallback;
}

// One slot-2 call through the given points.
template <int N>
void Shape(const DeviceCallbacks* cb, void* device, const StyleRecord* style,
           const double (&px)[N], const double (&py)[N]) {
  cb->polyline(px, py, N, style, device);
}

// Closed outlines repeat their first point. Shapes are laid out for y growing downward: with d =
// 6, h is 3 and t is 2, so '^' at (0, 0) has its apex at y = -3 and its base at y = 2. An unknown
// marker code draws nothing.
void MarkerAt(double x, double y, double d, uint8_t marker, const StyleRecord* ms,
              const DeviceCallbacks* cb, void* device) {
  const double h = d / 2;
  const double t = d / 3;
  switch (marker) {
    case '*':
      Shape<2>(cb, device, ms, {x - t, x + t}, {y + h, y - h});
      Shape<2>(cb, device, ms, {x + t, x - t}, {y + h, y - h});
      Shape<2>(cb, device, ms, {x - h, x + h}, {y, y});
      break;
    case '+':
      Shape<2>(cb, device, ms, {x - h, x + h}, {y, y});
      Shape<2>(cb, device, ms, {x, x}, {y - h, y + h});
      break;
    case 'x':
      Shape<2>(cb, device, ms, {x - h, x + h}, {y - h, y + h});
      Shape<2>(cb, device, ms, {x - h, x + h}, {y + h, y - h});
      break;
    case '<':
      Shape<4>(cb, device, ms, {x - h, x + t, x + t, x - h}, {y, y - h, y + h, y});
      break;
    case '>':
      Shape<4>(cb, device, ms, {x + h, x - t, x - t, x + h}, {y, y - h, y + h, y});
      break;
    case '^':
      Shape<4>(cb, device, ms, {x, x - h, x + h, x}, {y - h, y + t, y + t, y - h});
      break;
    case 'v':
      Shape<4>(cb, device, ms, {x, x - h, x + h, x}, {y + h, y - t, y - t, y + h});
      break;
    case '[':
      Shape<5>(cb, device, ms, {x - h, x - h, x + h, x + h, x - h},
               {y - h, y + h, y + h, y - h, y - h});
      break;
    case 'd':
      Shape<5>(cb, device, ms, {x + h, x, x - h, x, x + h}, {y, y + h, y, y - h, y});
      break;
    case 'o':
      // No null check here: DrawMarker has already turned 'o' into 'd' on a device without the
      // ellipse slot.
      cb->ellipse(x, y, h, h, ms, device);
      break;
    default:
      break;
  }
}

}  // namespace

void DrawMarker(const double* x, const double* y, int32_t n, const StyleRecord* style,
                const DeviceCallbacks* callbacks, void* device) {
  if (callbacks->polyline == nullptr) return;
  callbacks->polyline(x, y, n, style, device);
  if (callbacks->linesOnly || style->marker == 0) return;

  StyleRecord ms = *style;
  ms.color = style->markerEdgeColor;
  ms.lineStyle = kLineSolid;
  ms.flags |= StyleFlags::Fill;
  ms.fillColor = style->marker == '.' ? style->markerEdgeColor : style->markerFaceColor;

  double d = SizeOf(*style, kDefaultMarkerSize);
  uint8_t marker = style->marker;
  // A dot is a small circle, 8 / 5 = 1.6 across by default. It becomes 'o' before the ellipse test
  // below, so it gets the diamond fallback too.
  if (marker == '.') {
    marker = 'o';
    d /= 5;
  }
  if (marker == 'o' && callbacks->ellipse == nullptr) marker = 'd';
  // With y growing upward the triangles would appear upside down, so the two codes trade places.
  if (callbacks->yAxisUp) {
    if (marker == '^') marker = 'v';
    else if (marker == 'v') marker = '^';
  }
  for (int32_t k = 0; k < n; ++k) MarkerAt(x[k], y[k], d, marker, &ms, callbacks, device);
}

void DrawArrowHead(double xt, double yt, double xp, double yp, const StyleRecord* style,
                   const DeviceCallbacks* callbacks, void* device) {
  if (callbacks->polyline == nullptr) return;
  const double dx = xt - xp;
  const double dy = yt - yp;
  const double length = std::hypot(dx, dy);
  // The negated test also stops a NaN length, before the division below.
  if (!(length > 0) || !std::isfinite(length)) return;  // no direction
  const double k = SizeOf(*style, kDefaultArrowHeadSize) / length;

  StyleRecord hs = *style;
  hs.lineStyle = kLineSolid;
  hs.marker = 0;
  hs.color = style->markerEdgeColor;
  // The base corners lie 2d behind the tip and d to either side. A shaft from (0, 0) to (100, 0)
  // with d = 6 gives k = 0.06 and corners (88, 6) and (88, -6).
  const double ax = xt + k * (-2 * dx - dy);
  const double ay = yt + k * (dx - 2 * dy);
  const double bx = xt + k * (-2 * dx + dy);
  const double by = yt + k * (-dx - 2 * dy);
  if ((style->flags & StyleFlags::NoMarkerFace) == 0) {
    hs.flags |= StyleFlags::Fill;
    hs.fillColor = style->markerFaceColor;
    Shape<4>(callbacks, device, &hs, {ax, xt, bx, ax}, {ay, yt, by, ay});
  } else {
    // The copied style may carry Fill, which must go for an open head; three points leave the base
    // undrawn.
    hs.flags &= static_cast<uint8_t>(~StyleFlags::Fill);
    Shape<3>(callbacks, device, &hs, {ax, xt, bx}, {ay, yt, by});
  }
}

}  // namespace kvx
