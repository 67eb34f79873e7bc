#include "app/builtins/application_host.h"

#include <algorithm>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "app/handlers/host_interface.h"
#include "app/store/main_table.h"
#include "engine/core/page_moves.h"
#include "engine/core/registry.h"

namespace kvx {

size_t NextHostBufferSize(size_t size, size_t max) {
  if (size >= max) return 0;
  const size_t grown = size / 2 * 3 + (size % 2) * 3 / 2;
  return grown > max ? max : grown;
}

size_t MachineZvBlockLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return kZvMaxBlockBytes;
  const uint64_t bytes = uint64_t(pages) * uint64_t(page);
  return bytes < kZvMaxBlockBytes ? static_cast<size_t>(bytes) : kZvMaxBlockBytes;
}

ApplicationHost::ApplicationHost(const ApplicationHostOptions& options) {
  const size_t limit = options.max_bytes != 0 ? options.max_bytes : MachineZvBlockLimit();
  size_t request = (limit < options.block_bytes ? options.block_bytes : limit) / 8 * 8;
  // Address space only: no access and no memory until the block is opened
  // over it. Halve the request while the system refuses it (a limited
  // address space), down to the smallest block.
  void* p = MAP_FAILED;
  for (; request >= kZvMinBlockBytes; request = request / 2 / 8 * 8) {
    p = mmap(nullptr, request, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) break;
  }
  if (p == MAP_FAILED) {
    init_result_ = 10004;
    return;
  }
  buffer_ = p;
  reserved_ = request;
  max_ = request;
  size_t first = options.block_bytes == 0 || options.block_bytes / 8 * 8 > request
                     ? request
                     : options.block_bytes / 8 * 8;
  // A first block too small to set the areas up in is doubled until they
  // fit, within the reservation: the option asks only for a small start.
  for (;;) {
    // The block's pages read as zeros and take memory once written.
    if (mprotect(buffer_, first, PROT_READ | PROT_WRITE) != 0) {
      init_result_ = 10004;
      return;
    }
    size_ = first;
    init_result_ = InitZvMemory(&block_, buffer_, size_, options.copy_library_tables,
                                options.single_instance, options.charset_name, options.line_ending,
                                options.main_table != nullptr ? options.main_table : MorvalenMainTable(),
                                options.quaternion);
    if (init_result_ == 0 || first >= request) break;
    std::memset(buffer_, 0, first);  // set up again over zeros, as at first
    first = std::min(request, 2 * first);
  }
  if (init_result_ != 0) return;
  // The reservation is one private anonymous mapping of this host's own.
  SetPageMoveMapping(BlockEngine(block_), buffer_, reserved_);
  name_room_.LendTo(BlockEngine(block_));
  SetMaxCallDepth(BlockEngine(block_), options.max_call_depth);
  ClearEmbeddedFiles(&host_state_.embedded_files);
  block_->host_state = &host_state_;
  NoteRecordListChange(block_);  // nothing found before counts
  SetMemoryExpansionCallback(block_, &ReallocHostBuffer, this);
  SetDialogCallback(block_, &ForwardPromptToHost, this);
  SetBusyCallback(block_, &ForwardBusyToHost, this);
}

ApplicationHost::~ApplicationHost() {
  if (buffer_ != nullptr) munmap(buffer_, reserved_);
}

bool ApplicationHost::Prompt(const char*, int32_t, const char*, int32_t, char*, int32_t, int32_t*,
                             uint8_t, uint8_t) {
  return false;
}

void ApplicationHost::ShowBusy(uint8_t, double) {}

bool ReallocHostBuffer(void** buffer, size_t* size, void* host_argument) {
  auto* host = static_cast<ApplicationHost*>(host_argument);
  if (host->size_ >= host->max_) return false;
  const size_t grown = NextHostBufferSize(*size, host->max_) / 8 * 8;
  if (grown == 0) return false;
  // In place: the reservation already holds the pages, and the block does
  // not move.
  if (grown > host->size_) {
    if (mprotect(host->buffer_, grown, PROT_READ | PROT_WRITE) != 0) return false;
    host->size_ = grown;
  }
  *buffer = host->buffer_;
  *size = grown;
  return true;
}

bool ForwardPromptToHost(const char* title, int32_t title_length, const char* prompt,
                         int32_t prompt_length, char* buffer, int32_t buffer_size,
                         int32_t* out_length, uint8_t show_cancel, uint8_t ok_is_default,
                         void* host) {
  return static_cast<ApplicationHost*>(host)->Prompt(title, title_length, prompt, prompt_length,
                                                     buffer, buffer_size, out_length, show_cancel,
                                                     ok_is_default);
}

void ForwardBusyToHost(uint8_t show, double seconds, void* host) {
  static_cast<ApplicationHost*>(host)->ShowBusy(show, seconds);
}

int SetWindowCallbacks(ZvMemoryBlock* block, CreateFigureCallback create_figure,
                       WindowRequestCallback window_request, void* argument,
                       const LibraryEntry* figure_table) {
  int rc = kOk;
  if (block->create_figure == nullptr)
    rc = RegisterLibrary(BlockEngine(block), figure_table != nullptr ? figure_table : MorvalenFigureTable(),
                         true);
  block->create_figure = create_figure;
  block->window_request = window_request;
  block->window_argument = argument;
  return rc;
}

}  // namespace kvx
