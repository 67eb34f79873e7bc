// The figure state an instance record holds: the subplot grid or free
// arrangement inside the figure rectangle, the eight default styles, the
// selection frames, the per-subplot parameters (_ppl) and the snapshot of
// the figure state in the standard variables _pl, _ssync and _3d.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/instances.h"
#include "graphics/render/device.h"

namespace kvx {

// Back to one subplot with a fresh scale and no figure, the focus and the
// styles reset; with reset_rect the figure rectangle becomes (0, 1, 0, 1).
void ResetFigureLayout(InstanceHandle& h, bool reset_rect);

// The eight instance styles from the block's styles A, B and C.
void InitInstanceStyles(const ZvMemoryBlock* block, InstanceRecord* record);

// Gives every subplot of the grid its rectangle (a free layout keeps each
// subplot's own and recomputes its mapping).
void LayoutSubplots(InstanceRecord* record);

// The selection frame of one subplot through the block's drawing callbacks
// (with the handles of a free layout).
void DrawSubplotFrame(ZvMemoryBlock* block, const InstanceRecord* record, int32_t subplot);
// One frame: the focus-rectangle slot, else a closed polyline in the frame
// style, else nothing.
void DrawFrameRectangle(double x0, double x1, double y0, double y1,
                        const DeviceCallbacks* callbacks, void* device);
// The style of the selection frame: solid '-' line, opaque black.
StyleRecord FrameStyle();

// Writes _pl, _ssync and _3d at the current level; values that cannot be
// built are skipped, errors are not reported.
void StoreFigureStateVariables(InstanceHandle& h);
void StoreFigureStateVariables(ZvMemoryBlock* block, const InstanceRecord* record);

// The scale type and figure options that _pl option bits stand for (set
// under the masks 0x253 and 0x1FF0084).
void OptionsFromStateBits(uint32_t bits, uint32_t* type, uint32_t* options);

// A _3d row (17 values, value 0 the subplot) as the scale's camera; the
// view is recomputed.
void ApplyCameraRow(ScaleObject* s, const double* row);
// The sync mode of an _ssync code: 1 x, 2 y, 3 x and y, else none.
int32_t SyncModeOfCode(double code);

// Option bits of subplot k in _pl.
uint32_t FigureStateOptionBits(const InstanceRecord* record, int32_t k);
// The _pl option bits a scale type and a figure options word give (the
// selection and overview bits aside): through tables of whole bytes, as
// every redraw stores them, and row by row of the bit table.
uint32_t OptionRowBits(uint32_t scale_type, uint32_t figure_options);
uint32_t OptionRowBitsOneByOne(uint32_t scale_type, uint32_t figure_options);

// Rebuilds the figure from _pl, _3d, _ppl and _ssync at the current level:
// grid or free layout, figures, scale types, figure options, exact limits,
// overview and free-layout rectangles, selection, cameras, parameters and
// sync groups. A missing or empty _pl gives a 0 x 0 grid; a _pl whose first
// two values are no positive integers, or whose records are shorter than 6
// values, leaves the figure as it is; rows of _3d and _ssync that name no
// subplot are skipped. Errors are not reported.
void ApplyFigureStateVariables(InstanceHandle& instance);

// Whether an instance has an undo (redo) level to step to (UndoInstance and
// RedoInstance step).
bool CanUndoInstance(InstanceHandle& h);
bool CanRedoInstance(InstanceHandle& h);

// Pushes subplot k's parameter (element k + 1 of _ppl at the current level,
// or the level before with previous_level); the empty matrix when there is
// none or k is negative.
[[nodiscard]] int PushSubplotParam(ZvMemoryBlock* block, int32_t instance, int32_t subplot,
                                   bool previous_level);
// Takes the value on top of the stack as subplot k's parameter (a negative
// k drops it), growing _ppl with empty matrices as needed.
[[nodiscard]] int StoreSubplotParam(ZvMemoryBlock* block, int32_t instance, int32_t subplot);

}  // namespace kvx
