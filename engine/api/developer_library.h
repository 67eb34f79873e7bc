// The developer commands a host may offer its interactive user: the
// debugger (dbstack, dbstop, ...), the line profiler and help. No engine
// table holds them; the kvx driver registers this one.
#pragma once

#include "engine/core/registry.h"

namespace kvx {

const LibraryEntry* DeveloperLibraryTable();

}  // namespace kvx
