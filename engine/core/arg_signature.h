// Checks of a built-in's inputs against an argument signature: one letter per
// input, with the modifiers "$" (skip named arguments), "*" (accept the rest),
// "[" (the rest is optional) and "+" (repeat the preceding letter).
#pragma once

#include "engine/core/context.h"

namespace kvx {

// Checks the top n values (the first input deepest) against `signature`;
// without a signature refuses objects and library-defined values. Returns 0
// or kErrWrongType46; the stacks are not changed.
[[nodiscard]] int CheckArgs(EngineContext* ctx, int n, const char* signature);

}  // namespace kvx
