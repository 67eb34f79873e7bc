// Control flow of running code: the case test of switch statements, the
// for-loop step instructions over matrices, arrays, lists and packed ranges,
// and the packed range itself.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// Compares the case value on top with the switch value below it and pops
// the case value; *match receives the outcome.
[[nodiscard]] int CaseMatches(EngineContext* ctx, bool* match);

// Pushes the next element of the loop value on top (a column of a matrix or
// array, an element of a list); 29 when the loop is done.
[[nodiscard]] int StepForLoop(EngineContext* ctx);

// Pushes the next value of the packed range on top and advances it in
// place; 29 when the loop is done.
[[nodiscard]] int StepRangeForLoop(EngineContext* ctx);

// Replaces the n (2 or 3) range bounds on top by one packed range.
[[nodiscard]] int PackRange(EngineContext* ctx, int n);

// Replaces the packed range on top by its last value.
[[nodiscard]] int ReplaceRangeByLast(EngineContext* ctx);

}  // namespace kvx
