// The printf engine: formats a format text and argument values into text.
// The format is recycled while argument elements remain, arrays are consumed
// element by element across all arguments, and the default precision is 4.
#pragma once

#include <cstdint>

namespace kvx {

struct EngineContext;

// Formats the top n values (the deepest is the format text) and leaves them
// on the stack. Without stream mode the result char row is pushed on top of
// them. In stream mode nothing is pushed: the text, in the native encoding
// with every LF turned into the host's end-of-line sequence, is handed out
// through *text and *length, valid until the next push.
[[nodiscard]] int FormatEngine(EngineContext* ctx, int n, int stream_mode, const char** text,
                               int32_t* length);

// sprintf(format, arguments...) -> char row.
[[nodiscard]] int BuiltinSprintf(EngineContext* ctx, int nargin, int nargout,
                                 uintptr_t selector);
// fprintf([fd,] format, arguments...) -> number of bytes written.
[[nodiscard]] int BuiltinFprintf(EngineContext* ctx, int nargin, int nargout,
                                 uintptr_t selector);

}  // namespace kvx
