// The solvers' entries of the engine's "!KVX" library: optimset, the
// minimisers, fzero and the quadratures. Registered once per engine right
// after the engine's own table; the entry order is part of compiled code
// (opcodes number library entries), so entries are appended, never moved.
#pragma once

#include "engine/core/registry.h"

namespace kvx {

// Entries, ended by an empty entry.
extern const LibraryEntry kOptimLibraryTable[];

}  // namespace kvx
