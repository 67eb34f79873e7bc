// zvrun's figure commands on the current figure: redraw and watch dispatch,
// the figure rectangle, the layout grid, the selection, the plot choice,
// undo and redo, and the flags word.
#pragma once

#include <string_view>

#include "app/store/zv_memory.h"

namespace kvx {

// Runs a figure command line (":draw", ":watch", ":rect X0 X1 Y0 Y1",
// ":grid R C", ":select K...", ":choose [TITLE]", ":undo", ":redo",
// ":flags"); false when the line is none of them, else true with its code.
bool RunLayoutCommand(ZvMemoryBlock** block_ref, std::string_view line, int* rc);

}  // namespace kvx
