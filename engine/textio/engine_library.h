// The engine's own library table "!KVX": the native library built-ins that
// the engine carries. The host registers it first, so the tables registered
// later (and placed in front) take precedence over it.
#pragma once

#include "engine/compiler/registry.h"
#include "engine/core/context.h"

namespace kvx {

// The table, ended by an entry with an empty name.
const LibraryEntry* EngineLibraryTable();

// Registers the table (at the front of the registry).
[[nodiscard]] int RegisterEngineLibrary(EngineContext* ctx);

}  // namespace kvx
