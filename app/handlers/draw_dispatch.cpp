#include "app/handlers/draw_dispatch.h"

#include <algorithm>
#include <vector>

#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/handlers/dispatch_records.h"
#include "app/store/framework_errors.h"
#include "app/handlers/handler_executor.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/render/control_panel.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/subplot_header.h"

namespace kvx {
namespace {

constexpr uint32_t kRequestBits =
    kInstanceRedrawRequested | kInstanceResetRequested | kInstanceLanguageChanged;
constexpr int32_t kEventDraw = 40;
constexpr int32_t kEventWatch = 43;

// Appends subplot k's header to the open display list; false when the list
// is not open for the instance or has no room. Inline: the redraw loop's.
[[gnu::always_inline]] inline bool AppendHeaderToOpenList(ZvMemoryBlock* block, int32_t instance, int32_t k) {
  OpenDisplayList& open = block->open_list;
  if (open.instance != instance) return false;
  double* cells = PlotArenaCell(BlockPlotArena(block), open.start);
  return AppendSubplotHeader(cells, open.capacity, &open.fill, k);
}

constexpr double kSubplotHeaderKind = 76;

// The subplots whose headers lie in the open list: those a draw handler
// selected with `subplot` and drew itself. The whole list is read, as
// `subplot` empties it when it changes the grid.
uint32_t SubplotsWithSections(ZvMemoryBlock* block) {
  const OpenDisplayList& open = block->open_list;
  const double* cells = PlotArenaCell(BlockPlotArena(block), open.start);
  uint32_t mask = 0;
  for (int32_t at = 0; at + 4 <= open.fill;) {
    const double length = cells[at + 3];
    if (!(length >= 0) || length > open.fill - at - 4) break;
    if (cells[at] == kSubplotHeaderKind && length >= 1) {
      const double index = cells[at + 4];
      if (index >= 0 && index < 32) mask |= uint32_t{1} << static_cast<int>(index);
    }
    at += 4 + static_cast<int32_t>(length);
  }
  return mask;
}

// The position of the section whose header names subplot k in the
// instance's committed list, or -1.
int32_t SectionOfSubplot(ZvMemoryBlock* block, int32_t instance, int32_t k) {
  double* data = nullptr;
  int32_t cells = 0;
  if (!FindPlotBlock(BlockPlotArena(block), instance, &data, &cells)) return -1;
  ElementView e;
  for (int32_t at = 0; at < cells && ReadElement({data, cells}, at, &e); at += e.size()) {
    int32_t index = -1;
    if (e.kind == kSubplotHeaderElement && e.Int(4, &index) && index == k) return at;
  }
  return -1;
}

// The scroll state of every subplot's control panel, kept through the
// limit reset of a redraw (see KeepPanelScroll).
std::vector<PanelScrollState> KeepPanelScrolls(const InstanceRecord* record) {
  std::vector<PanelScrollState> kept;
  if (record == nullptr) return kept;
  for (int32_t k = 0; k < InstanceSubplotCount(record); ++k)
    kept.push_back(KeepPanelScroll(record->subplots[k].scale));
  return kept;
}

void PutBackPanelScrolls(InstanceRecord* record, const std::vector<PanelScrollState>& kept) {
  if (record == nullptr) return;
  const int32_t n = std::min(InstanceSubplotCount(record), static_cast<int32_t>(kept.size()));
  for (int32_t k = 0; k < n; ++k) PutBackPanelScroll(&record->subplots[k].scale, kept[static_cast<size_t>(k)]);
}

HandlerRun DrawRun(int32_t subplot, bool event_data, RecordStarts* starts = nullptr) {
  HandlerRun run;
  run.starts = starts;
  run.subplot = subplot;
  run.event_code = kEventDraw;
  run.event_data = event_data ? 1 : 0;
  run.kind_text = "draw";
  return run;
}

// Writes every subplot's section into a fresh display list: header, scale
// limits reset, draw handler. Stops silently when a header does not fit and
// at the first handler error, which it returns. With mark_drawn each
// subplot drawn gets its drawn marker.
int DrawSubplotSections(InstanceHandle& h, bool event_data, bool mark_drawn) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t instance = h.id();
  BeginDisplayList(*block_ref, instance, true);
  int err = kOk;
  // The draw records usually follow each other: the lookups of one handler
  // block after the other walk the same records.
  RecordStarts starts;
  HandlerRun run = DrawRun(-1, event_data, &starts);
  // Only a handler run can move the instance or change its grid: both are
  // found again after one.
  InstanceRecord* record = h.record();
  if (record == nullptr) err = kZvNonexistentInstance;
  int32_t n = record != nullptr ? InstanceSubplotCount(record) : 0;
  const std::vector<PanelScrollState> scrolls = KeepPanelScrolls(record);
  // Later subplots that a handler has already drawn through `subplot`.
  uint32_t drawn = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (k < 32 && (drawn & (uint32_t{1} << k)) != 0) continue;
    SetCurrentSubplot(*block_ref, k);
    if (!AppendHeaderToOpenList(*block_ref, instance, k)) break;
    ResetScaleLimits(&record->subplots[k].scale, 1);
    if (record->subplots[k].figure == kSubplotNoFigure) {
      // No figure of its own: what the draw handler that filled it through
      // `subplot` left (title, labels, limits) goes, so that a panel which
      // that handler no longer draws, being no longer shown or leaving the
      // panel out, is empty. A handler drawing it again resets it anyway.
      ResetSubplotScale(&record->subplots[k].scale, 1);
    }
    if (const int32_t handler = record->subplots[k].drawHandler; handler >= 0) {
      run.subplot = k;
      err = ExecuteHandler(h, handler, run);
      record = h.record();
      if (err != kOk || record == nullptr) break;
      n = InstanceSubplotCount(record);
      if ((*block_ref)->open_list.instance == instance)
        drawn |= SubplotsWithSections(*block_ref) & ~((uint32_t{2} << k) - 1);
    }
    if (mark_drawn) record->subplots[k].scale.noAutoLock = 1;
  }
  PutBackPanelScrolls(h.record(), scrolls);
  EndDisplayList(*block_ref);
  SetCurrentSubplot(*block_ref, -1);
  return err;
}

