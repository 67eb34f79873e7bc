// A user function's source text read into the upper half of the free data
// stack, and walking it line by line, for listings, tracing and the line
// profiler.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

struct FunctionSource {
  const char* text = nullptr;
  int32_t length = 0;
  int32_t first_line = 1;  // source line of the text's first line
};

// 0 or the error of reading the source (the text stays valid until the next
// push onto the data stack).
[[nodiscard]] int FetchFunctionSource(EngineContext* ctx, int32_t function, FunctionSource* out);

// The next line from *pos: its start and length without the line end; *pos
// moves past the line end (CR, LF and CR LF each end a line). False at the
// end of the text.
bool NextSourceLine(const FunctionSource& src, int32_t* pos, const char** line, int32_t* length);

// The text of source line `line` of the function (without its line end);
// false when the source cannot be read or has no such line.
bool GetSourceLine(EngineContext* ctx, int32_t function, int32_t line, const char** text,
                   int32_t* length);

// Whether the line's first word (after blanks) is keyword.
bool LineStartsWithWord(const char* line, int32_t length, const char* keyword);

// The lines of the function itself: up to, not including, the first line
// after the first that begins with "function" or "define".
int32_t FunctionBodyLength(const FunctionSource& src);

}  // namespace kvx
