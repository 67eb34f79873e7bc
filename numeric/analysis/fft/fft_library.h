// The FFT entries of the engine's "!KVX" library. The entry order is part
// of compiled code: append, never move.
#pragma once

#include "engine/core/registry.h"

namespace kvx {

extern const LibraryEntry kFftLibraryTable[];

}  // namespace kvx
