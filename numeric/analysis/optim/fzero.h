// fzero(fun, x0 or [a b], options, extras...): a zero of a real function of
// one variable. From a start point the bracket grows alternately up and down
// until the values change sign; Brent's method (inverse quadratic
// interpolation, secant and bisection) then closes it. No evaluation limit:
// a search that never brackets a zero ends on a non-finite value or a stop.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

[[nodiscard]] int BuiltinFzero(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
