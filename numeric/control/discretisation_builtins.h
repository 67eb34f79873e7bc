// The discretisation built-ins of the framework's main table: c2dm (zero-
// and first-order hold, Tustin, matched pole-zero) and d2cm (Tustin back to
// continuous time), on transfer functions (a row pair at a time) and on
// state-space models.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// [numd, dend] = c2dm(num, den, Ts, method); [Ad, Bd, Cd, Dd] = c2dm(A, B, C, D, Ts, method).
[[nodiscard]] int BuiltinC2dm(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// [num, den] = d2cm(numd, dend, Ts, method); [A, B, C, D] = d2cm(Ad, Bd, Cd, Dd, Ts, method).
[[nodiscard]] int BuiltinD2cm(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
