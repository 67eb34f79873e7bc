// Handlers of the constructor built-ins: arrays made from sizes (zeros,
// ones, eye, rand, randn, cell, randi, true, false), the constants inf, nan,
// realmin, realmax and eps, complex and imag, and typed integer literals.
// Inputs are the top values of the value stack, the first deepest; each
// handler removes them and leaves its result on top.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// zeros ('z'), ones ('o'), eye ('e'), rand ('r'), randn ('n'), cell ('c').
[[nodiscard]] int BuiltinMakeArray(EngineContext* ctx, int selector, int n_inputs);
[[nodiscard]] int BuiltinRandi(EngineContext* ctx, int n_inputs);
// true ('t'), false ('f').
[[nodiscard]] int BuiltinTrueFalse(EngineContext* ctx, int selector, int n_inputs);
// inf ('i'), nan ('n'), realmin ('m'), realmax ('M'); 12 for other selectors.
[[nodiscard]] int BuiltinInfNan(EngineContext* ctx, int selector, int n_inputs);
[[nodiscard]] int BuiltinEps(EngineContext* ctx, int n_inputs);
[[nodiscard]] int BuiltinComplex(EngineContext* ctx);
[[nodiscard]] int BuiltinImag(EngineContext* ctx);

// A 1 x 1 integer array of element_size bytes (1, 2, 4, 8) holding value
// (sign-extended for 8-byte classes, low bytes otherwise).
[[nodiscard]] int PushIntegerLiteral(EngineContext* ctx, int element_size, bool is_unsigned,
                                     int32_t value);

}  // namespace kvx
