/*
 * Looks up the first idle record and discards where it was found.
 */
#include "app/idle_handlers.h"

#include "app/record_list.h"

namespace kvx {

bool HasIdleHandler(ZvMemoryBlock* block, int32_t instance) {
  return FindFirstRecord(block, instance, kRecordIdle, nullptr) == kOk;
}

}  // namespace kvx
