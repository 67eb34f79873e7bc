// The filter built-in: a rational filter in transposed direct form II,
// applied to every signal of x along one dimension, with an explicit state.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// y = filter(b, a, x) and [y, zf] = filter(b, a, x, zi, dim) with 3 to 5
// inputs; y ends on top, zf (the final state, L x S) below it. x may be
// double or single, real or complex.
[[nodiscard]] int BuiltinFilter(EngineContext* ctx, int nargin, int nargout);

}  // namespace kvx
