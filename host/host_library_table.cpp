/*
 * Builds the host's rows from marked names and registers them with the engine. The first character
 * of a name tells the row's kind: "!" a library, "+" a hook, "@" a section, and no mark a
 * built-in. Hooks have signatures of their own, so they are cast to the common entry type before
 * they are stored.
 */
#include "host/host_library_table.h"

#include "engine/core/error_codes.h"
#include "numeric/linalg/lapack/lapack_library.h"

namespace kvx {
namespace {

template <typename Fn>
BuiltinFunction AsEntryFunction(Fn fn) {
  // The stored pointer must be cast back to the hook's real type before it is called. A null hook
  // stays null through both casts.
  return reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(fn));
}

template <typename... Args>
constexpr LibraryEntry Row(Args... args) {
  return MakeLibraryEntry(args...);
}

}  // namespace

void BuildHostLibraryTable(HostLibraryTable* table, const HostHooks& hooks) {
  const auto clock = reinterpret_cast<uintptr_t>(&table->clock);
  LibraryEntry* r = table->rows;
  int i = 0;
  r[i++] = Row("!KVX");
  r[i] = Row("+write", AsEntryFunction(hooks.write), hooks.write_selector);
  // i advances only here, so both statements fill the same row. For this hook min_inputs holds the
  // end-of-line mode.
  r[i++].min_inputs = hooks.write_eol_mode;
  r[i++] = Row("+iocbuffering", AsEntryFunction(hooks.buffering), hooks.buffering_selector);
  r[i++] = Row("+iocontrol", AsEntryFunction(hooks.io_control), hooks.io_control_selector);
  r[i++] = Row("@KVX");
  r[i++] = Row("@Morvalen");
  // After the selector come the input limits and then the output limits, least before most.
  r[i++] = hooks.quit != nullptr ? Row("quit", hooks.quit, hooks.quit_selector, 0, 0, 0, 0)
                                 : Row("quit", &BuiltinQuitUnavailable, 0, 0, 0, 0, 0);
  r[i++] = Row("hasfeature", &BuiltinHasfeature, 0, 1, 1, 1, 1);
  r[i++] = Row("@KVX");
  r[i++] = Row("clock", &BuiltinClock, clock, 0, 0, 1, 1);
  r[i++] = Row("tic", &BuiltinTic, clock, 0, 0, 0, 0);
  r[i++] = Row("toc", &BuiltinToc, clock, 0, 0, 1, 1);
  r[i++] = Row("@ZVdlg");
  r[i++] = Row("getfile", &BuiltinGetFile, 0, 0, 2, 1, 1);
  r[i++] = Row("putfile", &BuiltinPutFile, 0, 0, 2, 1, 1);
  // Copied in one run at index 15, right after putfile.
  for (int k = 0; k < kLapackLibraryRowCount; ++k) r[i++] = kLapackLibraryRows[k];
  r[i++] = Row("@KVX");
  r[i++] = Row("@lnchurl");
  r[i++] = Row("launchurl", &BuiltinLaunchUrl, 0, 1, 1, 0, 1);
  r[i++] = Row("@unix");
  r[i++] = Row("getenv", &BuiltinGetenv, 0, 1, 1, 1, 1);
  r[i++] = Row("setenv", &BuiltinSetenv, 0, 2, 2, 0, 0);
  r[i++] = Row("unsetenv", &BuiltinSetenv, 0, 1, 1, 0, 0);
  r[i] = LibraryEntry{};
}

int RegisterHostLibraryTable(EngineContext* ctx, HostLibraryTable* table,
                             const HostHooks& hooks) {
  BuildHostLibraryTable(table, hooks);
  return RegisterLibrary(ctx, table->rows, true);
}

}  // namespace kvx
