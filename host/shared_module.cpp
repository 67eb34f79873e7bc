/*
 * Puts null checks in front of dlopen, dlsym and dlclose.
 */
#include "host/shared_module.h"

#include <dlfcn.h>

#include <cstring>

namespace kvx {

SharedModule OpenSharedModule(const char* path) {
  if (path == nullptr || std::strchr(path, '/') == nullptr) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* FindModuleExport(SharedModule module, const char* name) {
  // To dlsym a null handle means RTLD_DEFAULT on Linux, a search of the program's global symbols.
  return module == nullptr ? nullptr : dlsym(module, name);
}

void CloseSharedModule(SharedModule module) {
  if (module != nullptr) (void)dlclose(module);
}

}  // namespace kvx