// The instance as the subplot drawing reads it, or false without a list.
bool GatherDrawing(ZvMemoryBlock* block, InstanceRecord* record, InstanceDrawing* out) {
  if (record == nullptr) return false;
  const int32_t instance = record->id;
  double* arena = BlockPlotArena(block);
  double* data = nullptr;
  int32_t cells = 0;
  if (FindPlotBlock(arena, instance, &data, &cells)) {
    void* free_space = nullptr;
    size_t bytes = 0;
    // Taking the free space may compact the arena and move the list: find
    // the list again afterwards.
    GetFreePlotSpace(arena, &free_space, &bytes);
    FindPlotBlock(arena, instance, &data, &cells);
    out->scratch = static_cast<double*>(free_space);
    out->scratch_cells = static_cast<int32_t>(bytes / sizeof(double));
  } else if (block->open_list.instance == instance && block->subplot_being_drawn >= 0) {
    data = PlotArenaCell(arena, block->open_list.start);
    cells = block->open_list.fill;
    out->scratch = data + cells;
    out->scratch_cells = block->open_list.capacity - cells;
  } else {
    return false;
  }
  out->list = data;
  out->list_cells = cells;
  out->subplots = record->subplots;
  out->subplot_count = InstanceSubplotCount(record);
  out->styles = record->styles;
  out->highlight = block->interactive_highlight != 0;
  // Highlighting follows the figure declaration a subplot shows, so that it
  // holds from the first paint on, whatever the presses have looked up.
  if (out->highlight) {
    InstanceHandle h(&block, instance);
    for (int32_t k = 0; k < out->subplot_count && k < 32; ++k)
      if (FigureHasMouseHandlers(h, record->subplots[k].figure)) out->interactive |= uint32_t{1} << k;
  }
  for (int i = 0; i < 4; ++i) out->text_field[i] = record->text_field[i];
  // The gesture of the interaction state: the zoom rectangle and the
  // outlines of a layout drag.
  const InteractionState& st = block->interaction;
  if (const InteractionHostRecord* host = BlockInteractionHost(block)) {
    GestureRectangle& g = out->gesture;
    g.shown = st.zoomRectShown != 0;
    g.subplot = st.activeSubplot;
    g.followers = st.followMask;
    g.xa = host->anchorX, g.ya = host->anchorY, g.xb = host->cornerX, g.yb = host->cornerY;
    g.ghost = host->ghostShown != 0;
    g.selection = record->selection;
    g.ghost_dx = host->ghostDX, g.ghost_dy = host->ghostDY;
  }
  return true;
}

// Near and far edge of a rectangle along one axis, the near one the smaller.
void WidenByFigure(double* a, double* b, double figure_a, double figure_b) {
  const bool forward = *b > *a;
  double near = forward ? *a : *b, far = forward ? *b : *a;
  const double extent = figure_b > figure_a ? figure_b - figure_a : figure_a - figure_b;
  if (near > 0) near = 0;
  far += extent;
  *a = forward ? near : far;
  *b = forward ? far : near;
}

}  // namespace

