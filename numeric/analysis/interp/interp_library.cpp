/*
 * Binds the script names of the interpolation and integer-class built-ins to the functions that
 * carry them out. The names intmax and intmin share BuiltinIntLimit, which tells them apart by the
 * selector given here: 'a' yields the maximum, 'i' the minimum.
 */
#include "numeric/analysis/interp/interp_library.h"

#include "numeric/analysis/interp/integer_mapping.h"
#include "numeric/analysis/interp/interpolation.h"

namespace kvx {

const LibraryEntry kInterpLibraryTable[] = {
    LibraryRow(RowKind::kLibrary, "KVX"),
    LibraryRow(RowKind::kBuiltin, "interpn", {3, 34, 1, 1}, &BuiltinInterpn),
    LibraryRow(RowKind::kBuiltin, "interp1", {3, 5, 1, 1}, &BuiltinInterp1),
    LibraryRow(RowKind::kBuiltin, "unwrap", {1, 3, 1, 1}, &BuiltinUnwrap),
    LibraryRow(RowKind::kBuiltin, "intmax", {0, 1, 1, 1}, &BuiltinIntLimit, 'a'),
    LibraryRow(RowKind::kBuiltin, "intmin", {0, 1, 1, 1}, &BuiltinIntLimit, 'i'),
    LibraryRow(RowKind::kBuiltin, "map2int", {1, 4, 1, 1}, &BuiltinMap2int),
    LibraryRow(RowKind::kBuiltin, "inthist", {2, 2, 1, 1}, &BuiltinInthist),
    LibraryEntry{},
};

}  // namespace kvx
