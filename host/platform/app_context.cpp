/*
 * Ties the engine's memory block to the desktop: it chooses the block's options, installs the
 * hooks for output, quit, window requests, clock and abort test, and gathers error text until
 * someone takes it. The constructor makes the block, and SetUp then registers the hooks. These are
 * plain functions that receive an opaque selector or argument, and those that need an object cast
 * it back to the AppContext or DesktopWindows given in SetUp. Both objects must therefore outlive
 * the last hook call.
 */
#include "host/platform/app_context.h"

#include <QStatusBar>

#include <cstring>

#include "app/handlers/host_interface.h"
#include "engine/core/error_codes.h"
#include "host/platform/abort_key.h"
#include "host/platform/prompt_dialog.h"

namespace kvx {
namespace {

ApplicationHostOptions DesktopHostOptions(int32_t mem_min, int32_t mem_max,
                                          RuntimeLibraries* libraries) {
  ApplicationHostOptions options;
  // The block over its whole reservation: the machine's size, or "MemMax"
  // where that is larger. Its memory is taken as the areas use it, so
  // "MemMin" gives no smaller start, and nothing grows or moves.
  (void)mem_min;
  const size_t machine = MachineZvBlockLimit();
  options.block_bytes = 0;
  // The larger limit wins, so mem_max can raise the reservation above the machine's figure but not
  // lower it.
  options.max_bytes = static_cast<size_t>(mem_max) > machine ? static_cast<size_t>(mem_max) : machine;
  options.copy_library_tables = false;
  options.single_instance = true;
  options.charset_name = nullptr;
  options.line_ending = 2;
  UseRuntimeTables(&options, libraries);
  return options;
}

bool HandleWindowRequest(ZvMemoryBlock*, int32_t, int letter, const char* text, int32_t* size,
                         void*, void* argument) {
  return static_cast<DesktopWindows*>(argument)->WindowRequest(letter, text, size);
}

}  // namespace

int DiscardTextOutput(EngineContext*, int32_t fd, const char*, int32_t, uintptr_t) {
  return fd >= 1 && fd <= 3 ? kOk : kErrBadFileID;
}

int KeepErrorOutput(EngineContext*, int32_t fd, const char* bytes, int32_t length,
                    uintptr_t selector) {
  if (fd < 1 || fd > 3) return kErrBadFileID;
  // Text for channel 1, a zero selector or null bytes is dropped, yet the write still reports
  // success, so the writer sees no error.
  if (fd != 1 && selector != 0 && bytes != nullptr)
    reinterpret_cast<AppContext*>(selector)->AppendErrorOutput(bytes, length);
  return kOk;
}

int AcceptBuffering(EngineContext*, int32_t fd, uint8_t, uintptr_t) {
  return fd >= 1 && fd <= 3 ? kOk : kErrBadFileID;
}

// Narrower than the write and buffering hooks: channel 3 is refused here although they accept it.
int ControlTextOutput(EngineContext*, int32_t fd, int32_t, int32_t*, uintptr_t) {
  return fd == 1 || fd == 2 ? kOk : kErrBadFileID;
}

// The close is only requested here, and kOk goes back to the engine whatever the windows make of
// it.
int EngineQuitHook(EngineContext*, int, int, uintptr_t selector) {
  reinterpret_cast<DesktopWindows*>(selector)->RequestClose();
  return kOk;
}

// Defaults for windows that offer neither service: both answer false, and the output path is left
// untouched.
bool DesktopWindows::ChooseFile(const FileDialogRequest&, std::string*) { return false; }
bool DesktopWindows::OpenUrl(const char*) { return false; }

namespace {

// Adapters from the callback form with a trailing void* to the virtual methods; the pointer is the
// one SetUp stores in desktop_.argument.
bool ForwardChooseFile(const FileDialogRequest& request, std::string* out_path, void* windows) {
  return static_cast<DesktopWindows*>(windows)->ChooseFile(request, out_path);
}
bool ForwardOpenUrl(const char* url, void* windows) {
  return static_cast<DesktopWindows*>(windows)->OpenUrl(url);
}

}  // namespace

// The libraries are made before the block, whose initialisation registers
// some of them; the pointer stays valid when the owner moves in.
AppContext::AppContext(int32_t mem_min, int32_t mem_max,
                       std::unique_ptr<RuntimeLibraries> libraries)
    : ApplicationHost(DesktopHostOptions(mem_min, mem_max, libraries.get())),
      libraries_(std::move(libraries)) {
  // The block can be null here when it could not be made. The constructor reports nothing; SetUp
  // returns the initialisation result instead.
  if (block() != nullptr) SetTextEncoding(block(), 'u');
}

AppContext::~AppContext() = default;

bool AppContext::Prompt(const char* title, int32_t title_length, const char* prompt,
                        int32_t prompt_length, char* buffer, int32_t buffer_size,
                        int32_t* out_length, uint8_t show_cancel, uint8_t ok_is_default) {
  return RunPromptDialog(title, title_length, prompt, prompt_length, buffer, buffer_size,
                         out_length, show_cancel, ok_is_default);
}

void AppContext::ShowBusy(uint8_t show, double) {
  if (busy_pane == nullptr) return;
  busy_pane->setText(show != 0 ? QStringLiteral("Running") : QString());
  // No events are processed while a handler runs, so the paint that setText schedules would come
  // too late; repaint shows the change now.
  busy_pane->repaint();
}

int AppContext::SetUp(DesktopWindows* windows) {
  if (block() == nullptr) return init_result();
  RuntimeHooks hooks;
  hooks.host.write = &KeepErrorOutput;
  hooks.host.write_selector = reinterpret_cast<uintptr_t>(this);
  // Line ends are LF on this system, in the files applications write too.
  hooks.host.write_eol_mode = kEolModeLf;
  hooks.host.buffering = &AcceptBuffering;
  hooks.host.io_control = &ControlTextOutput;
  hooks.host.quit = &EngineQuitHook;
  // The hooks cast this number straight back to DesktopWindows*, so it must be made from exactly
  // that type; a derived class's pointer could differ under multiple inheritance.
  hooks.host.quit_selector = reinterpret_cast<uintptr_t>(windows);
  desktop_.choose_file = &ForwardChooseFile;
  desktop_.open_url = &ForwardOpenUrl;
  desktop_.argument = windows;
  // This hands over the address of a member, so the AppContext must stay in place while the hooks
  // are in use.
  hooks.host.desktop = &desktop_;
  hooks.window_request = &HandleWindowRequest;
  hooks.window_argument = windows;
  // On failure SetUp returns here, before the file table is reset and the abort test and clock are
  // installed.
  if (const int rc = SetUpRuntime(block(), libraries_.get(), hooks); rc != kOk) return rc;
  ResetFileioTable(&libraries_->fileio);
  SetAbortTestCallback(block(), &EngineAbortKeyTest, 0);
  SetClockCallback(block(), &ReadElapsedTime, clock_marks_, sizeof(double));
  return kOk;
}

}  // namespace kvx

namespace kvx {

void AppContext::CloseFiles() {
  if (libraries_) CloseAllFileioFiles(&libraries_->fileio);
}

void AppContext::AppendErrorOutput(const char* bytes, int32_t length) {
  // A negative length means that the text ends at its first zero byte.
  if (length < 0) length = static_cast<int32_t>(std::strlen(bytes));
  // The earliest kErrorOutputBytes are kept and later text is dropped until the next take.
  // Carriage returns do not count: "ab\r\n" adds three bytes.
  for (int32_t i = 0; i < length && error_output_.size() < kErrorOutputBytes; ++i)
    if (bytes[i] != '\r') error_output_.push_back(bytes[i]);
}

std::string AppContext::TakeErrorOutput() {
  std::string out;
  // The swap leaves the member empty, so a text is handed out once and the full capacity is free
  // again.
  out.swap(error_output_);
  return out;
}

}  // namespace kvx
