#include "numeric/analysis/fft/fft_library.h"

#include "numeric/analysis/fft/fft_builtins.h"

namespace kvx {

const LibraryEntry kFftLibraryTable[] = {
    LibraryTableEntry(nullptr, "!KVX", 0, 0, 0, 0),
    LibraryTableEntry(&BuiltinFft, "fft", 1, 3, 1, 1, 'f'),
    LibraryTableEntry(&BuiltinFft, "ifft", 1, 3, 1, 1, 'i'),
    LibraryTableEntry(&BuiltinFftn, "fft2", 1, 3, 1, 1, '2'),
    LibraryTableEntry(&BuiltinFftn, "ifft2", 1, 3, 1, 1, 'I'),
    LibraryTableEntry(&BuiltinFftn, "fftn", 1, 2, 1, 1, 'f'),
    LibraryTableEntry(&BuiltinFftn, "ifftn", 1, 2, 1, 1, 'i'),
    LibraryEntry{},
};

}  // namespace kvx
