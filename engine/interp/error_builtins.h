// The error built-ins: error and warning, assert, lasterr and lasterror,
// rethrow. They format their message with the printf engine and record it
// as the current error.
#pragma once

#include "engine/core/context.h"

namespace kvx {

[[nodiscard]] int BuiltinError(EngineContext* ctx, int nargin, int warning);
[[nodiscard]] int BuiltinAssert(EngineContext* ctx, int nargin);
[[nodiscard]] int BuiltinLastError(EngineContext* ctx, int nargout, char selector);
[[nodiscard]] int BuiltinRethrow(EngineContext* ctx, int nargin);

}  // namespace kvx
