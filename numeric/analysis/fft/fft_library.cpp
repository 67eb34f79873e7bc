#include "numeric/analysis/fft/fft_library.h"

#include "numeric/analysis/fft/fft_builtins.h"

namespace kvx {
namespace {

constexpr LibraryEntry Entry(BuiltinFunction fn, const char* name, int8_t minIn, int8_t maxIn,
                             int8_t minOut, int8_t maxOut, uintptr_t selector = 0) {
  return LibraryTableEntry(fn, name, minIn, maxIn, minOut, maxOut, selector);
}

}  // namespace

const LibraryEntry kFftLibraryTable[] = {
    Entry(nullptr, "!KVX", 0, 0, 0, 0),
    Entry(&BuiltinFft, "fft", 1, 3, 1, 1, 'f'),
    Entry(&BuiltinFft, "ifft", 1, 3, 1, 1, 'i'),
    Entry(&BuiltinFftn, "fft2", 1, 3, 1, 1, '2'),
    Entry(&BuiltinFftn, "ifft2", 1, 3, 1, 1, 'I'),
    Entry(&BuiltinFftn, "fftn", 1, 2, 1, 1, 'f'),
    Entry(&BuiltinFftn, "ifftn", 1, 2, 1, 1, 'i'),
    LibraryEntry{},
};

}  // namespace kvx
