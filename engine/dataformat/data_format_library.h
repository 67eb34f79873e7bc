// The library tables of the data-format built-ins: base64, bit operations,
// digests and calendar conversion belong to "!KVX"; xmlimport is the "!xml"
// library.
#pragma once

#include "engine/core/registry.h"
#include "engine/core/context.h"

namespace kvx {

// Entries, each table ended by an empty entry.
extern const LibraryEntry kDataFormatLibraryTable[];
extern const LibraryEntry kXmlLibraryTable[];

[[nodiscard]] int RegisterDataFormatLibrary(EngineContext* ctx);
// "!xml" goes after every other table (the quaternion library comes before it).
[[nodiscard]] int RegisterXmlLibrary(EngineContext* ctx);

}  // namespace kvx
