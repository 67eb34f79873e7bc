#include "numeric/analysis/interp/interp_library.h"

#include "numeric/analysis/interp/integer_mapping.h"
#include "numeric/analysis/interp/interpolation.h"

namespace kvx {

const LibraryEntry kInterpLibraryTable[] = {
    LibraryTableEntry(nullptr, "!KVX", 0, 0, 0, 0),
    LibraryTableEntry(&BuiltinInterpn, "interpn", 3, 34, 1, 1),
    LibraryTableEntry(&BuiltinInterp1, "interp1", 3, 5, 1, 1),
    LibraryTableEntry(&BuiltinUnwrap, "unwrap", 1, 3, 1, 1),
    LibraryTableEntry(&BuiltinIntLimit, "intmax", 0, 1, 1, 1, 'a'),
    LibraryTableEntry(&BuiltinIntLimit, "intmin", 0, 1, 1, 1, 'i'),
    LibraryTableEntry(&BuiltinMap2int, "map2int", 1, 4, 1, 1),
    LibraryTableEntry(&BuiltinInthist, "inthist", 2, 2, 1, 1),
    LibraryEntry{},
};

}  // namespace kvx