bool HasPendingRequests(ZvMemoryBlock* block) {
  return (CombinedInstanceFlags(block) & kRequestBits) != 0;
}

int DispatchDraw(ZvMemoryBlock** block_ref, int32_t instance) {
  InstanceHandle h(block_ref, instance);
  return DispatchDraw(h);
}

int DispatchDraw(InstanceHandle& h) {
  // What this calls by block and instance takes the record from h.
  const RunningInstanceScope running(h);
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t instance = h.id();
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  if ((record->flags & kInstanceRedrawHold) != 0) return kOk;
  record->text_field[1] = -1;  // a redraw ends text entry
  const bool script = IsScriptInstance(*block_ref, instance);
  if (!script) {
    int32_t header = 0;
    DispatchRecordIndex local;
    const DispatchRecordIndex* index = nullptr;
    if (h.header(&header) != kOk ||
        FindDispatchRecords(*block_ref, instance, header, &local, &index) != kOk ||
        !index->has_figure) {
      // Nothing to draw. A failed init leaves an application uninitialised,
      // so that the next redraw tries again (and restores its data then); a
      // bare figure has no records and no init to run.
      if (record->initialised) return kOk;
      const int rc = InitializeInstance(h);
      if (rc != kOk && h.header(nullptr) == kOk) return rc;
      if (InstanceRecord* r = h.record()) r->initialised = 1;
      return kOk;
    }
  }
  FreeDisplayList(*block_ref, instance);
  if (script) {
    const std::vector<PanelScrollState> scrolls = KeepPanelScrolls(record);
    for (int32_t k = 0; k < InstanceSubplotCount(record); ++k)
      ResetScaleLimits(&record->subplots[k].scale, 1);
    BeginDisplayList(*block_ref, instance, true);
    const int rc = RunScriptInstance(h);
    PutBackPanelScrolls(h.record(), scrolls);
    EndDisplayList(*block_ref);
    if (InstanceRecord* r = h.record()) r->first_run = r->event_marker = 0;
    return rc;
  }
  if (!record->initialised) {
    if (const int rc = InitializeInstance(h); rc != kOk) return rc;
  }
  const int err = DrawSubplotSections(h, true, true);
  if (const InstanceRecord* r = h.record()) StoreFigureStateVariables(*block_ref, r);
  if (InstanceRecord* r = h.record())
    r->flags = (r->flags & ~kInstanceRedrawRequested) | kInstanceFigureChanged | kInstanceStateChanged;
  return err;
}

int RedrawSubplotsOnly(ZvMemoryBlock** block_ref, int32_t instance) {
  InstanceHandle h(block_ref, instance);
  return RedrawSubplotsOnly(h);
}

int RedrawSubplotsOnly(InstanceHandle& h) {
  FreeDisplayList(h.block(), h.id());
  if (h.record() == nullptr) return kZvNonexistentInstance;
  return DrawSubplotSections(h, false, false);
}

int DispatchWatch(ZvMemoryBlock** block_ref, int32_t instance) {
  InstanceHandle h(block_ref, instance);
  return DispatchWatch(h);
}

int DispatchWatch(InstanceHandle& h) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t instance = h.id();
  int32_t header = 0;
  if (const int rc = h.header(&header); rc != kOk) return rc;
  HandlerRun run;
  run.event_code = kEventWatch;
  run.kind_text = "watch";
  // The watch records from the index, copied: a handler may change the
  // records, and the walk then goes on from the record it ran as it found it.
  DispatchRecordIndex local;
  const DispatchRecordIndex* index = nullptr;
  if (const int rc = FindDispatchRecords(*block_ref, instance, header, &local, &index); rc != kOk)
    return rc;
  const std::vector<int32_t> watches = index->watches;
  const HandlerBlockCache* cache = BlockHandlerCache(*block_ref);
  const uint64_t generation = cache != nullptr ? cache->generation : 0;
  const int32_t fill = RecordListFill(*block_ref);
  const int32_t index_header = header;
  const auto unchanged = [&] {
    const HandlerBlockCache* now = BlockHandlerCache(*block_ref);
    return now != nullptr && now->generation == generation && RecordListFill(*block_ref) == fill &&
           h.header(&header) == kOk && header == index_header;
  };
  int32_t at = -1;
  size_t next = 0;
  for (;;) {
    if (unchanged()) {
      if (next == watches.size()) return kZvUndefElement;
      at = watches[next++];
    } else if (const int rc = FindNextRecord(h, &at, kRecordWatch); rc != kOk) {
      return rc;
    }
    // {43, length, n, n variable ids, handler block}; a count that does not
    // leave room for the handler block names no handler.
    const int32_t n = RecordWord(*block_ref, at, 2);
    if (n < 0 || int64_t{n} + 6 > RecordLengthAt(*block_ref, at)) continue;
    bool due = n == 0;
    const uint8_t* store = BlockVarStore(*block_ref);
    for (int32_t i = 0; i < n && !due; ++i)
      due = HasVariableValue(store, instance, 0, RecordWord(*block_ref, at, 3 + i));
    if (!due) continue;
    if (const int err = ExecuteHandler(h, at + 3 + n - header, run); err != kOk) return err;
  }
}

