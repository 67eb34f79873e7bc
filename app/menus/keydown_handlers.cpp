#include "app/menus/keydown_handlers.h"

#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/handlers/dispatch_records.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/handlers/handler_executor.h"
#include "app/menus/menu_commands.h"
#include "app/menus/menus.h"
#include "app/store/instance_handle.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "app/store/instance_values.h"
#include "engine/core/error_codes.h"

namespace kvx {
namespace {

// The undo tag of a keydown handler's level.
constexpr uint32_t kKeydownUndoTag = 5;
// The layout keys change the grid by one row or column within 1 to 4.
constexpr int32_t kMostKeyGridSide = 4;
// The scale types the "l", "L" and "d" keys toggle together.
constexpr uint32_t kKeyScaleTypeMask = 0x13;

enum class KeyAction {
  kShowNoFigure,    // ChoosePlot with figure -1
  kStepFigure,      // the next (+1) or previous (-1) listed figure
  kMode,            // the interaction mode given
  kUndo,
  kRedo,
  kGrid,            // the grid style given, or none when it is on
  kScaleType,       // toggles the scale type given
  kColumns,         // one column fewer (-1) or more (+1)
  kRows,            // one row fewer (-1) or more (+1)
  kScaleLock,
};

struct DefaultKey {
  uint16_t key;
  KeyAction action;
  int32_t argument;
};

// The keys with a default action.
constexpr DefaultKey kDefaultKeys[] = {
    {8, KeyAction::kShowNoFigure, 0},   // backspace
    {127, KeyAction::kShowNoFigure, 0}, // delete
    {'+', KeyAction::kStepFigure, 1},
    {'-', KeyAction::kStepFigure, -1},
    {'1', KeyAction::kMode, kModeManipulate},
    {'2', KeyAction::kMode, kModeZoom},
    {'3', KeyAction::kMode, kModeZoomX},
    {'4', KeyAction::kMode, kModeDrag},
    {'5', KeyAction::kMode, kModeSelect},
    {'9', KeyAction::kUndo, 0},
    {'z', KeyAction::kUndo, 0},
    {'0', KeyAction::kRedo, 0},
    {'Z', KeyAction::kRedo, 0},
    {'g', KeyAction::kGrid, static_cast<int32_t>(kOptionGridBasic)},
    {'G', KeyAction::kGrid, static_cast<int32_t>(kOptionGridFull)},
    {'l', KeyAction::kScaleType, 0x1},   // logarithmic x
    {'L', KeyAction::kScaleType, 0x2},   // logarithmic y
    {'d', KeyAction::kScaleType, 0x10},  // dB y
    {'n', KeyAction::kColumns, -1},
    {'m', KeyAction::kColumns, 1},
    {'j', KeyAction::kRows, -1},
    {'k', KeyAction::kRows, 1},
    {'o', KeyAction::kScaleLock, 0},
};

const DefaultKey* FindDefaultKey(uint16_t key) {
  for (const DefaultKey& d : kDefaultKeys)
    if (d.key == key) return &d;
  return nullptr;
}

// The figure the current subplot shows after "+" (step 1) or "-" (step -1):
// the next or previous one the plot-choice menu lists, wrapping around;
// with no figure shown the first or the last listed. -1 when there is no
// current subplot, no listed figure, or the shown figure is not listed.
int32_t SteppedFigure(InstanceHandle& h, int32_t step) {
  const InstanceRecord* record = h.record();
  if (record == nullptr) return -1;
  const int32_t k = CurrentSubplotIndex(record);
  if (k < 0) return -1;
  const int32_t shown = record->subplots[k].figure;
  int32_t first = -1, last = -1, before = -1, after = -1;
  bool found = false;
  for (int32_t cursor = -1;;) {
    const char* title = nullptr;
    if (NextMenuEntry(h, kEntryFigure, &cursor, &title, nullptr, nullptr, nullptr) != kOk)
      break;
    if (title == nullptr) continue;  // a separator
    if (first < 0) first = cursor;
    if (found && after < 0) after = cursor;
    if (cursor == shown && !found) {
      found = true;
      before = last;
    }
    last = cursor;
  }
  if (shown < 0) return step > 0 ? first : last;
  if (!found) return -1;
  if (step > 0) return after >= 0 ? after : first;
  return before >= 0 ? before : last;
}

// One row or column more or fewer, within 1 to 4; a side already beyond 4
// does not shrink for "more".
int32_t SteppedSide(int32_t side, int32_t step) {
  if (step < 0) return side > 1 ? side - 1 : side;
  return side < kMostKeyGridSide ? side + 1 : side;
}

void RunDefaultKey(InstanceHandle& h, const DefaultKey& d) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  switch (d.action) {
    case KeyAction::kShowNoFigure:
      (void)ChoosePlot(h, -1);
      return;
    case KeyAction::kStepFigure: {
      const int32_t figure = SteppedFigure(h, d.argument);
      if (figure < 0) return;
      (void)ChoosePlot(h, figure);
      (void)DispatchDraw(h);
      return;
    }
    case KeyAction::kMode:
      SetInteractionMode(*block_ref, d.argument);
      return;
    case KeyAction::kUndo:
      (void)UndoInstance(h);
      return;
    case KeyAction::kRedo:
      (void)RedoInstance(h);
      return;
    case KeyAction::kGrid: {
      const auto style = static_cast<uint32_t>(d.argument);
      const uint32_t common = GetSelectedFrameOptions(h).common;
      SetSelectedFrameOptions(h, kOptionGridStyles,
                              (common & style) != 0 ? kOptionGridNone : style);
      return;
    }
    case KeyAction::kScaleType: {
      const uint32_t common = GetSelectedScaleOptions(h).common;
      SetSelectedScaleOptions(h, kKeyScaleTypeMask,
                              common ^ static_cast<uint32_t>(d.argument));
      (void)DispatchDraw(h);
      return;
    }
    case KeyAction::kColumns:
    case KeyAction::kRows: {
      int32_t rows = 0, columns = 0;
      GetSubplotGrid(h, &rows, &columns);
      if (d.action == KeyAction::kRows) rows = SteppedSide(rows, d.argument);
      else columns = SteppedSide(columns, d.argument);
      (void)SetLayoutGrid(h, rows, columns);
      return;
    }
    case KeyAction::kScaleLock:
      ToggleSelectedScaleLock(h);
      (void)DispatchDraw(h);
      return;
  }
}

}  // namespace

