// The sandbox: command text run in a frame whose code, and every untrusted
// function it calls, may not reach files, streams, globals or the function
// table; and the built-ins sandbox and sandboxtrust.
#pragma once

#include <cstdint>

#include "engine/core/call_frame.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"

namespace kvx {

// sandbox(code, vars): runs code in a new sandboxed frame (library built-in
// of "@KVX").
[[nodiscard]] int BuiltinSandbox(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// sandboxtrust(f): marks the function named or referenced as trusted, so
// that it runs unsandboxed wherever it is called; what that grants, and
// what a trusted function must check, is said above its definition.
[[nodiscard]] int BuiltinSandboxtrust(EngineContext* ctx, int nargin, int nargout,
                                      uintptr_t selector);

}  // namespace kvx
