#include "numeric/analysis/fft/fft_library.h"

#include "numeric/analysis/fft/fft_builtins.h"

namespace kvx {

const LibraryEntry kFftLibraryTable[] = {
    MakeLibraryEntry(nullptr, "!KVX", 0, 0, 0, 0),
    MakeLibraryEntry(&BuiltinFft, "fft", 1, 3, 1, 1, 'f'),
    MakeLibraryEntry(&BuiltinFft, "ifft", 1, 3, 1, 1, 'i'),
    MakeLibraryEntry(&BuiltinFftn, "fft2", 1, 3, 1, 1, '2'),
    MakeLibraryEntry(&BuiltinFftn, "ifft2", 1, 3, 1, 1, 'I'),
    MakeLibraryEntry(&BuiltinFftn, "fftn", 1, 2, 1, 1, 'f'),
    MakeLibraryEntry(&BuiltinFftn, "ifftn", 1, 2, 1, 1, 'i'),
    LibraryEntry{},
};

}  // namespace kvx
