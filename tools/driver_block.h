// The memory block of the headless programs (zvrun, zvpack): an
// ApplicationHost set up as the runtime's, with channel 1 on stdout and
// channels 2 and 3 on stderr (LF line ends), a steady clock and no windows.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/builtins/application_host.h"
#include "host/extension_loader.h"
#include "host/runtime_setup.h"
#include "tools/driver_attempts.h"

namespace kvx {

inline constexpr int kDriverTimerSlots = 6;

// The driver's host: each prompt is printed on stdout ("prompt ..." with its
// title, text, buttons and editable text) and takes the next answer queued by
// the script, OK with a text or Cancel; with no answer queued it is a Cancel.
class DriverApplicationHost : public ApplicationHost {
 public:
  using ApplicationHost::ApplicationHost;
  bool Prompt(const char* title, int32_t title_length, const char* prompt, int32_t prompt_length,
              char* buffer, int32_t buffer_size, int32_t* out_length, uint8_t show_cancel,
              uint8_t ok_is_default) override;
  // The answer to a later prompt: OK with the text, or Cancel (nullopt).
  void QueueAnswer(std::optional<std::string> text) { answers_.push_back(std::move(text)); }

 private:
  std::deque<std::optional<std::string>> answers_;
};

// The size of the driver's last paint, as a window's view keeps its own:
// zvrun's :paint and its paint before a pointer command lay a figure out
// anew, running its draw handlers, only at another size or figure.
struct DriverPaintSize {
  int32_t instance = -1;  // -1 before the first paint
  double width = 0;
  double height = 0;
};

struct DriverHost {
  std::unique_ptr<RuntimeLibraries> libraries;  // outlives the block
  // The extension modules' records; each block starts with none, and they
  // outlive it, which holds addresses of their rows.
  std::unique_ptr<ExtensionHost> extensions;
  std::unique_ptr<DriverApplicationHost> app;
  // Holds each attempt's messages, and the block's state for a command line,
  // so that an attempt that failed for want of memory runs again unseen.
  std::unique_ptr<DriverAttempts> attempts;
  double timers[kDriverTimerSlots] = {};
  DriverPaintSize last_paint;
  size_t error_bytes = 0;  // bytes written on channels 2 and 3 so far
  const char* answer_text = nullptr;  // the wording of the line's 10200, when it has one
};

// Creates the block and sets it up; 0 or the first error.
[[nodiscard]] int SetUpDriverHost(DriverHost* host, const ApplicationHostOptions& options);

// The options every driver block starts from.
ApplicationHostOptions DriverHostOptions();

// The driver commands ":answer TEXT" (OK with TEXT as the edited text) and
// ":cancel", which queue the answer of a later prompt.
[[nodiscard]] int QueueDriverAnswer(DriverHost* host, std::string_view line);

// Loads the application file (its name without folder is the application's
// name, the source kept; a ZVD data file loads its application from the
// file's folder) and makes it the current figure. The extension modules it
// names are loaded from "ZVRuntimeExt" beside it.
[[nodiscard]] int LoadDriverApplication(DriverHost* host, const std::string& path);

}  // namespace kvx
