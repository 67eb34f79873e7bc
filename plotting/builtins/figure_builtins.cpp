#include "plotting/builtins/figure_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/store/instance_handle.h"
#include "app/figures/figure_creation.h"
#include "app/figures/figure_layout.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "plotting/builtins/command_entry.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_zoom.h"
#include "graphics/render/subplot_header.h"

namespace kvx {

namespace {

ZvMemoryBlock* BlockOf(uintptr_t selector) { return CallContextFromSelector(selector)->block; }

// The host's view handle of an instance, as the window requests take it.
void* ViewOf(const InstanceRecord* record) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(record->window));
}

bool WindowRequest(ZvMemoryBlock* block, int32_t id, int request, const char* text) {
  const InstanceRecord* record = RunningInstanceRecord(block, id);
  if (block->window_request == nullptr || record == nullptr) return false;
  return block->window_request(block, id, request, text, nullptr, ViewOf(record),
                               block->window_argument);
}

// An integer-valued real scalar as an id; false otherwise.
bool ReadId(EngineContext* ctx, int32_t depth, int32_t* out) {
  double v = 0;
  if (ReadRealScalarArg(ctx, depth, &v) != kOk || !(std::fabs(v) < 2147483648.0) ||
      v != std::trunc(v))
    return false;
  *out = static_cast<int32_t>(v);
  return true;
}

InstanceRecord* FindFigure(ZvMemoryBlock* block, int32_t id) {
  InstanceRecord* record = RunningInstanceRecord(block, id);
  return record != nullptr && record->figure_window != 0 ? record : nullptr;
}

// Pushes the id for one output, void for a statement.
int PushIdResult(EngineContext* ctx, int nargout, int32_t id) {
  if (nargout == -1) return PushVoid(ctx);
  if (nargout >= 1) return PushReal(ctx, id);
  return kOk;
}

}  // namespace

int BuiltinFigure(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  ZvMemoryBlock* block = BlockOf(selector);
  if (nargin == 0) {
    int32_t id = -1;
    if (const int rc = CreateFigure(block, &id); rc != kOk) return rc;
    return nargout != 0 ? PushReal(ctx, id) : kOk;
  }
  int32_t id = -1;
  if (!ReadId(ctx, 0, &id) || FindFigure(block, id) == nullptr) return kZvInvalidFigureId;
  PopValue(ctx);
  block->current_figure = id;
  block->current_subplot = 0;
  EndDisplayList(block);
  SetCallContext(&block->call_context, id, block, true);
  BeginDisplayList(block, id, false);
  SetCurrentSubplot(block, 0);
  (void)WindowRequest(block, id, 'f', nullptr);
  return PushIdResult(ctx, nargout, id);
}

int BuiltinCurrentFigure(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  ZvMemoryBlock* block = BlockOf(selector);
  if (nargin == 0) return nargout != 0 ? PushReal(ctx, block->current_figure) : kOk;
  int32_t id = -1;
  if (!ReadId(ctx, 0, &id) || FindFigure(block, id) == nullptr) return kZvInvalidFigureId;
  PopValue(ctx);
  block->current_figure = id;
  return PushIdResult(ctx, nargout, id);
}

int BuiltinDrawnow(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  ZvMemoryBlock* block = BlockOf(selector);
  int32_t id = block->current_figure;
  if (nargin >= 1) {
    if (IsChar(ctx, 0) || !IsPlainMatrix(ctx, 0)) return kErrWrongType46;
    if (!ReadId(ctx, 0, &id)) return kZvInvalidFigureId;
  }
  if (RunningInstanceRecord(block, id) == nullptr) return kZvInvalidFigureId;
  if (nargin >= 1) PopValue(ctx);
  (void)WindowRequest(block, id, 'u', nullptr);
  return kOk;
}

int BuiltinFigureTitle(EngineContext* ctx, int, int, uintptr_t selector) {
  ZvMemoryBlock* block = BlockOf(selector);
  if (!IsChar(ctx, 0)) return kErrWrongType46;
  if (RunningInstanceRecord(block, block->current_figure) == nullptr) return kErrIllegal;
  char* text = nullptr;
  int length = 0;
  if (const int rc = GetNativeText(ctx, 0, true, &text, &length); rc != kOk) return rc;
  (void)WindowRequest(block, block->current_figure, 't', text);
  PopValue(ctx);
  return kOk;
}

