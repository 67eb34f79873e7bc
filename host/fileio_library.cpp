// The "=fileio" library table, filled for one FileioLibrary.
#include "engine/compiler/search_path.h"
#include "engine/core/charset.h"
#include "engine/core/stream.h"
#include "host/file_io.h"

namespace kvx {

// Fills lib's own rows and registers them. The file built-in and hooks carry lib's address as
// their selector, so lib must not move or be destroyed while the table is in use; readlib carries
// source's address instead, and convertcharset names no selector.
int RegisterFileioLibrary(EngineContext* ctx, FileioLibrary* lib, const LibraryFileSource* source) {
  const uintptr_t self = reinterpret_cast<uintptr_t>(lib);
  LibraryEntry* t = lib->table;
  t[0] = LibraryRow(RowKind::kSection, "KVX");
  t[1] = LibraryRow(RowKind::kFeature, "fileio");
  t[2] = LibraryRow(RowKind::kBuiltin, "fopen", {1, 2, 1, 1}, &FileIoOpen, self);
  t[3] = LibraryRow(RowKind::kHook, "read", {}, RowWord(&FileIoRead), self);
  // The first number of a hook row is not an input count: here it holds the end-of-line mode.
  t[4] = LibraryRow(RowKind::kHook, "write", {kEolModeLf}, RowWord(&FileIoWrite), self);
  t[5] = LibraryRow(RowKind::kHook, "fclose", {}, RowWord(&FileIoClose), self);
  t[6] = LibraryRow(RowKind::kHook, "iocontrol", {}, RowWord(&FileIoControl), self);
  t[7] = LibraryRow(RowKind::kHook, "readlib", {}, RowWord(&ReadLibraryFileHook),
                    reinterpret_cast<uintptr_t>(source));
  t[8] = LibraryRow(RowKind::kHook, "convertcharset", {}, RowWord(&ConvertDeclaredCharset));
  // The empty row marks the end of the table, so it must stay last.
  t[9] = LibraryEntry{};
  ResetFileioTable(lib);
  return RegisterLibrary(ctx, lib->table, true);
}

}  // namespace kvx
