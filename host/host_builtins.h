// The host's own built-ins: the calendar clock and the stopwatch (clock, tic,
// toc), the process environment (getenv; setenv and unsetenv are refused),
// and the desktop ones (getfile, putfile, launchurl), which need the desktop
// host and report that they are not available until it is there. The clock
// state is owned by the host and reaches the built-ins as their selector.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// The process clock and the two marks the clock built-ins keep.
struct HostClockState {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool anchored = false;    // set by the first clock
  double clock_anchor = 0;  // seconds from day 0 of the month to process-clock 0
  double tic_mark = 0;      // process-clock reading of the last tic
};

// Seconds since the state was created, from the monotonic clock's
// nanoseconds.
double ProcessSeconds(const HostClockState& state);

// clock -> [year month day hour minute seconds]; day, hour, minute and
// seconds advance with the process clock from the first call on, so they
// never go backwards when the system time is changed.
[[nodiscard]] int BuiltinClock(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// tic: marks the process clock. toc: seconds since the last tic.
[[nodiscard]] int BuiltinTic(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinToc(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// getenv(name) -> the variable's value, empty when it is not set.
[[nodiscard]] int BuiltinGetenv(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// setenv(name, value), unsetenv(name): 1000 "Not supported", inputs untouched.
[[nodiscard]] int BuiltinSetenv(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// getfile, putfile, launchurl: the file dialogs and the URL opener belong to
// the desktop host; here they check their inputs and fail with 1000.
[[nodiscard]] int BuiltinGetFile(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinPutFile(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinLaunchUrl(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// quit, where the host has not installed its own: 1000.
[[nodiscard]] int BuiltinQuitUnavailable(EngineContext* ctx, int nargin, int nargout,
                                         uintptr_t selector);

}  // namespace kvx
