// The figure state an instance record holds: the subplot grid or free
// arrangement inside the figure rectangle, the eight default styles, the
// selection frames, the per-subplot parameters (_ppl) and the snapshot of
// the figure state in the standard variables _pl, _ssync and _3d.
#pragma once

#include <cstdint>

#include "app/instances.h"
#include "graphics/render/device.h"

namespace kvx {

// Back to one subplot with a fresh scale and no figure, the focus and the
// styles reset; with reset_rect the figure rectangle becomes (0, 1, 0, 1).
void ResetFigureLayout(ZvMemoryBlock* block, int32_t instance, bool reset_rect);

// The eight instance styles from the block's styles A, B and C.
void InitInstanceStyles(const ZvMemoryBlock* block, InstanceRecord* record);

// Gives every subplot of the grid its rectangle (a free layout keeps each
// subplot's own and recomputes its mapping).
void LayoutSubplots(InstanceRecord* record);

// The selection frame of one subplot through the block's drawing callbacks
// (with the handles of a free layout).
void DrawSubplotFrame(ZvMemoryBlock* block, int32_t instance, int32_t subplot);
// One frame: the focus-rectangle slot, else a closed polyline in the frame
// style, else nothing.
void DrawFrameRectangle(double x0, double x1, double y0, double y1,
                        const DeviceCallbacks* callbacks, void* device);
// The style of the selection frame: solid '-' line, opaque black.
StyleRecord FrameStyle();

// Writes _pl, _ssync and _3d at the current level; values that cannot be
// built are skipped, errors are not reported.
void StoreFigureStateVariables(ZvMemoryBlock* block, int32_t instance);

// Option bits of subplot k in _pl.
uint32_t FigureStateOptionBits(const InstanceRecord* record, int32_t k);

// Pushes subplot k's parameter (element k + 1 of _ppl at the current level,
// or the level before with previous_level); the empty matrix when there is
// none or k is negative.
[[nodiscard]] int PushSubplotParam(ZvMemoryBlock* block, int32_t instance, int32_t subplot,
                                   bool previous_level);
// Takes the value on top of the stack as subplot k's parameter (a negative
// k drops it), growing _ppl with empty matrices as needed.
[[nodiscard]] int StoreSubplotParam(ZvMemoryBlock* block, int32_t instance, int32_t subplot);

}  // namespace kvx
