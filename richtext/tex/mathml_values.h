// MathML text from values: the built-ins mathml (a number or a matrix),
// mathmlpoly (a polynomial in a variable) and latex2mathml (TeX notation
// with MathML fragments for its parameters "#1" to "#9"), entries of the
// engine's "!KVX" library. Each returns a char row holding MathML.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/registry.h"

namespace kvx {

[[nodiscard]] int BuiltinMathml(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinMathmlpoly(EngineContext* ctx, int nargin, int nargout,
                                    uintptr_t selector);
[[nodiscard]] int BuiltinLatex2mathml(EngineContext* ctx, int nargin, int nargout,
                                      uintptr_t selector);

// The table of the three built-ins, a "!KVX" table; the entry order is part
// of compiled code: append, never move.
extern const LibraryEntry kMathmlLibraryTable[];

}  // namespace kvx
