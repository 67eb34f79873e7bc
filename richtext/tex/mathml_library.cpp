// The MathML built-ins' "!KVX" table.
#include "richtext/tex/mathml_values.h"

namespace kvx {

// The first row names the library, the next three each tie a name to its function, and the empty
// entry closes the table.
const LibraryEntry kMathmlLibraryTable[] = {
    LibraryRow(RowKind::kLibrary, "KVX"),
    LibraryRow(RowKind::kBuiltin, "mathml", {1, kAnyNamedCount, 1, 1}, &BuiltinMathml),
    LibraryRow(RowKind::kBuiltin, "mathmlpoly", {1, kAnyNamedCount, 1, 1}, &BuiltinMathmlpoly),
    LibraryRow(RowKind::kBuiltin, "latex2mathml", {1, 63, 1, 1}, &BuiltinLatex2mathml),
    LibraryEntry{},
};

}  // namespace kvx
