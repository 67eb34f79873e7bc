// Delaunay triangulation by incremental insertion into an enclosing simplex
// (Bowyer-Watson), computed inside the free part of the data stack.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Triangulates the point matrix on top (m points of d coordinates, real
// part) and replaces it by T (k x (d + 1) 1-based point numbers, each row
// increasing), with the m x 1 logical hull flags H below T when hull is
// set. 46 for a value that is not a plain matrix, 3 when the free data
// space cannot hold the working arrays, 501 on a stop request, 9 when a
// circumsphere's decomposition does not converge.
[[nodiscard]] int DelaunayTriangulate(EngineContext* ctx, bool hull);

// T = delaunayn(X), [T, H] = delaunayn(X).
[[nodiscard]] int BuiltinDelaunayn(EngineContext* ctx, int nargin, int nargout,
                                   uintptr_t selector);
// [T, H] = delaunay(x, y).
[[nodiscard]] int BuiltinDelaunay(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
