// Drawing of a 3-D subplot's depth-sorted scene. Only declared so far: no
// code calls it yet (see depth_sort.h).
#pragma once

#include <cstdint>

#include "graphics/commands/style_record.h"
#include "graphics/render/depth_sort.h"

namespace kvx {

// Adds the polyline's n - 1 segments (with a line style) and its n points
// (with a marker) to the list; pixel coordinates become floats.
void AddPolyline3D(const double* owner, const double* x, const double* y, const double* z,
                   int32_t n, const StyleRecord* style, const double* aux, DepthSortList* list);

}  // namespace kvx
