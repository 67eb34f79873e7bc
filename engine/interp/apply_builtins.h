// The engine's own library table: the "!KVX" built-ins (applying function
// values, data text, values as source text, fionread) and the hidden "@KVX"
// ones (sandbox, sandboxtrust).
#pragma once

#include "engine/compiler/registry.h"
#include "engine/core/context.h"

namespace kvx {

// apply(fun, args, count): calls fun with the elements of the list args and
// gives its results as one list (count results, else its declared number).
[[nodiscard]] int BuiltinApply(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// Entries, ended by an empty entry.
extern const LibraryEntry kEngineLibraryTable[];

// Registers kEngineLibraryTable at the front of the registry.
[[nodiscard]] int RegisterEngineLibrary(EngineContext* ctx);

}  // namespace kvx
