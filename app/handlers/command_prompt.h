// Text typed at a command prompt: one command line run against the current
// figure, a line handed to a program that waits for input, the prompts
// "D> " and "> ", and expressions evaluated for the host.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

// Receives the display of an evaluated value: (engine, 1, text, length, argument).
using EvaluationCallback = int (*)(EngineContext* ctx, int count, const char* text, int32_t length,
                                   void* argument);

// Points the call context at the current figure (figure context on) and,
// when there is one, opens its display list on its current subplot; 10042
// when the current figure does not exist.
[[nodiscard]] int PrepareCommandContext(ZvMemoryBlock** block_ref);

// Runs one command line, or hands it to a program waiting for input.
[[nodiscard]] int ExecuteCommandText(ZvMemoryBlock** block_ref, const char* text, int32_t length);

// Runs the prepared code (code 500) to its end, closes the display list,
// unwinds after an error (enlarging the block once for a memory-class code)
// and serves the instances' requests.
[[nodiscard]] int FinishCommand(ZvMemoryBlock** block_ref, int code);

// Evaluates an expression of at most one value (126 for more) in the caller's
// scope and gives the display of its value to the callback.
[[nodiscard]] int EvaluateExpressionForHost(ZvMemoryBlock** block_ref, const char* text,
                                            int32_t length, EvaluationCallback callback,
                                            void* argument);

// Runs the interpreter with nothing new to start, so that queued deferred
// calls and suspended runs proceed.
[[nodiscard]] int RunPendingEngineWork(ZvMemoryBlock* block);

// Writes "D> " (suspended in the debugger) or "> " on channel 3, nothing
// while a program waits for its input line.
void ShowPrompt(ZvMemoryBlock* block);

bool IsBlockSuspendedInDebugger(ZvMemoryBlock* block);

// The largest free block of the plot arena, scratch until the arena changes.
void GetBlockFreePlotSpace(ZvMemoryBlock* block, void** out_address, size_t* out_bytes);

}  // namespace kvx
