// Handlers of min and max (along a dimension, with an index output, or of
// two arrays element by element), find and nnz, for every numeric class.
#pragma once

#include "engine/core/context.h"
#include "engine/core/value_format.h"

namespace kvx {

// min (selector 0) and max (selector 1).
[[nodiscard]] int BuiltinMinMax(EngineContext* ctx, int selector, int n_inputs, int n_outputs);
// min (0) or max (1) with one output (or two: the indices pushed first) of
// a numeric, char or logical value of descriptor d whose data lie anywhere
// (read only), pushed as BuiltinMinMax gives it for that value on the
// stack; 46 for other values.
[[nodiscard]] int PushMinMaxAt(EngineContext* ctx, int selector, const ValueDescriptor& d,
                               uint8_t* data, int outputs);
[[nodiscard]] int BuiltinFind(EngineContext* ctx, int n_inputs, int n_outputs);
[[nodiscard]] int BuiltinNnz(EngineContext* ctx);

}  // namespace kvx
