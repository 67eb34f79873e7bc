// Select-mode layout editing: the selected subplots move to other grid
// cells (the others making way) or, in free layout, move or resize by a
// corner handle snapped to the device's layout units.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"

namespace kvx {

// Fills every grid cell from the figure state saved at the press so that
// the subplots of mask appear moved by (dr, dc); with keep their old cells
// keep their contents. Nothing changes when the saved state is unreadable.
void MoveSubplotContents(InstanceHandle& instance, uint32_t mask, int32_t dc, int32_t dr, bool keep);
// The select-mode drag and release (action 5).
[[nodiscard]] int DragLayout(InstanceHandle& instance, double x, double y, bool shift);
[[nodiscard]] int ReleaseLayout(InstanceHandle& instance);

}  // namespace kvx
