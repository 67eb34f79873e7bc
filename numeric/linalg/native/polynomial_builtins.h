// The poly and roots built-ins over the polynomial kernels: coefficients
// from roots or the characteristic polynomial of a matrix, and the roots of
// one polynomial or of the rows or columns of a matrix.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// poly(r): the monic polynomial with the roots r; poly(A): det(x·I - A).
[[nodiscard]] int BuiltinPoly(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// roots(p) and roots(p, dim): one column of roots per polynomial.
[[nodiscard]] int BuiltinRoots(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
