// Control flow of running code: the case test of switch statements, the
// for-loop step instructions over matrices, arrays, lists and packed ranges,
// and the packed range itself.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/context.h"

namespace kvx {

// A packed double range is the row [value, step, passes]: the value of the
// next pass, the step added after each pass and the passes left, which start
// at the range's element count. A loop so runs exactly numel of its range
// and takes the values of its elements (each the previous one plus the
// step), even where the step no longer changes the value. A count above 2^53
// cannot be counted down: such a loop ends when its value stops changing.
inline constexpr uint32_t kPackedRangeWords = 3;
inline constexpr double kCountablePasses = 9007199254740992.0;  // 2^53

// Whether the packed double range at r (its three data words) has no pass
// left.
inline bool DoubleRangeDone(const uint64_t* r) {
  double passes;
  std::memcpy(&passes, r + 2, sizeof passes);
  return !(passes >= 1);
}

// The value of the next pass of the packed double range at r, which has one
// left; the range moves on by one pass.
inline double AdvanceDoubleRange(uint64_t* r) {
  double d[3];
  std::memcpy(d, r, sizeof d);
  const double value = d[0];
  d[0] = value + d[1];
  d[2] = d[2] <= kCountablePasses ? d[2] - 1 : d[0] == value ? 0 : d[2];
  std::memcpy(r, d, sizeof d);
  return value;
}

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

// Replaces the packed range on top by the value of its last pass, the one a
// loop over it leaves in its variable.
[[nodiscard]] int ReplaceRangeByLast(EngineContext* ctx);

}  // namespace kvx
