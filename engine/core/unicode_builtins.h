// Handlers of the text built-ins unicodeclass, lower, upper, utf8encode and
// utf8decode. Each takes its one input from the top of the value stack and
// replaces it by the result.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// unicodeclass(c): the two-letter category name of one character; 21 when
// the text is not one character, 46 when it is not char.
[[nodiscard]] int BuiltinUnicodeclass(EngineContext* ctx, int nargin, int nargout,
                                      uintptr_t selector);
// lower(s) with selector 'l', upper(s) with selector 'u': every unit of a
// char array converted in place; 46 when not char.
[[nodiscard]] int BuiltinLowerUpper(EngineContext* ctx, int nargin, int nargout,
                                    uintptr_t selector);
// utf8encode(s): a 1 x n uint8 row of the UTF-8 bytes of a char array.
[[nodiscard]] int BuiltinUtf8encode(EngineContext* ctx, int nargin, int nargout,
                                    uintptr_t selector);
// utf8decode(b): a char row of the UTF-8 bytes of an int8, uint8 or logical array.
[[nodiscard]] int BuiltinUtf8decode(EngineContext* ctx, int nargin, int nargout,
                                    uintptr_t selector);

}  // namespace kvx
