// The debugger's breakpoint list and the trace target. Breakpoints are
// {function-table index, line} pairs in a heap block (line below 1: the
// function's entry), which grows by eight entries at a time.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

inline constexpr int32_t kBreakpointBlockEntries = 8;

struct Breakpoint {
  int32_t function;
  int32_t line;
};

// The function named by name ("class::name" or a plain name, not
// NUL-terminated) as seen from the current library, or 121 raised with it.
[[nodiscard]] int LookUpFunction(EngineContext* ctx, const char* name, int32_t length,
                                 int32_t* out);

// Appends a breakpoint on the function named by name ("class::name" or a
// plain name, looked up from the current library); 121 (raised with the
// name) for an unknown function, 5 when the heap is full.
[[nodiscard]] int AddBreakpoint(EngineContext* ctx, const char* name, int32_t length,
                                int32_t line);
// With a name: removes that function's breakpoints at the line (all of them
// for a negative line). Without one (null): a line >= 0 removes breakpoint
// number line (103 when out of range), a negative one removes all.
[[nodiscard]] int RemoveBreakpoint(EngineContext* ctx, const char* name, int32_t length,
                                   int32_t line);
int32_t GetBreakpointCount(const EngineContext* ctx);
Breakpoint GetBreakpoint(EngineContext* ctx, int32_t i);
bool HasBreakpoint(EngineContext* ctx, int32_t function, int32_t line);

// Text of breakpoint `number` (-1: the suspended position) into buf: the
// function's qualified name when cap exceeds 32, else a plain name (for -1
// the function's own, for a breakpoint its function's library); with_line
// appends ";" and the line (for a breakpoint only when its line is >= 1).
// 107 for -1 without a suspension, 103 for a number out of range.
[[nodiscard]] int GetBreakpointText(EngineContext* ctx, int32_t number, bool with_line, char* buf,
                                    size_t cap, int32_t* out_line);

// Tracing of one function's lines (all functions without a name), or off;
// 121 for an unknown function. The argument is kept for the trace lines.
[[nodiscard]] int SetTraceFunction(EngineContext* ctx, bool on, const char* name, int32_t length,
                                   uint32_t argument);

}  // namespace kvx
