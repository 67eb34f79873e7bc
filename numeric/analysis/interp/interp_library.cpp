#include "numeric/analysis/interp/interp_library.h"

#include "numeric/analysis/interp/integer_mapping.h"
#include "numeric/analysis/interp/interpolation.h"

namespace kvx {
namespace {

constexpr LibraryEntry Entry(BuiltinFunction fn, const char* name, int8_t minIn, int8_t maxIn,
                             int8_t minOut, int8_t maxOut, uintptr_t selector = 0) {
  return LibraryTableEntry(fn, name, minIn, maxIn, minOut, maxOut, selector);
}

}  // namespace

const LibraryEntry kInterpLibraryTable[] = {
    Entry(nullptr, "!KVX", 0, 0, 0, 0),
    Entry(&BuiltinInterpn, "interpn", 3, 34, 1, 1),
    Entry(&BuiltinInterp1, "interp1", 3, 5, 1, 1),
    Entry(&BuiltinUnwrap, "unwrap", 1, 3, 1, 1),
    Entry(&BuiltinIntLimit, "intmax", 0, 1, 1, 1, 'a'),
    Entry(&BuiltinIntLimit, "intmin", 0, 1, 1, 1, 'i'),
    Entry(&BuiltinMap2int, "map2int", 1, 4, 1, 1),
    Entry(&BuiltinInthist, "inthist", 2, 2, 1, 1),
    LibraryEntry{},
};

}  // namespace kvx
