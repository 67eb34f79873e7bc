// The figure layout of an instance: its subplot grid and which figure
// declaration each subplot shows.
#pragma once

#include <cstdint>

#include "app/zv_memory.h"

namespace kvx {

// Rows and columns of the instance's grid; both 0 without instance.
void GetSubplotGrid(ZvMemoryBlock* block, int32_t instance, int32_t* rows, int32_t* columns);

// Shows a figure (a record offset from the header; -3 none, -2 unknown) in
// subplot (row x columns + column) when both are non-negative, in subplot 0
// of a 1 x 1 grid, otherwise in the selected subplots: the scale is reset,
// the handlers and the title set, the subplots laid out, the subplot's
// parameter dropped (once initialised) and its synchronisation cleared.
// Without force a subplot that shows the figure already is left alone.
[[nodiscard]] int AssignFigureToSubplots(ZvMemoryBlock* block, int32_t instance, int32_t row,
                                         int32_t column, int32_t figure, bool force);

}  // namespace kvx
