#include "host/host_builtins.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"

namespace kvx {
namespace {

HostClockState* StateOf(uintptr_t selector) { return reinterpret_cast<HostClockState*>(selector); }

// The desktop built-ins' error: "Not supported" with the reason.
int NotAvailable(EngineContext* ctx, const char* what) {
  std::string msg = what;
  msg += " is not available without the desktop host";
  return RaiseErrorById(ctx, "KVX:notSupported", -1, msg.data(), static_cast<int>(msg.size()));
}

// Inputs of getfile and putfile: every one present must be text.
int CheckTextInputs(EngineContext* ctx, int nargin) {
  for (int d = 0; d < nargin; ++d)
    if (!IsChar(ctx, d)) return kErrWrongType;
  return kOk;
}

}  // namespace

double ProcessSeconds(const HostClockState& state) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - state.start)
                      .count();
  return static_cast<double>(ns) / 1e9;
}

int BuiltinClock(EngineContext* ctx, int, int, uintptr_t selector) {
  HostClockState* s = StateOf(selector);
  double* row = nullptr;
  if (const int rc = PushMatrix(ctx, 1, 6, &row, nullptr); rc != kOk) return rc;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const double t = ProcessSeconds(*s);
  if (!s->anchored) {
    s->clock_anchor = local.tm_sec + 60.0 * local.tm_min + 3600.0 * local.tm_hour +
                      86400.0 * local.tm_mday - t;
    s->anchored = true;
  }
  const double T = t + s->clock_anchor;
  const double day = std::floor(T / 86400);
  const double hour = std::floor((T - 86400 * day) / 3600);
  const double minute = std::floor((T - 86400 * day - 3600 * hour) / 60);
  row[0] = 1900.0 + local.tm_year;
  row[1] = 1.0 + local.tm_mon;
  row[2] = day;
  row[3] = hour;
  row[4] = minute;
  row[5] = T - 86400 * day - 3600 * hour - 60 * minute;
  return kOk;
}

int BuiltinTic(EngineContext*, int, int, uintptr_t selector) {
  HostClockState* s = StateOf(selector);
  s->tic_mark = ProcessSeconds(*s);
  return kOk;
}

int BuiltinToc(EngineContext* ctx, int, int, uintptr_t selector) {
  const HostClockState* s = StateOf(selector);
  return PushReal(ctx, ProcessSeconds(*s) - s->tic_mark);
}

int BuiltinGetenv(EngineContext* ctx, int, int, uintptr_t) {
  char* text = nullptr;
  int length = 0;
  if (const int rc = GetText(ctx, 0, &text, &length); rc != kOk) return rc;
  const std::string name(text != nullptr ? text : "", static_cast<size_t>(length));
  DropValues(ctx, 0, 1);
  // A name with a NUL inside names no variable.
  const char* value = name.find('\0') == std::string::npos ? std::getenv(name.c_str()) : nullptr;
  if (value == nullptr) return PushText(ctx, 0, "");
  return PushText(ctx, -1, value);
}

int BuiltinSetenv(EngineContext*, int, int, uintptr_t) { return kErrNotSupported; }

int BuiltinGetFile(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (const int rc = CheckTextInputs(ctx, nargin); rc != kOk) return rc;
  return NotAvailable(ctx, "The file dialog of getfile");
}

int BuiltinPutFile(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (const int rc = CheckTextInputs(ctx, nargin); rc != kOk) return rc;
  return NotAvailable(ctx, "The file dialog of putfile");
}

int BuiltinLaunchUrl(EngineContext* ctx, int, int, uintptr_t) {
  if (!IsChar(ctx, 0)) return kErrWrongType46;
  return NotAvailable(ctx, "Opening a URL with launchurl");
}

int BuiltinQuitUnavailable(EngineContext* ctx, int, int, uintptr_t) {
  return NotAvailable(ctx, "quit");
}

}  // namespace kvx
