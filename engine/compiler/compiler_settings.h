// The compiler's view of the engine context: options, the compile listener,
// verbatim delimiters and the current position kept for error reports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx {

struct EngineContext;

// Receives compile events: (context, event, a, b, data, length, argument).
using CompileListener = void (*)(EngineContext* ctx, int event, int a, int b, const void* data,
                                 int length, uintptr_t argument);

// Begin and end texts of verbatim literals; null when not set.
const char* VerbatimBegin(EngineContext* ctx, size_t* length);
const char* VerbatimEnd(EngineContext* ctx, size_t* length);
// Verbatim literals are written out rather than pushed.
bool VerbatimFlag(EngineContext* ctx);
// Length of the filter suffix that follows a verbatim literal at text, 0 none.
int VerbatimSuffixLength(EngineContext* ctx, const char* text, int length);
// Global library index of the filter whose suffix starts the text, -1 none.
int VerbatimFilterIndex(EngineContext* ctx, const char* text, int length);

bool LineInformationEnabled(EngineContext* ctx);
int OptimizationLevel(EngineContext* ctx);
bool AssertionRemoval(EngineContext* ctx);

// The current line kept for error positions.
void SetCompileLine(EngineContext* ctx, int line);

// Raises a compile error with a detail: number (count, character, length of
// text) and text (a name); returns the code.
[[nodiscard]] int RaiseCompileError(EngineContext* ctx, int code, int number, const char* text,
                                    int text_length);

// Reports a compile event to the context's compile listener, if any.
void NotifyCompileListener(EngineContext* ctx, char event, int a, int b, const void* data, int length);

}  // namespace kvx
