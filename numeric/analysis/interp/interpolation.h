// Interpolation of tabulated data: interp1 (along the first dimension, or
// over one vector), interpn (an n-dimensional grid at scattered points) and
// unwrap (phase jumps removed), over one interval search.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// The 0-based interval [x(k), x(k+1)] holding v, or -1 outside or for n < 2.
// x increasing or decreasing; without x the nodes are 1, 2, ..., n.
int64_t IntervalSearch(const double* x, int64_t n, double v);

[[nodiscard]] int BuiltinInterp1(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinInterpn(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinUnwrap(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
