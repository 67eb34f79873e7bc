// The figure layout of an instance: its subplot grid or free layout with
// spring factors, the figure rectangle, which figure declaration each
// subplot shows and the handlers that belong to it, the selection, the
// current subplot and the scale-synchronisation groups.
//
// Each operation names its instance by its handle (block and id), which
// finds the record again only when the block moved or the instance count
// changed. Operations that return a code answer 10042 when the instance does
// not exist; the others then do nothing.
#pragma once

#include <cstdint>

#include "app/store/instance_handle.h"
#include "app/store/record_list.h"
#include "app/store/zv_memory.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

struct InstanceRecord;

// Spring factors of a subplot: s0, s1, s2 along x (near margin, width, far
// margin), s3, s4, s5 along y.
inline constexpr int kSpringFactors = 6;
inline constexpr double kFreeSpring = 0.5;

// How far the near and far edges of a subplot move, as fractions of the
// change of the figure's extent, for springs (near margin, subplot, far
// margin), the edges' offsets a <= b from the figure's near edge and the
// figure's extent w. Factors of exactly 0 and 1 are compared as such.
struct SpringShares {
  double near;
  double far;
};
SpringShares SpringEdgeShares(double s_near, double s_size, double s_far, double a, double b,
                              double w);

// The figure rectangle becomes (x0, x1, y0, y1): free-layout subplots follow
// by their springs and every subplot is laid out (SetFigureRect runs the
// resize handlers after it).
[[nodiscard]] int MoveFigureRect(ZvMemoryBlock* block, InstanceRecord* record, double x0,
                                 double x1, double y0, double y1);
// The free-layout rectangles were given for a figure of width x height: they
// follow the springs to the current figure size. The size is kept as the
// saved window size in every layout.
[[nodiscard]] int ResizeSubplotsWithSprings(InstanceHandle& h, double width,
                                            double height);
[[nodiscard]] int GetFigureRect(InstanceHandle& h, double* x0, double* x1,
                                double* y0, double* y1);
// True with the saved size when both parts are positive; else false with 1, 1.
bool GetSavedWindowSize(InstanceHandle& h, double* width, double* height);

// Rows and columns of the instance's grid; both 0 without instance.
void GetSubplotGrid(InstanceHandle& h, int32_t* rows, int32_t* columns);
// A new grid (at most 25 subplots: the longer side shrinks). Grid to grid
// keeps each subplot at its row and column; from a free layout, or with a
// selection while a side shrinks, the selected (or all) subplots are packed
// at the start. Clears the selection and requests a redraw. *follow (may
// be null) becomes the new index of the subplot it named, -1 when that one
// is gone.
[[nodiscard]] int SetSubplotGrid(InstanceHandle& h, int32_t rows,
                                 int32_t columns, int32_t* follow = nullptr);
// Turns the layout free with fixed springs (1, 1, 0 on each axis) or free
// ones (0.5 everywhere), in a new undo level; stores the figure state.
[[nodiscard]] int SetFreeLayout(InstanceHandle& h, bool fixed);
// True in a free layout, with whether every subplot has fixed springs and
// whether every factor is 0.5; both false otherwise.
bool GetFreeLayoutKind(InstanceHandle& h, bool* all_fixed, bool* all_free);
// Rows become rows x columns, one column, free layout on; nothing else changes.
void MakeFreeLayout(InstanceHandle& h);
// False when the userinterface options hide the Layout menu; otherwise
// whether the instance declares a figure.
bool IsLayoutCommandEnabled(InstanceHandle& h);

// Shows a figure (a record offset from the header; -3 none, -2 unknown) in
// subplot (row x columns + column) when both are non-negative, in subplot 0
// of a 1 x 1 grid, otherwise in the selected subplots: the scale is reset,
// the handlers and the title set, the subplots laid out, the subplot's
// parameter dropped (once initialised) and its synchronisation cleared.
// Without force a subplot that shows the figure already is left alone.
[[nodiscard]] int AssignFigureToSubplots(InstanceHandle& h, int32_t row,
                                         int32_t column, int32_t figure, bool force);

