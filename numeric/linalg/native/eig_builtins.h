// The native eig and balance built-ins: Jacobi for exactly symmetric real
// matrices, Hessenberg QR for other real ones, the complex Schur form for
// complex ones; eigenvectors of non-symmetric matrices from the singular
// vectors of A - λI for each group of (nearly) equal eigenvalues.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// eig(A) -> column of eigenvalues; [V, D] = eig(A) with A·V ≈ V·D.
[[nodiscard]] int BuiltinEig(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// balance(A) -> B; [T, B] = balance(A) with B = T^-1·A·T.
[[nodiscard]] int BuiltinBalance(EngineContext* ctx, int nargin, int nargout,
                                 uintptr_t selector);

}  // namespace kvx
