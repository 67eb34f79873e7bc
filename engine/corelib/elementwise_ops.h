// The element-wise arithmetic built-ins plus, minus, times, rdivide, ldivide,
// rem, mod, power and realpow for every numeric, char and logical class.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/value_format.h"

namespace kvx {

// Selector characters of BuiltinArithmetic.
inline constexpr int kArithPlus = '+';
inline constexpr int kArithMinus = '-';
inline constexpr int kArithTimes = '*';
inline constexpr int kArithRdivide = '/';
inline constexpr int kArithLdivide = '\\';
inline constexpr int kArithRem = '%';
inline constexpr int kArithMod = 'o';
inline constexpr int kArithPower = '^';
inline constexpr int kArithRealpow = 'r';

// Combines x (depth 1) and y (depth 0) element by element with the operation
// named by `selector` and replaces both by the result. 46 for operands that
// are not numeric, char or logical arrays (nothing changed), 20 for
// incompatible sizes, 45 for rem/mod of complex values, 107 for power and
// realpow of integer classes, 3/109 when the result does not fit.
[[nodiscard]] int BuiltinArithmetic(EngineContext* ctx, int selector);

// + - * / (selectors as above) of two real plain double matrices x and y
// whose data lie anywhere (read only), either of them a scalar (xs, ys)
// repeated over the other: the result, of descriptor d (the other's), pushed
// as a new matrix with the bits BuiltinArithmetic gives for the two on the
// stack.
[[nodiscard]] int PushPlainArithmetic(EngineContext* ctx, int selector, const ValueDescriptor& d,
                                      const double* x, bool xs, const double* y, bool ys);

// The same operation written to the n doubles at r, which overlap neither
// operand.
void WritePlainArithmetic(int selector, double* r, const double* x, bool xs, const double* y,
                          bool ys, int64_t n);

// Whether the value at depth is a numeric, char or logical array (a plain
// matrix or an array block of a known class).
bool IsNumericOperand(EngineContext* ctx, int32_t depth);

// x^y for complex doubles.
void ComplexPower(double xr, double xi, double yr, double yi, double* out_re, double* out_im);

}  // namespace kvx
