// The host's libraries, registered alike by every program: kvx registers
// them over its engine, and the runtime's one set-up of a memory block
// (the headless driver, the packer and the desktop program) over the
// framework's tables. The runtime's order follows the framework's main
// table with the figure commands and the quaternion library among the
// engine's and numeric tables (after the "!KVX" tables, before "!xml", as in
// every program's engine set-up): the host's 46-row table, "=fileio", then
// the figure library, each in front of the tables before it. Compiled code
// calls library built-ins by their position over the registered tables, so
// an image written under this set-up runs only under it; the image's library
// fingerprint makes a difference visible.
#pragma once

#include <cstdint>

#include "app/builtins/application_host.h"
#include "app/store/zv_memory.h"
#include "engine/compiler/search_path.h"
#include "host/file_io.h"
#include "host/file_or_url.h"
#include "host/host_library.h"

namespace kvx {

// The host's tables and the state behind them; they live outside the
// engine's block and must outlive it.
struct HostLibraries {
  HostLibraryTable host_table;
  LibrarySearchPath library_path{};
  LibraryFileSource library_files{&library_path, &ReadFileOrUrl};
  FileioLibrary fileio;

  HostLibraries() = default;
  HostLibraries(const HostLibraries&) = delete;
  HostLibraries& operator=(const HostLibraries&) = delete;
};

// Registers the host's table with the hooks (left out when with_host_table
// is false), then "=fileio" with the current folder as library path, each
// at the front. 0 or the first error.
[[nodiscard]] int RegisterHostLibraries(EngineContext* ctx, HostLibraries* libraries,
                                        const HostHooks& hooks, bool with_host_table = true);

// The host-side libraries of a block, with the quaternion library that the
// block's set-up registers among the numeric ones.
struct RuntimeLibraries : HostLibraries {
  QuaternionLibrary quaternion;
};

struct RuntimeHooks {
  HostHooks host;  // output hooks and quit of the host table
  CreateFigureCallback create_figure = nullptr;
  WindowRequestCallback window_request = nullptr;
  void* window_argument = nullptr;
};

// The framework's main table with the graphics built-ins, as the runtime
// registers it, for ApplicationHostOptions::main_table.
const LibraryEntry* RuntimeMainTable();

// The options' tables made the runtime's: its main table and the libraries'
// quaternion library, registered when the block is initialised.
void UseRuntimeTables(ApplicationHostOptions* options, RuntimeLibraries* libraries);

// Registers the runtime's tables in the block initialised with the options
// of UseRuntimeTables (the same libraries): the host's libraries
// (RegisterHostLibraries), then the figure library (with the graphics
// built-ins), the interaction code's handler of keys typed into text
// fields and the window callbacks. 0 or the first error.
[[nodiscard]] int SetUpRuntime(ZvMemoryBlock* block, RuntimeLibraries* libraries,
                               const RuntimeHooks& hooks);

}  // namespace kvx
