#include "numeric/analysis/poly/poly_library.h"

#include "numeric/analysis/poly/polynomial_builtins.h"

namespace kvx {

const LibraryEntry kPolyLibraryTable[] = {
    MakeLibraryEntry(nullptr, "!KVX", 0, 0, 0, 0),
    MakeLibraryEntry(&BuiltinPolyval, "polyval", 2, 2, 1, 1),
    MakeLibraryEntry(&BuiltinPolyder, "polyder", 1, 2, 1, 2),
    MakeLibraryEntry(&BuiltinPolyint, "polyint", 1, 2, 1, 1),
    LibraryEntry{},
};

}  // namespace kvx
