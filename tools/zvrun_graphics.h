// zvrun's graphics: the "!Morvalen" tables with the graphics built-ins,
// headless figure callbacks that accept every figure, and the ":dl" command.
#pragma once

#include <string_view>

#include "app/builtins/application_host.h"

namespace kvx {

// The main table the driver's block registers.
const LibraryEntry* DriverMainTable();
// Registers the figure table with callbacks that accept every figure and
// every window request. 0 or the registration's error.
[[nodiscard]] int SetUpHeadlessFigures(ZvMemoryBlock* block);
// ":dl": one line per element of the current figure's display list, its four
// header cells; ":dl all" prints every cell of each element (style cells as
// their two 32-bit words in hexadecimal).
[[nodiscard]] int CommandDisplayList(ZvMemoryBlock* block, std::string_view arguments);

}  // namespace kvx
