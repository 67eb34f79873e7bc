// Opening a new figure: an instance without records that the graphics
// commands draw into, with a window the host creates for it.
#pragma once

#include <cstdint>

#include "app/store/zv_memory.h"

namespace kvx {

// Creates a figure instance and its window through the host's create-figure
// callback, makes it the current figure with current subplot 0, points the
// call context at it (figure context on), opens its display list and sets
// subplot 0 as the subplot being drawn. 10043 when the host has neither the
// callback nor single-instance mode; 10044 when the callback fails (the
// instance is deleted again); the instance's creation errors otherwise.
[[nodiscard]] int CreateFigure(ZvMemoryBlock* block, int32_t* out_id = nullptr);

}  // namespace kvx
