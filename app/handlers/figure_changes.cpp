/*
 * Changes an instance's figure and then runs the handlers that depend on the change. The overloads
 * taking a block reference wrap it in an InstanceHandle and forward to the handle overloads, which
 * do the work. A window paint enters through LayOutWindowFigure, which goes on to LayOutFigure or
 * SetFigureRect; the latter moves the rectangle and runs the resize handlers, and DispatchDraw
 * follows where the display list must be rebuilt. A handler can make the block grow and move, so
 * records are fetched again from the handle after a run.
 */
#include "app/handlers/figure_changes.h"

#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/handler_executor.h"
#include "app/store/instance_handle.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "app/store/instance_values.h"
#include "engine/core/errors.h"
#include "graphics/commands/plot_arena.h"

namespace kvx {
namespace {

// Restore, redraw, watch: the redraw stores the figure state again from the
// subplots, so the state is applied first.
void AfterLevelChange(InstanceHandle& h) {
  ApplyFigureStateVariables(h);
  (void)DispatchDraw(h);
  (void)DispatchWatch(h);
}

}  // namespace

int UndoInstance(ZvMemoryBlock** block_ref, int32_t instance) {
  InstanceHandle h(block_ref, instance);
  return UndoInstance(h);
}

int UndoInstance(InstanceHandle& h) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t instance = h.id();
  if (h.record() == nullptr) return kOk;
  // A step that fails is not an error for the caller: 0 is returned, and the redraw and watch
  // handlers are skipped.
  if (UndoVariables(BlockVarStore(*block_ref), instance) != kOk) return kOk;
  AfterLevelChange(h);
  return kOk;
}

int RedoInstance(ZvMemoryBlock** block_ref, int32_t instance) {
  InstanceHandle h(block_ref, instance);
  return RedoInstance(h);
}

int RedoInstance(InstanceHandle& h) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t instance = h.id();
  if (h.record() == nullptr) return kOk;
  if (RedoVariables(BlockVarStore(*block_ref), instance) != kOk) return kOk;
  AfterLevelChange(h);
  return kOk;
}


int SetFigureRect(ZvMemoryBlock** block_ref, int32_t instance, double x0, double x1, double y0,
                  double y1) {
  InstanceHandle h(block_ref, instance);
  return SetFigureRect(h, x0, x1, y0, y1);
}

int SetFigureRect(InstanceHandle& h, double x0, double x1, double y0, double y1) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  if (const int rc = MoveFigureRect(*block_ref, h.record(), x0, x1, y0, y1); rc != kOk) return rc;
  if (!h.record()->initialised) return kOk;
  int32_t header = 0;
  if (h.header(&header) != kOk) return kOk;
  HandlerRun run;
  run.event_code = kEventResize;
  run.kind_text = "resize";
  // Starting at -1 searches from the first record. A handler block begins two words into its
  // record, after kind and length, and ExecuteHandler wants its offset from the instance header:
  // header 40 and record 100 give 62. The first failing handler ends the loop, so later ones do
  // not run.
  for (int32_t at = -1; FindNextRecord(h, &at, kRecordResize) == kOk;) {
    // The handler may move the block and the records: offsets stay valid.
    if (ExecuteHandler(h, at + 2 - header, run) != kOk) break;
  }
  return kOk;
}

int LayOutFigure(ZvMemoryBlock** block_ref, int32_t instance, double x0, double x1, double y0,
                 double y1) {
  InstanceHandle h(block_ref, instance);
  return LayOutFigure(h, x0, x1, y0, y1);
}