void DrawFigure(ZvMemoryBlock* block, int32_t instance) {
  InstanceHandle h(&block, instance);
  DrawFigure(block, h.record());
}

void DrawFigure(ZvMemoryBlock* block, InstanceRecord* record) {
  if (record == nullptr) return;
  double r[4] = {0, 0, 0, 0};
  GetSubplotsBoundingRect(record, &r[0], &r[1], &r[2], &r[3]);
  WidenByFigure(&r[0], &r[1], record->figure_rect[0], record->figure_rect[1]);
  WidenByFigure(&r[2], &r[3], record->figure_rect[2], record->figure_rect[3]);
  ClearFigureBackground(r[0], r[1], r[2], r[3], block->device, block->device_argument);
  const int32_t n = InstanceSubplotCount(record);
  // Section by section to the end of the list: a draw handler that selects
  // subplots itself may write them in any order. Each section has at least
  // its header, so the walk ends. Nothing moves the list while it is drawn,
  // so one gathering serves every section.
  InstanceDrawing drawing;
  if (block->device != nullptr && GatherDrawing(block, record, &drawing)) {
    SubplotCursor cursor;
    for (;;) {
      const int32_t before = cursor.position;
      if (!DrawSubplot(drawing, &cursor, false, block->device, block->device_argument) ||
          cursor.position <= before)
        break;
    }
  }
  for (int32_t k = 0; k < n; ++k)
    if ((record->selection >> k & 1u) != 0) DrawSubplotFrame(block, record, k);
  block->interaction.zoomRectShown = 0;
  record->flags &= ~kInstanceFigureChanged;
}

int DrawCurrentSubplotInRect(InstanceHandle& h, double x0, double x1, double y0, double y1) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  const int32_t k = CurrentSubplotIndex(record);
  if (k < 0 || record->subplots[k].drawHandler < 0) {
    DrawFigure(block, record);
    return kOk;
  }
  // The subplot's section as the last redraw left it, mapped to the
  // rectangle: its draw handler does not run again, so the copy shows what
  // the window shows. A free-layout subplot keeps its rectangle in its
  // scale: it is put back after the drawing, which the layout alone would
  // not do.
  double own[4];
  GetSubplotRect(&record->subplots[k].scale, &own[0], &own[1], &own[2], &own[3]);
  SetSubplotRect(&record->subplots[k].scale, x0, x1, y0, y1);
  SubplotCursor cursor;
  cursor.position = SectionOfSubplot(block, instance, k);
  if (cursor.position >= 0)
    (void)DrawInstanceSubplot(block, record, &cursor, false, block->device, block->device_argument);
  if (record->free_layout) SetSubplotRect(&record->subplots[k].scale, own[0], own[1], own[2], own[3]);
  LayoutSubplots(record);
  return kOk;
}

void GetCurrentSubplotRect(InstanceHandle& h, double* x0, double* x1, double* y0, double* y1) {
  const InstanceRecord* record = h.record();
  if (record == nullptr) return;
  const int32_t k = CurrentSubplotIndex(record);
  if (k >= 0) {
    double r[4];
    GetSubplotRect(&record->subplots[k].scale, &r[0], &r[1], &r[2], &r[3]);
    *x0 = r[0], *x1 = r[1], *y0 = r[2], *y1 = r[3];
  } else if (record->free_layout) {
    GetSubplotsBoundingRect(record, x0, x1, y0, y1);
  } else {
    *x0 = record->figure_rect[0], *x1 = record->figure_rect[1];
    *y0 = record->figure_rect[2], *y1 = record->figure_rect[3];
  }
}

void GetSubplotsBoundingRect(ZvMemoryBlock* block, int32_t instance, double* x0, double* x1,
                             double* y0, double* y1) {
  InstanceHandle h(&block, instance);
  GetSubplotsBoundingRect(h.record(), x0, x1, y0, y1);
}

