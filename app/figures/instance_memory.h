// The memory of an instance: its record at the end of the display-list
// area, its variable section with the standard variables, and its display
// list, made and freed again.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

// Makes room for one more record (10000 when the display lists do not fit
// in the smaller arena), adds the variable section with the standard
// variables 100 to 106, and fills a fresh record with a reset figure layout.
[[nodiscard]] int CreateInstanceMemory(ZvMemoryBlock* block, int32_t* out_id);
// Removes the instance's variables, display list and record (the later
// records are compacted and the arena grows back); nothing when absent.
void DeleteInstance(ZvMemoryBlock* block, int32_t id);

}  // namespace kvx
