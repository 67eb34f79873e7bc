// The embedded files' "!Morvalen" library table.
#include "app/store/embedded_files.h"
#include "engine/core/stream.h"

namespace kvx {
namespace {

// The library "!Morvalen" of the embedded files: efopen and the stream hooks
// ("+read" reads lines byte by byte, "+write" declares LF).
const LibraryEntry kEmbeddedFileTable[] = {
    LibraryRow(RowKind::kLibrary, "Morvalen"),
    LibraryRow(RowKind::kBuiltin, "efopen", {1, 2, 1, 1}, &BuiltinEfopen),
    LibraryRow(RowKind::kHook, "read", {}, RowWord(&EmbeddedFileRead)),
    LibraryRow(RowKind::kHook, "write", {kEolModeLf}, RowWord(&EmbeddedFileWrite)),
    LibraryRow(RowKind::kHook, "fclose", {}, RowWord(&EmbeddedFileClose)),
    LibraryRow(RowKind::kHook, "iocontrol", {}, RowWord(&EmbeddedFileControl)),
    LibraryEntry{},
};

}  // namespace

const LibraryEntry* EmbeddedFileLibrary() { return kEmbeddedFileTable; }

}  // namespace kvx
