// The headless drivers' part in running an operation again after its block
// grew: the messages on channels 2 and 3 of each attempt are held until it
// ends, and dropped when it runs again; a command line's attempt keeps the
// block's state (the engine's used parts, the header and the other areas),
// which a rewind puts back, closing the files the attempt opened. An
// attempt that wrote on channel 1 or to a file never runs again: its output
// would show twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/builtins/application_host.h"
#include "host/file_io.h"
#include "tools/block_snapshot.h"

namespace kvx {

class DriverAttempts {
 public:
  // `app` grows the block; `fileio` holds the files KVX code opens
  // (optional); `written` counts the bytes that go out on stderr.
  DriverAttempts(ApplicationHost* app, FileioLibrary* fileio, size_t* written)
      : app_(app), fileio_(fileio), written_(written) {}

  // Installs the attempt hooks in the block's host-side state.
  void Install(ZvMemoryBlock* block);

  // The output hook's part: text for channel 2 or 3 is held while an attempt
  // that printed nothing is open (true), else the caller writes it.
  bool Hold(const char* bytes, size_t length);
  // Channel 1 is about to be written: the held messages go out first, in
  // their order, and no open attempt runs again.
  void ReleaseBeforeOutput();

 private:
  struct Level {
    std::string held;
    size_t rewound = 0;  // bytes of `held` from the attempt before its rewind
    bool printed = false;
    bool whole_block = false;  // the block's state is kept for it
    bool unkept = false;       // it asked for the state kept, which another level holds
    uint32_t files_before = 0;
    uint64_t writes_before = 0;  // the file library's writes when it began
  };
  // The block as a command line's attempt found it: the header, the
  // engine's used parts and the other areas (the record list up to its fill).
  struct BlockState {
    uint32_t area_size[kZvAreaCount] = {};
    std::vector<uint8_t> bytes;  // header, then the areas after the engine
    BlockSnapshot engine;
  };

  static void OnBegin(ZvMemoryBlock* block, bool whole_block, void* argument);
  static bool OnRewind(ZvMemoryBlock* block, void* argument);
  static void OnEnd(bool run_again, void* argument);
  void Begin(ZvMemoryBlock* block, bool whole_block);
  bool Rewind(ZvMemoryBlock* block);
  void End(bool run_again);
  bool CanGrow() const { return app_->size() < app_->max_size(); }
  void KeepBlock(ZvMemoryBlock* block);
  bool PutBlockBack(ZvMemoryBlock* block);
  // Text of an ended attempt: to the enclosing one, or out on stderr.
  void PassOn(const char* bytes, size_t length);

  ApplicationHost* app_;
  FileioLibrary* fileio_;
  size_t* written_;
  std::vector<Level> levels_;
  BlockState state_;
  bool state_kept_ = false;  // a level with whole_block is open
};

}  // namespace kvx
