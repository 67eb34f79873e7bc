// Creating, recognising, showing, converting and measuring quaternion
// arrays, and writing them as source text.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// quaternion(), quaternion(a), quaternion(w, v), quaternion(x, y, z),
// quaternion(w, x, y, z); a quaternion alone is returned unchanged. 46 for
// arguments that are not double arrays, 20 and 21 for mismatched sizes.
[[nodiscard]] int QuaternionConstruct(EngineContext* ctx, int nargin, int nargout,
                                      uintptr_t selector);
// isquaternion(a): logical scalar.
[[nodiscard]] int QuaternionIsQuaternion(EngineContext* ctx, int nargin, int nargout,
                                         uintptr_t selector);
// q2str(q) gives the display text; with no output (disp) it is written to
// channel 1 with an end of line.
[[nodiscard]] int QuaternionText(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// double(q): [w x y z] rows for a column, else the components as pages of a
// last dimension of 4.
[[nodiscard]] int QuaternionDouble(EngineContext* ctx, int nargin, int nargout,
                                   uintptr_t selector);
// isempty(q).
[[nodiscard]] int QuaternionIsEmpty(EngineContext* ctx, int nargin, int nargout,
                                    uintptr_t selector);
// length 'l', ndims 'd', numel 'e'; 12 for another selector.
[[nodiscard]] int QuaternionSizeQuery(EngineContext* ctx, int nargin, int nargout,
                                      uintptr_t selector);
// size(q) and size(q, d).
[[nodiscard]] int QuaternionSize(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// beginning 'b' and end 'e' (q, k, n) in index context.
[[nodiscard]] int QuaternionIndexBound(EngineContext* ctx, int nargin, int nargout,
                                       uintptr_t selector);
// The "+dump" hook: the quaternion on top as 8-bit source text in output
// (capacity bytes); the quaternion is removed.
[[nodiscard]] int QuaternionDump(EngineContext* ctx, void* output, int32_t capacity,
                                 int32_t* written, uintptr_t selector);

// Replaces the double array at depth by the one-argument constructor's
// quaternion (a quaternion stays as it is); 45 for other values.
[[nodiscard]] int ConvertToQuaternion(EngineContext* ctx, int32_t depth);

}  // namespace kvx
