// Interactive debugging built-ins: the call stack, suspension, breakpoints,
// continuing, stepping and quitting a suspended run, listings of a
// function's source with line numbers and markers, and tracing. No engine
// table registers them; a host offers them under names of its choice.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

[[nodiscard]] int DebugStackCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int DebugSuspendCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int DebugStopCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int DebugClearCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int DebugStatusCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int DebugContinueCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int DebugStepCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int DebugQuitCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int DebugTypeCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int DebugTraceCommand(EngineContext* ctx, int nargin, int nargout, uintptr_t);

// Raises the error that says why the function has no source to break in or
// to list: "KVX:undefFun" with a message for native and other callables,
// 121 with the name when nothing of that name exists.
[[nodiscard]] int ReportBreakFailure(EngineContext* ctx, const char* name, int32_t length,
                                     bool breaking);

// True for the name of a registered library built-in or a core built-in.
bool IsNativeName(EngineContext* ctx, const char* name);

// The seven-character prefix of a source listing line: the current-line and
// breakpoint markers and the line number right-aligned in four positions
// (wider numbers take the room they need). Returns the length written.
int FormatListingPrefix(char* out, size_t cap, bool current, bool breakpoint, int32_t line);

}  // namespace kvx
