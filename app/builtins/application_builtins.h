// Built-ins through which an application's code talks to the framework
// about itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/store/main_table.h"
#include "app/store/zv_memory.h"

namespace kvx {

// cancel([flag]): ends the running handler with 402. With a false flag the
// block's cancel flag is set too, so that the executor counts the run as a
// success that stores no outputs.
[[nodiscard]] int BuiltinCancel(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The framework's help function: writes "Please read the online
// documentation." and an end of line to channel 1. No table registers it.
[[nodiscard]] int BuiltinFrameworkHelp(EngineContext* ctx, int nargin, int nargout,
                                       uintptr_t selector);

// The rows of these built-ins for the main table.
const MainTableRow* ApplicationBuiltinRows(size_t* count);

}  // namespace kvx