void GetSubplotsBoundingRect(const InstanceRecord* record, double* x0, double* x1, double* y0,
                             double* y1) {
  if (record == nullptr) return;
  double r[4];
  GetSubplotRect(&record->subplots[0].scale, &r[0], &r[1], &r[2], &r[3]);
  const bool x_reversed = r[0] > r[1], y_down = r[3] > r[2];
  const int32_t n = InstanceSubplotCount(record);
  for (int32_t k = 1; k < n; ++k) {
    double s[4];
    GetSubplotRect(&record->subplots[k].scale, &s[0], &s[1], &s[2], &s[3]);
    if (!x_reversed) r[0] = s[0] < r[0] ? s[0] : r[0], r[1] = s[1] > r[1] ? s[1] : r[1];
    else r[0] = s[0] > r[0] ? s[0] : r[0], r[1] = s[1] < r[1] ? s[1] : r[1];
    if (y_down) r[2] = s[2] < r[2] ? s[2] : r[2], r[3] = s[3] > r[3] ? s[3] : r[3];
    else r[2] = s[2] > r[2] ? s[2] : r[2], r[3] = s[3] < r[3] ? s[3] : r[3];
  }
  double* out[4] = {x0, x1, y0, y1};
  for (int i = 0; i < 4; ++i)
    if (out[i] != nullptr) *out[i] = r[i];
}

int ProcessPendingRequests(ZvMemoryBlock** block_ref) {
  if (!HasPendingRequests(*block_ref)) return kOk;
  EndDisplayList(*block_ref);
  // Handlers can add or remove instances: each step takes the record anew.
  for (int32_t k = 0; k < (*block_ref)->instance_count; ++k) {
    InstanceRecord* record = InstanceRecordAt(*block_ref, k);
    InstanceHandle h(block_ref, record->id);
    record->flags &= ~kInstanceRedrawHold;
    if ((record->flags & kInstanceResetRequested) != 0) {
      if (const int rc = InitializeInstance(h); rc != kOk) return rc;
    } else if ((record->flags & kInstanceLanguageChanged) != 0) {
      RunLanguageInit(h);
    }
    const InstanceRecord* now = h.record();
    if (now != nullptr && (now->flags & kInstanceRedrawRequested) != 0) {
      if (const int rc = DispatchDraw(h); rc != kOk) return rc;
    }
  }
  return kOk;
}

int32_t NextChangedInstance(ZvMemoryBlock* block, int32_t instance) {
  int32_t k = 0;
  if (instance != -1) {
    while (k < block->instance_count && InstanceRecordAt(block, k)->id != instance) ++k;
    if (k == block->instance_count) return -1;
    ++k;
  }
  for (; k < block->instance_count; ++k) {
    const InstanceRecord* record = InstanceRecordAt(block, k);
    if ((record->flags & kInstanceFigureChanged) != 0) return record->id;
  }
  return -1;
}

bool IsFigureChanged(ZvMemoryBlock* block, int32_t instance) {
  const uint32_t* flags = InstanceFlags(block, instance);
  return flags != nullptr && (*flags & kInstanceFigureChanged) != 0;
}

bool TestAndClearRedrawHold(ZvMemoryBlock* block, int32_t instance) {
  uint32_t* flags = InstanceFlags(block, instance);
  if (flags == nullptr) return false;
  *flags &= ~kInstanceRedrawHold;
  return (*flags & kInstanceRedrawRequested) != 0;
}

bool IsMenuRebuildRequested(ZvMemoryBlock* block, int32_t instance) {
  const uint32_t* flags = InstanceFlags(block, instance);
  return flags != nullptr && (*flags & kInstanceMenusToRebuild) != 0;
}

void ClearMenuRebuildRequest(ZvMemoryBlock* block, int32_t instance) {
  if (uint32_t* flags = InstanceFlags(block, instance)) *flags &= ~kInstanceMenusToRebuild;
}

bool DrawInstanceSubplot(InstanceHandle& instance, SubplotCursor* cursor, bool renderer_flag,
                         const DeviceCallbacks* callbacks, void* device) {
  if (callbacks == nullptr) return false;
  return DrawInstanceSubplot(instance.block(), instance.record(), cursor, renderer_flag, callbacks,
                             device);
}

bool DrawInstanceSubplot(ZvMemoryBlock* block, InstanceRecord* record, SubplotCursor* cursor,
                         bool renderer_flag, const DeviceCallbacks* callbacks, void* device) {
  InstanceDrawing drawing;
  if (callbacks == nullptr || !GatherDrawing(block, record, &drawing)) return false;
  return DrawSubplot(drawing, cursor, renderer_flag, callbacks, device);
}

void FreeDisplayList(ZvMemoryBlock* block, int32_t instance) {
  FreePlotBlock(BlockPlotArena(block), instance);
}

}  // namespace kvx
