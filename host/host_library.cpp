/*
 * Lays out the host's built-ins and hooks as rows inside a HostLibraryTable and registers them
 * with the engine. The rows store raw addresses: that of the table's own clock, and that of either
 * the caller's desktop services or the table's empty ones. The table must therefore stay where it
 * is while its rows are in use. Registration builds the rows first, then passes the engine a
 * pointer to them.
 */
#include "host/host_library.h"

#include "engine/core/error_codes.h"
#include "numeric/linalg/lapack/lapack_library.h"

namespace kvx {
void BuildHostLibraryTable(HostLibraryTable* table, const HostHooks& hooks) {
  const auto clock = reinterpret_cast<uintptr_t>(&table->clock);
  const auto desktop = reinterpret_cast<uintptr_t>(hooks.desktop != nullptr ? hooks.desktop
                                                                            : &table->no_desktop);
  // The host table's fixed rows leave no room for a hook row: mtimes has a
  // hook of its own, set before the table is registered.
  SetStoredInputHookOf(&LapackMtimes, &MtimesOfStoredInputs);
  LibraryEntry* r = table->rows;
  int i = 0;
  r[i++] = LibraryRow(RowKind::kLibrary, "KVX");
  // The number in braces is the end-of-line mode, not an input count.
  r[i++] = LibraryRow(RowKind::kHook, "write", {hooks.write_eol_mode}, RowWord(hooks.write),
                      hooks.write_selector);
  r[i++] = LibraryRow(RowKind::kHook, "iocbuffering", {}, RowWord(hooks.buffering),
                      hooks.buffering_selector);
  r[i++] = LibraryRow(RowKind::kHook, "iocontrol", {}, RowWord(hooks.io_control),
                      hooks.io_control_selector);
  r[i++] = LibraryRow(RowKind::kSection, "KVX");
  r[i++] = LibraryRow(RowKind::kSection, "Morvalen");
  r[i++] = hooks.quit != nullptr
               ? LibraryRow(RowKind::kBuiltin, "quit", {}, hooks.quit, hooks.quit_selector)
               : LibraryRow(RowKind::kBuiltin, "quit", {}, &BuiltinQuitUnavailable);
  // For a built-in the four numbers are the least and most inputs, then the least and most
  // outputs.
  r[i++] = LibraryRow(RowKind::kBuiltin, "hasfeature", {1, 1, 1, 1}, &BuiltinHasfeature);
  r[i++] = LibraryRow(RowKind::kSection, "KVX");
  r[i++] = LibraryRow(RowKind::kBuiltin, "clock", {0, 0, 1, 1}, &BuiltinClock, clock);
  r[i++] = LibraryRow(RowKind::kBuiltin, "tic", {}, &BuiltinTic, clock);
  r[i++] = LibraryRow(RowKind::kBuiltin, "toc", {0, 0, 1, 1}, &BuiltinToc, clock);
  r[i++] = LibraryRow(RowKind::kSection, "ZVdlg");
  r[i++] = LibraryRow(RowKind::kBuiltin, "getfile", {0, 2, 1, 1}, &BuiltinGetFile, desktop);
  r[i++] = LibraryRow(RowKind::kBuiltin, "putfile", {0, 2, 1, 1}, &BuiltinPutFile, desktop);
  // Fifteen rows come before this block and seven after it, so it must supply 24 for the total to
  // be 46; another count would shift the positions of the rows that follow.
  for (int k = 0; k < kLapackLibraryRowCount; ++k) r[i++] = kLapackLibraryRows[k];
  r[i++] = LibraryRow(RowKind::kSection, "KVX");
  r[i++] = LibraryRow(RowKind::kSection, "lnchurl");
  r[i++] = LibraryRow(RowKind::kBuiltin, "launchurl", {1, 1, 0, 1}, &BuiltinLaunchUrl, desktop);
  r[i++] = LibraryRow(RowKind::kSection, "unix");
  r[i++] = LibraryRow(RowKind::kBuiltin, "getenv", {1, 1, 1, 1}, &BuiltinGetenv);
  r[i++] = LibraryRow(RowKind::kBuiltin, "setenv", {2, 2, 0, 0}, &BuiltinSetenv);
  r[i++] = LibraryRow(RowKind::kBuiltin, "unsetenv", {1, 1, 0, 0}, &BuiltinSetenv);
  // i is not advanced here: after 46 rows it is 46, the extra slot kept for the ending row.
  r[i] = LibraryEntry{};
}

int RegisterHostLibraryTable(EngineContext* ctx, HostLibraryTable* table,
                             const HostHooks& hooks) {
  BuildHostLibraryTable(table, hooks);
  return RegisterLibrary(ctx, table->rows, true);
}

}  // namespace kvx
