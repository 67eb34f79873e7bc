// Element-class tests and conversions, and the magnitude, direction and sign
// of double values.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// uplus: char and logical values become uint16 and uint8 arrays; numeric
// values stay as they are. 46 for other values.
[[nodiscard]] int BuiltinUplus(EngineContext* ctx);

// abs, angle and sign of a double value, in place. 46 for other classes.
[[nodiscard]] int BuiltinAbs(EngineContext* ctx);
[[nodiscard]] int BuiltinAngle(EngineContext* ctx);
[[nodiscard]] int BuiltinSign(EngineContext* ctx);

// Class tests: replace any value by a logical scalar.
[[nodiscard]] int BuiltinIsChar(EngineContext* ctx);
[[nodiscard]] int BuiltinIsLogical(EngineContext* ctx);
[[nodiscard]] int BuiltinIsNumeric(EngineContext* ctx);
[[nodiscard]] int BuiltinIsFloat(EngineContext* ctx);
[[nodiscard]] int BuiltinIsInteger(EngineContext* ctx);

// Shape tests of numeric, char and logical values: isscalar, and isvector
// 'v', iscolumn 'c', isrow 'r', ismatrix 'm'. 46 for other values.
[[nodiscard]] int BuiltinIsScalar(EngineContext* ctx);
[[nodiscard]] int BuiltinIsVector(EngineContext* ctx, int selector);

// logical (flag 0) and not (flag 1) by the truth of each element.
[[nodiscard]] int BuiltinLogical(EngineContext* ctx, int flag);

// double and single of numeric, char and logical values.
[[nodiscard]] int BuiltinDouble(EngineContext* ctx);
[[nodiscard]] int BuiltinSingle(EngineContext* ctx);

// char and setstr of n inputs: one converted value, or the rows of all
// inputs padded with spaces to a common width.
[[nodiscard]] int BuiltinChar(EngineContext* ctx, int n);

// cast (flag 0) and typecast (flag 1) of a value to a named class.
[[nodiscard]] int BuiltinCast(EngineContext* ctx, int flag);

// Reverses the bytes of every element of the top value in place.
[[nodiscard]] int BuiltinSwapBytes(EngineContext* ctx);

}  // namespace kvx
