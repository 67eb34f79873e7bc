// The main table's rows of the control-system conversions and margins, whose
// built-ins live in numeric/control.
#pragma once

#include <cstddef>

#include "app/store/main_table.h"

namespace kvx {

const MainTableRow* ControlBuiltinRows(size_t* count);

}  // namespace kvx
