// roundn: rounding of double values to multiples of powers of ten.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// Rounds every element of x (depth 1) to a multiple of 10^n, n (depth 0)
// scalar or of x's size, and replaces both by the result. 46 for operands
// that are not double, 20 for incompatible sizes, 102 for a non-integer n.
[[nodiscard]] int BuiltinRoundn(EngineContext* ctx);

}  // namespace kvx
