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
// sum 's' or prod 'p' of a nonempty real plain matrix, or the sum of a
// logical, char or 8- or 16-bit integer vector (exact in any order), of
// descriptor d whose data lie anywhere (read only), pushed as
// BuiltinReduction gives it for that value on the stack; 45 for others.
[[nodiscard]] int PushReductionAt(EngineContext* ctx, int selector, const ValueDescriptor& d,
                                  uint8_t* data);
// any (0) or all (1) of a plain matrix or an integer, char or logical array
// located as above, pushed as BuiltinAnyAll gives it; 45 for others.
[[nodiscard]] int PushAnyAllAt(EngineContext* ctx, int selector, const ValueDescriptor& d,
                               uint8_t* data);
[[nodiscard]] int BuiltinCov(EngineContext* ctx, int n_inputs);
[[nodiscard]] int BuiltinTrace(EngineContext* ctx);

}  // namespace kvx
