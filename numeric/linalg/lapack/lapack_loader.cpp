// Loads the LAPACK and BLAS libraries at the first call of a routine and
// finds every routine the library calls in them.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "numeric/linalg/lapack/lapack_routines.h"

// The libraries' file names, separated by ':', in link order; empty when the
// routines are linked into the program itself.
#ifndef KVX_LAPACK_LIBRARY_FILES
#define KVX_LAPACK_LIBRARY_FILES ""
#endif

namespace kvx {
namespace {

constexpr int kRoutineCount = static_cast<int>(LapackRoutineId::kCount);

constexpr const char* kRoutineNames[kRoutineCount] = {
#define KVX_LAPACK_ROUTINE(result, name, parameters) #name,
#include "numeric/linalg/lapack/lapack_routines.def"
#undef KVX_LAPACK_ROUTINE
};

[[noreturn]] void FailToLoad(const char* what, const char* detail) {
  std::fprintf(stderr, "cannot load LAPACK: %s%s%s\n", what, detail != nullptr ? ": " : "",
               detail != nullptr ? detail : "");
  std::abort();
}

// Every routine's address, none where no library has it. The libraries are
// global, as when linked with the program: one library's references (a
// reference LAPACK's BLAS calls) reach the libraries loaded before it, and
// the program's own error reporter takes the place of theirs.
struct LoadedRoutines {
  void* address[kRoutineCount] = {};

  LoadedRoutines() {
    void* handles[8] = {};
    int count = 0;
    const std::string files = KVX_LAPACK_LIBRARY_FILES;
    for (size_t start = 0; start < files.size();) {
      size_t end = files.find(':', start);
      if (end == std::string::npos) end = files.size();
      const std::string file = files.substr(start, end - start);
      start = end + 1;
      if (file.empty()) continue;
      if (count == 8) FailToLoad("too many libraries", nullptr);
      handles[count] = dlopen(file.c_str(), RTLD_LAZY | RTLD_GLOBAL);
      if (handles[count] == nullptr) FailToLoad(file.c_str(), dlerror());
      ++count;
    }
    for (int r = 0; r < kRoutineCount; ++r) {
      if (count == 0) address[r] = dlsym(RTLD_DEFAULT, kRoutineNames[r]);
      for (int h = 0; h < count && address[r] == nullptr; ++h)
        address[r] = dlsym(handles[h], kRoutineNames[r]);
    }
  }
};

}  // namespace

void* LapackRoutineAddress(LapackRoutineId id) {
  static const LoadedRoutines routines;
  const int r = static_cast<int>(id);
  if (r < 0 || r >= kRoutineCount) FailToLoad("no such routine", nullptr);
  if (routines.address[r] == nullptr) FailToLoad("routine missing", kRoutineNames[r]);
  return routines.address[r];
}

}  // namespace kvx
