#include "app/builtins/application_host.h"

#include <cstdlib>

#include "app/handlers/host_interface.h"
#include "app/store/main_table.h"
#include "engine/core/registry.h"

namespace kvx {

size_t NextHostBufferSize(size_t size, size_t max) {
  if (size >= max) return 0;
  const size_t grown = size / 2 * 3 + (size % 2) * 3 / 2;
  return grown > max ? max : grown;
}

ApplicationHost::ApplicationHost(const ApplicationHostOptions& options)
    : max_(options.max_bytes < options.block_bytes ? options.block_bytes : options.max_bytes) {
  // Halve the request while the allocation fails, down to the smallest block.
  size_t request = options.block_bytes;
  while (buffer_ == nullptr && request >= kZvMinBlockBytes) {
    buffer_ = std::malloc(request);
    if (buffer_ == nullptr) request /= 2;
  }
  if (buffer_ == nullptr) {
    init_result_ = 10004;
    return;
  }
  size_ = request;
  init_result_ = InitZvMemory(&block_, buffer_, size_, options.copy_library_tables,
                              options.single_instance, options.charset_name, options.line_ending,
                              options.main_table != nullptr ? options.main_table : MorvalenMainTable(),
                              options.quaternion);
  if (init_result_ != 0) return;
  ClearEmbeddedFiles(&host_state_.embedded_files);
  block_->host_state = &host_state_;
  NoteRecordListChange(block_);  // nothing found before counts
  SetMemoryExpansionCallback(block_, &ReallocHostBuffer, this);
  SetDialogCallback(block_, &ForwardPromptToHost, this);
  SetBusyCallback(block_, &ForwardBusyToHost, this);
}

ApplicationHost::~ApplicationHost() { std::free(buffer_); }

bool ApplicationHost::Prompt(const char*, int32_t, const char*, int32_t, char*, int32_t, int32_t*,
                             uint8_t, uint8_t) {
  return false;
}

void ApplicationHost::ShowBusy(uint8_t, double) {}

bool ReallocHostBuffer(void** buffer, size_t* size, void* host_argument) {
  auto* host = static_cast<ApplicationHost*>(host_argument);
  if (host->size_ >= host->max_) return false;
  const size_t grown = NextHostBufferSize(*size, host->max_);
  if (grown == 0) return false;
  void* moved = std::realloc(*buffer, grown);
  if (moved == nullptr) return false;
  *buffer = moved;
  *size = grown;
  host->buffer_ = moved;
  host->size_ = grown;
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
