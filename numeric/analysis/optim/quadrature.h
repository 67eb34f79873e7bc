// quad(fun, a, b, tol, trace, extras...) and integral(fun, a, b, options):
// Simpson's rule from successive halvings of the trapezoidal rule, one
// evaluation of fun per entry, phases 1 to 13 (at most 4097 points), the
// convergence test from phase 4 on. integral integrates along the straight
// segment between complex limits and accepts complex values.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/option_table.h"

namespace kvx {

// AbsTol, Display, RelTol.
extern const OptionEntry kIntegralOptionTable[];

[[nodiscard]] int BuiltinQuad(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinIntegral(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
