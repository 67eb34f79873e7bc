// The model conversions of the framework's main table: ss2tf, tf2ss and
// zp2ss (realisations), c2dm and d2cm (discretisation). Their inputs are read
// as real matrices (the real parts of complex ones).
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// [num, den] = ss2tf(A, B, C, D, iu); with one output only den.
[[nodiscard]] int BuiltinSs2tf(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// [A, B, C, D] = tf2ss(num, den): the controllable canonical form.
[[nodiscard]] int BuiltinTf2ss(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// [A, B, C, D] = zp2ss(z, p, k): a cascade of first- and second-order sections.
[[nodiscard]] int BuiltinZp2ss(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
