/*
 * Assembles the built-in tables of a runtime in two stages. UseRuntimeTables fills the options
 * before the block is initialised, and SetUpRuntime adds the host's libraries, key handler and
 * window callbacks to the initialised block, using the same RuntimeLibraries object.
 */
#include "host/runtime_setup.h"

#include "app/builtins/application_host.h"
#include "app/handlers/host_interface.h"
#include "app/menus/keydown_handlers.h"
#include "engine/core/error_codes.h"
#include "plotting/builtins/graphics_tables.h"
#include "plotting/interaction/cursor_keys.h"

namespace kvx {

const LibraryEntry* RuntimeMainTable() { return RegisterGraphicsCommandTables().main_table; }

void UseRuntimeTables(ApplicationHostOptions* options, RuntimeLibraries* libraries) {
  options->main_table = RuntimeMainTable();
  options->quaternion = &libraries->quaternion;
}

int RegisterHostLibraries(EngineContext* ctx, HostLibraries* libraries, const HostHooks& hooks,
                          bool with_host_table) {
  if (with_host_table)
    if (const int rc = RegisterHostLibraryTable(ctx, &libraries->host_table, hooks); rc != kOk)
      return rc;
  // The path is set before "=fileio" is registered, because library_files points at this same
  // object by default.
  SetLibraryPath(&libraries->library_path, "", 0);
  return RegisterFileioLibrary(ctx, &libraries->fileio, &libraries->library_files);
}

int SetUpRuntime(ZvMemoryBlock* block, RuntimeLibraries* libraries, const RuntimeHooks& hooks) {
  if (const int rc = RegisterHostLibraries(BlockEngine(block), libraries, hooks.host); rc != kOk)
    return rc;
  // Reached only when the host's libraries are registered; an earlier error leaves the key handler
  // and the callbacks unset.
  SetTextFieldKeyHandler(block, &OnTextFieldKey);
  return SetWindowCallbacks(block, hooks.create_figure, hooks.window_request,
                            hooks.window_argument, RegisterGraphicsCommandTables().figure_table);
}

}  // namespace kvx
