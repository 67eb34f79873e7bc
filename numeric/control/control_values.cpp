/*
 * Raises errors with a message of their own and clears a built-in's inputs and surplus results.
 */
#include "numeric/control/control_values.h"

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/stack_ops.h"

namespace kvx {

int RaiseWithMessage(EngineContext* ctx, int code, const char* message) {
  RecordError(ctx, code, message, -1, true);
  return code;
}

int NoncausalTransferFunction(EngineContext* ctx) {
  return RaiseWithMessage(ctx, kErrIncompSize, "Noncausal transfer function");
}

void KeepResults(EngineContext* ctx, int32_t inputs, int32_t formed, int32_t kept) {
  // With 3 inputs, 4 formed and 1 kept, 3 + 3 = 6 values go from depth 1.
  if (kept > formed) kept = formed;
  DropValues(ctx, kept, formed - kept + inputs);
}

}  // namespace kvx
