// The runtime's one set-up of a memory block, shared by every program that
// runs or packs applications (the headless driver, the packer and the
// desktop program): the framework's main table with the figure commands
// and the quaternion library among the engine's and numeric tables (after
// the "!KVX" tables, before "!xml", as in every program's engine set-up),
// then the figure library, the host's 46-row table and "=fileio", registered
// in this order. Compiled code calls library built-ins by their position over
// the registered tables, so an image written under this set-up runs only
// under it; the image's library fingerprint makes a difference visible.
#pragma once

#include <cstdint>

#include "app/handlers/application_host.h"
#include "app/store/zv_memory.h"
#include "engine/compiler/search_path.h"
#include "host/file_io.h"
#include "host/file_or_url.h"
#include "host/host_library_table.h"

namespace kvx {

// The host-side libraries of a block; they live outside the movable block
// and must outlive it.
struct RuntimeLibraries {
  QuaternionLibrary quaternion;
  HostLibraryTable host_table;
  LibrarySearchPath library_path{};
  LibraryFileSource library_files{&library_path, &ReadFileOrUrl};
  FileioLibrary fileio;

  RuntimeLibraries() = default;
  RuntimeLibraries(const RuntimeLibraries&) = delete;
  RuntimeLibraries& operator=(const RuntimeLibraries&) = delete;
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
// of UseRuntimeTables (the same libraries): the figure library (with the graphics built-ins) and
// the window callbacks, the host table, then "=fileio" with the current
// folder as library path.
// 0 or the first error.
[[nodiscard]] int SetUpRuntime(ZvMemoryBlock* block, RuntimeLibraries* libraries,
                               const RuntimeHooks& hooks);

}  // namespace kvx
