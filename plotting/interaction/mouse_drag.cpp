/*
 * Carries a mouse gesture on from its press to its release. OnMouseDrag picks the step by the
 * action stored in the block's interaction state: it runs the figure's handlers, records the
 * corners of a zoom rectangle, or applies a pan or camera step at once. OnMouseUp performs the
 * pending zoom or runs the closing handlers, then resets the action. A non-negative activeSubplot
 * marks the gesture as alive, and the host record carries anchor and corner points between moves.
 * Handlers and draws run in between, so block and record are fetched again after them.
 */
#include "plotting/interaction/mouse_drag.h"

#include <algorithm>
#include <cmath>

#include "app/handlers/draw_dispatch.h"
#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/store/framework_errors.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/idle_handlers.h"
#include "app/store/record_list.h"
#include "graphics/render/camera_view.h"
#include "plotting/interaction/hit_test.h"
#include "plotting/interaction/interaction_modes.h"
#include "plotting/interaction/layout_editing.h"
#include "plotting/interaction/pointer_tracking.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"
#include "graphics/render/scale_zoom.h"

namespace kvx {

namespace {

// Applied to the pixel deltas of an orbit before they go through NormalizeDragDelta.
constexpr double kHalfPi = 1.5707963267948966;

// Subplot j takes part in k's zoom or pan: k itself, or a follower when k
// has no sync group.
bool Follows(const InstanceRecord* record, const InteractionState& st, int32_t k, int32_t j) {
  // The shift binds tighter than the mask: a followMask of 10 (binary 1010) lets subplots 1 and 3
  // follow. A subplot k with a sync group takes no followers, because SyncSubplotScales hands its
  // scale to the group instead.
  return j == k || (record->subplots[k].syncMode == kSyncNone && (st.followMask >> j & 1u) != 0);
}

// The legend follows the pointer; its docking corner is where its centre lies.
void DragLegend(ZvMemoryBlock* block, InstanceRecord* record, int32_t k, double x, double y) {
  // The hit record is not updated while a legend is dragged, so x0 - pixelX stays the distance
  // between the grabbed point and the legend's position, and the legend does not jump to the
  // pointer. With x0 120 and pixelX 130, a pointer at 200 puts it at 190.
  const HitRecord& hit = block->interaction.hit;
  ScaleObject& s = record->subplots[k].scale;
  const double lx = x + hit.x0 - hit.pixelX, ly = y + hit.y0 - hit.pixelY;
  if (s.legendPosition[0] != lx || s.legendPosition[1] != ly) {
    s.legendPosition[0] = lx;
    s.legendPosition[1] = ly;
    record->flags |= kInstanceFigureChanged;
  }
  const double cx = x + hit.dx, cy = y + hit.dy;
  const double* p = s.plotRect;
  // The second comparison allows for a vertical axis running either way. With plotRect {100, 300,
  // 50, 250}, a centre at (150, 80) sets only the top-left bit, (150, 220) sets both, (250, 220)
  // only the bottom-right bit and (250, 80) neither.
  uint32_t bits = 0;
  if (cx < (p[0] + p[1]) / 2) bits |= kOptionLegendTopLeft;
  if ((cy < (p[2] + p[3]) / 2) != (p[2] < p[3])) bits |= kOptionLegendBottomRight;
  // The two corner bits are replaced together and the other options kept. OnMouseUp sets
  // legendPosition back to automatic, so these bits are what remains of the drag.
  if ((s.figureOptions & kOptionLegendCorner) != bits) {
    s.figureOptions = (s.figureOptions & ~kOptionLegendCorner) | bits;
    record->flags |= kInstanceFigureChanged;
  }
}

// The end of a manipulate gesture releases the scale frozen at the press.
// A drag into another subplot may have moved the gesture away from it, and
// only a gesture freezes scales: every subplot of the instance is released.
void ThawGestureScales(InstanceRecord* record) {
  // Callers pass a freshly fetched record, which can be null after handlers have run.
  if (record == nullptr) return;
  for (int32_t j = 0; j < InstanceSubplotCount(record); ++j)
    SetScaleFrozen(&record->subplots[j].scale, 0);
}

// Drag out of subplot k into the subplot under the pointer, when both
// sides have their handlers: dragout runs in k, dragin in the other, and
// on success the gesture continues there (activeSubplot). 0 when nothing
// happened.
int DragOutAndIn(InstanceHandle& h, int32_t k, double x, double y, bool shift) {
  ZvMemoryBlock** const ref = h.block_ref();
  const int32_t instance = h.id();
  ZvMemoryBlock* block = *ref;
  InstanceRecord* record = h.record();
  const int32_t k2 = SubplotAt(record, x, y, false);
  // Each exit from here to the hit test returns kOk before the undo level or the gesture's hit
  // record is touched, so the caller simply carries on in k.
  if (k2 < 0 || k2 == k) return kOk;
  if (RefreshSubplotHandlers(h, k2, block->interaction.hit.id) != kOk) return kOk;
  record = h.record();
  if (!HasMouseHandler(record, k2, kHandlerDragIn)) return kOk;
  // The test fills a separate record because the dragout handler still has to see the hit that
  // belongs to k.
  HitRecord probe{};
  if (!HitTestDisplayList(block, record, k2, &record->subplots[k2].scale, x, y,
                          PickDistance(block), shift, false, &probe))
    return kOk;
  // The gesture's undo level is dropped before the handlers and pushed again after a cancelled
  // dragout or after dragin. A failed dragout leaves it dropped, since the gesture ends there.
  DropGestureLevel(block, instance);
  int rc = RunMouseHandler(h, k, kHandlerDragOut, kEventDragOut, "dragout", false);
  if (rc != kOk) {
    (void)DispatchDraw(h);
    (*ref)->interaction.activeSubplot = -1;
    return rc;
  }
  block = *ref;
  // A cancelled dragout keeps the gesture in k: dragin does not run and activeSubplot is
  // unchanged.
  if (block->cancel_flag != 0) return PushGestureLevel(block, instance, kUndoTagManipulate);
  HitRecord& hit = block->interaction.hit;
  const HitRecord saved = hit;
  // These fields come along from k, the rest from the hit in k2. The flag bits travel with the
  // fields, so the merged record does not claim a field that k's hit did not have.
  constexpr uint32_t kCarried = kHitX | kHitX0 | kHitY | kHitY0 | kHitId | kHitNb | kHitIx;
  probe.id = saved.id;
  probe.nb = saved.nb;
  probe.ix = saved.ix;
  probe.x = saved.x;
  probe.y = saved.y;
  probe.x0 = saved.x0;
  probe.y0 = saved.y0;
  probe.flags = (probe.flags & ~kCarried) | (saved.flags & kCarried);
  hit = probe;
  rc = RunMouseHandler(h, k2, kHandlerDragIn, kEventDragIn, "dragin", false);
  block = *ref;
  // The level is pushed whatever dragin returned. If dragin failed, the hit of k is put back and
  // its error takes precedence over one from the push.
  const int level = PushGestureLevel(block, instance, kUndoTagManipulate);
  if (rc == kOk) block->interaction.activeSubplot = k2;
  else block->interaction.hit = saved;
  return rc != kOk ? rc : level;
}

int DragManipulate(InstanceHandle& h, int32_t k, double x, double y, bool shift) {
  ZvMemoryBlock** const ref = h.block_ref();
  const int32_t instance = h.id();
  ZvMemoryBlock* block = *ref;
  InstanceRecord* record = h.record();
  InteractionState& st = block->interaction;
  ScaleObject* scale = &record->subplots[k].scale;
  // The offset is measured from the press and depends on which way plotRect runs: with plotRect[2]
  // below plotRect[3], a press at 200 and a pointer at 170 give 30. The clamp keeps it between 0
  // and upperLimit[1], and the inner max keeps the upper bound from falling below the lower one,
  // which std::clamp requires.
  if (!scale->mappingValid && scale->axisState[1] != 0 && st.hit.id < 0) {
    // The control panel follows the pointer from where it was pressed.
    const double offset = scale->plotRect[3] <= scale->plotRect[2] ? y - st.hit.pixelY
                                                                    : st.hit.pixelY - y;
    scale->yOffset = std::clamp(offset, 0.0, std::max(0.0, scale->upperLimit[1]));
    record->flags |= kInstanceFigureChanged;
    return kOk;
  }
  if ((st.hit.flags & kHitLegend) != 0) {
    DragLegend(block, record, k, x, y);
    return kOk;
  }
  if (IsScriptInstance(block, instance)) {
    // A script instance gets a complete draw with event_marker set instead of a mouse handler. The
    // pointer is tracked before the draw so that the script sees the new position, and again after
    // a fresh hit test so that the hit matches what the draw left.
    TrackPointer(block, instance, k, scale, x, y, shift, &st.hit, nullptr);
    record->event_marker = 1;
    (void)DispatchDraw(h);
    block = *ref;
    if ((record = h.record()) == nullptr) return kZvNonexistentInstance;
    scale = &record->subplots[k].scale;
    HitRecord& hit = block->interaction.hit;
    (void)HitTestDisplayList(block, record, k, scale, x, y, PickDistance(block), shift, false, &hit);
    TrackPointer(block, instance, k, scale, x, y, shift, &hit, nullptr);
    record->flags |= kInstanceFigureChanged;
    return kOk;
  }
  bool clamped = false;
  TrackPointer(block, instance, k, scale, x, y, shift, &st.hit, &clamped);
  if (clamped && HasMouseHandler(record, k, kHandlerDragOut)) {
    // On success the gesture may now belong to another subplot, so k is taken again from
    // activeSubplot and the drag handlers below run for that one.
    if (const int rc = DragOutAndIn(h, k, x, y, shift); rc != kOk) return rc;
    block = *ref;
    k = block->interaction.activeSubplot;
    if (k < 0) return kNotHandled;
  }
  int rc = kOk;
  // With kHitListChanged set no drag handler runs during the moves; OnMouseUp runs mousedrag once
  // for them at the release.
  if ((block->interaction.hit.flags & kHitListChanged) == 0) {
    record = h.record();
    const bool drag = HasMouseHandler(record, k, kHandlerMouseDrag);
    const bool cont = HasMouseHandler(record, k, kHandlerMouseDragCont);
    if (drag) {
      rc = RunMouseHandler(h, k, kHandlerMouseDrag, kEventMouseDrag, "mousedrag", true);
      // When mousedrag reports that it is already running, mousedragcont stands in for it if the
      // figure has one.
      if (rc == kHandlerAlreadyRunning && cont)
        rc = RunMouseHandler(h, k, kHandlerMouseDragCont, kEventMouseDragCont,
                             "mousedragcont", false);
    } else if (cont) {
      rc = RunMouseHandler(h, k, kHandlerMouseDragCont, kEventMouseDragCont,
                           "mousedragcont", false);
    }
    if (rc != kOk) DropGestureLevel(*ref, instance);
    (void)DispatchDraw(h);
  }
  return rc;
}

void Redraw(InstanceHandle& h) { (void)DispatchDraw(h); }

}  // namespace

bool MoveTooSoon(ZvMemoryBlock* block) {
  InteractionHostRecord* host = BlockInteractionHost(block);
  // Without a host record or a drag timer there is no rate limit and each move is accepted.
  if (host == nullptr || FrameworkTimerSlot(block, kDragTimerSlot) == nullptr) return false;
  if (ReadFrameworkTimer(block, kDragTimerSlot, false) < host->moveDelay) return true;
  (void)ReadFrameworkTimer(block, kDragTimerSlot, true);
  // The first accepted move has to outlast moveDelay; afterwards moveInterval takes its place.
  // With 200 and 40, moves are ignored until the timer reads 200, and later ones once it reads 40.
  // Ignored moves leave the threshold as it is.
  host->moveDelay = host->moveInterval;
  return false;
}

void SyncSubplotScales(InstanceRecord* record, int32_t k) {
  if (k < 0 || k >= InstanceSubplotCount(record)) return;
  const SubplotRecord& from = record->subplots[k];
  if (from.syncMode == kSyncNone) return;
  // Both the mode and the group must match: a subplot in the same group with another syncMode is
  // left alone.
  for (int32_t j = 0; j < InstanceSubplotCount(record); ++j)
    if (j != k && record->subplots[j].syncMode == from.syncMode &&
        record->subplots[j].syncGroup == from.syncGroup)
      CopySubplotScale(record, k, j, from.syncMode);
}

int OnMouseDrag(ZvMemoryBlock** ref, int32_t instance, double x, double y, bool shift) {
  InstanceHandle h(ref, instance);
  return OnMouseDrag(h, x, y, shift);
}

int OnMouseDrag(InstanceHandle& h, double x, double y, bool shift) {
  // What this calls by block and instance takes the record from h.
  const RunningInstanceScope running(h);
  ZvMemoryBlock** const ref = h.block_ref();
  // The idle handler keeps running during a drag.
  if (const int rc = DispatchIdle(h, false); rc != kOk && rc != kIdleNothingDone) return rc;
  // Read only after DispatchIdle, because the idle handler may change what ref points to.
  ZvMemoryBlock* block = *ref;
  InteractionState& st = block->interaction;
  if (st.activeSubplot < 0) return kNotHandled;
  // Tested after activeSubplot, so that a move outside a gesture does not use up the interval.
  if (MoveTooSoon(block)) return kNothingToDo;
  InstanceRecord* record = h.record();
  if (record == nullptr) {
    st.activeSubplot = -1;
    return kZvNonexistentInstance;
  }
  if (IsEditingTextField(record)) return kOk;
  const int32_t k = st.activeSubplot;
  ScaleObject* s = &record->subplots[k].scale;
  InteractionHostRecord* host = BlockInteractionHost(block);
  const int32_t a = st.action;
  // The cases below use the host's anchor and corner without testing for null; only manipulate can
  // do without them.
  if (a != kActionManipulate && host == nullptr) {
    st.activeSubplot = -1;
    return kNotHandled;
  }
  switch (a) {
    case kActionManipulate: {
      const int rc = DragManipulate(h, k, x, y, shift);
      // OnMouseUp returns early once activeSubplot is negative and would never reach its own thaw,
      // so a failing gesture has to release the scales here.
      if (rc != kOk) {
        // The window ignores the release of a gesture that ended here.
        ThawGestureScales(h.record());
        (*ref)->interaction.activeSubplot = -1;
        return rc;
      }
      if (InstanceRecord* r = h.record()) r->flags |= kInstanceFigureChanged;
      return kOk;
    }
    case kActionZoom:
    case kActionZoomOut:
      // A zoom out, and zooming in 3D, needs one point rather than a rectangle, so the anchor just
      // follows the pointer. A zoom in keeps the anchor and moves the opposite corner, held inside
      // the plot; the scale itself changes only in OnMouseUp.
      if (IsScale3D(s) || !IsZoomInGesture(a, shift)) {
        host->anchorX = x;
        host->anchorY = y;
        return kOk;
      }
      ClampToPlotRect(s, &x, &y);
      st.zoomRectShown = 1;
      host->cornerX = x;
      host->cornerY = y;
      record->flags |= kInstanceFigureChanged;
      return kOk;
    case kActionZoomX:
    case kActionZoomXOut:
      if ((s->scaleType & kNoZoomXMask) != 0) {
        st.activeSubplot = -1;
        return kNotHandled;
      }
      if (!IsZoomInGesture(a, shift)) {
        host->anchorX = x;
        return kOk;
      }
      ClampToPlotRect(s, &x, &y);
      st.zoomRectShown = 1;
      host->cornerX = x;
      // Only the x values matter for a zoom along x, so both y values are set to a fixed 0.
      host->cornerY = 0;
      host->anchorY = 0;
      record->flags |= kInstanceFigureChanged;
      return kOk;
    case kActionDrag:
    case kActionDragX: {
      ClampToPlotRect(s, &x, &y);
      const bool x_only = IsXOnlyPan(a, shift);
      // Followers get the same pixel delta as k, because the anchor moves only after the loop.
      // Each one applies it through its own scale, 2D or 3D.
      for (int32_t j = 0; j < InstanceSubplotCount(record); ++j) {
        if (!Follows(record, st, k, j)) continue;
        ScaleObject* sj = &record->subplots[j].scale;
        if (IsScale3D(sj)) {
          if (shift) {
            const double* p = sj->plotRect;
            const double cx = (p[0] + p[1]) / 2, cy = (p[2] + p[3]) / 2;
            // The roll is the angle the pointer has swept around the centre of this subplot since
            // the last move. For a centre at (200, 150), going from (300, 150) to (200, 250) gives
            // pi/2.
            RollCamera(sj, std::atan2(y - cy, x - cx) - std::atan2(host->anchorY - cy, host->anchorX - cx));
          } else {
            double dx = (x - host->anchorX) * kHalfPi, dy = (y - host->anchorY) * kHalfPi;
            if (sj->lineHeight >= 0) dy = -dy;
            NormalizeDragDelta(sj, &dx, &dy);
            OrbitCamera(sj, -dx, dy);
          }
        } else if (x_only) {
          PanScaleXByPixels(sj, x - host->anchorX);
        } else {
          PanScaleByPixels(sj, x - host->anchorX, y - host->anchorY);
        }
        // Follows admits followers only when k has no sync group, so copying to the group and
        // panning followers never apply to the same gesture.
        if (j == k) SyncSubplotScales(record, k);
      }
      host->anchorX = x;
      host->anchorY = y;
      Redraw(h);
      return kOk;
    }
    case kActionOrbit: {
      double dx = (x - host->anchorX) * kHalfPi, dy = (y - host->anchorY) * kHalfPi;
      if (s->lineHeight >= 0) dy = -dy;
      NormalizeDragDelta(s, &dx, &dy);
      OrbitCamera(s, -dx, dy);
      host->anchorX = x;
      host->anchorY = y;
      Redraw(h);
      return kOk;
    }
    case kActionDollySideways: {
      // The sign of lineHeight tells the vertical direction, and dy is turned accordingly; x is
      // taken as anchor minus pointer.
      const double dy = s->lineHeight < 0 ? host->anchorY - y : y - host->anchorY;
      DollyCameraByPixels(s, host->anchorX - x, dy, 0, 0);
      host->anchorX = x;
      host->anchorY = y;
      Redraw(h);
      return kOk;
    }
    case kActionDollyForward: {
      const double* p = s->plotRect;
      // Here anchorY holds the pointer's previous distance from the plot centre, not a y
      // coordinate, and anchorX is a factor that stays fixed during the drag. In a 300 by 400 plot
      // the diagonal is 500, so moving from radius 50 to 80 contributes 30/500 = 0.06 of the
      // factor in parentheses.
      const double r = std::hypot(y - (p[2] + p[3]) / 2, x - (p[0] + p[1]) / 2);
      const double diagonal = std::hypot(p[1] - p[0], p[3] - p[2]);
      const double dz = (r - host->anchorY) * (2 * host->anchorX * s->xFactor / GetCameraDistance(s)) / diagonal;
      DollyCameraByPixels(s, 0, 0, dz, shift ? 1 : 0);
      host->anchorY = r;
      Redraw(h);
      return kOk;
    }
    case kActionOverview:
      if (st.hit.flags != kHitOverview) return kOk;
      // The anchors are passed by address, so unlike the other cases this one does not set them
      // itself.
      DragOverviewRect(s, x, y, &host->anchorX, &host->anchorY, st.hit.ix, PickDistance(block));
      SyncSubplotScales(record, k);
      Redraw(h);
      return kOk;
    case kActionSelect: return DragLayout(h, x, y, shift);
    default:
      st.activeSubplot = -1;
      return kNotHandled;
  }
}

int OnMouseUp(ZvMemoryBlock** ref, int32_t instance, bool shift) {
  InstanceHandle h(ref, instance);
  return OnMouseUp(h, shift);
}

int OnMouseUp(InstanceHandle& h, bool shift) {
  // What this calls by block and instance takes the record from h.
  const RunningInstanceScope running(h);
  ZvMemoryBlock** const ref = h.block_ref();
  const int32_t instance = h.id();
  ZvMemoryBlock* block = *ref;
  InteractionState& st = block->interaction;
  if (st.activeSubplot < 0) return kNotHandled;
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  const bool editing = IsEditingTextField(record);
  if (record->idle_state == 1 && !editing) record->idle_state = kIdleOn;
  if (editing) return kOk;
  const int32_t k = st.activeSubplot;
  // Cleared before any handler runs, so the gesture counts as ended even when one of them fails.
  // The local k still names the subplot it ended in.
  st.activeSubplot = -1;
  const int32_t a = st.action;
  ScaleObject* s = &record->subplots[k].scale;
  const bool zoom_or_pan = a == kActionZoom || a == kActionZoomX || a == kActionDrag ||
                           a == kActionZoomOut || a == kActionZoomXOut || a == kActionDragX;
  if (zoom_or_pan && !s->mappingValid && st.hit.id < 0) return kOk;
  InteractionHostRecord* host = BlockInteractionHost(block);
  // Common ending of zoom, pan and camera gestures. The record is fetched again because a redraw
  // may have run since, and the action is reset even when the instance is gone.
  const auto finish = [&](bool restore_selection) {
    InstanceRecord* r = h.record();
    if (r != nullptr) {
      if (restore_selection) r->selection = (*ref)->interaction.followMask;
      StoreFigureStateVariables(*ref, r);
      r->flags |= kInstanceFigureChanged;
    }
    (*ref)->interaction.action = kActionNone;
    return kOk;
  };
  switch (a) {
    case kActionManipulate: {
      int rc = kOk;
      // Catches up on the mousedrag that DragManipulate held back. A failure does not prevent
      // mouseup from running, and if both fail the error of mouseup is returned.
      if ((st.hit.flags & kHitListChanged) != 0 && HasMouseHandler(record, k, kHandlerMouseDrag)) {
        rc = RunMouseHandler(h, k, kHandlerMouseDrag, kEventMouseDrag, "mousedrag", true);
        if (rc != kOk) DropGestureLevel(*ref, instance);
      }
      if (HasMouseHandler(h.record(), k, kHandlerMouseUp)) {
        const int up = RunMouseHandler(h, k, kHandlerMouseUp, kEventMouseUp, "mouseup", true);
        if (up != kOk) {
          DropGestureLevel(*ref, instance);
          rc = up;
        }
      }
      record = h.record();
      ThawGestureScales(record);
      if (record != nullptr) {
        ScaleObject& sk = record->subplots[k].scale;
        sk.legendPosition[0] = sk.legendPosition[1] = kLegendAutomatic;
      }
      (void)DispatchDraw(h);
      (void)DispatchWatch(h);
      ClearHitRecord(&(*ref)->interaction.hit);
      (*ref)->interaction.action = kActionNone;
      return rc;
    }
    case kActionZoom:
    case kActionZoomOut:
    case kActionZoomX:
    case kActionZoomXOut: {
      const bool along_x = a == kActionZoomX || a == kActionZoomXOut;
      if (host == nullptr || (along_x && (s->scaleType & kNoZoomXMask) != 0)) {
        st.action = kActionNone;
        return kNotHandled;
      }
      const bool out = !IsZoomInGesture(a, shift);
      for (int32_t j = 0; j < InstanceSubplotCount(record); ++j) {
        if (!Follows(record, st, k, j)) continue;
        ScaleObject* sj = &record->subplots[j].scale;
        // Fresh copies for each subplot: the points are converted in place from k's plot to that
        // of sj, and the host's originals must stay valid for the next one.
        double ax = host->anchorX, ay = host->anchorY, cx = host->cornerX, cy = host->cornerY;
        TranslatePointBetweenSubplots(s, sj, &ax, &ay);
        if (out) {
          if (along_x) ZoomScaleOutX(sj, ax);
          else ZoomScaleOut(sj, ax, ay);
        } else {
          TranslatePointBetweenSubplots(s, sj, &cx, &cy);
          if (along_x) ZoomScaleInX(sj, ax, cx);
          else ZoomScaleIn(sj, ax, cx, ay, cy);
        }
        if (j == k) SyncSubplotScales(record, k);
      }
      Redraw(h);
      return finish(true);
    }
    case kActionDrag:
    case kActionDragX:
    case kActionOrbit:
    case kActionDollySideways:
    case kActionDollyForward: return finish(true);
    // Ends through ReleaseLayout, so the finish steps above do not run for select mode.
    case kActionSelect: return ReleaseLayout(h);
    default: st.action = kActionNone; return kOk;
  }
}

}  // namespace kvx
