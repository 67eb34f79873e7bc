// Markers and arrow heads in device coordinates, built from polylines and
// polygons (slot 2) and circles (slot 3, optional) of a DeviceCallbacks
// table. Neither helper changes the style it is given.
#pragma once

#include <cstdint>

#include "graphics/commands/style_record.h"
#include "graphics/render/device.h"

namespace kvx {

// Marker size d: markerSize x 1e-6 when set, else 8 for markers.
constexpr double kDefaultMarkerSize = 8.0;
// d for arrow heads when markerSize is not set (the head is 2d long and wide).
constexpr double kDefaultArrowHeadSize = 6.0;

// Draws the polyline through the n points with the style, then the style's
// marker at every point (unless the device draws lines only). Nothing without
// the polyline slot; circles become diamonds without the ellipse slot.
void DrawMarker(const double* x, const double* y, int32_t n, const StyleRecord* style,
                const DeviceCallbacks* callbacks, void* device);

// Draws the head of an arrow ending at the tip (xt, yt) and coming from
// (xp, yp): a closed, filled triangle, or an open one when the style has
// NoMarkerFace. Nothing when the two points coincide (no direction).
void DrawArrowHead(double xt, double yt, double xp, double yp, const StyleRecord* style,
                   const DeviceCallbacks* callbacks, void* device);

}  // namespace kvx
