// What lies under the data of a framed 2-D subplot: the automatic grid at
// the minor-tick spacing, the frame of a polar plot and the overview
// rectangle, with the line and circle primitives in data coordinates that
// they and the response-plot grids share. Segments whose pixels are not
// finite are not drawn.
#pragma once

#include "graphics/commands/style_record.h"
#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// Grid lines of the x axis and of the main y axis (radial lines and circles
// in a polar plot) through slot 2; the y range selector is restored.
void DrawGrid(ScaleObject* s, const StyleRecord* style, const DeviceCallbacks* cb, void* device);
// A polar plot's axis lines through the origin and its frame circle at the
// largest labelled radius; other subplots draw nothing.
void DrawPolarFrame(const ScaleObject* s, const StyleRecord* style, const DeviceCallbacks* cb,
                    void* device);
// The overview rectangle in pixels as a closed polyline (filled when the
// style fills); a bound set on one axis only spans the plot on the other.
void DrawOverviewRect(const ScaleObject* s, const StyleRecord* style, const DeviceCallbacks* cb,
                      void* device);

// The line a x + b y = c across the visible range, on linear axes only.
void DrawDataLine(const ScaleObject* s, double a, double b, double c, const StyleRecord* style,
                  const DeviceCallbacks* cb, void* device);
// The circle of data radius r about (cx, cy) through slot 3, which the
// caller checks; an ellipse when the axes' pixel scales differ.
void DrawDataCircle(const ScaleObject* s, double cx, double cy, double r, const StyleRecord* style,
                    const DeviceCallbacks* cb, void* device);
// The circle of radius 1 about the origin, on linear axes only.
void DrawUnitCircle(const ScaleObject* s, const StyleRecord* style, const DeviceCallbacks* cb,
                    void* device);
// A segment in pixels through slot 2, which the caller checks; left out when
// an end is not finite.
void DrawPixelSegment(double xa, double ya, double xb, double yb, const StyleRecord* style,
                      const DeviceCallbacks* cb, void* device);
// A segment at data y across the plot rectangle; the caller checks slot 2.
void DrawHorizontalLine(const ScaleObject* s, double y, const StyleRecord* style,
                        const DeviceCallbacks* cb, void* device);
// A segment at data x from the plot rectangle's bottom to its top edge; the
// caller checks slot 2.
void DrawVerticalLine(const ScaleObject* s, double x, const StyleRecord* style,
                      const DeviceCallbacks* cb, void* device);

}  // namespace kvx
