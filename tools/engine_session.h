// An engine set up the way the kvx driver runs it, for the driver and the
// benchmarks: its own block, a reset workspace, the host library (output
// channels 1 to 3 and the engine's error messages) and line records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/context.h"

namespace kvx {

// The driver's engine block. Growing it on overflow needs relocation, which
// the driver does not do yet.
inline constexpr size_t kSessionBlockBytes = size_t{64} << 20;

class EngineSession {
 public:
  // Creates the engine in a block of `block_bytes`; 0 or the error code.
  [[nodiscard]] int Create(size_t block_bytes = kSessionBlockBytes);
  EngineContext* ctx() const { return ctx_; }
  size_t block_bytes() const { return 8 * block_.size(); }

 private:
  std::vector<uint64_t> block_;
  EngineContext* ctx_ = nullptr;
};

// Runs one command text to its end, results of unassigned expressions going
// to "ans": 0 or the error code, its message already printed. After an
// uncaught error the next text starts again from the base workspace.
[[nodiscard]] int RunCommandText(EngineContext* ctx, const char* text, int32_t length);

// True for the codes that say one of the engine's stacks or heaps is full.
bool IsMemoryError(int code);

}  // namespace kvx
