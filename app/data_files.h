// ZVD data files: an application's variables and figure layout written as
// source text, and restored by running that text.
#pragma once

#include <cstdint>

#include "app/zv_memory.h"

namespace kvx {

// Restores the data text (a data file's text or the application's `data`
// block) into the instance's variables. The text is the caller's memory,
// not the block's: the block may move during the call.
[[nodiscard]] int RestoreDataFile(ZvMemoryBlock** block_ref, int32_t instance, const char* text,
                                  int32_t length);

}  // namespace kvx
