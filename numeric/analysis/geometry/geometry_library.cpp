// The "!KVX" rows of triangulation, Voronoi diagrams, simplex search and
// scattered-data interpolation.
#include "numeric/analysis/geometry/delaunay.h"
#include "numeric/analysis/geometry/simplex_search.h"
#include "numeric/analysis/geometry/voronoi.h"
#include "numeric/analysis/special/analysis_entries.h"

namespace kvx {

namespace {

// The four numbers in braces agree with the fewest and most inputs, then outputs, that the
// functions handle: griddata's {5, 6, 1, 1} leaves its method optional. tsearch and griddata share
// one function and differ by the selector alone.
constexpr LibraryEntry kGeometryTable[] = {
    LibraryRow(RowKind::kLibrary, "KVX"),
    LibraryRow(RowKind::kBuiltin, "delaunayn", {1, 1, 1, 2}, &BuiltinDelaunayn),
    LibraryRow(RowKind::kBuiltin, "delaunay", {2, 2, 1, 2}, &BuiltinDelaunay),
    LibraryRow(RowKind::kBuiltin, "voronoin", {1, 1, 1, 2}, &BuiltinVoronoin),
    LibraryRow(RowKind::kBuiltin, "voronoi", {2, 2, 1, 2}, &BuiltinVoronoi),
    LibraryRow(RowKind::kBuiltin, "tsearchn", {3, 3, 1, 1}, &BuiltinTsearchn),
    LibraryRow(RowKind::kBuiltin, "tsearch", {5, 5, 1, 1}, &BuiltinPlanarSearch, kSelectTsearch),
    LibraryRow(RowKind::kBuiltin, "griddata", {5, 6, 1, 1}, &BuiltinPlanarSearch, kSelectGriddata),
    LibraryRow(RowKind::kBuiltin, "griddatan", {3, 4, 1, 1}, &BuiltinGriddatan),
    LibraryEntry{},
};

}  // namespace

// The caller gets a bare pointer without a count, so the default-built last entry has to stay last
// to mark the table's end.
const LibraryEntry* GeometryLibraryTable() { return kGeometryTable; }

}  // namespace kvx
