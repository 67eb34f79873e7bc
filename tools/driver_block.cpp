#include "tools/driver_block.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/handlers/host_interface.h"
#include "app/language/application_loading.h"
#include "app/session/data_files.h"
#include "app/store/framework_errors.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "host/stored_application.h"

namespace kvx {

namespace {

// Channel 1 to stdout, channels 2 and 3 to stderr.
int WriteHook(EngineContext*, int32_t fd, const char* bytes, int32_t length, uintptr_t selector) {
  FILE* out = fd == 1 ? stdout : (fd == 2 || fd == 3) ? stderr : nullptr;
  if (out == nullptr) return kErrBadFileID;
  if (length < 0) length = static_cast<int32_t>(std::strlen(bytes));
  if (length <= 0) return kOk;
  const size_t n = static_cast<size_t>(length);
  DriverHost* host = reinterpret_cast<DriverHost*>(selector);
  DriverAttempts* attempts = host != nullptr ? host->attempts.get() : nullptr;
  if (out == stdout) {
    if (attempts != nullptr) attempts->ReleaseBeforeOutput();
  } else {
    if (attempts != nullptr && attempts->Hold(bytes, n)) return kOk;
    std::fflush(stdout);
  }
  std::fwrite(bytes, 1, n, out);
  if (out == stderr && host != nullptr) host->error_bytes += n;
  return kOk;
}

// Control requests on the output channels change nothing here.
int ControlHook(EngineContext*, int32_t fd, int32_t, int32_t*, uintptr_t) {
  return fd == 1 || fd == 2 ? kOk : kErrBadFileID;
}

// A steady clock; each slot holds the time of its last restart.
double SteadyClock(void* slot, int, int restart) {
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  double start;
  std::memcpy(&start, slot, sizeof start);
  if (restart != 0) std::memcpy(slot, &now, sizeof now);
  return now - start;
}

// There is no window: every figure and every window request is accepted,
// except the question for the window's size ('s'), which has no answer (so
// zvwindowsize gives [] and a saved ZVD keeps no size of 0 x 0).
bool AcceptFigure(ZvMemoryBlock*, int32_t, void**, void*) { return true; }
bool AcceptWindowRequest(ZvMemoryBlock*, int32_t, int letter, const char*, int32_t*, void*,
                         void*) {
  return letter != 's';
}

}  // namespace

ApplicationHostOptions DriverHostOptions() {
  ApplicationHostOptions options;
  // The block over its whole reservation, sized from the machine: its areas
  // have their full room at once and a handler runs once.
  options.block_bytes = 0;
  options.max_bytes = 0;
  options.line_ending = 1;
  options.main_table = RuntimeMainTable();
  return options;
}

int SetUpDriverHost(DriverHost* host, const ApplicationHostOptions& options) {
  host->attempts.reset();
  host->app.reset();
  host->libraries = std::make_unique<RuntimeLibraries>();
  host->extensions = std::make_unique<ExtensionHost>();
  ApplicationHostOptions o = options;
  UseRuntimeTables(&o, host->libraries.get());
  host->app = std::make_unique<DriverApplicationHost>(o);
  if (const int rc = host->app->init_result(); rc != kOk) return rc;
  ZvMemoryBlock* block = host->app->block();
  RuntimeHooks hooks;
  hooks.host.write = &WriteHook;
  hooks.host.write_selector = reinterpret_cast<uintptr_t>(host);
  hooks.host.write_eol_mode = kEolModeLf;
  hooks.host.io_control = &ControlHook;
  hooks.create_figure = &AcceptFigure;
  hooks.window_request = &AcceptWindowRequest;
  if (const int rc = SetUpRuntime(block, host->libraries.get(), hooks); rc != kOk) return rc;
  SetClockCallback(block, &SteadyClock, host->timers, sizeof(double));
  host->attempts = std::make_unique<DriverAttempts>(host->app.get(), &host->libraries->fileio,
                                                    &host->error_bytes);
  host->attempts->Install(block);
  return kOk;
}

namespace {

// A prompt text on one line: quoted, with line ends as "\n".
void PrintPromptText(const char* label, const char* text, int32_t length) {
  std::printf(" %s=\"", label);
  for (int32_t i = 0; text != nullptr && i < length; ++i) {
    if (text[i] == '\n') std::fputs("\\n", stdout);
    else std::putchar(text[i]);
  }
  std::putchar('"');
}

}  // namespace

bool DriverApplicationHost::Prompt(const char* title, int32_t title_length, const char* prompt,
                                   int32_t prompt_length, char* buffer, int32_t buffer_size,
                                   int32_t* out_length, uint8_t show_cancel, uint8_t ok_is_default) {
  std::printf("prompt");
  PrintPromptText("title", title, title_length);
  PrintPromptText("text", prompt, prompt_length);
  std::printf(" cancel=%d default=%s", show_cancel, ok_is_default != 0 ? "ok" : "cancel");
  if (buffer != nullptr && out_length != nullptr)
    PrintPromptText("value", buffer, std::clamp(*out_length, 0, buffer_size));
  std::printf("\n");
  std::optional<std::string> answer;
  if (!answers_.empty()) {
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  if (!answer) return false;
  if (buffer != nullptr && out_length != nullptr) {
    const int32_t n = std::min(static_cast<int32_t>(answer->size()), buffer_size);
    std::memcpy(buffer, answer->data(), static_cast<size_t>(n));
    if (n < buffer_size) buffer[n] = 0;
    *out_length = n;
  }
  return true;
}

int QueueDriverAnswer(DriverHost* host, std::string_view line) {
  const size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  if (name == ":cancel") {
    host->app->QueueAnswer(std::nullopt);
    return kOk;
  }
  host->app->QueueAnswer(std::string(space == std::string_view::npos ? "" : line.substr(space + 1)));
  return kOk;
}

int LoadDriverApplication(DriverHost* host, const std::string& path) {
  // A load starts without the line of an earlier error, which a failure's
  // text would otherwise name.
  ClearErrorLocation(BlockEngine(host->app->block()));
  std::ifstream in(path, std::ios::binary);
  if (!in) return kErrFileNotFound;
  std::ostringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  const size_t slash = path.find_last_of('/');
  const std::string name = path.substr(slash + 1);
  // A data file's application is read by name from the data file's folder.
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  SetLibraryPath(&host->libraries->library_path, "", 0);
  if (!folder.empty())
    AppendLibraryPath(&host->libraries->library_path, folder.data(),
                      static_cast<int32_t>(folder.size()));
  int32_t id = -1;
  ExtensionSource modules{host->extensions.get(), ApplicationExtensionFolder(path.c_str())};
  const int rc = OpenApplicationOrData(host->app->block_ref(), &id, name.c_str(),
                                       static_cast<int32_t>(name.size()), nullptr, source.data(),
                                       static_cast<int32_t>(source.size()), true, nullptr,
                                       &LoadDeclaredExtension, &modules);
  if (rc == kOk && id >= 0) host->app->block()->current_figure = id;
  return rc;
}

}  // namespace kvx
