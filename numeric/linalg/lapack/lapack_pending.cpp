/*
 * Gives each listed LAPACK built-in a body that only returns kErrNotSupported, so a call fails
 * with that error code.
 */
#include "engine/core/error_codes.h"
#include "numeric/linalg/lapack/lapack_library.h"

namespace kvx {
// The context is unnamed and unused, so the caller's operands stay on the stack.
#define PENDING(f) \
  int f(EngineContext*, int, int, uintptr_t) { return kErrNotSupported; }

PENDING(LapackLu) PENDING(LapackChol) PENDING(LapackQr)
PENDING(LapackHess) PENDING(LapackBalance) PENDING(LapackSchur) PENDING(LapackQz)
PENDING(LapackSvd) PENDING(LapackPinv) PENDING(LapackCondRank) PENDING(LapackOrth)
PENDING(LapackNull) PENDING(LapackEig) PENDING(LapackEigValuesOnly) PENDING(LapackLogmSqrtm)
}  // namespace kvx
