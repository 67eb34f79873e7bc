// Sizes of values (ndims, size, numel, length) and the joining of lists.
#pragma once

#include "engine/core/context.h"
#include "engine/core/value_format.h"

namespace kvx {

// ndims of the top value as a double. 46 for values without a size.
[[nodiscard]] int BuiltinNdims(EngineContext* ctx);

// size(x) with `results` outputs (the first on top), or size(x, dim) when
// `inputs` is 2 (one output only, else 126).
[[nodiscard]] int BuiltinSize(EngineContext* ctx, int inputs, int results);

// numel (selector 1) and length (selector 0) of the top value.
[[nodiscard]] int BuiltinNumel(EngineContext* ctx, int selector);

// Joins the top n lists and cell arrays into one list without copying.
[[nodiscard]] int BuiltinJoin(EngineContext* ctx, int n);

// The top n values are n - 1 values and a list on top: the result is one
// list of the n - 1 values followed by the list's elements.
[[nodiscard]] int AppendValuesToList(EngineContext* ctx, int n);

}  // namespace kvx
