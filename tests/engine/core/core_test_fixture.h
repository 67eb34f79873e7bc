// A created engine context in an aligned host block, for core tests.
#pragma once

#include <gtest/gtest.h>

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
