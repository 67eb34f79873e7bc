#include "numeric/analysis/fft/fft_library.h"

#include "numeric/analysis/fft/fft_builtins.h"

namespace kvx {

const LibraryEntry kFftLibraryTable[] = {
    LibraryRow(RowKind::kLibrary, "KVX"),
    LibraryRow(RowKind::kBuiltin, "fft", {1, 3, 1, 1}, &BuiltinFft, 'f'),
    LibraryRow(RowKind::kBuiltin, "ifft", {1, 3, 1, 1}, &BuiltinFft, 'i'),
    LibraryRow(RowKind::kBuiltin, "fft2", {1, 3, 1, 1}, &BuiltinFftn, '2'),
    LibraryRow(RowKind::kBuiltin, "ifft2", {1, 3, 1, 1}, &BuiltinFftn, 'I'),
    LibraryRow(RowKind::kBuiltin, "fftn", {1, 2, 1, 1}, &BuiltinFftn, 'f'),
    LibraryRow(RowKind::kBuiltin, "ifftn", {1, 2, 1, 1}, &BuiltinFftn, 'i'),
    // fft(x) and ifft(x) of a variable x read x's stored value in place.
    LibraryRow(RowKind::kHook, "storedinput", {}, RowWord(&FftOfStoredInput)),
    LibraryEntry{},
};

}  // namespace kvx