void SetTextFieldKeyHandler(ZvMemoryBlock* block, TextFieldKeyFunction handler) {
  if (InteractionHostRecord* host = BlockInteractionHost(block)) host->text_field_key = handler;
}

int DefaultKeyAction(InstanceHandle& h, uint16_t key) {
  const DefaultKey* d = FindDefaultKey(key);
  if (d == nullptr) return kZvUndefElement;
  RunDefaultKey(h, *d);
  return kOk;
}

int DispatchKeydown(ZvMemoryBlock** block_ref, int32_t instance, uint16_t key) {
  InstanceHandle h(block_ref, instance);
  return DispatchKeydown(h, key);
}

int DispatchKeydown(InstanceHandle& h, uint16_t key) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t instance = h.id();
  const InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  int32_t header = 0;
  if (const int rc = h.header(&header); rc != kOk) return rc;
  if (record->text_field[1] >= 0) {
    // The field that has the focus takes every key; no keydown handler runs.
    const InteractionHostRecord* host = BlockInteractionHost(*block_ref);
    if (host == nullptr || host->text_field_key == nullptr) return kErrNotSupported;
    return host->text_field_key(block_ref, instance, key);
  }
  DispatchRecordIndex local;
  const DispatchRecordIndex* index = nullptr;
  if (const int rc = FindDispatchRecords(*block_ref, instance, header, &local, &index); rc != kOk)
    return rc;
  int32_t chosen = -1, any = -1;
  for (const DispatchRecordIndex::Key& e : index->keys) {
    if (e.every_key) {
      any = e.handler;
    } else if (e.key == key) {
      chosen = e.handler;
      break;
    }
  }
  if (chosen < 0) chosen = any;
  if (chosen < 0) return DefaultKeyAction(h, key);
  if (const int rc = PushUndoLevel(*block_ref, instance, kKeydownUndoTag); rc != kOk)
    return rc;
  HandlerRun run;
  run.event_code = kEventKeydown;
  run.kind_text = "keydown";
  run.key = key;
  const int rc = ExecuteHandler(h, chosen - header, run);
  if (rc != kOk) {
    (void)DropLastUndoLevel(*block_ref, instance);
    return rc == kHandlerAlreadyRunning ? kOk : rc;
  }
  // The redraw and the watch handlers report their own errors.
  (void)DispatchDraw(h);
  (void)DispatchWatch(h);
  return kOk;
}

}  // namespace kvx
