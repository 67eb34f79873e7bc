// The polynomial entries (polyval, polyder, polyint) of the engine's "!KVX"
// library. The entry order is part of compiled code: append, never move.
#pragma once

#include "engine/core/registry.h"

namespace kvx {

extern const LibraryEntry kPolyLibraryTable[];

}  // namespace kvx
