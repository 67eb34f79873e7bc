// The unary numeric operators that rewrite the top value in place.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// Negates every element of the top value in place; integer, char and logical
// arrays wrap in their width and become numeric arrays. 46 for other values.
[[nodiscard]] int BuiltinUminus(EngineContext* ctx);

// Negates the imaginary part of the top value in place; real and integer
// values are left as they are. 46 for values that are not numeric arrays.
[[nodiscard]] int BuiltinConj(EngineContext* ctx);

}  // namespace kvx
