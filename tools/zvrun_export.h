// zvrun's picture commands: the current figure drawn through the Qt device
// offscreen into a file (":png FILE W H", ":svg FILE W H", ":pdf FILE").
// The Qt code is a module opened beside the program on the first picture.
#pragma once

#include <string_view>

#include "app/store/zv_memory.h"

namespace kvx {

// False when the line is none of the commands, else true with its code.
bool RunExportCommand(ZvMemoryBlock** block_ref, std::string_view line, int* rc);

}  // namespace kvx
