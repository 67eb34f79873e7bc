// The host's library table: 46 rows in a fixed order (the output hooks, quit
// and hasfeature, the clock built-ins, the file dialogs, the "=lapack"
// library, the URL opener and the environment), registered at the front of
// the engine's tables. Compiled code calls library built-ins by their
// position over all registered tables, so neither the rows nor their order
// may change. The table and the clock state live in one object owned by the
// host, whose address the clock built-ins receive as their selector.
#pragma once

#include <cstdint>

#include "engine/core/registry.h"
#include "engine/core/context.h"
#include "engine/core/stream.h"
#include "host/host_builtins.h"

namespace kvx {

inline constexpr int kHostLibraryRows = 46;
// Index of the "!lapack" marker: the library's 24 rows follow it.
inline constexpr int kHostLapackFirstRow = 15;

// The hooks the host installs in its table; a hook left null keeps its row
// inert (the stream layer skips it), a null quit answers "Not supported".
struct HostHooks {
  StreamWriteHook write = nullptr;
  int8_t write_eol_mode = kEolModeLf;
  uintptr_t write_selector = 0;
  StreamBufferingHook buffering = nullptr;
  uintptr_t buffering_selector = 0;
  StreamIoControlHook io_control = nullptr;
  uintptr_t io_control_selector = 0;
  BuiltinFunction quit = nullptr;
  uintptr_t quit_selector = 0;
  // The file dialogs and URL opener of getfile, putfile and launchurl (the
  // caller's, outliving the table); null: those answer "Not supported".
  const DesktopServices* desktop = nullptr;
};

struct HostLibraryTable {
  HostClockState clock;
  // The services the desktop rows name when the host has no desktop: none.
  // A row's selector is never 0, which the engine would replace by the
  // block's default selector (the framework's call context).
  DesktopServices no_desktop;
  LibraryEntry rows[kHostLibraryRows + 1] = {};  // ended by an empty row

  HostLibraryTable() = default;
  HostLibraryTable(const HostLibraryTable&) = delete;
  HostLibraryTable& operator=(const HostLibraryTable&) = delete;
};

// Fills the rows from the hooks.
void BuildHostLibraryTable(HostLibraryTable* table, const HostHooks& hooks);

// Fills the rows and registers them at the front of the engine's tables.
[[nodiscard]] int RegisterHostLibraryTable(EngineContext* ctx, HostLibraryTable* table,
                                           const HostHooks& hooks);

}  // namespace kvx
