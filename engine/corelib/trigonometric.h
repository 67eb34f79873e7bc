// Trigonometric and hyperbolic functions, their reciprocals and inverses,
// sinc and atan2 on double values.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// Element-wise in place on the double value on top. Letters: 's' sin, 'c'
// cos, 't' tan, 'S' asin, 'C' acos, 'T' atan, 'n' sinc; with `reciprocal`
// the lower-case letters give csc, sec, cot (the result is inverted) and the
// upper-case ones acsc, asec, acot (the argument is inverted first). Inverse
// functions of real elements outside their real domain make the whole array
// complex. 46 for non-double input, 1000 for another letter.
[[nodiscard]] int BuiltinTrig(EngineContext* ctx, char letter, int reciprocal);

// The hyperbolic counterparts: 's' sinh, 'c' cosh, 't' tanh, 'S' asinh,
// 'C' acosh, 'T' atanh, with `reciprocal` as for BuiltinTrig.
[[nodiscard]] int BuiltinHyperbolic(EngineContext* ctx, char letter, int reciprocal);

// atan2(y, x) of the real parts of the two double values on top (x on top),
// with scalar expansion; replaces them by the result. 46 for non-double
// input, 20 for two non-scalars of different dims.
[[nodiscard]] int BuiltinAtan2(EngineContext* ctx);

}  // namespace kvx
