// The native matrix-function built-ins: expm, and sqrtm, logm and funm
// through the complex Schur form and the Parlett recurrence.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// expm(A): the matrix exponential.
[[nodiscard]] int BuiltinExpm(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// sqrtm(A) ('s'), logm(A) ('l') and funm(A, fun) ('f'); with two outputs the
// second is the error estimate. funm calls fun once per eigenvalue and is
// entered again with each result.
[[nodiscard]] int BuiltinMatrixFunction(EngineContext* ctx, int nargin, int nargout,
                                        uintptr_t selector);

}  // namespace kvx
