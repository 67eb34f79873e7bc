// The native factorisation built-ins: householder and householderapply,
// hess, qr, schur, chol and lu.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// [u, beta] = householder(x): (I - beta·u·u^H)·x = -s·|x|·e1.
[[nodiscard]] int BuiltinHouseholder(EngineContext* ctx, int nargin, int nargout,
                                     uintptr_t selector);
// householderapply(A, u, beta, side): the reflector applied from the left
// ("l", the default) or the right ("r").
[[nodiscard]] int BuiltinHouseholderApply(EngineContext* ctx, int nargin, int nargout,
                                          uintptr_t selector);
// [P, H] = hess(A) with A = P·H·P^H.
[[nodiscard]] int BuiltinHess(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// [Q, R, E] = qr(A, full) with A·E = Q·R.
[[nodiscard]] int BuiltinQr(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// [U, T] = schur(A, option) with A = U·T·U^H; option "r" or "c".
[[nodiscard]] int BuiltinSchur(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// chol(A) -> R with R^H·R = A.
[[nodiscard]] int BuiltinChol(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// lu(A) -> packed factors; [L, U] = lu(A); [L, U, P] = lu(A) with P·A = L·U.
[[nodiscard]] int BuiltinLu(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
