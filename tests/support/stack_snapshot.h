// Snapshot of both stacks' tops and used contents, to check that a failed
// operation changed nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/context.h"

namespace kvx {

struct StackSnapshot {
  explicit StackSnapshot(EngineContext* c);
  bool Unchanged() const;

  EngineContext* ctx;
  std::vector<uint32_t> desc;
  std::vector<uint64_t> data;
};

}  // namespace kvx
