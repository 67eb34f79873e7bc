// Rows of the analysis libraries' tables, which join the engine's "!KVX"
// library: each table starts with its own "!KVX" marker.
#pragma once

#include <cstdint>

#include "engine/core/registry.h"

namespace kvx {

// The special-function, distribution, integer and elliptic built-ins.
const LibraryEntry* SpecialFunctionLibraryTable();
// Triangulation, Voronoi diagrams, simplex search and scattered-data
// interpolation (numeric/analysis/geometry).
const LibraryEntry* GeometryLibraryTable();

}  // namespace kvx
