// zvrun's menu commands on the current figure's application: its menu
// items, figures, imports and exports with their states, and running a
// menu item, an import with a text, or an export.
#pragma once

#include <string_view>

#include "app/store/zv_memory.h"

namespace kvx {

// Runs a menu command line (":menus [TYPE]", ":menu TITLE", ":import TITLE
// TEXT", ":export TITLE"; "\n" in TEXT is a line break); false when the
// line is none of them, else true with its code.
bool RunMenuCommand(ZvMemoryBlock** block_ref, std::string_view line, int* rc);

}  // namespace kvx
