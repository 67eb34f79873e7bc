// fminbnd(fun, [xlow xhigh] or x0, options, extras...): a local minimum of a
// real function of one variable. A bracketing phase finds three points with
// the middle one lowest; Brent's method (parabolic and golden-section steps)
// then narrows it. Resumable: one evaluation of fun per entry.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

[[nodiscard]] int BuiltinFminbnd(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
