// The engine context and stack snapshot of the test support, and readers of
// the raw words of a value, for core tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/values.h"
#include "tests/support/context_fixture.h"
#include "tests/support/stack_snapshot.h"

namespace kvx {

// Descriptor of the value at depth as a vector {flags, size, aux}.
inline std::vector<uint32_t> DescOf(EngineContext* ctx, int32_t depth) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  return {d.flags, d.size, d.aux};
}

// Data of the value at depth as 32-bit words.
inline std::vector<uint32_t> Data32Of(EngineContext* ctx, int32_t depth) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  std::vector<uint32_t> w(2 * size_t{d.size});
  std::memcpy(w.data(), ValueData(ctx, depth), 8 * size_t{d.size});
  return w;
}

inline std::vector<uint32_t> Head(const std::vector<uint32_t>& w, size_t n) {
  return std::vector<uint32_t>(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(n));
}

inline uint32_t Lo(double x) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(x)); }
inline uint32_t Hi(double x) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 32); }

}  // namespace kvx
