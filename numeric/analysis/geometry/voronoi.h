// Voronoi diagrams from the Delaunay triangulation: the vertices are the
// circumcentres of the simplices, each cell lists the simplices around a
// point.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// [V, C] = voronoin(X): V holds +Inf in its first row (the vertex at
// infinity), then one circumcentre per simplex; C{v} the V row numbers of
// the simplices around point v, increasing, after a 1 for hull points.
[[nodiscard]] int BuiltinVoronoin(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// [V, C] = voronoi(x, y): as voronoin, each cell ordered by angle around
// its point.
[[nodiscard]] int BuiltinVoronoi(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
