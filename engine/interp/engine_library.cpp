// The engine's own "!KVX" library table.
#include "engine/core/unicode_builtins.h"
#include "engine/corelib/string_functions.h"
#include "engine/interp/apply_builtins.h"
#include "engine/interp/introspection.h"
#include "engine/interp/sandbox.h"
#include "engine/interp/str2obj.h"
#include "engine/textio/file_builtins.h"
#include "engine/textio/value_source.h"

namespace kvx {

// The four counts of a row are the lowest and highest number of inputs, then of outputs: split
// takes exactly two inputs and gives at most one result, while kAnyCount leaves the upper end
// open. The optional last character is handed to the routine's row so that one routine can serve
// several names: BuiltinInfo covers info, inmem and memory, and BuiltinPlatform has 't' for isunix
// and 'f' for ispc and ismac. A new row that shares a routine therefore needs the right character.
// The empty entry closes the table and must stay last.
const LibraryEntry kEngineLibraryTable[] = {
    LibraryRow(RowKind::kLibrary, "KVX"),
    LibraryRow(RowKind::kBuiltin, "arrayfun", {2, kAnyCount, 0, kAnyCount}, &BuiltinArrayfun),
    LibraryRow(RowKind::kBuiltin, "fevalx", {2, 6, 0, 5}, &BuiltinFevalx),
    LibraryRow(RowKind::kBuiltin, "apply", {2, 4, 1, 1}, &BuiltinApply),
    LibraryRow(RowKind::kBuiltin, "map", {2, kAnyCount, 0, kAnyCount}, &BuiltinMap, 'm'),
    LibraryRow(RowKind::kBuiltin, "cellfun", {2, kAnyCount, 0, 1}, &BuiltinMap, 'c'),
    LibraryRow(RowKind::kBuiltin, "str2obj", {1, 1, 0, kAnyCount}, &BuiltinStr2obj),
    LibraryRow(RowKind::kBuiltin, "split", {2, 2, 0, 1}, &BuiltinSplit),
    LibraryRow(RowKind::kBuiltin, "dumpvar", {1, kAnyNamedCount, 0, 1}, &BuiltinDumpvar),
    LibraryRow(RowKind::kBuiltin, "fionread", {1, 1, 1, 1}, &BuiltinFionread),
    LibraryRow(RowKind::kBuiltin, "iskeyword", {0, 1, 0, 1}, &BuiltinIskeyword),
    // Unicode text: these upper and lower take over the core's for every character.
    LibraryRow(RowKind::kBuiltin, "unicodeclass", {1, 1, 0, 1}, &BuiltinUnicodeclass),
    LibraryRow(RowKind::kBuiltin, "upper", {1, 1, 0, 1}, &BuiltinLowerUpper, 'u'),
    LibraryRow(RowKind::kBuiltin, "lower", {1, 1, 0, 1}, &BuiltinLowerUpper, 'l'),
    LibraryRow(RowKind::kBuiltin, "utf8encode", {1, 1, 0, 1}, &BuiltinUtf8encode),
    LibraryRow(RowKind::kBuiltin, "utf8decode", {1, 1, 0, 1}, &BuiltinUtf8decode),
    LibraryRow(RowKind::kBuiltin, "hasfeature", {1, 1, 0, 1}, &BuiltinHasfeature),
    LibraryRow(RowKind::kBuiltin, "findstr", {2, 2, 0, 1}, &BuiltinFindstr),
    LibraryRow(RowKind::kSection, "KVX"),
    LibraryRow(RowKind::kBuiltin, "sandbox", {1, 2, 0, 1}, &BuiltinSandbox),
    LibraryRow(RowKind::kBuiltin, "sandboxtrust", {1, 1, 0, 0}, &BuiltinSandboxtrust),
    LibraryRow(RowKind::kBuiltin, "info", {0, kAnyNamedCount, 0, 1}, &BuiltinInfo, 'i'),
    LibraryRow(RowKind::kBuiltin, "inmem", {0, kAnyNamedCount, 0, 1}, &BuiltinInfo, 'm'),
    LibraryRow(RowKind::kBuiltin, "memory", {0, kAnyNamedCount, 0, 1}, &BuiltinInfo, 'M'),
    LibraryRow(RowKind::kBuiltin, "ispc", {0, 0, 1, 1}, &BuiltinPlatform, 'f'),
    LibraryRow(RowKind::kBuiltin, "isunix", {0, 0, 1, 1}, &BuiltinPlatform, 't'),
    LibraryRow(RowKind::kBuiltin, "ismac", {0, 0, 1, 1}, &BuiltinPlatform, 'f'),
    LibraryRow(RowKind::kBuiltin, "which", {1, 1, 0, 1}, &BuiltinWhich),
    LibraryRow(RowKind::kBuiltin, "isglobal", {1, 1, 0, 1}, &BuiltinIsglobal),
    LibraryEntry{},
};

// Passes the table without a length, which is why the closing empty entry matters. The result of
// RegisterLibrary is returned unchanged, so the caller has to test it to learn whether these names
// exist.
int RegisterEngineLibrary(EngineContext* ctx) {
  return RegisterLibrary(ctx, kEngineLibraryTable, true);
}

}  // namespace kvx
