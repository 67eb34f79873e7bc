/*
 * Starts the gesture that a mouse press calls for. OnMouseDown first closes what is pending (an
 * edited text field, the hover), then finds the subplot and the action, and the action's branch
 * pushes an undo level and notes its starting geometry. The chosen subplot, action, followers and
 * hit stay in the block's interaction state, the anchor points in the host record. A handler run
 * can change both block and record, so they are read again through the handle before further use.
 * Failed handlers and refused gestures have to take back what was set before them: the undo level,
 * the frozen scale, the active subplot.
 */
#include "plotting/interaction/mouse_press.h"

#include <cmath>
#include <cstring>

#include "app/handlers/draw_dispatch.h"
#include "app/figures/figure_layout.h"
#include "app/store/framework_errors.h"
#include "app/figures/figure_state.h"
#include "app/store/instance_handle.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "engine/core/number_format.h"
#include "graphics/commands/display_list.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/render/camera_view.h"
#include "plotting/interaction/hit_test.h"
#include "plotting/interaction/interaction_modes.h"
#include "plotting/interaction/pointer_tracking.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_zoom.h"

namespace kvx {

namespace {

// Followers of a zoom or pan: the selected subplots compatible with k, when
// at least two are.
void ChooseFollowers(ZvMemoryBlock* block, InstanceRecord* record, int32_t k, int32_t a, bool shift) {
  InteractionState& st = block->interaction;
  const uint32_t selection = record->selection;
  // Without a selection nothing follows, and a mask left by an earlier press must go.
  if (selection == 0) {
    st.followMask = 0;
    return;
  }
  // Select leaves the selection alone: OnMouseDown toggles it later and copies the result to
  // followMask.
  if (a == kActionManipulate || a == kActionSelect) {
    if (a == kActionManipulate) {
      record->selection = 0;
      record->flags |= kInstanceFigureChanged;
    }
    return;
  }
  // Whether a drag pans along x alone depends on Shift as well, so IsXOnlyPan decides for both
  // drag actions.
  const bool x_only = a == kActionZoomX || ((a == kActionDrag || a == kActionDragX) && IsXOnlyPan(a, shift));
  uint32_t mask = 0;
  int kept = 0;
  for (int32_t j = 0; j < InstanceSubplotCount(record); ++j)
    if ((selection >> j & 1u) != 0 &&
        AreScalesCompatible(&record->subplots[j].scale, &record->subplots[k].scale, x_only ? 1 : 0)) {
      mask |= 1u << j;
      ++kept;
    }
  // With subplots 1 and 2 selected and both compatible with k, mask is 2 + 4 = 6 and kept is 2, so
  // followMask becomes 6. Were only subplot 2 compatible, kept would be 1 and nothing would
  // follow. k is not added on its own account: it counts only when it is selected.
  st.followMask = kept >= 2 ? mask : 0;
  // The selection ends here whether or not followers were found; from now on followMask alone
  // carries them.
  record->selection = 0;
  record->flags |= kInstanceFigureChanged;
}

// The manipulate press: hit test, then the element's handlers.
int PressManipulate(InstanceHandle& h, int32_t k, double x, double y, bool shift, PressEnd* end) {
  // The reference is kept beside the block because handlers run below may change *ref. st and
  // scale belong to the time before mousedown; after it the code goes through block and record,
  // read anew.
  ZvMemoryBlock** const ref = h.block_ref();
  const int32_t instance = h.id();
  ZvMemoryBlock* block = *ref;
  InstanceRecord* record = h.record();
  InteractionState& st = block->interaction;
  ScaleObject* scale = &record->subplots[k].scale;
  const bool script = IsScriptInstance(block, instance);
  (void)HitTestDisplayList(block, record, k, scale, x, y, PickDistance(block), shift, true, &st.hit);
  // A script instance has the tracked position in the hit before its mousedown handler runs; the
  // calls further down track again after that handler for both kinds of instance.
  if (script) TrackPointer(block, instance, k, scale, x, y, shift, &st.hit, nullptr);
  if (!scale->mappingValid && st.hit.id < 0) {
    // A control panel pressed beside its controls scrolls when it holds
    // more than fits: pixelY is set so that the drag's offset starts from
    // the current one.
    if (scale->axisState[1] == 0) {
      // Nothing to scroll: the press still answers kOk, but leaves no subplot active.
      st.activeSubplot = -1;
      return kOk;
    }
    // The handlers of the release are those for no element, not the ones
    // an earlier press on a control left.
    if (const int rc = RefreshSubplotHandlers(h, k, -1); rc != kOk) return rc;
    // scale points into the record, so it has to be taken again together with it.
    record = h.record();
    scale = &record->subplots[k].scale;
    // The sign follows the direction of y in plotRect. With y 300 and yOffset 40, pixelY becomes
    // 260 when plotRect[3] <= plotRect[2], and y - pixelY gives the 40 back; otherwise it becomes
    // 340, and pixelY - y gives 40.
    st.hit.pixelY = scale->plotRect[3] <= scale->plotRect[2] ? y - scale->yOffset
                                                              : y + scale->yOffset;
    record->flags |= kInstanceFigureChanged;
    return kOk;
  }
  // A press on the legend runs no handler; it is a gesture of its own with its own undo level. The
  // h inside is the host record and hides the instance handle.
  if ((st.hit.flags & kHitLegend) != 0) {
    StoreFigureStateVariables(block, record);
    if (const int rc = PushGestureLevel(block, instance, kUndoTagManipulate); rc != kOk) return rc;
    if (InteractionHostRecord* h = BlockInteractionHost(block)) h->ghostShown = 0;
    return kOk;
  }
  if (const int rc = RefreshSubplotHandlers(h, k, st.hit.id); rc != kOk) return rc;
  record = h.record();
  // OnMouseDown has already closed an older edit, so one found here began during this press. It
  // takes the press: no mousedown handler runs and no undo level is pushed.
  if (IsEditingTextField(record) && record->text_field[0] == k) {
    record->flags |= kInstanceFigureChanged;
    return kOk;
  }
  // Frozen before the first handler or redraw, so that automatic limits do not move under the
  // pointer while the gesture lasts.
  SetScaleFrozen(&record->subplots[k].scale, 1);
  int rc = RunMouseHandler(h, k, kHandlerMouseDown, kEventMouseDown, "mousedown", false);
  // A kOk does not prove that a mousedown handler exists, so the redraw asks for one as well.
  if (rc == kOk && HasMouseHandler(h.record(), k, kHandlerMouseDown)) (void)DispatchDraw(h);
  block = *ref;
  record = h.record();
  // The handler may have removed the instance.
  if (record == nullptr) return kZvNonexistentInstance;
  if (rc == kOk) {
    const bool drag = HasMouseHandler(record, k, kHandlerMouseDrag);
    const bool cont = HasMouseHandler(record, k, kHandlerMouseDragCont);
    if (!drag && !cont) {
      if (!HasMouseHandler(record, k, kHandlerMouseUp)) {
        // With nothing to drag or release, the press is already over. kNotHandled leads to the
        // unfreezing below, and *end tells a finished mousedown from a point that has no handler.
        rc = script ? kOk : kNotHandled;
        *end = HasMouseHandler(record, k, kHandlerMouseDown) ? PressEnd::kDone : PressEnd::kNoHandler;
      } else if ((rc = PushGestureLevel(block, instance, kUndoTagManipulate)) == kOk) {
        // Only a release handler exists: it needs the undo level and the tracked position, but
        // nothing runs yet.
        TrackPointer(block, instance, k, &record->subplots[k].scale, x, y, shift,
                     &block->interaction.hit, nullptr);
      }
    } else if ((rc = PushGestureLevel(block, instance, kUndoTagManipulate)) == kOk) {
      TrackPointer(block, instance, k, &record->subplots[k].scale, x, y, shift,
                   &block->interaction.hit, nullptr);
      // Tracking may itself have written to the display list, as it does for a push button or a
      // popup menu. The drag handlers are then not run by the press.
      if ((block->interaction.hit.flags & kHitListChanged) == 0) {
        // The drag handler runs once at the press, so a click on a control takes effect without
        // any movement.
        rc = RunMouseHandler(h, k, kHandlerMouseDrag, kEventMouseDrag, "mousedrag", true);
        // mousedragcont runs in two cases: when there is no mousedrag handler, or when mousedrag
        // was turned away because a handler was already running. When both exist and mousedrag
        // ran, mousedragcont is left out here.
        const bool cancelled = rc == kHandlerAlreadyRunning;
        if ((!drag || cancelled) && cont)
          rc = RunMouseHandler(h, k, kHandlerMouseDragCont, kEventMouseDragCont, "mousedragcont",
                               false);
        // A failed handler takes its undo level with it. The level stays when mousedrag was turned
        // away and mousedragcont stood in for it.
        if (rc != kOk && !(cancelled && cont)) DropGestureLevel(*ref, instance);
        (void)DispatchDraw(h);
      }
    }
  }
  block = *ref;
  // A press that starts no gesture (an error, or nothing to drag or release)
  // gets no release from the window: the scale is not left frozen, or its
  // automatic limits would stop following the data.
  if (rc != kOk) {
    if ((record = h.record()) != nullptr)
      SetScaleFrozen(&record->subplots[k].scale, 0);
  }
  // kNotHandled is no failure, so it leaves the active subplot and the action in place; other
  // codes reset them.
  if (rc != kOk && rc != kNotHandled) {
    block->interaction.activeSubplot = -1;
    block->interaction.action = kActionNone;
  }
  return rc;
}

}  // namespace

// *needed is false on each return except when a handler succeeded and redraw is false; the caller
// then owes the redraw.
int SendMouseOut(InstanceHandle& h, bool redraw, bool* needed) {
  if (needed != nullptr) *needed = false;
  ZvMemoryBlock** const ref = h.block_ref();
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  const int32_t k = record->hovered_subplot;
  int rc = kOk;
  if (k >= 0 && HasMouseHandler(record, k, kHandlerMouseOut)) {
    // The mouseout handler must not see values left from the last position.
    ClearHitRecord(&(*ref)->interaction.hit);
    rc = RunMouseHandler(h, k, kHandlerMouseOut, kEventMouseOut, "mouseout", false);
    if (rc == kOk) {
      if (redraw) (void)DispatchDraw(h);
      else if (needed != nullptr) *needed = true;
    }
  }
  // Cleared even when the handler failed, so the same hover is not ended twice.
  if ((record = h.record()) != nullptr) record->hovered_subplot = -1;
  return rc;
}

// Finds the element through text_field, parses the typed value, fills the hit record as if a
// control had been dragged, and runs mousedrag. A missing element or text that is no number ends
// with kOk and runs nothing. text_field is left as it was; OnMouseDown resets it afterwards.
int CommitTextField(InstanceHandle& h) {
  ZvMemoryBlock** const ref = h.block_ref();
  const int32_t instance = h.id();
  ZvMemoryBlock* block = *ref;
  block->interaction.activeSubplot = -1;
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  double* data = nullptr;
  int32_t cells = 0;
  if (!FindPlotBlock(BlockPlotArena(block), instance, &data, &cells) || !IsEditingTextField(record))
    return kOk;
  const int32_t k = record->text_field[0];
  if (k >= kMaxSubplots || !HasMouseHandler(record, k, kHandlerMouseDrag)) return kOk;
  ElementView e;
  if (!ReadElement(DisplayListView{data, cells}, record->text_field[1], &e) ||
      e.kind != kTextFieldElement)
    return kOk;
  const char* text = nullptr;
  // Eight cells of length are not text, and each remaining cell holds eight bytes: a length of 11
  // gives 24 bytes.
  const int64_t bytes = int64_t{e.length - 8} * 8;
  if (bytes <= 0 || !e.Text(12, bytes, &text)) return kOk;
  // The bytes hold a first string, a zero byte and then the value. For "Gain", 0, "2.5", 0 in 24
  // bytes, end is at 4, value at 5, room is 19 and length 3. A value without its closing zero runs
  // to the end of the element.
  const char* end = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(bytes)));
  if (end == nullptr) return kOk;
  const char* value = end + 1;
  const size_t room = static_cast<size_t>(text + bytes - value);
  const char* value_end = static_cast<const char*>(std::memchr(value, 0, room));
  const int length = static_cast<int>(value_end ? value_end - value : room);
  int position = 0;
  double number = 0;
  // Position 0 means that no character was used; what may follow the number is not checked here.
  if (!ParseNumber(value, length, &position, &number) || position == 0) return kOk;
  HitRecord& hit = block->interaction.hit;
  // Assigned, not or-ed: flags of an earlier hit would offer the handler stale fields.
  hit.flags = kHitId | kHitNb | kHitX1;
  hit.id = static_cast<int32_t>(e.id);
  hit.nb = e.number;
  hit.x1 = number;
  if (const int rc = PushGestureLevel(block, instance, kUndoTagTextField); rc != kOk) return rc;
  const int rc = RunMouseHandler(h, k, kHandlerMouseDrag, kEventMouseDrag, "mousedrag", true);
  if (rc == kOk) {
    if (InstanceRecord* r = h.record()) r->flags |= kInstanceRedrawRequested;
  } else {
    DropGestureLevel(*ref, instance);
  }
  return rc;
}

