// Parts of matrices, differences and index conversion: tril, triu, diag,
// diff, sub2ind and ind2sub.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// tril (which 'l') and triu ('u') of x [, k] with `inputs` inputs, in place.
[[nodiscard]] int BuiltinTriangular(EngineContext* ctx, int32_t which, int32_t inputs);
// diag (x [, k]).
[[nodiscard]] int BuiltinDiag(EngineContext* ctx, int32_t inputs);
// diff (x [, n [, dim]]) of a double array with `inputs` inputs.
[[nodiscard]] int BuiltinDiff(EngineContext* ctx, int32_t inputs);
// sub2ind (dims, s1, ..., sj) with `inputs` inputs.
[[nodiscard]] int BuiltinSub2Ind(EngineContext* ctx, int32_t inputs);
// [s1, ..., sm] = ind2sub (dims, index) with `outputs` outputs (the first on top).
// A dimension below 1 gives 103.
[[nodiscard]] int BuiltinInd2Sub(EngineContext* ctx, int32_t outputs);

}  // namespace kvx
