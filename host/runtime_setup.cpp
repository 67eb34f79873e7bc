#include "host/runtime_setup.h"

#include <vector>

#include "app/host_interface.h"
#include "app/main_table.h"
#include "engine/core/error_codes.h"

namespace kvx {

namespace {

// The main table with the figure commands in their pinned rows.
std::vector<LibraryEntry> BuildRuntimeMainTable() {
  std::vector<LibraryEntry> entries(static_cast<size_t>(MorvalenMainTableSize()) + 1);
  // FIGURE COMMANDS: the graphics-command built-ins register their rows here
  // (MakeMorvalenMainTable with their overrides) once they exist; until then
  // their rows answer 1000.
  MakeMorvalenMainTable(entries.data(), nullptr, 0);
  return entries;
}

}  // namespace

const LibraryEntry* RuntimeMainTable() {
  static const std::vector<LibraryEntry> table = BuildRuntimeMainTable();
  return table.data();
}

int SetUpRuntime(ZvMemoryBlock* block, RuntimeLibraries* libraries, const RuntimeHooks& hooks) {
  if (const int rc = SetWindowCallbacks(block, hooks.create_figure, hooks.window_request,
                                        hooks.window_argument);
      rc != kOk)
    return rc;
  EngineContext* ctx = BlockEngine(block);
  if (const int rc = RegisterHostLibraryTable(ctx, &libraries->host_table, hooks.host); rc != kOk)
    return rc;
  SetLibraryPath(&libraries->library_path, "", 0);
  return RegisterFileioLibrary(ctx, &libraries->fileio, &libraries->library_files);
}

}  // namespace kvx
