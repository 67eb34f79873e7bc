// What the control built-ins share: their error messages and the removal of
// inputs and of results that were not asked for.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// The code with its own message as the current error (the identifier is
// the code's own); returns the code.
[[nodiscard]] int RaiseWithMessage(EngineContext* ctx, int code, const char* message);

// Error 20 with the message "Noncausal transfer function".
[[nodiscard]] int NoncausalTransferFunction(EngineContext* ctx);

// The number of results a built-in leaves: 1 for a statement (-1) or 0.
inline int32_t ResultCount(int nargout) { return nargout < 1 ? 1 : nargout; }

// The stacks hold the inputs, then `formed` results with the first on top:
// keeps the top `kept` results and removes the other results and the
// `inputs` below them.
void KeepResults(EngineContext* ctx, int32_t inputs, int32_t formed, int32_t kept);

}  // namespace kvx
