#include "app/handler_executor.h"

#include "engine/core/error_codes.h"

namespace kvx {

int ExecuteHandler(ZvMemoryBlock** block_ref, int32_t instance, int32_t handler_offset,
                   const HandlerRun& run) {
  (void)block_ref, (void)instance, (void)handler_offset, (void)run;
  // Handlers cannot run yet: every caller sees the failure.
  return kErrNotSupported;
}

}  // namespace kvx