int LayOutFigure(InstanceHandle& h, double x0, double x1, double y0, double y1) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t instance = h.id();
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  // The margins follow the text of the device that draws next (a picture
  // may follow the window, or the window a picture).
  InvalidateSubplotScales(record);
  const double* now = record->figure_rect;
  if (now[0] == x0 && now[1] == x1 && now[2] == y0 && now[3] == y1) {
    // The layout is computed again even at an unchanged rectangle, because the margins were just
    // invalidated.
    if (const int rc = MoveFigureRect(*block_ref, record, x0, x1, y0, y1); rc != kOk) return rc;
  } else {
    // A resize handler that stores an output sets the state-changed bit:
    // it is cleared for the handlers' run and put back after.
    const uint32_t changed = record->flags & kInstanceStateChanged;
    record->flags &= ~kInstanceStateChanged;
    if (const int rc = SetFigureRect(h, x0, x1, y0, y1); rc != kOk) return rc;
    // Both record and now may point into the old block after the handlers ran, so the record is
    // taken anew.
    record = h.record();
    if (record == nullptr) return kZvNonexistentInstance;
    const bool stored = (record->flags & kInstanceStateChanged) != 0;
    // Or-ing keeps a change that was pending before as well as one the handlers made. If the bit
    // was set and no handler stored anything, it comes back without forcing a redraw.
    record->flags |= changed;
    if (stored) return DispatchDraw(h);
  }
  // Only the presence of a display list matters here; neither output is read.
  double* list = nullptr;
  int32_t cells = 0;
  if (!record->initialised || (record->flags & kInstanceRedrawRequested) != 0 ||
      !FindPlotBlock(BlockPlotArena(*block_ref), instance, &list, &cells))
    return DispatchDraw(h);
  return kOk;
}

int LayOutWindowFigure(ZvMemoryBlock** block_ref, int32_t instance, double width, double height,
                       PaintSize size) {
  InstanceHandle h(block_ref, instance);
  return LayOutWindowFigure(h, width, height, size);
}

int LayOutWindowFigure(InstanceHandle& h, double width, double height, PaintSize size) {
  // What this calls by block and instance takes the record from h.
  const RunningInstanceScope running(h);
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  InvalidateSubplotScales(record);
  if (size == PaintSize::kNew) {
    if (const int rc = SetFigureRect(h, 0, width, 0, height); rc != kOk)
      return rc;
    return DispatchDraw(h);
  }
  const double* now = record->figure_rect;
  // For an 800 x 600 window, a picture that left the rectangle at 400 x 300 fails this test, and
  // LayOutFigure restores 800 x 600.
  if (now[0] == 0 && now[1] == width && now[2] == 0 && now[3] == height) return kOk;
  return LayOutFigure(h, 0, width, 0, height);
}

int SetLayoutGrid(ZvMemoryBlock** block_ref, int32_t instance, int32_t rows, int32_t columns) {
  InstanceHandle h(block_ref, instance);
  return SetLayoutGrid(h, rows, columns);
}

int SetLayoutGrid(InstanceHandle& h, int32_t rows, int32_t columns) {
  if (h.record() == nullptr) return kZvNonexistentInstance;
  // The level is pushed before the grid changes, so that undo leads back to the former layout. If
  // the push fails, the grid stays as it was.
  if (const int rc = PushUndoLevel(h.block(), h.id(), kUndoTagLayout); rc != kOk)
    return rc;
  if (const int rc = SetSubplotGrid(h, rows, columns); rc != kOk) return rc;
  return DispatchDraw(h);
}

int ChoosePlot(ZvMemoryBlock** block_ref, int32_t instance, int32_t figure) {
  InstanceHandle h(block_ref, instance);
  return ChoosePlot(h, figure);
}

int ChoosePlot(InstanceHandle& h, int32_t figure) {
  ClearErrorLocation(BlockEngine(h.block()));
  if (h.record() == nullptr) return kZvNonexistentInstance;
  bool redraw = false;
  const int rc = ChoosePlotLayout(h, figure, &redraw);
  // The redraw depends on the flag alone, not on rc, and its own error is dropped: the caller gets
  // the layout's code.
  if (redraw) (void)DispatchDraw(h);
  // The draw handlers may have moved the record, so it is looked up again and checked. The state
  // is marked changed even when rc is an error.
  if (InstanceRecord* r = h.record()) r->flags |= kInstanceStateChanged;
  return rc;
}

}  // namespace kvx
