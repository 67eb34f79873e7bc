/*
 * Binds the script names of the data-format built-ins to their handlers and registers them as one
 * library. Several names share a handler, which tells them apart by the selector character in the
 * row.
 */
#include "engine/dataformat/data_format_library.h"

#include "engine/dataformat/base64.h"
#include "engine/dataformat/bit_functions.h"
#include "engine/dataformat/calendar.h"
#include "engine/dataformat/digests.h"

namespace kvx {

// The four numbers bound the inputs and then the outputs: bitset takes 2 to 3 arguments,
// julian2cal gives up to 6 results. A selector must match what its handler tests; BuiltinDigest
// takes 's' as SHA-1 and any other value as MD5. The empty entry marks the end, so new rows go
// above it.
const LibraryEntry kDataFormatLibraryTable[] = {
    LibraryRow(RowKind::kLibrary, "KVX"),
    LibraryRow(RowKind::kBuiltin, "base64encode", {1, 1, 0, 1}, &BuiltinBase64, 'e'),
    LibraryRow(RowKind::kBuiltin, "base64decode", {1, 1, 0, 1}, &BuiltinBase64, 'd'),
    LibraryRow(RowKind::kBuiltin, "bitget", {2, 2, 0, 1}, &BuiltinBitget),
    LibraryRow(RowKind::kBuiltin, "bitset", {2, 3, 0, 1}, &BuiltinBitset),
    LibraryRow(RowKind::kBuiltin, "bitand", {2, 2, 0, 1}, &BuiltinBitop, '&'),
    LibraryRow(RowKind::kBuiltin, "bitor", {2, 2, 0, 1}, &BuiltinBitop, '|'),
    LibraryRow(RowKind::kBuiltin, "bitxor", {2, 2, 0, 1}, &BuiltinBitop, '^'),
    LibraryRow(RowKind::kBuiltin, "bitcmp", {1, 2, 0, 1}, &BuiltinBitcmp),
    LibraryRow(RowKind::kBuiltin, "bitshift", {2, 3, 0, 1}, &BuiltinBitshift),
    LibraryRow(RowKind::kBuiltin, "bitall", {1, 2, 0, 1}, &BuiltinBitfold, '&'),
    LibraryRow(RowKind::kBuiltin, "bitany", {1, 2, 0, 1}, &BuiltinBitfold, '|'),
    LibraryRow(RowKind::kBuiltin, "graycode", {1, 1, 0, 1}, &BuiltinGraycode, 'g'),
    LibraryRow(RowKind::kBuiltin, "igraycode", {1, 1, 0, 1}, &BuiltinGraycode, 'i'),
    LibraryRow(RowKind::kBuiltin, "md5", {1, 1, 0, 1}, &BuiltinDigest, 'm'),
    LibraryRow(RowKind::kBuiltin, "sha1", {1, 1, 0, 1}, &BuiltinDigest, 's'),
    LibraryRow(RowKind::kBuiltin, "cal2julian", {1, 6, 0, 1}, &BuiltinCal2julian),
    LibraryRow(RowKind::kBuiltin, "julian2cal", {1, 1, 0, 6}, &BuiltinJulian2cal),
    LibraryEntry{},
};

int RegisterDataFormatLibrary(EngineContext* ctx) {
  return RegisterLibrary(ctx, kDataFormatLibraryTable, true);
}

}  // namespace kvx
