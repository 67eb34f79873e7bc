// An engine set up the way the kvx driver runs it, for the driver and the
// benchmarks: its own block, a reset workspace, the host library (output
// channels 1 to 3 and the engine's error messages) and line records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/compiler/name_index.h"
#include "tools/block_snapshot.h"
#include "engine/core/context.h"
#include "host/file_io.h"
#include "numeric/analysis/quaternion/quaternion_library.h"

namespace kvx {

// A small first block, for callers that want one that grows on overflow.
inline constexpr size_t kSessionBlockBytes = size_t{64} << 20;
// The largest block the engine's layout is used with: its regions are
// indexed by 32-bit words and its byte offsets stay below 2^31 per region.
inline constexpr size_t kMaxSessionBlockBytes = size_t{4} << 30;

// The growth limit when none is given: the machine's physical memory, at
// most kMaxSessionBlockBytes.
size_t MachineBlockLimit();

class EngineSession {
 public:
  EngineSession() = default;
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;
  ~EngineSession();

  // Creates the engine; 0 or the error code. The block's address space is
  // reserved up to `max_bytes` (0: MachineBlockLimit()), and the kernel gives
  // a page memory only when the engine first writes it, so the stacks and the
  // heap have their full room from the start and a command runs once.
  // `block_bytes` 0 lays the engine over the whole reservation; a smaller
  // first block grows on overflow, re-laying its regions, and a larger one
  // is given as asked and does not grow. A first block too small to set
  // the engine up in is doubled until it is large enough.
  [[nodiscard]] int Create(size_t block_bytes = 0, size_t max_bytes = 0);
  EngineContext* ctx() const { return ctx_; }
  size_t block_bytes() const { return block_bytes_; }

  // Moves the engine into a block twice as large (at most the limit), the
  // region named by the overflow code receiving the growth; false at the
  // limit, without memory, or when relocation refuses.
  bool Grow(int overflow_code);

  // RunCommandText. In a block that fills its reservation the command runs
  // once. In a smaller first block, whose regions must move to grow, an
  // overflow while compiling, or while running before anything was printed,
  // puts the engine back as it was before the command, grows the block and
  // runs the command again; messages of a retried attempt are not shown. A
  // run that printed and then overflowed grows the block for the commands
  // that follow.
  [[nodiscard]] int Run(const char* text, int32_t length);

  // The files of KVX code: a retried command's attempt closes the files it
  // opened, so the retry opens them again as the first attempt did.
  void AttachFileio(FileioLibrary* fileio) { fileio_ = fileio; }

 private:
  int CreateOnce(size_t block_bytes, size_t max_bytes);
  // The largest block is reserved at once; pages are committed only when the
  // engine touches them, and growth relocates in place.
  bool CanGrow() const { return block_bytes_ < reserved_bytes_; }
  void* reserved_ = nullptr;
  size_t reserved_bytes_ = 0;
  size_t block_bytes_ = 0;
  // The block as a command found it, kept for a retry after growth.
  BlockSnapshot before_;
  FileioLibrary* fileio_ = nullptr;
  EngineContext* ctx_ = nullptr;
  double base_clock_ = 0;  // the base thread's clock state (outside the block)
  QuaternionLibrary quaternion_;
  NameIndexRoom name_room_;  // the index of the workspace's names
};

// Runs one command text to its end, results of unassigned expressions going
// to "ans": 0 or the error code, its message already printed. After an
// uncaught error the next text starts again from the base workspace.
[[nodiscard]] int RunCommandText(EngineContext* ctx, const char* text, int32_t length);

// The result of a finished run: frames of a failed run unwound (to the
// suspended function when the command was typed in the debugger), a quiet
// end reported as success.
[[nodiscard]] int EndRun(EngineContext* ctx, int rc, bool in_debugger);

// True for the codes that say one of the engine's stacks or heaps is full.
bool IsMemoryError(int code);

}  // namespace kvx
