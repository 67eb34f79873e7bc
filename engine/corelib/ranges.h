// Ranges (a:b, a:s:b, colon and the constant-range instruction) and the
// small matrix functions transpose, ctranspose, isempty, magic, cross, dot.
#pragma once

#include <complex>

#include "engine/core/context.h"

namespace kvx {

// Pushes the real range a:s:b as a double row (or a single array when
// `single`), each value the previous one plus s; 109 when it is too long.
[[nodiscard]] int PushRange(EngineContext* ctx, double a, double b, double s, bool single);
// Pushes the complex range a:s:b: the points a + k s whose projection on the
// direction from a to b does not pass b.
[[nodiscard]] int PushComplexRange(EngineContext* ctx, std::complex<double> a,
                                   std::complex<double> b, std::complex<double> s, bool single);

// colon(a, b) and colon(a, s, b) in the common class of the operands.
[[nodiscard]] int BuiltinColon(EngineContext* ctx, int n_inputs);
[[nodiscard]] int BuiltinTranspose(EngineContext* ctx);
[[nodiscard]] int BuiltinCTranspose(EngineContext* ctx);
[[nodiscard]] int BuiltinIsEmpty(EngineContext* ctx);
[[nodiscard]] int BuiltinMagic(EngineContext* ctx);
[[nodiscard]] int BuiltinCross(EngineContext* ctx, int n_inputs);
[[nodiscard]] int BuiltinDot(EngineContext* ctx, int n_inputs);

}  // namespace kvx
