// Control flow of running code: the case test of switch statements, the
// for-loop step instructions over matrices, arrays, lists and packed ranges,
// and the packed range itself.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/context.h"
#include "engine/core/value_format.h"
#include "engine/core/values.h"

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

// CaseMatches for any pair of values.
[[nodiscard]] int CaseMatchesOfAnyValues(EngineContext* ctx, bool* match);

// The characters and count of the char row or 2-D char array whose block
// data starts at data (size words); false for any other block.
inline bool TextOfBlock(const uint32_t* d, const uint8_t* data, const char16_t** chars,
                        int64_t* count) {
  constexpr uint32_t kRowHeader = ArrayHeaderBytes(2);
  if (!IsBlockValue(d[kFlagsWord]) || d[kAuxWord] != kBlockCharArray ||
      d[kSizeWord] < kRowHeader / 8)
    return false;
  uint32_t head[4];
  std::memcpy(head, data, sizeof head);
  if (head[1] != 2) return false;
  *chars = reinterpret_cast<const char16_t*>(data + kRowHeader);
  *count = int64_t{head[2]} * head[3];
  return true;
}

// Compares the case value on top with the switch value below it and pops
// the case value; *match receives the outcome. A text against a text, the
// commonest test, is compared here, inline, four characters at a time.
[[nodiscard]] inline int CaseMatches(EngineContext* ctx, bool* match) {
  const uint32_t* top = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  const uint32_t* below = top - kDescriptorWords;
  const uint8_t* top_data = DataBytesAt(ctx, int64_t{ctx->data_top} - top[kSizeWord]);
  const uint8_t* below_data = top_data - 8 * int64_t{below[kSizeWord]};
  const char16_t* c = nullptr;
  const char16_t* s = nullptr;
  int64_t n = 0;
  int64_t sn = 0;
  if (!TextOfBlock(top, top_data, &c, &n) || !TextOfBlock(below, below_data, &s, &sn))
    return CaseMatchesOfAnyValues(ctx, match);
  bool same = n == sn;
  if (same && n >= 4) {
    // The last four again where n is no multiple of four.
    for (int64_t i = 0; same; i += 4) {
      if (i > n - 4) i = n - 4;
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, c + i, 8);
      std::memcpy(&y, s + i, 8);
      same = x == y;
      if (i == n - 4) break;
    }
  } else {
    for (int64_t i = 0; same && i < n; ++i) same = c[i] == s[i];
  }
  *match = same;
  PopValue(ctx);
  return 0;
}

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
