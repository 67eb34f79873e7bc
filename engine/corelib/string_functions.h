// String built-ins on char arrays read as their characters in storage order.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// strcmp (case_flag 0) and strcmpi (1) of two strings, with an optional
// limit n as third input.
[[nodiscard]] int BuiltinStrcmp(EngineContext* ctx, int case_flag, int inputs);
// strfind(text, pattern): the 1-based start of every occurrence.
[[nodiscard]] int BuiltinStrfind(EngineContext* ctx);
// findstr(text, pattern), library built-in: warns on channel 2 that it is
// obsolete, then runs strfind.
[[nodiscard]] int BuiltinFindstr(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// strmatch(str, strs [, option]): number of the first matching row/element.
[[nodiscard]] int BuiltinStrmatch(EngineContext* ctx, int inputs);
// strrep(s, from, to): occurrences replaced from left to right.
[[nodiscard]] int BuiltinStrrep(EngineContext* ctx);
// deblank (flag 0) and strtrim (flag 1).
[[nodiscard]] int BuiltinStrtrim(EngineContext* ctx, int flag);
// [token, remainder] = strtok(s [, delims]).
[[nodiscard]] int BuiltinStrtok(EngineContext* ctx, int inputs, int outputs);

}  // namespace kvx
