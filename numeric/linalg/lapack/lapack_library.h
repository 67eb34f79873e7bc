// The "=lapack" library: dense linear algebra through LAPACK and BLAS on the
// engine's plain double matrices (real or complex). Each built-in copies its
// operands into LAPACK's column-major layout inside the free part of the data
// stack, calls the routines and copies the results back into values on the
// stack. The library's 24 rows are not a table of their own: the host places
// them inside its library table, whose row order compiled code relies on.
#pragma once

#include <cstdint>

#include "engine/core/registry.h"
#include "engine/core/context.h"

namespace kvx {

inline constexpr int kLapackLibraryRowCount = 24;
// The "!lapack" and "=lapack" markers, then the built-ins in name order.
extern const LibraryEntry kLapackLibraryRows[kLapackLibraryRowCount];

// Products and linear systems.
[[nodiscard]] int LapackMtimes(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// LapackMtimes's own stored-input hook (SetStoredInputHookOf): a*b of two
// variables, both plain double matrices that the built-in would multiply
// through xGEMM, read where they are stored instead of from their pushed
// copies, with the same bits and room rules, into the variable's block
// that the result is stored into when `target` gives one of its size;
// every other call is left to the built-in.
bool MtimesOfStoredInputs(EngineContext* ctx, BuiltinFunction function, uintptr_t selector,
                          const StoredValueView* inputs, int nargin, int nargout,
                          StoredResultTarget* target);
[[nodiscard]] int LapackMldivide(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackMrdivide(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackInv(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackDet(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackRcond(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// Factorizations.
[[nodiscard]] int LapackLu(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackChol(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackQr(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackHess(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackBalance(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackSchur(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackQz(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// Singular values and eigenvalues; cond and rank share one function
// (selector 'c' or 'r').
[[nodiscard]] int LapackSvd(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackPinv(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackCondRank(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackOrth(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackNull(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int LapackEig(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The eigenvalues of one matrix as a column, like eig(A) but without its
// case for the empty matrix; no table row reaches it.
[[nodiscard]] int LapackEigValuesOnly(EngineContext* ctx, int nargin, int nargout,
                                      uintptr_t selector);

// The principal matrix logarithm (selector 'l') and square root ('s')
// through the complex Schur form.
[[nodiscard]] int LapackLogmSqrtm(EngineContext* ctx, int nargin, int nargout,
                                  uintptr_t selector);

}  // namespace kvx
