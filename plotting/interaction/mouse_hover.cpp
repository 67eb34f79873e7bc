/*
 * Answers pointer events that are not part of a drag: hovering, wheel, double click, leaving, and
 * the calls that select or zoom at a given point. In manipulate mode they find the subplot under
 * the pointer, refresh the hit record and run the figure's handler, redrawing when its outputs ask
 * for it; in other modes a hover only shows a hint about what a press would do. hovered_subplot
 * remembers who received the last mouseover, so that SendMouseOut can run before another subplot
 * is entered. Handlers can replace the block or remove the instance, hence the repeated lookups
 * through the handle.
 */
#include "plotting/interaction/mouse_hover.h"

#include <algorithm>
#include <cmath>

#include "app/handlers/draw_dispatch.h"
#include "app/figures/figure_layout.h"
#include "app/store/instance_handle.h"
#include "app/store/framework_errors.h"
#include "app/store/record_list.h"
#include "graphics/render/camera_view.h"
#include "plotting/interaction/hit_test.h"
#include "plotting/interaction/interaction_modes.h"
#include "plotting/interaction/mouse_drag.h"
#include "plotting/interaction/mouse_press.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_zoom.h"

namespace kvx {

namespace {

// Standard-variable ids a handler may output without changing the figure:
// _xdata, _xdatatype, _msg, _cursor, _idlerate, _idleamount.
constexpr uint32_t kFirstQuietOutput = 37;
// Both ends of the range count as quiet in OutputsChangeFigure.
constexpr uint32_t kLastQuietOutput = 43;

void ShowStatus(ZvMemoryBlock* block, int32_t instance, const char* text) {
  // Does nothing when no status function is registered, so callers need not check.
  if (block->status_message.function != nullptr)
    block->status_message.function(block, instance, text, block->status_message.argument);
}

// True when the handler of that slot outputs a variable other than the
// quiet special ones.
bool OutputsChangeFigure(InstanceHandle& h, int32_t k, int32_t slot) {
  const InstanceRecord* record = h.record();
  int32_t header = 0;
  // Failing to read the header, like failing to find the handler's block below, counts as no
  // change, and the caller then skips the redraw.
  if (!HasMouseHandler(record, k, slot) || h.header(&header) != kOk) return false;
  ZvMemoryBlock* block = h.block();
  HandlerBlockView view;
  if (!FindHandlerBlock(block, header, record->subplots[k].mouseHandlers[slot], &view)) return false;
  // One output outside the range is enough: ids 38 and 12 give true because of 12.
  for (int32_t i = 0; i < view.outputs; ++i)
    if (view.output_ids[i] < kFirstQuietOutput || view.output_ids[i] > kLastQuietOutput) return true;
  return false;
}

// The hint of a gesture outside manipulate mode, or null.
const char* GestureHint(int32_t a, bool shift, int32_t handle, ScaleObject* s) {
  switch (a) {
    case kActionZoom:
    case kActionZoomOut: {
      const bool in = IsZoomInGesture(a, shift);
      // A scale that cannot zoom any further in the direction Shift selects yields no hint, as
      // does a type that forbids zooming. CanZoomScale takes 1 for in and 0 for out.
      if ((s->scaleType & kNoZoomMask) != 0 || !CanZoomScale(s, in ? 1 : 0)) return nullptr;
      return "Zoom (hold down the Shift key to zoom out)";
    }
    case kActionZoomX:
    case kActionZoomXOut: {
      const bool in = IsZoomInGesture(a, shift);
      if ((s->scaleType & kNoZoomXMask) != 0 || !CanZoomScaleX(s, in ? 1 : 0)) return nullptr;
      return "Zoom along x axis (hold down the Shift key to zoom out)";
    }
    case kActionDrag:
    case kActionDragX: return "Drag (hold down the Shift key to drag along x axis)";
    case kActionSelect:
      // A nonzero handle means the pointer is on a resize handle in free layout, where a press
      // resizes instead of selecting.
      return handle != 0 ? "Resize" : "Select (hold down the Shift key for multiple selection)";
    case kActionOrbit: return "Orbit around target";
    case kActionDollySideways: return "Make camera dolly laterally";
    case kActionDollyForward:
      return shift ? "Make camera dolly forward (fixed target)" : "Make camera dolly forward";
    case kActionLegend: return "Drag legend";
    default: return nullptr;
  }
}

int HoverManipulate(InstanceHandle& h, int32_t k, double x, double y, bool shift) {
  ZvMemoryBlock** const ref = h.block_ref();
  const int32_t instance = h.id();
  ZvMemoryBlock* block = *ref;
  InstanceRecord* record = h.record();
  // Outside the subplots, or over one without a draw handler, the hover of the previous subplot is
  // ended and nothing is entered.
  if (k < 0 || record->subplots[k].drawHandler < 0) return SendMouseOut(h, true, nullptr);
  // Reset before the handlers so that the test near the end can tell whether a message was set
  // during this hover; if none was, the old text is cleared.
  record->status_message = 0;
  block->interaction.activeSubplot = k;
  bool redraw_needed = false;
  if (record->hovered_subplot >= 0 && record->hovered_subplot != k) {
    // Passing false and an address leaves the redraw to this method, which does it after the new
    // subplot's mouseover instead of drawing in between.
    if (const int rc = SendMouseOut(h, false, &redraw_needed); rc != kOk) return rc;
    block = *ref;
    if ((record = h.record()) == nullptr) return kZvNonexistentInstance;
  }
  // Bound only after SendMouseOut, since the block may be a different one by then.
  HitRecord& hit = block->interaction.hit;
  (void)HitTestDisplayList(block, record, k, &record->subplots[k].scale, x, y, PickDistance(block),
                           shift, false, &hit);
  int rc = RefreshSubplotHandlers(h, k, hit.id);
  record = h.record();
  if (rc == kOk) {
    if ((hit.flags & kHitLegend) != 0) {
      block->cursor_flag = 1;
      ShowStatus(block, instance, "Drag legend");
      record->status_message = 1;
    } else if (!HasMouseHandler(record, k, kHandlerMouseOver)) {
      block->cursor_flag = 0;
    } else {
      FigureHandlers found;
      (void)FindFigureHandlers(h, record->subplots[k].figure, hit.id, &found);
      // The cursor flag is set when the figure handler has outputs, that is when a drag could
      // change something. Over a legend it is set at once, and without a mouseover handler it is
      // cleared.
      block->cursor_flag = found.fighandler_has_outputs ? 1 : 0;
      rc = RunMouseHandler(h, k, kHandlerMouseOver, kEventMouseOver, "mouseover", false);
      block = *ref;
      if ((record = h.record()) == nullptr) return kZvNonexistentInstance;
      if (rc == kOk) {
        record->hovered_subplot = k;
        // A cancelled handler, or one that wrote only quiet variables such as the cursor or a
        // message, causes no redraw here.
        if (block->cancel_flag == 0 && OutputsChangeFigure(h, k, kHandlerMouseOver))
          return DispatchDraw(h);
      }
    }
  }
  // Carries out the redraw left over from the mouseout, also when mouseover failed.
  if (redraw_needed) (void)DispatchDraw(h);
  block = *ref;
  if ((record = h.record()) == nullptr) return kZvNonexistentInstance;
  if (rc == kOk) record->hovered_subplot = k;
  if (record->status_message == 0) ShowStatus(block, instance, "");
  if (redraw_needed && rc == kOk) record->flags |= kInstanceFigureChanged;
  return rc;
}

}  // namespace

int OnMouseOver(ZvMemoryBlock** ref, int32_t instance, double x, double y, bool shift) {
  InstanceHandle h(ref, instance);
  return OnMouseOver(h, x, y, shift);
}

int OnMouseOver(InstanceHandle& h, double x, double y, bool shift) {
  // What this calls by block and instance takes the record from h.
  const RunningInstanceScope running(h);
  ZvMemoryBlock** const ref = h.block_ref();
  const int32_t instance = h.id();
  ZvMemoryBlock* block = *ref;
  // Shares its timer and threshold with OnMouseDrag, so a hover accepted just now also delays the
  // next move of a drag.
  if (MoveTooSoon(block)) return kNothingToDo;
  // A hover begun in manipulate mode may still be open after a change of mode, so it is closed
  // before any hint is shown.
  if (block->interaction.mode != kModeManipulate) {
    (void)SendMouseOut(h, true, nullptr);
    block = *ref;
  }
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  if (IsEditingTextField(record)) return kBusy;
  block->interaction.activeSubplot = -1;
  const int32_t mode = block->interaction.mode;
  int32_t k = SubplotAt(record, x, y, false);
  int32_t edges = 0;
  // The edges of the overview rectangle take precedence over the figure in each mode. Its inside
  // does so too, except in manipulate mode when the figure has mouse handlers, which then receive
  // the hover.
  if (k >= 0 && HitOverviewRect(block, &record->subplots[k], x, y, &edges) &&
      (edges != 0 || mode != kModeManipulate ||
       !FigureHasMouseHandlers(h, record->subplots[k].figure))) {
    ShowStatus(block, instance, "Drag or resize the scale overview rectangle");
    return kOk;
  }
  if (mode == kModeManipulate) return HoverManipulate(h, k, x, y, shift);
  int32_t handle = 0, hk = -1;
  // The handle's subplot replaces the one under the pointer, because the handle found may belong
  // to another subplot.
  if (mode == kModeSelect && record->free_layout && FindLayoutHandle(block, record, x, y, &hk, &handle))
    k = hk;
  // A subplot without a draw handler still gets a hint when one of its handles is under the
  // pointer.
  if (k >= 0 && (record->subplots[k].drawHandler >= 0 || handle != 0)) {
    const int32_t a = ChooseMouseAction(block, shift, record, k, &record->subplots[k], x, y);
    if (const char* hint = GestureHint(a, shift, handle, &record->subplots[k].scale))
      ShowStatus(block, instance, hint);
  }
  return kOk;
}

int OnMouseScroll(ZvMemoryBlock** ref, int32_t instance, double x, double y, double dx, double dy,
                  bool shift) {
  InstanceHandle h(ref, instance);
  return OnMouseScroll(h, x, y, dx, dy, shift);
}

int OnMouseScroll(InstanceHandle& h, double x, double y, double dx, double dy, bool shift) {
  // What this calls by block and instance takes the record from h.
  const RunningInstanceScope running(h);
  ZvMemoryBlock** const ref = h.block_ref();
  ZvMemoryBlock* block = *ref;
  if (block->interaction.mode != kModeManipulate) {
    (void)SendMouseOut(h, true, nullptr);
    block = *ref;
  }
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  const int32_t k = SubplotAt(record, x, y, false);
  if (k < 0) return kOk;
  // The offset stays between 0 and upperLimit[1]: with lineHeight 16 and a limit of 40, an offset
  // of 30 and dy 1 give 46, cut to 40. The inner max guards against a negative limit, for which
  // std::clamp would be undefined.
  if (ScaleObject* s = &record->subplots[k].scale; !s->mappingValid && s->axisState[1] != 0) {
    // A control panel that holds more than fits scrolls a text line a notch.
    s->yOffset = std::clamp(s->yOffset + dy * s->lineHeight, 0.0, std::max(0.0, s->upperLimit[1]));
    record->flags |= kInstanceFigureChanged;
    return kOk;
  }
  const int32_t a = ChooseMouseAction(block, shift, record, k, &record->subplots[k], x, y);
  if (a == kActionManipulate) {
    HitRecord& hit = block->interaction.hit;
    // Failures on this path are swallowed: a wheel notch whose handlers cannot be refreshed, or
    // whose handler fails, returns kOk without a redraw.
    if (RefreshSubplotHandlers(h, k, hit.id) != kOk) return kOk;
    record = h.record();
    if (!HasMouseHandler(record, k, kHandlerMouseScroll)) return kOk;
    (void)HitTestDisplayList(block, record, k, &record->subplots[k].scale, x, y,
                             PickDistance(block), shift, false, &hit);
    // Set after the hit test because both write to the same hit record, which the handler then
    // reads.
    SetWheelDeltas(dx, dy, &hit);
    const int rc = RunMouseHandler(h, k, kHandlerMouseScroll, kEventMouseScroll,
                                   "mousescroll", false);
    if (rc != kOk) return kOk;
    block = *ref;
    if ((record = h.record()) == nullptr) return kZvNonexistentInstance;
    // The wheel handler counts as a hover, so that moving into another subplot later sends a
    // mouseout to this one.
    record->hovered_subplot = k;
    if (OutputsChangeFigure(h, k, kHandlerMouseScroll)) return DispatchDraw(h);
    return kOk;
  }
  if (a == kActionDrag || a == kActionDragX) {
    ScaleObject* s = &record->subplots[k].scale;
    // One notch is one character horizontally or one line vertically. The absolute values keep the
    // direction independent of the axis orientation: dy 1 with lineHeight 16 or -16 pans by -16
    // pixels.
    PanScaleByPixels(s, -dx * std::fabs(s->charWidth), -dy * std::fabs(s->lineHeight));
    SyncSubplotScales(record, k);
    (void)DispatchDraw(h);
  }
  return kOk;
}

int OnMouseDoubleClick(ZvMemoryBlock** ref, int32_t instance, double x, double y, bool shift) {
  InstanceHandle h(ref, instance);
  return OnMouseDoubleClick(h, x, y, shift);
}

int OnMouseDoubleClick(InstanceHandle& h, double x, double y, bool shift) {
  // What this calls by block and instance takes the record from h.
  const RunningInstanceScope running(h);
  ZvMemoryBlock** const ref = h.block_ref();
  ZvMemoryBlock* block = *ref;
  if (block->interaction.mode != kModeManipulate) return kOk;
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  // Ends any gesture still marked as active, so that a release arriving after the double click
  // returns kNotHandled from OnMouseUp.
  block->interaction.activeSubplot = -1;
  if (InteractionHostRecord* host = BlockInteractionHost(block)) host->layoutHandle = 0;
  const int32_t k = SubplotAt(record, x, y, false);
  if (k < 0 || !HasMouseHandler(record, k, kHandlerMouseDoubleClick)) return kOk;
  if (record->selection == 0) {
    block->interaction.followMask = 0;
  } else {
    record->selection = 0;
    record->flags |= kInstanceFigureChanged;
  }
  (void)HitTestDisplayList(block, record, k, &record->subplots[k].scale, x, y, PickDistance(block),
                           shift, false, &block->interaction.hit);
  const int rc = RunMouseHandler(h, k, kHandlerMouseDoubleClick, kEventMouseDoubleClick,
                                 "mousedoubleclick", false);
  // The figure is redrawn and watchers are told only when the handler succeeded; its error goes
  // back to the caller.
  if (rc == kOk) {
    (void)DispatchDraw(h);
    (void)DispatchWatch(h);
  }
  return rc;
}

int SelectSubplotAt(ZvMemoryBlock** ref, int32_t instance, double x, double y) {
  InstanceHandle h(ref, instance);
  return SelectSubplotAt(h, x, y);
}

int SelectSubplotAt(InstanceHandle& h, double x, double y) {
  ZvMemoryBlock** const ref = h.block_ref();
  ZvMemoryBlock* block = *ref;
  if (block->interaction.mode != kModeManipulate) (void)SendMouseOut(h, true, nullptr);
  // Performs a complete click in select mode by switching the mode for the duration of a press and
  // a release. The old mode is kept by value and written back through ref, since the block may
  // have changed meanwhile, and it is restored when either step fails as well.
  const int32_t saved = (*ref)->interaction.mode;
  (*ref)->interaction.mode = kModeSelect;
  int rc = OnMouseDown(h, x, y, false);
  if (rc == kOk) rc = OnMouseUp(h, false);
  (*ref)->interaction.mode = saved;
  return rc;
}

int OnMouseLeave(ZvMemoryBlock** ref, int32_t instance) {
  InstanceHandle h(ref, instance);
  return OnMouseLeave(h);
}

int OnMouseLeave(InstanceHandle& h) {
  ZvMemoryBlock** const ref = h.block_ref();
  if ((*ref)->interaction.activeSubplot >= 0) return kNotHandled;
  return SendMouseOut(h, true, nullptr);
}

int ZoomAtPoint(ZvMemoryBlock** ref, int32_t instance, double x, double y, double factor) {
  InstanceHandle h(ref, instance);
  return ZoomAtPoint(h, x, y, factor);
}

int ZoomAtPoint(InstanceHandle& h, double x, double y, double factor) {
  ZvMemoryBlock** const ref = h.block_ref();
  const int32_t instance = h.id();
  if (h.record() == nullptr) return kOk;
  if ((*ref)->interaction.mode != kModeManipulate) (void)SendMouseOut(h, true, nullptr);
  ZvMemoryBlock* block = *ref;
  if (MoveTooSoon(block)) return kNothingToDo;
  // Fetched again although it was tested above, because SendMouseOut can run handlers in between.
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  if (IsEditingTextField(record)) return kOk;
  const int32_t k = SubplotAt(record, x, y, false);
  if (k < 0) return kOk;
  ScaleObject* s = &record->subplots[k].scale;
  // Subplots that have an overview rectangle are left alone here.
  if (GetOverviewRect(s, nullptr, nullptr, nullptr, nullptr)) return kOk;
  // Successive zooms share one undo level: when the current level already carries the wheel tag no
  // new one is pushed, so a single undo takes back the whole series.
  if (GetUndoLevelTag(BlockVarStore(block), instance) != kUndoTagWheel)
    if (const int rc = PushGestureLevel(block, instance, kUndoTagWheel); rc != kOk) return rc;
  if (!IsScale3D(s)) {
    // A factor above 1 zooms in, so 2 asks whether zooming in is possible and 0.5 whether zooming
    // out is. The 3D branch has no such test and ignores the point.
    if (CanZoomScale(s, factor > 1 ? 1 : 0)) {
      ZoomScaleAt(s, x, y, factor);
      SyncSubplotScales(record, k);
    }
  } else {
    ZoomCamera(s, factor);
  }
  // No draw is dispatched here; the flag marks the figure as changed and leaves displaying it to
  // the caller.
  record->flags |= kInstanceFigureChanged;
  return kOk;
}

}  // namespace kvx
