// Relational and logical operators, floating-point and character tests, case
// conversion, bitwise identity and recursive equality.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// eq '=', ne '~', lt '<', gt '>', le 'L', ge 'G' of the top two values
// element by element; a logical result. 46 for non-numeric operands, 20 for
// incompatible sizes.
[[nodiscard]] int BuiltinCompare(EngineContext* ctx, int selector);

// and '&', or '|', xor '^' of the truth of the top two values. 46 for
// objects, 45 for single and non-array operands, 20 for incompatible sizes.
[[nodiscard]] int BuiltinLogicalOp(EngineContext* ctx, int selector);

// isfinite 'f', isinf 'i', isnan 'n' of a double value. 46 otherwise.
[[nodiscard]] int BuiltinIsNanInf(EngineContext* ctx, int selector);

// isletter 'l', isdigit 'd', isspace 's' of a char array. 46 otherwise.
[[nodiscard]] int BuiltinCharClass(EngineContext* ctx, int selector);

// upper 'u' and lower 'l' of a char array, in place (ASCII letters only).
[[nodiscard]] int BuiltinUpperLower(EngineContext* ctx, int selector);

// same (flag 0) and unsame (flag 1): whether the top two values have equal
// descriptors and data, word for word. Never fails but for stack room.
[[nodiscard]] int BuiltinSame(EngineContext* ctx, int flag);

// isequal of the top n values (n >= 1), recursing into containers.
[[nodiscard]] int BuiltinIsEqual(EngineContext* ctx, int n);

}  // namespace kvx
