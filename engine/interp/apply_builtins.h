// The engine's own library table: the "!KVX" built-ins (applying function
// values, data text, values as source text, fionread) and the hidden "@KVX"
// ones (sandbox, sandboxtrust).
#pragma once

#include "engine/core/registry.h"
#include "engine/core/context.h"

namespace kvx {

// apply(fun, args, count) or apply(fun, args, named): calls fun with the
// elements of the list args (and the fields of the struct named as named
// arguments) and gives its results as one list (count results, else its
// declared number).
[[nodiscard]] int BuiltinApply(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// arrayfun(fun, A1, ..., An): fun called once per element of equally sized
// arrays; its results collected in arrays of their size and class.
[[nodiscard]] int BuiltinArrayfun(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// fevalx(fun, A1, ...): one call of fun on the arguments expanded to their
// common size.
[[nodiscard]] int BuiltinFevalx(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// map (selector 'm'): fun called per element of lists or cell arrays, results
// collected in lists. cellfun (selector 'c'): fun called per cell of C with
// the further inputs unchanged, results collected in an array of C's dims.
[[nodiscard]] int BuiltinMap(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// Entries, ended by an empty entry.
extern const LibraryEntry kEngineLibraryTable[];

// Registers kEngineLibraryTable at the front of the registry.
[[nodiscard]] int RegisterEngineLibrary(EngineContext* ctx);

}  // namespace kvx
