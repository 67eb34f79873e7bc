// The line profiler: one function's source lines timed at each line
// instruction, its start and stop, the command that drives it and its
// report with a small format language.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Report format used when none is given.
inline constexpr char kDefaultProfileFormat[] = "%4l%9.3t%6.1p%% %s\n";
// Widths and precisions of report fields are cut to these.
inline constexpr int kMaxProfileFieldWidth = 300;
inline constexpr int kMaxProfilePrecision = 100;

// Starts timing the lines of the named function, its counters zeroed; 600
// without a clock or without line records, 121 for an unknown function.
[[nodiscard]] int StartProfiling(EngineContext* ctx, const char* name, int32_t length);
void StopProfiling(EngineContext* ctx);
// Stops timing without freeing the counters: the profiled function becomes
// none, so line records are no longer counted while the report stays.
void ClearProfiledFunction(EngineContext* ctx);

// Called by the interpreter at a line record of the current function, and
// when the current function returns.
void ProfileLineRecord(EngineContext* ctx, int32_t function, int32_t line);
void ProfileReturn(EngineContext* ctx, int32_t function);

// Writes the report on channel 1; lines whose share is at or below the
// threshold (percent) show blanks in their "%p" field.
[[nodiscard]] int ProfileReport(EngineContext* ctx, const char* format, int32_t length,
                                double threshold);

// The built-in: no input, "on", "off", "reset", "report" [format], "done",
// "function" name, or a function name.
[[nodiscard]] int ProfileCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t);

}  // namespace kvx
