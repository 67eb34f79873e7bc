// The generated run table of general categories and simple case mappings of
// the 16-bit code units (engine/core/unicode_tables.cpp).
#pragma once

#include <cstdint>

namespace kvx {

// One run of units. kind 0..29: `length` units of that category, `delta`
// added gives the other case. kind 30: alternating upper/lower units, the
// delta maps upper to lower. kind 31: `length` x 256 units described by the
// next record (which has length 0).
struct UnicodeRun {
  uint8_t kind;
  uint8_t length;
  int32_t delta;
};

inline constexpr int kUnicodeKindAlternating = 30;
inline constexpr int kUnicodeKindLong = 31;

extern const int kUnicodeRunCount;
extern const UnicodeRun kUnicodeRuns[];
// First unit covered by each record, for binary search.
extern const uint16_t kUnicodeRunStarts[];

}  // namespace kvx
