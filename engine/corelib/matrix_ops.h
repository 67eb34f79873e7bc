// The matrix operators on plain double matrices: mtimes (*), mrdivide (/),
// mldivide (\), inv, det and mpower (^). Scalar cases and other numeric
// classes go to the element-wise arithmetic; square systems are solved by
// elimination, non-square divisors through the library built-in "pinv".
// Operands are x at depth 1 and y at depth 0 (inv and det: x on top); the
// result replaces them. On an error the operands stay on the stacks.
#pragma once

#include "engine/core/context.h"
#include "engine/kernels/matrix_product.h"

namespace kvx {

// x*y. 46 when an operand is not numeric or the sizes clash, 21 for two
// non-scalar operands that are not both plain, 20 for unequal inner sizes.
[[nodiscard]] int BuiltinMtimes(EngineContext* ctx);

// x/y, the solution X of X·y = x. 26 for a non-square y without a "pinv"
// built-in; 1 without room for the pivot vector.
[[nodiscard]] int BuiltinMrdivide(EngineContext* ctx);

// x\y, the solution X of x·X = y.
[[nodiscard]] int BuiltinMldivide(EngineContext* ctx);

// Inverse of the square plain matrix on top (26 when not square).
[[nodiscard]] int BuiltinInv(EngineContext* ctx);

// Determinant of the square plain matrix on top (20 when not square).
[[nodiscard]] int BuiltinDet(EngineContext* ctx);

// x^y: scalar powers, a scalar to a square matrix power through the matrix
// exponential, and a square matrix to an integer power in -1023 .. 1023
// (1000 for other exponents).
[[nodiscard]] int BuiltinMpower(EngineContext* ctx);

}  // namespace kvx
