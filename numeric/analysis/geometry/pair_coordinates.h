// Two coordinate arrays as one point matrix for the planar triangulation,
// Voronoi, search and interpolation built-ins.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// Replaces the double arrays x (depth 1) and y (top) of equal element count
// n by the n x 2 matrix whose row i is the i-th stored element of each
// (real parts). 46 for other values, 20 for different counts.
[[nodiscard]] int PairCoordinates(EngineContext* ctx);

}  // namespace kvx
