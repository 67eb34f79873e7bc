// Loading shared objects and looking up their exports: the thin layer over
// the platform's dynamic loader that the extension loader uses.
#pragma once

namespace kvx {

// An opened shared object; null when none.
using SharedModule = void*;

// Opens the shared object at the path, its symbols kept local; null when it
// cannot be loaded. The path must name a file (it holds a '/'), so the
// loader's own search of library folders is never used.
SharedModule OpenSharedModule(const char* path);
// The address of the exported symbol, null when the module has none.
void* FindModuleExport(SharedModule module, const char* name);
// Releases the module (null: nothing).
void CloseSharedModule(SharedModule module);

}  // namespace kvx
