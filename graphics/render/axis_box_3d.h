// The axis box of a 3-D subplot seen through its camera: the far faces'
// background, far edges, grid lines and tick marks under the data, and the
// silhouette outline, tick labels and axis labels over it (or, in
// perspective, also under it). Segments and labels whose pixels are not
// finite (behind a perspective camera) are left out.
#pragma once

#include "graphics/commands/style_record.h"
#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// Number of points of the box's closed silhouette (the last repeats the first).
constexpr int kBox3DSilhouettePoints = 7;

// Per axis the limits, the side away from the camera and the near side, and
// the silhouette around the far corner mapped to pixels in place; a point
// behind a perspective camera takes its predecessor's pixel (point 0 point
// 5's, or (0, 0)).
void ComputeBox3D(const ScaleObject* s, double (&lo)[3], double (&hi)[3], double (&far_side)[3],
                  double (&near_side)[3], double (&x)[kBox3DSilhouettePoints],
                  double (&y)[kBox3DSilhouettePoints], double (&z)[kBox3DSilhouettePoints]);

// The filled silhouette in the background style, the far edges and the far
// faces' grid lines in the grid style, the tick marks in the frame style.
// Nothing without slot 2.
void DrawBox3D(const ScaleObject* s, const StyleRecord* frame_style, const StyleRecord* grid_style,
               const StyleRecord* background_style, const DeviceCallbacks* cb, void* device);

// The silhouette outline in the frame style, then (with slot 5) each
// labelled axis' tick labels and axis label on the outward side of the box.
// The grid style is not used.
void DrawBox3DLabels(const ScaleObject* s, const StyleRecord* frame_style,
                     const StyleRecord* grid_style, const DeviceCallbacks* cb, void* device);

}  // namespace kvx
