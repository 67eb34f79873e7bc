#include "numeric/analysis/interp/interp_library.h"

#include "numeric/analysis/interp/integer_mapping.h"
#include "numeric/analysis/interp/interpolation.h"

namespace kvx {

const LibraryEntry kInterpLibraryTable[] = {
    MakeLibraryEntry(nullptr, "!KVX", 0, 0, 0, 0),
    MakeLibraryEntry(&BuiltinInterpn, "interpn", 3, 34, 1, 1),
    MakeLibraryEntry(&BuiltinInterp1, "interp1", 3, 5, 1, 1),
    MakeLibraryEntry(&BuiltinUnwrap, "unwrap", 1, 3, 1, 1),
    MakeLibraryEntry(&BuiltinIntLimit, "intmax", 0, 1, 1, 1, 'a'),
    MakeLibraryEntry(&BuiltinIntLimit, "intmin", 0, 1, 1, 1, 'i'),
    MakeLibraryEntry(&BuiltinMap2int, "map2int", 1, 4, 1, 1),
    MakeLibraryEntry(&BuiltinInthist, "inthist", 2, 2, 1, 1),
    LibraryEntry{},
};

}  // namespace kvx
