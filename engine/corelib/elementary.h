// Element-wise rounding, exponentials, logarithms and square roots of double
// values, computed in place on the value on top of the stack.
#pragma once

#include <cmath>

#include "engine/core/context.h"

namespace kvx {

// Rounding: 't' fix, 'f' floor, 'c' ceil, 'r' round (halves up). Real and
// imaginary parts are rounded separately. 46 for non-double input.
[[nodiscard]] int BuiltinRound(EngineContext* ctx, char selector);

// 'e' exp, 'E' expm1, 'l' log, '1' log10, 'L' log1p, '2' log2, 's' sqrt.
// log, log10, log2 and sqrt of a real array with an element below zero (or
// NaN) make the whole array complex. 46 for non-double input, 1000 for
// another selector.
[[nodiscard]] int BuiltinExpLog(EngineContext* ctx, char selector);

// 'l' reallog, 's' realsqrt: the imaginary part is dropped and the result
// stays real (NaN for negative elements).
[[nodiscard]] int BuiltinRealSqrtLog(EngineContext* ctx, char selector);

// round(x) = floor(x + 0.5) taken exactly: the sum is never rounded, so
// 0.49999999999999994 gives 0 and 2^52 + 1 stays itself.
inline double RoundHalfUp(double x) {
  const double r = std::floor(x);
  // x - floor(x) is exact for every finite double.
  return (x - r >= 0.5) ? r + 1.0 : r;
}

}  // namespace kvx
