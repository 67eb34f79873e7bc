// The desktop host's owner of the memory block: an ApplicationHost with the
// runtime's tables and hooks, the clock marks and the status-bar pane that
// shows "Running" while a handler runs long. The output hooks drop the text
// of channels 1 to 3 (the desktop has no console) and answer 301 for other
// channels, so the file-I/O library's hooks get them.
#pragma once

#include <QLabel>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/handlers/application_host.h"
#include "host/host_builtins.h"
#include "host/host_clock.h"
#include "host/runtime_setup.h"

namespace kvx {

// The framework's window requests and quit reach the host's windows
// through this interface.
class DesktopWindows {
 public:
  virtual ~DesktopWindows() = default;
  // Posts a close request to the main window.
  virtual void RequestClose() = 0;
  // 'S' resize the view, 's' its size, 't' the title, 'u' redraw now;
  // false for other letters and when the request's conditions are not met.
  virtual bool WindowRequest(int letter, const char* text, int32_t* size) = 0;
  // The file dialog of getfile and putfile: true with the chosen full path
  // (UTF-8) on OK. None by default.
  virtual bool ChooseFile(const FileDialogRequest& request, std::string* out_path);
  // Hands an address launchurl accepted to the desktop; true when opened.
  // None by default.
  virtual bool OpenUrl(const char* url);
};

class AppContext : public ApplicationHost {
 public:
  // A block over its whole reservation (the machine's memory, or mem_max
  // where larger; halved while the system refuses it), single-instance, CR LF line ends, the runtime's main table;
  // the engine's text encoding is UTF-8.
  AppContext(int32_t mem_min, int32_t mem_max,
             std::unique_ptr<RuntimeLibraries> libraries = std::make_unique<RuntimeLibraries>());
  ~AppContext() override;

  // The prompt dialog (RunPromptDialog) with the arguments unchanged.
  bool Prompt(const char* title, int32_t title_length, const char* prompt, int32_t prompt_length,
              char* buffer, int32_t buffer_size, int32_t* out_length, uint8_t show_cancel,
              uint8_t ok_is_default) override;
  void ShowBusy(uint8_t show, double seconds) override;

  // The runtime's tables and hooks, then the clock and the abort test. 0 or
  // the first error; nothing without a block (its initialisation result).
  [[nodiscard]] int SetUp(DesktopWindows* windows);

  RuntimeLibraries* libraries() { return libraries_.get(); }
  // Closes the files applications left open.
  void CloseFiles();

  // What the engine and the framework wrote on the error channels (2 and 3)
  // since the last take: the whole message of a handler error (its text,
  // the function and line, the handler's kind). Line ends are LF; at most
  // kErrorOutputBytes are kept.
  std::string TakeErrorOutput();
  void AppendErrorOutput(const char* bytes, int32_t length);
  static constexpr size_t kErrorOutputBytes = 8192;

  std::string credit;              // credit text of the restored image
  QLabel* busy_pane = nullptr;     // status-bar pane 1, none before the frame
  uint8_t possible_error_warnings = 0;
  uint8_t ask_before_closing = 0;
  // The document-save callback of the save command (path, flags, document
  // number); nothing sets it.
  std::function<void(const QString& path, uint32_t flags, uint32_t document)> save_callback;

 private:
  std::unique_ptr<RuntimeLibraries> libraries_;
  double clock_marks_[kClockMarkCount] = {};
  // getfile, putfile and launchurl reach the windows of SetUp through these.
  DesktopServices desktop_;
  std::string error_output_;
};

// The write hook of the desktop: channel 1 is discarded (the runtime has no
// console), channels 2 and 3 are kept by the AppContext its selector names.
int KeepErrorOutput(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length,
                    uintptr_t selector);
// The hooks of the host table (their selector is unused).
int DiscardTextOutput(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length,
                      uintptr_t selector);
int AcceptBuffering(EngineContext* ctx, int32_t fd, uint8_t on, uintptr_t selector);
int ControlTextOutput(EngineContext* ctx, int32_t fd, int32_t request, int32_t* word,
                      uintptr_t selector);
// quit: posts the close request of the DesktopWindows its selector names.
int EngineQuitHook(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
