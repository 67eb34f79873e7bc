// Rows of the analysis libraries' tables, which join the engine's "!KVX"
// library: each table starts with its own "!KVX" marker.
#pragma once

#include <cstdint>

#include "engine/core/registry.h"

namespace kvx {

constexpr LibraryEntry AnalysisEntry(BuiltinFunction fn, const char* name, int8_t min_in,
                                     int8_t max_in, int8_t min_out, int8_t max_out,
                                     uintptr_t selector = 0) {
  return MakeLibraryEntry(fn, name, min_in, max_in, min_out, max_out, selector);
}

// The special-function, distribution, integer and elliptic built-ins.
const LibraryEntry* SpecialFunctionLibraryTable();
// Triangulation, Voronoi diagrams, simplex search and scattered-data
// interpolation (numeric/analysis/geometry).
const LibraryEntry* GeometryLibraryTable();

}  // namespace kvx
