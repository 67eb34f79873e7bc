// Built-ins through which an application's code talks to the framework
// about itself.
#pragma once

#include <cstddef>

#include "app/main_table.h"

namespace kvx {

// cancel([flag]): ends the running handler with 402. With a false flag the
// block's cancel flag is set too, so that the executor counts the run as a
// success that stores no outputs.
[[nodiscard]] int BuiltinCancel(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The rows of these built-ins for the main table.
const MainTableRow* ApplicationBuiltinRows(size_t* count);

}  // namespace kvx
