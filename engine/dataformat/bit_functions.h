// Bitwise built-ins on integer arrays and on doubles. Integer elements work on
// their own width (char as 16-bit and logical as 8-bit unsigned); a double
// takes part as its value truncated toward zero, of which the low 32 bits are
// used (64 for graycode and igraycode), and gives an unsigned 32-bit result.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// bitget(a, n): bit n (from 1) of each element, in a's class.
[[nodiscard]] int BuiltinBitget(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// bitset(a, n [, v]): bit n set (v true or absent) or cleared.
[[nodiscard]] int BuiltinBitset(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// bitand, bitor, bitxor (selectors '&', '|', '^') of two arrays in their
// common class.
[[nodiscard]] int BuiltinBitop(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// bitcmp(a): every bit complemented; bitcmp(a, n): the lowest n bits.
[[nodiscard]] int BuiltinBitcmp(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// bitshift(a, k [, n]): shifted left by k (right for negative k), masked to n bits.
[[nodiscard]] int BuiltinBitshift(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// bitall (selector '&') and bitany ('|') of the elements along a dimension.
[[nodiscard]] int BuiltinBitfold(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// graycode (selector 'g') and igraycode ('i') of each element, in place.
[[nodiscard]] int BuiltinGraycode(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The lowest n bits of a width of w bits (8, 16, 32 or 64); n outside 1..w
// follows the shift rule of bitcmp and bitshift.
uint64_t BitMask(int32_t w, uint32_t n);

}  // namespace kvx
