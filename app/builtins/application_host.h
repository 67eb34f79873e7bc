// The host-side owner of the block's buffer: reserves address space for the
// largest block (halving the reservation while the system refuses it),
// creates the block over its start and installs the growth, prompt and busy
// callbacks with itself as their argument. The kernel gives a page memory
// only when it is first written, so a block laid over the whole reservation
// costs what its areas use, and its areas never need to grow. A user
// interface derives from it to give Prompt and ShowBusy a real dialog and
// status text; the defaults answer every prompt with Cancel and show nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/handlers/host_interface.h"
#include "app/store/embedded_files.h"
#include "app/store/zv_memory.h"
#include "engine/compiler/name_index.h"
#include "engine/core/context.h"

namespace kvx {

struct ApplicationHostOptions {
  // The first block: 0 lays the block over the whole reservation, so that no
  // area grows and nothing moves. A smaller one grows in place inside the
  // reservation, its areas moved and the failed operation run again.
  size_t block_bytes = size_t{4} << 20;
  // The reservation, where growth stops; 0: MachineZvBlockLimit().
  size_t max_bytes = size_t{256} << 20;
  bool copy_library_tables = false;
  bool single_instance = false;
  const char* charset_name = nullptr;
  int32_t line_ending = 1;                // LF
  const LibraryEntry* main_table = nullptr;  // null: the framework's own (MorvalenMainTable)
  QuaternionLibrary* quaternion = nullptr;  // the caller's, outliving the host; null: none
  // The most calls open at once; deeper recursion fails with the call-depth error.
  int32_t max_call_depth = kDefaultMaxCallDepth;
};

class ApplicationHost {
 public:
  explicit ApplicationHost(const ApplicationHostOptions& options);
  virtual ~ApplicationHost();
  ApplicationHost(const ApplicationHost&) = delete;
  ApplicationHost& operator=(const ApplicationHost&) = delete;

  // The prompt dialog; true for OK. The default is a Cancel.
  virtual bool Prompt(const char* title, int32_t title_length, const char* prompt,
                      int32_t prompt_length, char* buffer, int32_t buffer_size,
                      int32_t* out_length, uint8_t show_cancel, uint8_t ok_is_default);
  // Shows or clears the busy text. The default shows nothing.
  virtual void ShowBusy(uint8_t show, double seconds);

  // 0, or the error of the block's initialisation (the block is then null).
  int init_result() const { return init_result_; }
  ZvMemoryBlock* block() const { return block_; }
  // The block reference: operations that can grow the block take it.
  ZvMemoryBlock** block_ref() { return &block_; }
  size_t size() const { return size_; }
  size_t max_size() const { return max_; }
  // A new growth limit (a restored image brings its own), at least the size
  // and at most the reservation.
  void set_max_size(size_t max) {
    max_ = max < size_ ? size_ : max > reserved_ ? reserved_ : max;
  }

 private:
  friend bool ReallocHostBuffer(void** buffer, size_t* size, void* host);
  void* buffer_ = nullptr;  // the reservation's start, where the block lies
  size_t reserved_ = 0;     // bytes of address space reserved
  size_t size_ = 0;         // bytes of it open to the block
  size_t max_ = 0;
  ZvMemoryBlock* block_ = nullptr;
  int init_result_ = 0;
  // What the framework keeps for this block in host memory (the embedded
  // files' slots); the block's header names it.
  HostSideState host_state_;
  NameIndexRoom name_room_;  // the index of the engine workspace's names
};

// The reservation when no limit is given: the machine's physical memory, at
// most kZvMaxBlockBytes.
size_t MachineZvBlockLimit();

// The growth callback: the size grows by half (at most to the host's
// maximum) in place, the reservation's next pages opened to the block; false
// at the maximum or when the system refuses (the block stays as it was).
bool ReallocHostBuffer(void** buffer, size_t* size, void* host);
// The prompt and busy callbacks: forward to the host's virtual operations.
bool ForwardPromptToHost(const char* title, int32_t title_length, const char* prompt,
                         int32_t prompt_length, char* buffer, int32_t buffer_size,
                         int32_t* out_length, uint8_t show_cancel, uint8_t ok_is_default,
                         void* host);
void ForwardBusyToHost(uint8_t show, double seconds, void* host);

// The first call registers the figure library (figure_table, or the
// framework's own when null) at the front of the engine's libraries; every
// call stores the callbacks. The registration's error is returned.
[[nodiscard]] int SetWindowCallbacks(ZvMemoryBlock* block, CreateFigureCallback create_figure,
                                     WindowRequestCallback window_request, void* argument,
                                     const LibraryEntry* figure_table = nullptr);

// The next size of a growth step from `size` toward `max`: floor(3 size / 2)
// capped at max; 0 when size is already at or above max.
size_t NextHostBufferSize(size_t size, size_t max);

}  // namespace kvx
