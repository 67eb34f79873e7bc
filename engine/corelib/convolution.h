// Convolution and polynomial operators on plain double matrices: conv,
// conv2, deconv and addpol. Each reads its operands from the value stack,
// pushes its result and removes the operands below it.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// conv(a, b), conv(a, b, dim), conv(a, b, shape): one-dimensional
// convolution of the columns (dim 1) or rows (dim 2) of a and b; shape
// "full", "same" or "valid" ("f", "s", "v").
[[nodiscard]] int BuiltinConv(EngineContext* ctx, int nargin);

// conv2(A, B) and conv2(A, B, shape): two-dimensional convolution; polls
// the host for interruption after each result row (501).
[[nodiscard]] int BuiltinConv2(EngineContext* ctx, int nargin);

// q = deconv(u, v) and [q, r] = deconv(u, v): polynomial long division; q
// ends on top, r below it.
[[nodiscard]] int BuiltinDeconv(EngineContext* ctx, int nargout);

// addpol(p, q): sum of two coefficient arrays aligned at their last row and
// column.
[[nodiscard]] int BuiltinAddpol(EngineContext* ctx);

}  // namespace kvx
