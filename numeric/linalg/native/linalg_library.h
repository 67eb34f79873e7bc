// The native linear-algebra built-ins of the engine's "!KVX" library
// (eigenvalues, Schur, Householder and QR, SVD and norms, Cholesky, lu and
// the matrix functions), as a table of their own.
#pragma once

#include "engine/core/registry.h"
#include "engine/core/context.h"

namespace kvx {

// Entries, ended by an empty entry; the first is the "!KVX" marker.
extern const LibraryEntry kLinalgLibraryTable[];

// Registers kLinalgLibraryTable at the front of the registry (right after
// the engine's own table, so that "=lapack" registered later shadows it).
[[nodiscard]] int RegisterLinalgLibrary(EngineContext* ctx);

}  // namespace kvx