// The handlers of a figure declaration for one object id: offsets from the
// header of the draw handler and of the ten mouse handlers (-2 none).
struct FigureHandlers {
  int32_t draw = kSubplotNoHandler;
  int32_t mouse[kSubplotMouseHandlerCount] = {
      kSubplotNoHandler, kSubplotNoHandler, kSubplotNoHandler, kSubplotNoHandler,
      kSubplotNoHandler, kSubplotNoHandler, kSubplotNoHandler, kSubplotNoHandler,
      kSubplotNoHandler, kSubplotNoHandler};
  bool mouseover_has_id = false;
  bool fighandler_has_outputs = true;
};
// Walks the records after the figure declaration up to the next one; a
// later matching record overrides an earlier one and a fighandler record
// fills every slot. Each named function taken is looked up (compiled when
// needed); the first failure is returned with the offsets found so far.
[[nodiscard]] int FindFigureHandlers(InstanceHandle& h, int32_t figure,
                                     int32_t object_id, FigureHandlers* out);
// Whether the figure declaration has a mousedown, mousedrag, mousedragcont,
// mouseup, mousedoubleclick or mousescroll record.
bool FigureHasMouseHandlers(InstanceHandle& h, int32_t figure);

// The layout part of the plot choice (ChoosePlot): figure -1 in a free
// layout removes the selected subplots; in a free layout without selection
// a new subplot is added; otherwise the figure goes to the selected
// subplots. *redraw tells whether the figure is to be redrawn.
[[nodiscard]] int ChoosePlotLayout(InstanceHandle& h, int32_t figure,
                                   bool* redraw);
// Free layout only: the selected subplots move to the end in their order
// (drawn above the others), their spring factors with them; *current (may
// be null) follows the subplot it named.
void MoveSelectedSubplotsToEnd(InstanceHandle& h, int32_t* current);
// Free layout only: removes the selected subplots and packs the others;
// when every subplot is selected the last stays, showing no figure.
void RemoveSelectedFreeSubplots(InstanceHandle& h);
// Every one of the 25 records: figure -3, draw handler -2, a reset scale.
void ResetAllSubplots(InstanceHandle& h);

// Figure of a subplot (negative row or column: the current subplot); -1 for
// an invalid index, -2 without instance.
int32_t GetSubplotFigure(InstanceHandle& h, int32_t row, int32_t column);
// The title of the figure declaration shown there; no text (null) for an
// invalid index or a subplot without draw handler or figure.
RecordText GetSubplotFigureTitle(InstanceHandle& h, int32_t row,
                                 int32_t column);
// Index of the first subplot showing the figure (its record through *out
// when asked), or -1.
int32_t FindSubplotOfFigure(InstanceHandle& h, int32_t figure,
                            SubplotRecord** out);
// 0 for a 1 x 1 grid; the selected subplot when exactly one is; else -1.
int32_t CurrentSubplotIndex(const InstanceRecord* record);
// Sets or clears every selection bit when select-all is allowed, and marks
// the figure changed.
[[nodiscard]] int SelectAllSubplots(InstanceHandle& h, bool select);
bool IsSelectAllEnabled(InstanceHandle& h);

// Stores a subplot's sync mode (1 none, 2 x, 4 y, 8 both) and group (0 when
// the mode is 0); an index outside the grid is ignored.
void SetSubplotSyncGroup(InstanceHandle& h, int32_t subplot, int32_t group,
                         int32_t mode);
// Copies x and/or y limits (mode bits 2, 4, 8) from one subplot's scale to
// another's and requests a redraw; nothing for mode 1 or an index outside.
void CopySubplotScale(InstanceRecord* record, int32_t from, int32_t to, int32_t mode);
// One more than the highest group in use; 0 when none.
int32_t NextSyncGroup(InstanceHandle& h);

// Makes every subplot's margins automatic (before drawing on a printer).
void InvalidateSubplotScales(InstanceRecord* record);
// The same margins for every subplot, then the layout.
void SetAllPlotMargins(InstanceHandle& h, double left, double right,
                       double top, double bottom);

}  // namespace kvx
