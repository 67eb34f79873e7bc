// The Nelder-Mead simplex minimisers: fminsearch ('m'), fsolve ('s'),
// lsqnonlin ('l'), lsqcurvefit ('c') and fmincon ('o'). One resumable
// handler runs the search; a method table says how each turns the function's
// result into a cost, which inputs the function receives and what is
// returned.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

[[nodiscard]] int BuiltinSimplex(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
