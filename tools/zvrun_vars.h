// zvrun's variable commands on the current figure, through the host entry
// points of the framework: ":vars" lists the user variables, one
// "NAME VALUE" line each (VALUE as source text, "<unset>" without a value);
// ":setvar NAME VALUE" evaluates the expression VALUE and stores it into the
// variable as an undo step of its own, with a redraw requested.
#pragma once

#include <string_view>

#include "app/store/zv_memory.h"

namespace kvx {

// False when the line is neither command, else true with its code.
bool RunVariableCommand(ZvMemoryBlock** block_ref, std::string_view line, int* rc);

}  // namespace kvx
