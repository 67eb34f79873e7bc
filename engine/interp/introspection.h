// Looking at the engine's state from KVX: whether a name exists and what it
// is, the keywords, the variables of the scope, memory use, the version and
// the platform.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// exist(name [, kind]): kind "v" variables, "f" compiled user functions,
// "b" built-ins, anything else all of them.
[[nodiscard]] int BuiltinExist(EngineContext* ctx, int32_t library, int nargin);

// info ('i'), inmem ('m') and memory ('M').
[[nodiscard]] int BuiltinInfo(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// ispc, isunix, ismac: the selector 't' or 'f'.
[[nodiscard]] int BuiltinPlatform(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinWhich(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int BuiltinIsglobal(EngineContext* ctx, int nargin, int nargout, uintptr_t);
[[nodiscard]] int BuiltinIskeyword(EngineContext* ctx, int nargin, int nargout, uintptr_t);

// Writes n as "n bytes", "n KB" or "n MB".
[[nodiscard]] int FormatByteCount(EngineContext* ctx, int32_t fd, int64_t n);

}  // namespace kvx
