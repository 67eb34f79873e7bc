// Rebuilding and painting an instance's figure: the draw dispatch runs the
// draw handlers of every subplot into a fresh display list, the watch
// dispatch runs the watch handlers after a change of state, and the paint
// entries draw the display list through the block's drawing callbacks. The
// flags word carries the requests between the framework and the user
// interface: 0x1 figure changed (repaint), 0x2 redraw requested, 0x8 reset
// requested, 0x10 language changed, 0x20 menus to rebuild, 0x40 redraw hold.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"
#include "graphics/render/subplot_drawing.h"

namespace kvx {

// Full redraw: initialises the instance on its first draw, then for each
// subplot appends its header, resets its scale limits and runs its draw
// handler (event data on). The figure state is stored and the flags become
// (flags & ~0x2) | 0x1 | 0x4 also after a failing handler, whose error is
// returned. Nothing (0) while the redraw is held; 10042 without instance.
[[nodiscard]] int DispatchDraw(InstanceHandle& instance);
[[nodiscard]] int DispatchDraw(ZvMemoryBlock** block_ref, int32_t instance);
// The display list rebuilt by the draw handlers alone, with the event data
// off; no initialisation, drawn markers, figure state or flags.
[[nodiscard]] int RedrawSubplotsOnly(InstanceHandle& instance);
[[nodiscard]] int RedrawSubplotsOnly(ZvMemoryBlock** block_ref, int32_t instance);
// Runs the watch handlers in record order: those listing no variable always,
// the others when one of their variables has a value. The first error, else
// 10041 after the last record.
[[nodiscard]] int DispatchWatch(InstanceHandle& instance);
[[nodiscard]] int DispatchWatch(ZvMemoryBlock** block_ref, int32_t instance);

// Paints the whole figure: clears the background, draws each subplot's
// section and the selection frames, and clears the figure-changed bit.
void DrawFigure(ZvMemoryBlock* block, int32_t instance);
void DrawFigure(ZvMemoryBlock* block, InstanceRecord* record);
// Draws the current subplot's section of the display list alone into the
// rectangle (for copying and printing), without running its draw handler,
// then restores the layout. Without a single current subplot with a draw
// handler it paints the whole figure. 0, or 10042 without instance.
[[nodiscard]] int DrawCurrentSubplotInRect(InstanceHandle& instance, double x0, double x1,
                                           double y0, double y1);
// The current subplot's rectangle; without one the figure rectangle (grid)
// or the bounding rectangle of all subplots (free layout).
void GetCurrentSubplotRect(InstanceHandle& instance, double* x0, double* x1, double* y0,
                           double* y1);
// The union of the subplots' outer rectangles, in the orientation of
// subplot 0's; outputs may be null and stay untouched without instance.
void GetSubplotsBoundingRect(ZvMemoryBlock* block, int32_t instance, double* x0, double* x1,
                             double* y0, double* y1);
void GetSubplotsBoundingRect(const InstanceRecord* record, double* x0, double* x1, double* y0,
                             double* y1);

// Serves the reset, language and redraw requests of every instance in
// storage order, clearing their redraw holds; the first error ends it.
[[nodiscard]] int ProcessPendingRequests(ZvMemoryBlock** block_ref);
// True when some instance has a redraw, reset or language-change request.
bool HasPendingRequests(ZvMemoryBlock* block);
// The first instance after the given one (from the first for -1) whose
// figure changed; -1 when none follows.
int32_t NextChangedInstance(ZvMemoryBlock* block, int32_t instance);
bool IsFigureChanged(ZvMemoryBlock* block, int32_t instance);
// Clears the redraw hold and answers whether a redraw was requested.
bool TestAndClearRedrawHold(ZvMemoryBlock* block, int32_t instance);
bool IsMenuRebuildRequested(ZvMemoryBlock* block, int32_t instance);
void ClearMenuRebuildRequest(ZvMemoryBlock* block, int32_t instance);

// The block-level forms of the subplot drawing: the instance's display list
// (committed, or open while one of its draw handlers runs) is drawn from the
// cursor's section; false when there is nothing (more) to draw.
bool DrawInstanceSubplot(InstanceHandle& instance, SubplotCursor* cursor, bool renderer_flag,
                         const DeviceCallbacks* callbacks, void* device);
bool DrawInstanceSubplot(ZvMemoryBlock* block, InstanceRecord* record, SubplotCursor* cursor,
                         bool renderer_flag, const DeviceCallbacks* callbacks, void* device);
// Frees the instance's display list.
void FreeDisplayList(ZvMemoryBlock* block, int32_t instance);

}  // namespace kvx
