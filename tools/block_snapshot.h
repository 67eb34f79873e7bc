// The parts of an engine's block that are in use, kept so that a command
// that overflowed can start again from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/context.h"

namespace kvx {

// The used parts of an engine's block: header, the used parts of the
// stacks, the heap up to its last block in use, the code and names.
class BlockSnapshot {
 public:
  void Take(EngineContext* ctx, size_t block_bytes);
  void Restore(EngineContext* ctx);

 private:
  struct Segment {
    size_t offset, length;
  };
  std::vector<Segment> segments_;
  // The kept words, not zeroed first: every byte is copied in.
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
  int32_t heap_extent_ = -1;  // header word written free after a restore; -1 none
};

}  // namespace kvx
