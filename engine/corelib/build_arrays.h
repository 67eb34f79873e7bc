// Building larger values out of given ones: concatenation (the bracket
// syntax goes through it), replication, coordinate grids and the Kronecker
// product.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Concatenates the top `inputs` values along `dim` (1-based); a dim below 0
// means that the first (deepest) input holds it. The class of the first
// value wins. 34 for a dimension outside 1 .. 16, 20 for mismatched sizes,
// 46 for values of other kinds.
[[nodiscard]] int BuiltinCat(EngineContext* ctx, int32_t inputs, int32_t dim);

// Replicates the top value by `counts` along its first n dimensions.
[[nodiscard]] int RepmatTop(EngineContext* ctx, const int32_t* counts, int32_t n);

// repmat (x, m, n) or repmat (x, v) with `inputs` inputs.
[[nodiscard]] int BuiltinRepmat(EngineContext* ctx, int32_t inputs);

// ndgrid (flag 0) and meshgrid (flag 1) with `inputs` inputs and `outputs`
// outputs (the first output ends on top).
[[nodiscard]] int BuiltinMeshgrid(EngineContext* ctx, int32_t inputs, int32_t outputs,
                                  int32_t meshgrid);

// kron (a, b) of two plain double matrices.
[[nodiscard]] int BuiltinKron(EngineContext* ctx);

}  // namespace kvx
