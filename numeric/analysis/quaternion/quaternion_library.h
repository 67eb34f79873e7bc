// The "!quaternion" library: its table and the object that owns it. The
// library goes after the engine's "!KVX" tables and before "!xml"; compiled
// code calls its entries by position, so neither its order nor its place
// may change.
#pragma once

#include "engine/core/registry.h"
#include "engine/core/context.h"
#include "numeric/analysis/quaternion/quaternion_shapes.h"

namespace kvx {

// Rows of the table, the marker and the hook included.
inline constexpr int kQuaternionTableRows = 64;

// Owned by the host, which registers it with one engine; not copyable, as
// the engine keeps the table's address.
struct QuaternionLibrary {
  LibraryEntry table[kQuaternionTableRows + 1] = {};
  SubsasgnCode subsasgn;  // the selector of the subsasgn row points here

  QuaternionLibrary() = default;
  QuaternionLibrary(const QuaternionLibrary&) = delete;
  QuaternionLibrary& operator=(const QuaternionLibrary&) = delete;
};

// Fills the table, registers it at the end of the registry and compiles the
// indexed-assignment code.
[[nodiscard]] int RegisterQuaternionLibrary(EngineContext* ctx, QuaternionLibrary* lib);

}  // namespace kvx
