// The extension module loader: finds shared objects (".so") in a folder,
// keeps those whose file name matches a requested name, installs them as
// new-style modules (a ready library table) or old-style modules (function
// descriptors the host turns into library entries), registers their tables
// in front of the engine's and unregisters them again.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/core/context.h"
#include "engine/core/registry.h"
#include "host/extension_abi.h"

namespace kvx {

inline constexpr int32_t kMaxExtensionModules = 64;  // of each style
inline constexpr int32_t kExtensionEntryRows = 256;  // old-style entry table
inline constexpr int32_t kMaxExtensionPathBytes = 1020;
inline constexpr char kExtensionSuffix[] = ".so";
inline constexpr char kDefaultExtensionFolder[] = "KVXExt";
inline constexpr char kRuntimeExtensionFolder[] = "ZVRuntimeExt";
inline constexpr int32_t kExtensionHandleSlots = 16;
// A module loaded through handle slot s has the value-type id
// kHandleModuleTypeIds + s: it has no library table, so its id lies above
// every id of a registered table.
inline constexpr int32_t kHandleModuleTypeIds = INT32_MAX - kExtensionHandleSlots + 1;

using ExtensionReport = void (*)(const char* path_utf8, void* argument);

// The host's tables of loaded modules and of the library entries built for
// old-style modules. The registry holds addresses of the entries, so the
// object must outlive every engine it loaded modules into.
struct ExtensionHost {
  struct NewStyle {
    const LibraryEntry* table;
    KvxShutdownExtensionsFn shutdown;
  };
  struct OldStyle {
    const LibraryEntry* first;
    KvxShutdownFn shutdown;
  };
  std::array<NewStyle, kMaxExtensionModules> new_style{};
  int32_t new_count = 0;
  std::array<OldStyle, kMaxExtensionModules> old_style{};
  int32_t old_count = 0;
  std::array<LibraryEntry, kExtensionEntryRows> entries{};
  int32_t entry_count = 0;

  // Old-style modules loaded at run time and called through a handle.
  struct HandleSlot {
    void* module;
    const KvxExtensionFunctionDescriptor* functions;
    int32_t count;
    bool in_use;
    int32_t type_id;  // the kind of the typed blocks its functions make
  };
  std::array<HandleSlot, kExtensionHandleSlots> handles{};
  // Where they are looked for; empty: "ZVRuntimeExt" beside the program.
  std::string handle_folder;
};

// Loads modules into the engine. single: the folder is the path of one
// module. Otherwise every ".so" file of the folder (the "KVXExt" folder
// beside the program when none is given), in name order, while fewer than
// 64 new-style modules are loaded; with names given only the files whose
// name (up to its first '.') equals them, ignoring ASCII case. A name
// holding '/', '\' or "..", or an empty one, is refused (600). New
// old-style rows are registered as one table in front of the others. The
// folder scan answers 0; a single module its load's result.
[[nodiscard]] int LoadExtensionFolder(ExtensionHost* host, EngineContext* ctx, char mode,
                                      const char* folder, bool single, const char* names,
                                      int32_t names_length, ExtensionReport report,
                                      void* report_argument);

// Loads one module when its file name matches the names (always without
// names): 0 (also for no match), 600 when it cannot be loaded or has
// neither a new-style pair of exports of version 60000 nor "InstallFn".
[[nodiscard]] int LoadExtensionDll(ExtensionHost* host, EngineContext* ctx, char mode,
                                   const char* path, const char* names, int32_t names_length,
                                   ExtensionReport report, void* report_argument);

// The folder of the running program ("" when it cannot be found).
std::string ProgramFolder();

// Whether the file name matches the requested name as described above.
bool ExtensionNameMatches(const char* file_name, const char* names, int32_t names_length);

// The library function of every old-style entry: runs the extension
// function held in the selector.
[[nodiscard]] int CallOldStyleExtension(EngineContext* ctx, int nargin, int nargout,
                                        uintptr_t selector);

// Unregisters every loaded module's table, last loaded first, calling its
// shutdown entry. The modules stay loaded and the entry rows stay filled.
void UnloadAllExtensions(ExtensionHost* host, EngineContext* ctx);

// Built-ins over handle slots (the selector is the ExtensionHost); no
// table of the runtime lists them.
// Load (module file name): loads an old-style module from the handle folder
// (".so" added to a name without '.') and answers its slot: 304 with no
// free slot, 46 for a non-text input, 107 for an empty one, 302 when it
// cannot be loaded, has no "InstallFn" or its name leaves the folder.
[[nodiscard]] int BuiltinLoadExtensionHandle(EngineContext* ctx, int nargin, int nargout,
                                             uintptr_t selector);
// Unload (handle): shuts the module down and releases it; 46 for a
// non-numeric handle, 107 for one naming no slot in use.
[[nodiscard]] int BuiltinUnloadExtensionHandle(EngineContext* ctx, int nargin, int nargout,
                                               uintptr_t selector);
// Call (handle, function name, inputs...): runs the module's function of
// that exact name with the remaining inputs; 121 for an unknown name, 191
// and 192 for counts outside the descriptor's limits.
[[nodiscard]] int BuiltinCallExtensionHandle(EngineContext* ctx, int nargin, int nargout,
                                             uintptr_t selector);

// LoadExtensionFolder and UnloadAllExtensions in the form the framework
// forwards to (the argument is the ExtensionHost); the framework's requests
// have no report callback.
[[nodiscard]] int LoadFrameworkExtensions(EngineContext* ctx, char mode, const char* folder,
                                          bool single, const char* names, int32_t names_length,
                                          void* host);
void UnloadFrameworkExtensions(EngineContext* ctx, void* host);

}  // namespace kvx
