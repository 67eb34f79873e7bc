// An engine context created in an aligned host block, for tests that call
// engine functions directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/context.h"

namespace kvx {

class ContextFixture {
 public:
  explicit ContextFixture(size_t size = kMinContextBlockSize);
  EngineContext* ctx = nullptr;

 private:
  std::vector<uint64_t> words_;
};

}  // namespace kvx
