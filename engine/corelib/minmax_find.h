// Handlers of min and max (along a dimension, with an index output, or of
// two arrays element by element), find and nnz, for every numeric class.
#pragma once

#include "engine/core/context.h"
#include "engine/core/value_format.h"

namespace kvx {

// min (selector 0) and max (selector 1).
[[nodiscard]] int BuiltinMinMax(EngineContext* ctx, int selector, int n_inputs, int n_outputs);
[[nodiscard]] int BuiltinFind(EngineContext* ctx, int n_inputs, int n_outputs);
[[nodiscard]] int BuiltinNnz(EngineContext* ctx);

}  // namespace kvx
