// The lyap and dlyap built-ins: continuous Sylvester and Lyapunov equations
// and the discrete Lyapunov equation for real matrices.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// lyap(A, C): A·X + X·A' + C = 0; lyap(A, B, C): A·X + X·B + C = 0.
[[nodiscard]] int BuiltinLyap(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// dlyap(A, C): A·X·A' - X + C = 0.
[[nodiscard]] int BuiltinDlyap(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
