// zvrun's ":paint W H": the current figure laid out in a W x H pixel
// rectangle, redrawn by its draw handlers and painted through a recording
// device whose log is printed, one drawing call a line.
#pragma once

#include <string_view>

#include "app/store/zv_memory.h"

namespace kvx {

// 0, the redraw's error, or 10042 without a current figure; 107 for sizes
// that are not two positive numbers.
[[nodiscard]] int CommandPaint(ZvMemoryBlock** block_ref, std::string_view arguments);

}  // namespace kvx
