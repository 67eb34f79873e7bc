// Locating query points in a triangulation by barycentric coordinates, and
// scattered-data interpolation over the Delaunay triangulation.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// idx = tsearchn(X, T, Y): the first simplex (row of T) containing each
// query point, NaN for none.
[[nodiscard]] int BuiltinTsearchn(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// zi = griddatan(X, z, Xi[, method]): linear ("l", "1", empty) or nearest
// vertex ("n", "0") interpolation; NaN outside the hull.
[[nodiscard]] int BuiltinGriddatan(EngineContext* ctx, int nargin, int nargout,
                                   uintptr_t selector);

// Selectors of BuiltinPlanarSearch.
inline constexpr uintptr_t kSelectTsearch = 't';
inline constexpr uintptr_t kSelectGriddata = 'g';

// tsearch(x, y, T, xi, yi) and griddata(x, y, z, xi, yi[, method]), shaped
// like xi.
[[nodiscard]] int BuiltinPlanarSearch(EngineContext* ctx, int nargin, int nargout,
                                      uintptr_t selector);

}  // namespace kvx
