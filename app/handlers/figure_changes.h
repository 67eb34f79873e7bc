// Changes of an instance's figure that run its handlers: a new figure
// rectangle (the resize handlers; the layout for a window's paint or a
// picture), the Layout menu's grid and the plot choice (the redraw), and
// undo and redo (the redraw and the watch handlers). The layout itself is
// figure_layout's and figure_state's.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"

namespace kvx {

// The figure rectangle becomes (x0, x1, y0, y1) (MoveFigureRect) and, once
// the instance is initialised, its resize handlers run (their errors are
// dropped).
[[nodiscard]] int SetFigureRect(InstanceHandle& instance, double x0, double x1, double y0,
                                double y1);
[[nodiscard]] int SetFigureRect(ZvMemoryBlock** block_ref, int32_t instance, double x0, double x1,
                                double y0, double y1);

// The figure laid out in (x0, x1, y0, y1) for a paint, a print, a copy or
// an export: the margins are marked to be measured again on the device
// that draws next; at a new rectangle SetFigureRect (the resize handlers
// run), at the same one the layout alone. The draw handlers run only when the state
// asks for it: the instance was never initialised or has no display list,
// a redraw was requested, or a resize handler stored a value. Otherwise the
// display list stands and is drawn mapped to the new rectangle, so that
// every picture of one state shows the same figure. The redraw's code, else
// 0 (10042 without instance).
[[nodiscard]] int LayOutFigure(InstanceHandle& instance, double x0, double x1, double y0,
                               double y1);
[[nodiscard]] int LayOutFigure(ZvMemoryBlock** block_ref, int32_t instance, double x0, double x1,
                               double y0, double y1);

// A window's paint size against the last size its view painted.
enum class PaintSize { kNew, kSame };

// The figure laid out for a window's paint of width x height pixels, the
// margins marked to be measured again on the device that draws next. At a
// new size SetFigureRect runs the resize handlers and DispatchDraw the draw
// handlers, so that a figure drawn from _width and _height follows the
// window. At the same size nothing runs, unless a picture left the figure
// rectangle at another size: it is laid out back with LayOutFigure. The
// handlers' code, else 0 (10042 without instance).
[[nodiscard]] int LayOutWindowFigure(InstanceHandle& instance, double width, double height,
                                     PaintSize size);
[[nodiscard]] int LayOutWindowFigure(ZvMemoryBlock** block_ref, int32_t instance, double width,
                                     double height, PaintSize size);

// The Layout menu's grid: an undo level, SetSubplotGrid, then the redraw's code.
[[nodiscard]] int SetLayoutGrid(InstanceHandle& instance, int32_t rows, int32_t columns);
[[nodiscard]] int SetLayoutGrid(ZvMemoryBlock** block_ref, int32_t instance, int32_t rows,
                                int32_t columns);

// The plot-choice command: the layout changes as ChoosePlotLayout says,
// the figure is redrawn when it asks, and the instance's state is marked
// changed.
[[nodiscard]] int ChoosePlot(InstanceHandle& instance, int32_t figure);
[[nodiscard]] int ChoosePlot(ZvMemoryBlock** block_ref, int32_t instance, int32_t figure);

// Undo and redo of an instance: the variables step back (or forward), the
// figure state is applied, the figure redrawn and the watch handlers run.
// Always 0; nothing happens without instance or level.
[[nodiscard]] int UndoInstance(InstanceHandle& instance);
[[nodiscard]] int UndoInstance(ZvMemoryBlock** block_ref, int32_t instance);
[[nodiscard]] int RedoInstance(InstanceHandle& instance);
[[nodiscard]] int RedoInstance(ZvMemoryBlock** block_ref, int32_t instance);

}  // namespace kvx
