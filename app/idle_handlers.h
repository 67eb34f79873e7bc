// Idle processing of instances.
#pragma once

#include <cstdint>

#include "app/zv_memory.h"

namespace kvx {

// True when the instance has an idle record in its current language.
bool HasIdleHandler(ZvMemoryBlock* block, int32_t instance);

}  // namespace kvx
