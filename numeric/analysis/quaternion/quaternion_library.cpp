#include "numeric/analysis/quaternion/quaternion_library.h"

#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/textio/value_source.h"
#include "numeric/analysis/quaternion/quaternion_arithmetic.h"
#include "numeric/analysis/quaternion/quaternion_rotations.h"
#include "numeric/analysis/quaternion/quaternion_values.h"

namespace kvx {

namespace {

// The hook's own signature, stored in the table's function word.
const BuiltinFunction QuaternionDumpEntry =
    reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&QuaternionDump));

}  // namespace

int RegisterQuaternionLibrary(EngineContext* ctx, QuaternionLibrary* lib) {
  int n = 0;
#define KVX_QUATERNION(name, fn, selector, aux, min_in, max_in, min_out, max_out) \
  lib->table[n++] = MakeLibraryEntry(name, fn, selector, aux, min_in, max_in, min_out, max_out);
#include "numeric/analysis/quaternion/quaternion_table.def"
#undef KVX_QUATERNION
  lib->table[n] = LibraryEntry{};
  for (LibraryEntry& e : lib->table)
    if (std::strcmp(e.name, "subsasgn") == 0) e.selector = reinterpret_cast<uintptr_t>(&lib->subsasgn);
  if (int e = RegisterLibrary(ctx, lib->table, false)) return e;
  return CompileSubsasgnCode(ctx, &lib->subsasgn);
}

}  // namespace kvx
