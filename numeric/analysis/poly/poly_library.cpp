/*
 * Ties the names polyval, polyder and polyint to their handlers in one table that opens with the
 * library row and closes with an empty entry.
 */
#include "numeric/analysis/poly/poly_library.h"

#include "numeric/analysis/poly/polynomial_builtins.h"

namespace kvx {

const LibraryEntry kPolyLibraryTable[] = {
    LibraryRow(RowKind::kLibrary, "KVX"),
    LibraryRow(RowKind::kBuiltin, "polyval", {2, 2, 1, 1}, &BuiltinPolyval),
    LibraryRow(RowKind::kBuiltin, "polyder", {1, 2, 1, 2}, &BuiltinPolyder),
    LibraryRow(RowKind::kBuiltin, "polyint", {1, 2, 1, 1}, &BuiltinPolyint),
    LibraryEntry{},
};

}  // namespace kvx