int OnMouseDown(ZvMemoryBlock** ref, int32_t instance, double x, double y, bool shift) {
  InstanceHandle h(ref, instance);
  return OnMouseDown(h, x, y, shift);
}

int OnMouseDown(InstanceHandle& h, double x, double y, bool shift, PressEnd* end) {
  PressEnd unused = PressEnd::kGesture;
  // Lets the branches below write the reason without testing for null.
  if (end == nullptr) end = &unused;
  *end = PressEnd::kGesture;
  // What this calls by block and instance takes the record from h.
  const RunningInstanceScope running(h);
  ZvMemoryBlock** const ref = h.block_ref();
  const int32_t instance = h.id();
  ZvMemoryBlock* block = *ref;
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  if (!HasFigures(h)) {
    *end = PressEnd::kNoSubplot;
    return kNotHandled;
  }
  if (IsEditingTextField(record)) {
    (void)CommitTextField(h);
    block = *ref;
    if ((record = h.record()) == nullptr) return kZvNonexistentInstance;
    // Must follow CommitTextField, which reads these two. The edit ends even if the commit failed.
    record->text_field[0] = record->text_field[1] = -1;
  }
  // Manipulate mode goes on talking to the same handlers, so the hover ends only for the other
  // modes.
  if (block->interaction.mode != kModeManipulate) {
    (void)SendMouseOut(h, true, nullptr);
    block = *ref;
    if ((record = h.record()) == nullptr) return kZvNonexistentInstance;
  }
  InteractionState& st = block->interaction;
  InteractionHostRecord* host = BlockInteractionHost(block);
  st.activeSubplot = -1;
  if (host != nullptr) host->layoutHandle = 0;
  const int32_t mode = st.mode;
  int32_t k = -1;
  if (mode == kModeSelect) {
    int32_t handle = 0;
    // A layout handle takes precedence and supplies k itself; only without one is the subplot at
    // the point looked up.
    if (!FindLayoutHandle(block, record, x, y, &k, &handle)) k = SubplotAt(record, x, y, true);
    if (host != nullptr) host->layoutHandle = handle;
  } else {
    k = SubplotAt(record, x, y, false);
  }
  if (k < 0) {
    // In select mode a press beside the subplots clears the selection.
    if (mode == kModeSelect) {
      record->selection = 0;
      record->flags |= kInstanceFigureChanged;
    }
    *end = PressEnd::kNoSubplot;
    return kNotHandled;
  }
  const bool script = IsScriptInstance(block, instance);
  if (record->subplots[k].drawHandler < 0 && !script && mode != kModeSelect) {
    *end = PressEnd::kNoHandler;
    return kNotHandled;
  }
  st.activeSubplot = k;
  int32_t a = ChooseMouseAction(block, shift, record, k, &record->subplots[k], x, y);
  // PressManipulate recognises the legend by itself, from kHitLegend in the hit.
  if (a == kActionLegend) a = kActionManipulate;
  ChooseFollowers(block, record, k, a, shift);
  st.hit.flags = 0;
  int32_t edges = 0;
  // With an edge under the point the overview gesture starts, and ix carries the edge code.
  // Elsewhere in the rectangle the press counts only in manipulate mode and for a figure that has
  // mouse handlers.
  if (HitOverviewRect(block, &record->subplots[k], x, y, &edges)) {
    if (edges != 0 && host != nullptr) {
      st.hit.flags = kHitOverview;
      st.hit.ix = edges;
      st.hit.pixelX = host->anchorX = x;
      st.hit.pixelY = host->anchorY = y;
      StoreFigureStateVariables(block, record);
      if (const int rc = PushGestureLevel(block, instance, kUndoTagManipulate); rc != kOk) return rc;
      host->ghostShown = 0;
      st.action = kActionOverview;
      return kOk;
    }
    if (!(a == kActionManipulate && FigureHasMouseHandlers(h, record->subplots[k].figure))) {
      st.activeSubplot = -1;
      *end = PressEnd::kNoHandler;
      return kNotHandled;
    }
  }
  st.action = a;
  ScaleObject* scale = &record->subplots[k].scale;
  // Takes back the active subplot and the action, both set before the gesture could be checked.
  const auto refuse = [&] {
    st.activeSubplot = -1;
    st.action = kActionNone;
    *end = PressEnd::kRefused;
    return kNotHandled;
  };
  // Every gesture but manipulate keeps its geometry in the host record.
  if (a != kActionManipulate && host == nullptr) return refuse();
  switch (a) {
    case kActionManipulate: return PressManipulate(h, k, x, y, shift, end);
    case kActionZoom:
    case kActionZoomOut:
    case kActionZoomX:
    case kActionZoomXOut: {
      const bool along_x = a == kActionZoomX || a == kActionZoomXOut;
      const uint32_t mask = along_x ? kNoZoomXMask : kNoZoomMask;
      // Shift takes part in the direction, and a scale at its limit may still zoom the other way.
      // The check comes before the undo level, so a refused zoom leaves none behind.
      const bool in = IsZoomInGesture(a, shift);
      if ((scale->scaleType & mask) != 0 ||
          !(along_x ? CanZoomScaleX(scale, in ? 1 : 0) : CanZoomScale(scale, in ? 1 : 0)))
        return refuse();
      if (const int rc = PushGestureLevel(block, instance, kUndoTagZoom); rc != kOk) return rc;
      // Anchor and corner start on the same pixel, an empty rectangle.
      host->anchorX = host->cornerX = x;
      host->anchorY = host->cornerY = y;
      st.zoomRectShown = 0;
      return kOk;
    }
    case kActionDrag:
    case kActionDragX:
    case kActionOrbit:
    case kActionDollySideways: {
      const uint32_t tag = a == kActionDrag || a == kActionDragX ? kUndoTagPan : kUndoTagCamera;
      if (const int rc = PushGestureLevel(block, instance, tag); rc != kOk) return rc;
      host->anchorX = x;
      host->anchorY = y;
      return kOk;
    }
    case kActionDollyForward: {
      if (const int rc = PushGestureLevel(block, instance, kUndoTagCamera); rc != kOk) return rc;
      const double* p = scale->plotRect;
      // Here the anchor is no pixel: anchorX holds the camera distance and anchorY the pointer's
      // distance from the centre of plotRect. For plotRect 100, 500, 50, 350 the centre is (300,
      // 200), and a press at (330, 240) gives 50.
      host->anchorX = GetCameraDistance(scale);
      host->anchorY = std::sqrt(std::pow(y - (p[2] + p[3]) / 2, 2) + std::pow(x - (p[0] + p[1]) / 2, 2));
      return kOk;
    }
    case kActionSelect: {
      ToggleSubplotSelection(record, k, shift);
      st.followMask = record->selection;
      host->dropCell = -1;
      host->ghostShown = 0;
      host->anchorX = host->cornerX = x;
      host->anchorY = host->cornerY = y;
      StoreFigureStateVariables(block, record);
      int rc = PushGestureLevel(block, instance, kUndoTagLayout);
      if (rc == kOk) {
        if (!record->free_layout) {
          record->flags |= kInstanceFigureChanged;
        } else {
          // Moving subplots changes their numbers. activeSubplot is passed to be updated, and
          // followMask, whose bits are subplot numbers, is copied again.
          MoveSelectedSubplotsToEnd(h, &st.activeSubplot);
          st.followMask = record->selection;
          StoreFigureStateVariables(block, record);
          rc = DispatchDraw(h);
        }
      }
      block = *ref;
      // Toggling was the whole task, so no drag follows; kDone tells this from a press that did
      // nothing.
      if (rc == kOk && (shift || script)) {
        rc = kNotHandled;
        *end = PressEnd::kDone;
      }
      if (rc != kOk && rc != kNotHandled) {
        block->interaction.activeSubplot = -1;
        block->interaction.action = kActionNone;
      }
      return rc;
    }
    default: return refuse();
  }
}

}  // namespace kvx
