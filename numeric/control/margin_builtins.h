// The stability-margin built-ins of the framework's main table:
// [gm, pm, wgm, wpm] = margin(num, den) for a continuous-time loop and
// dmargin(num, den, Ts) for a discrete-time one.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

[[nodiscard]] int BuiltinMargin(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinDmargin(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