// ---- subplot and firstrun ------------------------------------------------------

namespace {

// m, n, i from one code (a 3-character text or a number 111 to 999) or
// from three real scalars.
int ReadSubplotCode(EngineContext* ctx, int nargin, int32_t* m, int32_t* n, int32_t* i) {
  if (nargin == 1) {
    if (IsChar(ctx, 0)) {
      char text[4] = {};
      int length = 0;
      if (CopyTextToBuffer(ctx, 0, text, 3, &length) != kOk || length != 3) return kErrBadArg;
      for (char ch : {text[0], text[1], text[2]})
        if (ch < '1' || ch > '9') return kErrBadArg;
      *m = text[0] - '0', *n = text[1] - '0', *i = text[2] - '0';
      return kOk;
    }
    double v = 0;
    if (ReadRealScalarArg(ctx, 0, &v) != kOk || !(v >= 111 && v <= 999)) return kErrBadArg;
    const int32_t code = static_cast<int32_t>(v);
    *m = code / 100, *n = code / 10 % 10, *i = code % 10;
    return kOk;
  }
  if (nargin != 3) return kErrTooManyArgin;
  double v[3];
  for (int k = 0; k < 3; ++k) {
    if (ReadRealScalarArg(ctx, InputDepth(3, k), &v[k]) != kOk) return kErrWrongType;
    if (!(std::fabs(v[k]) < 1e9)) return kErrBadArg;
  }
  *m = static_cast<int32_t>(v[0]), *n = static_cast<int32_t>(v[1]), *i = static_cast<int32_t>(v[2]);
  return kOk;
}

// True when the open list ends with the header of subplot `index` and
// nothing after it: the header the redraw wrote before running the handler
// that now selects the same subplot.
bool EndsWithEmptySection(const double* cells, int32_t fill, int32_t index) {
  const DisplayListView list{cells, fill};
  ElementView e, last;
  bool any = false;
  for (int32_t at = 0; at < fill && ReadElement(list, at, &e); at += e.size()) {
    last = e;
    any = true;
  }
  int32_t k = -1;
  return any && last.kind == kSubplotHeaderElement && last.position + last.size() == fill &&
         last.Int(4, &k) && k == index;
}

// A subplot other than `own` of the instance's grid that shows a declared
// figure, or -1: a grid that shows other figures belongs to the layout that
// placed them (subplots, the Layout menu, the plot choice), and a draw
// handler cutting it anew would take them out of the window.
int32_t OtherFigureSubplot(const InstanceRecord* record, int32_t own) {
  if (record->figure_window != 0) return -1;
  for (int32_t k = 0; k < InstanceSubplotCount(record); ++k)
    if (k != own && record->subplots[k].figure >= 0) return k;
  return -1;
}

// Records the refusal of a subplot grid that would replace such a layout,
// naming both grids and the other figure; the code is 400.
int RefuseGridChange(EngineContext* ctx, InstanceHandle& h, int32_t m, int32_t n, int32_t other) {
  const InstanceRecord* record = h.record();
  const RecordText title =
      GetSubplotFigureTitle(h, other / record->columns, other % record->columns);
  const std::string text = "subplot " + std::to_string(m) + " x " + std::to_string(n) +
                           " would replace the " + std::to_string(record->rows) + " x " +
                           std::to_string(record->columns) + " grid that shows \"" +
                           std::string(title.text != nullptr ? title.text : "",
                                       static_cast<size_t>(std::max(title.length, 0))) +
                           "\" beside this figure";
  RecordError(ctx, kErrBadContext, text.c_str(), static_cast<int>(text.size()), true);
  return kErrBadContext;
}

}  // namespace

