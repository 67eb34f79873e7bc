// Ranges (a:b, a:s:b, colon and the constant-range instruction) and the
// small matrix functions transpose, ctranspose, isempty, magic, cross, dot.
#pragma once

#include <complex>

#include "engine/core/context.h"

namespace kvx {

// The number of elements of the real range start:step:end as the colon
// counts them: (end - start + step)/step rounded down after a relative slack
// of 1000 units in the last place has absorbed the division's rounding. 0
// for an empty range, a zero or NaN step or a NaN bound; +inf for a range
// with an infinite bound in the step's direction. Never capped.
double RangeElementCount(double start, double step, double end);

// Pushes the real range start:step:end as a double row (or a single array
// when `single`), each value the previous one plus step; 109 when it is too
// long. The arguments come in the order of the expression.
[[nodiscard]] int PushRange(EngineContext* ctx, double start, double step, double end,
                            bool single);
// Pushes the complex range start:step:end: the points start + k step whose
// projection on the direction from start to end does not pass end.
[[nodiscard]] int PushComplexRange(EngineContext* ctx, std::complex<double> start,
                                   std::complex<double> step, std::complex<double> end,
                                   bool single);

// colon(a, b) and colon(a, s, b) in the common class of the operands.
[[nodiscard]] int BuiltinColon(EngineContext* ctx, int n_inputs);
[[nodiscard]] int BuiltinTranspose(EngineContext* ctx);
[[nodiscard]] int BuiltinCTranspose(EngineContext* ctx);
[[nodiscard]] int BuiltinIsEmpty(EngineContext* ctx);
[[nodiscard]] int BuiltinMagic(EngineContext* ctx);
[[nodiscard]] int BuiltinCross(EngineContext* ctx, int n_inputs);
[[nodiscard]] int BuiltinDot(EngineContext* ctx, int n_inputs);

}  // namespace kvx
