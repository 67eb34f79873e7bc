// The "!KVX" rows of triangulation, Voronoi diagrams, simplex search and
// scattered-data interpolation.
#include "numeric/analysis/geometry/delaunay.h"
#include "numeric/analysis/geometry/simplex_search.h"
#include "numeric/analysis/geometry/voronoi.h"
#include "numeric/analysis/special/analysis_entries.h"

namespace kvx {

namespace {

constexpr LibraryEntry kGeometryTable[] = {
    AnalysisEntry(nullptr, "!KVX", 0, 0, 0, 0),
    AnalysisEntry(&BuiltinDelaunayn, "delaunayn", 1, 1, 1, 2),
    AnalysisEntry(&BuiltinDelaunay, "delaunay", 2, 2, 1, 2),
    AnalysisEntry(&BuiltinVoronoin, "voronoin", 1, 1, 1, 2),
    AnalysisEntry(&BuiltinVoronoi, "voronoi", 2, 2, 1, 2),
    AnalysisEntry(&BuiltinTsearchn, "tsearchn", 3, 3, 1, 1),
    AnalysisEntry(&BuiltinPlanarSearch, "tsearch", 5, 5, 1, 1, kSelectTsearch),
    AnalysisEntry(&BuiltinPlanarSearch, "griddata", 5, 6, 1, 1, kSelectGriddata),
    AnalysisEntry(&BuiltinGriddatan, "griddatan", 3, 4, 1, 1),
    LibraryEntry{},
};

}  // namespace

const LibraryEntry* GeometryLibraryTable() { return kGeometryTable; }

}  // namespace kvx
