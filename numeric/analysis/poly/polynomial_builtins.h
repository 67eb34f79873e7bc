// Evaluating, differentiating and integrating polynomials held as vectors
// of coefficients, highest power first (empty: degree -1). Results are rows;
// leading zero coefficients are kept.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// polyval(p, x): p evaluated by Horner's rule at every element of x.
[[nodiscard]] int BuiltinPolyval(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// polyder(p), polyder(a, b) = (a*b)', [q, d] = polyder(b, a) = (b/a)'.
[[nodiscard]] int BuiltinPolyder(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// polyint(p), polyint(p, c): the integral with constant c (default 0).
[[nodiscard]] int BuiltinPolyint(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
