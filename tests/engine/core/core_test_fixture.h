// A created engine context in an aligned host block, for core tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/context.h"

namespace kvx {

class ContextFixture {
 public:
  explicit ContextFixture(size_t size = kMinContextBlockSize) : words_((size + 7) / 8) {
    EXPECT_EQ(CreateEngineContext(words_.data(), size, &ctx), kOk);
  }
  EngineContext* ctx = nullptr;

 private:
  std::vector<uint64_t> words_;
};

}  // namespace kvx

#include <bit>
#include <cstring>

#include "engine/core/values.h"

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

// Snapshot of both stacks' tops and used contents, to check that a failed
// operation changed nothing.
struct StackSnapshot {
  explicit StackSnapshot(EngineContext* c) : ctx(c) {
    desc.assign(DescriptorBase(c), DescriptorBase(c) + c->descriptor_top);
    data.assign(DataStackBase(c), DataStackBase(c) + c->data_top);
  }
  bool Unchanged() const {
    return ctx->descriptor_top == static_cast<int32_t>(desc.size()) &&
           ctx->data_top == static_cast<int32_t>(data.size()) &&
           std::equal(desc.begin(), desc.end(), DescriptorBase(ctx)) &&
           std::equal(data.begin(), data.end(), DataStackBase(ctx));
  }
  EngineContext* ctx;
  std::vector<uint32_t> desc;
  std::vector<uint64_t> data;
};

}  // namespace kvx
