// The native built-ins over the singular value decomposition: svd, rank,
// cond, pinv, orth, null, and norm (vector norms and the 1-, inf- and
// Frobenius norms directly, the matrix 2-norm from the largest singular
// value).
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// svd(A) -> s; [U, S, V] = svd(A) or svd(A, full) with A = U·S·V^H.
[[nodiscard]] int BuiltinSvd(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// rank(A, tol): the number of singular values above tol.
[[nodiscard]] int BuiltinRank(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// cond(A): largest over smallest singular value; Inf for a wide matrix.
[[nodiscard]] int BuiltinCond(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// pinv(A, tol): the pseudo-inverse.
[[nodiscard]] int BuiltinPinv(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// orth(A) (selector 'o') and null(A) (selector 'n'): orthonormal bases of the
// range and of the null space.
[[nodiscard]] int BuiltinOrthNull(EngineContext* ctx, int nargin, int nargout,
                                  uintptr_t selector);
// norm(x, p) with p a number, "fro" or "inf".
[[nodiscard]] int BuiltinNorm(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
