// Built-ins that turn text into values: str2obj evaluates text that only
// describes data, split cuts a text at every occurrence of a separator.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// str2obj(text): the values the data text denotes, first value on top. 46 for
// a value that is not char, 126/127 when the text yields more or fewer values
// than asked for, 107 when the text would do more than build data. On every
// failure the text's frame is gone and the stack holds the argument as before
// (narrowed to 8-bit text).
[[nodiscard]] int BuiltinStr2obj(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// split(text, separator): a list of the non-empty pieces between occurrences
// of the separator (16-bit units compared exactly). An empty separator cuts
// nothing: the list holds the whole text when it is not empty.
[[nodiscard]] int BuiltinSplit(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
