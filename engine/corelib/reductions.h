// Handlers of the reductions along one dimension (sum, prod, mean, median,
// var, std, moment, skewness, kurtosis, any, all), the cumulative sums and
// products, and the matrix statistics cov and trace.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/value_format.h"

namespace kvx {


// Dims of a reduction's result: dims with dimension d set to 1; a d at or
// beyond ndims leaves them as they are. out holds ndims entries.
void ReducedDims(int32_t ndims, const uint32_t* dims, int32_t d, int32_t* out);

// sum 's', prod 'p', mean 'm', median 'd', var 'v', std 't', moment 'M',
// skewness 'e', kurtosis 'k'.
[[nodiscard]] int BuiltinReduction(EngineContext* ctx, int selector, int n_inputs);
// cumsum (0), cumprod (1).
[[nodiscard]] int BuiltinCumulative(EngineContext* ctx, int selector, int n_inputs);
// any (0), all (1).
[[nodiscard]] int BuiltinAnyAll(EngineContext* ctx, int selector, int n_inputs);
[[nodiscard]] int BuiltinCov(EngineContext* ctx, int n_inputs);
[[nodiscard]] int BuiltinTrace(EngineContext* ctx);

}  // namespace kvx
