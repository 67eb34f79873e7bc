// The engine's own library table: the "!KVX" built-ins that apply function
// values and the hidden "@KVX" ones (sandbox, sandboxtrust).
#pragma once

#include "engine/compiler/registry.h"
#include "engine/core/context.h"

namespace kvx {

// Entries, ended by an empty entry.
extern const LibraryEntry kEngineLibraryTable[];

// Registers kEngineLibraryTable at the front of the registry.
[[nodiscard]] int RegisterEngineLibrary(EngineContext* ctx);

}  // namespace kvx
