// Sections of an instance's committed display list, counted by position
// (see FindSectionPosition): finding one and cutting the list before it.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

// The position of section k of the instance's committed list (k < 0: after
// the last header's element). False without a list or without section k.
bool FindSubplotSection(ZvMemoryBlock* block, int32_t instance, int32_t k, int32_t* position);

// Drops section k and everything after it when section k exists; for k < 0
// keeps the last header and drops only the elements after it.
void TruncateDisplayListAtSection(ZvMemoryBlock* block, int32_t instance, int32_t k);

}  // namespace kvx
