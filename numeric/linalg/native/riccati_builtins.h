// The care and dare built-ins: continuous and discrete algebraic Riccati
// equations of real matrices by the Schur method on the Hamiltonian or
// symplectic matrix, with the closed-loop eigenvalues and the gain.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// [X, L, K] = care(A, B, Q [, R [, S]]) (selector 'c'), care(A, G, Q, true),
// and dare(A, B, Q [, R]) (selector 'd').
[[nodiscard]] int BuiltinRiccati(EngineContext* ctx, int nargin, int nargout,
                                 uintptr_t selector);

}  // namespace kvx
