// The linprog built-in: linear programming with inequality constraints and
// bounds by the simplex method.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// linprog(c, A, b [, lb [, ub]]): x minimising c·x with A·x <= b and
// lb <= x <= ub; NaN when infeasible, +Inf when unbounded.
[[nodiscard]] int BuiltinLinprog(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