int BuiltinSubplot(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  CallContextRecord* call = CallContextFromSelector(selector);
  ZvMemoryBlock* block = call->block;
  const int32_t id = call->instance;
  InstanceHandle h(&block, id);
  // A subplot being drawn of the running instance is the context: a draw
  // handler (whose call context carries no figure-context flag) or the code
  // of a figure.
  if (block->subplot_being_drawn < 0 || h.record() == nullptr ||
      block->open_list.instance != id)
    return kErrBadContext;
  int32_t m = 0, n = 0, i = 0;
  if (const int rc = ReadSubplotCode(ctx, nargin, &m, &n, &i); rc != kOk) return rc;
  if (i < 1 || m < 1 || m > 4 || n < 1 || n > 4 || i > m * n) return kErrBadArg;
  InstanceRecord* record = h.record();
  // The subplot whose draw handler runs; it follows its record when the
  // grid changes, for this call and the handler's later ones.
  int32_t& own = block->interaction.hit.subplotIndex;
  if (record->rows != m || record->columns != n) {
    if (const int32_t other = OtherFigureSubplot(record, own); other >= 0)
      return RefuseGridChange(ctx, h, m, n, other);
    if (const int rc = SetSubplotGrid(h, m, n, &own); rc != kOk) return rc;
    block->open_list.fill = 0;
    FreePlotBlock(BlockPlotArena(block), id);
    record = h.record();
    for (int32_t k = 0; k < m * n; ++k) ResetSubplotScale(&record->subplots[k].scale, 1);
    record->flags |= kInstanceFigureChanged;
  }
  const int32_t index = i - 1;
  // In an application's draw handler its own subplot keeps its figure:
  // emptied, it would not run the handler that lays it out at the next
  // redraw. Any other subplot the handler fills is its panel again, even
  // when a figure was chosen for it.
  const bool keeps_figure = record->figure_window == 0 && index == own &&
                            record->subplots[index].figure >= 0;
  if (!keeps_figure) {
    if (const int rc =
            AssignFigureToSubplots(h, index / n, index % n, kSubplotNoFigure, true);
        rc != kOk)
      return rc;
  } else {
    // Its limits follow the data drawn now, as at the start of each
    // subplot's drawing.
    ResetScaleLimits(&record->subplots[index].scale, 1);
  }
  block->subplot_being_drawn = index;
  block->current_subplot = index;
  double* base = PlotArenaCell(BlockPlotArena(block), block->open_list.start);
  // One header per section: a second one for the same subplot would make
  // the painting take this section for the next subplot's.
  if (!EndsWithEmptySection(base, block->open_list.fill, index) &&
      !AppendSubplotHeader(base, block->open_list.capacity, &block->open_list.fill, index))
    return kErrPlotOverflow;
  DropValues(ctx, 0, nargin);
  return kOk;
}

int BuiltinFirstRun(EngineContext* ctx, int, int, uintptr_t selector) {
  CallContextRecord* call = CallContextFromSelector(selector);
  const InstanceRecord* record = RunningInstanceRecord(call->block, call->instance);
  return PushLogical(ctx, record != nullptr && record->first_run != 0 ? 1 : 0);
}

// ---- clf and redraw ---------------------------------------------------------------

int BuiltinClf(EngineContext*, int, int, uintptr_t selector) {
  CallContextRecord* call = CallContextFromSelector(selector);
  ZvMemoryBlock* block = call->block;
  if (call->figure_context == 0) return kErrBadContext;
  const int32_t id = call->instance;
  if (id == -1) return kOk;
  InstanceHandle h(&block, id);
  if (h.record() == nullptr) return kErrBadContext;
  if (const int rc = SetSubplotGrid(h, 1, 1); rc != kOk) return rc;
  if (const int rc = AssignFigureToSubplots(h, 0, 0, kSubplotNoFigure, true); rc != kOk)
    return rc;
  if (block->open_list.instance == id) block->open_list.fill = 0;
  FreePlotBlock(BlockPlotArena(block), id);
  block->current_subplot = 0;
  block->subplot_being_drawn = 0;
  InstanceRecord* record = h.record();
  ResetSubplotScale(&record->subplots[0].scale, 1);
  record->flags |= kInstanceFigureChanged;
  return kOk;
}

int BuiltinRedraw(EngineContext*, int, int, uintptr_t selector) {
  CallContextRecord* call = CallContextFromSelector(selector);
  if (call->figure_context == 0) return kErrBadContext;
  if (call->instance == -1) return kOk;
  uint32_t* flags = InstanceFlags(call->block, call->instance);
  if (flags == nullptr) return kErrBadContext;
  *flags |= kInstanceRedrawRequested;
  return kOk;
}

// ---- scale synchronisation and overview --------------------------------------------

