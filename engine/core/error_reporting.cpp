// Raising errors. Only the current error code is recorded so far; message
// records with their expanded templates come with the error-message tables.
#include "engine/core/error_reporting.h"

#include "engine/core/context.h"

namespace kvx {

int RaiseErrorCode(EngineContext* ctx, int code, int /*slot*/, int32_t /*name_id*/, int /*number*/,
                   const char* /*text*/) {
  if (ctx) ctx->error_code = code;
  return code;
}

}  // namespace kvx
