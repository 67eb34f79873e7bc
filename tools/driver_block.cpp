#include "tools/driver_block.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/application_loading.h"
#include "app/data_files.h"
#include "app/framework_errors.h"
#include "app/host_interface.h"
#include "engine/core/error_codes.h"

namespace kvx {

namespace {

// Channel 1 to stdout, channels 2 and 3 to stderr.
int WriteHook(EngineContext*, int32_t fd, const char* bytes, int32_t length, uintptr_t) {
  FILE* out = fd == 1 ? stdout : (fd == 2 || fd == 3) ? stderr : nullptr;
  if (out == nullptr) return kErrBadFileID;
  if (length < 0) length = static_cast<int32_t>(std::strlen(bytes));
  if (out == stderr) std::fflush(stdout);
  if (length > 0) std::fwrite(bytes, 1, static_cast<size_t>(length), out);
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

// There is no window: every figure and every window request is accepted.
bool AcceptFigure(ZvMemoryBlock*, int32_t, void**, void*) { return true; }
bool AcceptWindowRequest(ZvMemoryBlock*, int32_t, int, const char*, int32_t*, void*, void*) {
  return true;
}

}  // namespace

ApplicationHostOptions DriverHostOptions() {
  ApplicationHostOptions options;
  options.block_bytes = size_t{8} << 20;
  options.max_bytes = size_t{1} << 30;
  options.line_ending = 1;
  options.main_table = RuntimeMainTable();
  return options;
}

int SetUpDriverHost(DriverHost* host, const ApplicationHostOptions& options) {
  host->app.reset();
  host->libraries = std::make_unique<RuntimeLibraries>();
  ApplicationHostOptions o = options;
  UseRuntimeTables(&o, host->libraries.get());
  host->app = std::make_unique<ApplicationHost>(o);
  if (const int rc = host->app->init_result(); rc != kOk) return rc;
  ZvMemoryBlock* block = host->app->block();
  RuntimeHooks hooks;
  hooks.host.write = &WriteHook;
  hooks.host.write_eol_mode = kEolModeLf;
  hooks.host.io_control = &ControlHook;
  hooks.create_figure = &AcceptFigure;
  hooks.window_request = &AcceptWindowRequest;
  if (const int rc = SetUpRuntime(block, host->libraries.get(), hooks); rc != kOk) return rc;
  SetClockCallback(block, &SteadyClock, host->timers, sizeof(double));
  return kOk;
}

int LoadDriverApplication(DriverHost* host, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kZvCannotOpenLib;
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
  const int rc = OpenApplicationOrData(host->app->block_ref(), &id, name.c_str(),
                                       static_cast<int32_t>(name.size()), nullptr, source.data(),
                                       static_cast<int32_t>(source.size()), true, nullptr, nullptr,
                                       nullptr);
  if (rc == kOk && id >= 0) host->app->block()->current_figure = id;
  return rc;
}

}  // namespace kvx
