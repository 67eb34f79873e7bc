#include "app/draw_dispatch.h"

#include "app/instances.h"

namespace kvx {

namespace {
constexpr uint32_t kRequestBits =
    kInstanceRedrawRequested | kInstanceResetRequested | kInstanceLanguageChanged;
}  // namespace

bool HasPendingRequests(ZvMemoryBlock* block) {
  for (int32_t k = 0; k < block->instance_count; ++k)
    if ((LoadInstanceFlags(InstanceRecordAt(block, k)) & kRequestBits) != 0) return true;
  return false;
}

int DispatchDraw(ZvMemoryBlock** block_ref, int32_t instance) {
  (void)block_ref, (void)instance;
  return kErrNotSupported;  // draw handlers cannot run yet
}

int ProcessPendingRequests(ZvMemoryBlock** block_ref) {
  // Nothing else is served yet: a pending request stays in its flags word.
  (void)HasPendingRequests(*block_ref);
  return kOk;
}

}  // namespace kvx