namespace {

// "x" 2, "y" 4, "xy" (or no text) 8; 0 for another text.
int32_t SyncModeOf(EngineContext* ctx, int32_t depth) {
  char text[4] = {};
  int length = 0;
  if (CopyTextToBuffer(ctx, depth, text, 3, &length) != kOk) return 0;
  const std::string_view t(text, static_cast<size_t>(length));
  return t == "x" ? kSyncX : t == "y" ? kSyncY : t == "xy" ? kSyncXY : 0;
}

int AppendOverview(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  const int n = c->nargin;
  ScaleObject* s = &c->subplot->scale;
  if (IsScale3D(s)) return kErrBadContext;
  int32_t mode = kSyncXY;
  if (n >= 2) {
    mode = SyncModeOf(ctx, 0);
    if (mode == 0) return kErrUnknownOpt;
  }
  RealMatrix range;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 0), &range); rc != kOk) return rc;
  if (range.count() != (mode == kSyncXY ? 4 : 2)) return kErrBadSize;
  double v[4] = {};
  if (mode == kSyncY) v[2] = range.re[0], v[3] = range.re[1];
  else for (int64_t k = 0; k < range.count(); ++k) v[k] = range.re[k];
  SetOverviewRect(s, v[0], v[1], v[2], v[3], 0);
  DropValues(ctx, 0, n);
  return kOk;
}

}  // namespace

int BuiltinScaleOverview(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return RunDrawEntry(ctx, nargin, nargout, selector, &AppendOverview, EntryVariant{});
}

int BuiltinScaleSync(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  CallContextRecord* call = CallContextFromSelector(selector);
  ZvMemoryBlock* block = call->block;
  int32_t mode = kSyncXY;
  if (nargin >= 2) {
    mode = SyncModeOf(ctx, 0);
    if (mode == 0) return kErrUnknownOpt;
  }
  InstanceHandle h(&block, call->instance);
  InstanceRecord* record = h.record();
  if (record == nullptr) return kErrBadContext;
  RealMatrix list;
  if (ReadRealMatrix(ctx, InputDepth(nargin, 0), &list) != kOk) return kErrWrongType46;
  // Every number is checked before any subplot changes.
  const int32_t subplots = InstanceSubplotCount(record);
  for (int64_t k = 0; k < list.count(); ++k) {
    const double v = list.re[k];
    if (!(v >= 1 && v < subplots + 1.0)) return kErrIndexOutOfRange;
  }
  for (int64_t k = 0; k < list.count(); ++k)
    SetSubplotSyncGroup(h, static_cast<int32_t>(list.re[k]) - 1, 0, kSyncNone);
  const int32_t group = NextSyncGroup(h);
  for (int64_t k = 0; k < list.count(); ++k)
    SetSubplotSyncGroup(h, static_cast<int32_t>(list.re[k]) - 1, group, mode);
  DropValues(ctx, 0, nargin);
  return kOk;
}

// ---- services for handler code ---------------------------------------------------------

int BuiltinIdleState(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  CallContextRecord* call = CallContextFromSelector(selector);
  InstanceRecord* record = RunningInstanceRecord(call->block, call->instance);
  if (record == nullptr) return kErrBadContext;
  if (nargin >= 1) {
    uint8_t on = 0;
    if (const int rc = PopBool(ctx, &on); rc != kOk) return rc;
    record->idle_enabled = on != 0 ? 1 : 0;
    if (nargout == -1) return PushVoid(ctx);
  }
  if (nargout >= 1 || nargout == -1) return PushLogical(ctx, record->idle_enabled);
  return kOk;
}

int BuiltinCurrentLanguage(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  CallContextRecord* call = CallContextFromSelector(selector);
  ZvMemoryBlock* block = call->block;
  if (RunningInstanceRecord(block, call->instance) == nullptr) return kErrBadContext;
  if (nargin >= 1) {
    if (!IsChar(ctx, 0)) return kErrWrongType46;
    char* text = nullptr;
    int length = 0;
    if (const int rc = GetNativeText(ctx, 0, false, &text, &length); rc != kOk) return rc;
    if (const int rc = SelectLanguageByName(block, call->instance, text, length); rc != kOk)
      return rc;
    PopValue(ctx);
    if (nargout == -1) return PushVoid(ctx);
  }
  if (nargout == 0) return kOk;
  RecordText name, title;
  if (const int rc = GetCurrentLanguage(block, call->instance, nullptr, &name, &title); rc != kOk)
    return rc;
  // The first output goes on top.
  if (nargout >= 2) {
    if (const int rc = PushNativeText(ctx, title.length, title.text); rc != kOk) return rc;
  }
  return PushNativeText(ctx, name.length, name.text);
}

}  // namespace kvx
