// The numeric libraries' built-in tables, registered in one fixed order by
// every program's engine set-up, so compiled code numbers them alike.
#pragma once

#include "engine/core/context.h"
#include "engine/core/registry.h"
#include "numeric/analysis/quaternion/quaternion_library.h"

namespace kvx {

// Registers the numeric libraries' tables after the engine's own ones, then
// `upper_kvx_table`, a "!KVX" table of a layer above the numeric libraries
// (null: none), the quaternion library (held by the caller; null leaves it
// out) and "!xml" last.
[[nodiscard]] int RegisterNumericLibraries(EngineContext* ctx, QuaternionLibrary* quaternion,
                                           const LibraryEntry* upper_kvx_table = nullptr);

}  // namespace kvx
