// Two analyses of a parsed application: the make-dependence check that
// refuses cycles among make handlers, and the application checker that
// prints warnings for authors on channel 2.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

// 0, or 10007 after printing the variables that lie on a make cycle.
[[nodiscard]] int CheckMakeCycles(ZvMemoryBlock* block, int32_t instance);

// Prints the warnings about the instance's application; 0, 10042 without
// header, 1 (nothing checked) for a script instance.
[[nodiscard]] int CheckApplication(ZvMemoryBlock* block, int32_t instance);

// Declared variables of the instance: all, or only user variables (ids 107 up).
int32_t CountVariables(ZvMemoryBlock* block, int32_t instance, bool all);
// Records of the kind visible in the current language.
int32_t CountRecords(ZvMemoryBlock* block, int32_t instance, int32_t kind);

// Word of the record at which a handler kind's handler block starts (the
// title string of menu, import and export records is measured); 0 for a
// kind without handler.
int32_t HandlerBlockWord(ZvMemoryBlock* block, int32_t record_offset);

}  // namespace kvx
