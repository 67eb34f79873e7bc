// The numeric libraries' built-in tables, registered in one fixed order by
// every program's engine set-up, so compiled code numbers them alike.
#pragma once

#include "engine/core/context.h"

namespace kvx {

// Registers the numeric libraries' tables after the engine's own ones, then
// the quaternion library and "!xml" last.
[[nodiscard]] int RegisterNumericLibraries(EngineContext* ctx);

}  // namespace kvx
