// The quaternion operators and element-wise functions. Operands are
// quaternion arrays or double arrays (w = the real part, x = y = z = 0);
// every operation works element by element with scalar expansion and writes
// its result into the stack copy of an operand of the result's size.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "numeric/analysis/quaternion/quaternion_block.h"

namespace kvx {

// One operand: a quaternion, or a double array with null x, y and z.
struct QuaternionOperand : QuaternionView {
  bool quaternion = false;
};

// Reads a (depth 1) and b (top). With in_place the two are exchanged on the
// stack (*swapped set) when a scalar a meets a non-scalar b, or a double a
// meets a b of the same scalar-ness; a non-scalar double whose partner is a
// scalar becomes a quaternion in its place. Non-scalar operands must have
// equal dims (20); 45 for a value that is neither kind.
[[nodiscard]] int GetQuaternionOperands(EngineContext* ctx, bool in_place, QuaternionOperand* a,
                                        QuaternionOperand* b, bool* swapped);

// plus, minus, uminus, uplus.
[[nodiscard]] int QuaternionPlus(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int QuaternionMinus(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int QuaternionUminus(EngineContext* ctx, int nargin, int nargout,
                                   uintptr_t selector);
[[nodiscard]] int QuaternionUplus(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// times 't', mtimes 'T', rdivide 'r', mrdivide 'R', ldivide 'l', mldivide 'L':
// a b, a b^-1 and a^-1 b, the factors in their order.
[[nodiscard]] int QuaternionProduct(EngineContext* ctx, int nargin, int nargout,
                                    uintptr_t selector);
// power 'p' and mpower 'm': exp(b log a).
[[nodiscard]] int QuaternionPower(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// eq 'e' and ne 'n': logical arrays of a's dims.
[[nodiscard]] int QuaternionCompare(EngineContext* ctx, int nargin, int nargout,
                                    uintptr_t selector);
// abs 'a', qnorm 'n', real 'r': double arrays of the quaternion's dims.
[[nodiscard]] int QuaternionNorms(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// In place: conj 'c', qimag 'i', qinv 'v', sign 's', exp 'e', log 'l',
// sqrt 'q', sin 'S', cos 'C'; 12 for another selector.
[[nodiscard]] int QuaternionElementwise(EngineContext* ctx, int nargin, int nargout,
                                        uintptr_t selector);

}  // namespace kvx
