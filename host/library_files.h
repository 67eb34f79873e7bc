// Library files read from the file system for the "+readlib" hook: the
// host's reading function over POSIX files and the "=fileio" table that
// carries it with the search path.
#pragma once

#include <cstdint>

#include "engine/compiler/registry.h"
#include "engine/compiler/search_path.h"

namespace kvx {

// Reads the file at candidate into buffer (null: only tests that it is
// there). When no file has that exact name, a file of the same folder whose
// name matches ignoring ASCII case is read instead. URLs are not read.
// 0, 300 when there is no such readable file, 3 when it does not fit.
[[nodiscard]] int ReadLibraryFileFromDisk(const char* candidate, bool url, char* buffer,
                                          int32_t buffer_size, int32_t* out_length);

// The "=fileio" table: the feature name, the "+readlib" hook whose selector
// is the source, and the terminator.
inline constexpr int kLibraryFileTableEntries = 3;

// Fills table for source (both must outlive the registration) and registers
// it at the front of the registry.
[[nodiscard]] int RegisterLibraryFiles(EngineContext* ctx, const LibraryFileSource* source,
                                       LibraryEntry (&table)[kLibraryFileTableEntries]);

}  // namespace kvx
