/*
 * Answers the questions a mouse press raises: which subplot lies under the point, which gesture
 * starts there, and whether a corner handle or the overview rectangle was hit. The tests read the
 * subplots' pixel rectangles and the block's interaction mode, and search from the last subplot
 * down, so the later one wins where two overlap. Selection is one bit per subplot in the instance
 * record. Handler references are kept in the subplot records: refreshing them for an element comes
 * first, running one by slot comes after.
 */
#include "plotting/interaction/interaction_modes.h"

#include <cmath>

#include "app/figures/figure_layout.h"
#include "app/store/framework_errors.h"
#include "app/handlers/handler_executor.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "app/store/instance_values.h"
#include "plotting/interaction/hit_test.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"
#include "graphics/render/scale_zoom.h"

namespace kvx {

namespace {

// Comparing the two tests for equality covers both bound orders: with 100, 300 both are true
// inside, with 300, 100 both are false inside. Either way 100 is in and 300 is out, and equal
// bounds contain no number.
bool Contains(const double* r, double x, double y) {
  return (x >= r[0]) == (x < r[1]) && (y >= r[2]) == (y < r[3]);
}

bool Near(double p, double v) { return v - 3 <= p && p <= v + 3; }

}  // namespace

bool HasFigures(InstanceHandle& h) {
  int32_t cursor = -1;
  if (FindNextRecord(h, &cursor, kRecordFigure) == kOk) return true;
  return IsScriptInstance(h.block(), h.id());
}

bool HasFigures(ZvMemoryBlock* block, int32_t instance) {
  InstanceHandle h(&block, instance);
  return HasFigures(h);
}



int32_t SubplotAt(const InstanceRecord* record, double x, double y, bool outer) {
  for (int32_t k = InstanceSubplotCount(record) - 1; k >= 0; --k) {
    const ScaleObject& s = record->subplots[k].scale;
    if (Contains(outer ? s.outerRect : s.plotRect, x, y)) return k;
  }
  return -1;
}

// The mode number doubles as the gesture code, so a 2D subplot returns it unchanged and Shift is
// interpreted later, by helpers such as IsZoomInGesture. Without a valid mapping nothing can be
// hit tested, and the choice is between selecting and manipulating.
int32_t ChooseMouseAction(ZvMemoryBlock* block, bool shift, InstanceRecord* record, int32_t k,
                          SubplotRecord* subplot, double x, double y) {
  const int32_t mode = block->interaction.mode;
  ScaleObject* s = &subplot->scale;
  if (!s->mappingValid) return mode == kModeSelect ? kActionSelect : kActionManipulate;
  if (mode != kModeSelect) {
    HitRecord probe{};
    // The probe runs with at_mousedown false, so merely asking for the gesture doesn't operate a
    // control.
    if (HitTestDisplayList(block, record, k, s, x, y, PickDistance(block), false, false, &probe) &&
        (probe.flags & kHitLegend) != 0)
      return kActionLegend;
  }
  if (!IsScale3D(s)) return mode;
  if (mode == kModeZoomX || mode == kModeZoomXOut)
    return IsPerspective(s) ? kActionDollyForward : mode;
  if (mode == kModeDrag || mode == kModeDragX) return shift ? kActionDollySideways : kActionOrbit;
  return mode;
}

bool FindLayoutHandle(ZvMemoryBlock* block, const InstanceRecord* record, double x, double y,
                      int32_t* subplot, int32_t* handle) {
  *handle = 0;
  if (block->interaction.mode != kModeSelect) return false;
  for (int32_t k = InstanceSubplotCount(record) - 1; k >= 0; --k) {
    if ((record->selection >> k & 1u) == 0) continue;
    const double* r = record->subplots[k].scale.outerRect;
    int32_t h = 0;
    // Handles 1 and 2 lie at r[2], 3 and 4 at r[3]; odd ones are at r[0], even ones at r[1]. r[0]
    // is tested first and wins in a very narrow rectangle.
    if (Near(x, r[0])) h = Near(y, r[2]) ? 1 : Near(y, r[3]) ? 3 : 0;
    else if (Near(x, r[1])) h = Near(y, r[2]) ? 2 : Near(y, r[3]) ? 4 : 0;
    if (h != 0) {
      *subplot = k;
      *handle = h;
      return true;
    }
  }
  return false;
}

bool HitOverviewRect(ZvMemoryBlock* block, const SubplotRecord* subplot, double x, double y,
                     int32_t* edges) {
  const ScaleObject* s = &subplot->scale;
  double r[4];
  if (!GetOverviewRect(s, &r[0], &r[1], &r[2], &r[3]) || block->interaction.mode == kModeSelect)
    return false;
  // Without edges the answer is just that a rectangle is shown; the point isn't looked at.
  if (edges == nullptr) return true;
  const double xs[2] = {r[0], r[1]}, ys[2] = {r[2], r[3]};
  double pxs[2], pys[2];
  DataToPixel(s, xs, ys, nullptr, 2, pxs, pys, nullptr);
  const double px0 = pxs[0], px1 = pxs[1], py0 = pys[0], py1 = pys[1];
  const double d = PickDistance(block);
  // An edge within d, or inside: between the edges, and off an edge or
  // between the quarter points.
  const auto part = [d](double p, double a, double b, int32_t first, int32_t second,
                        int32_t inside) {
    int32_t v = std::fabs(p - a) < d ? first : std::fabs(p - b) < d ? second : 0;
    // The quarter points keep a small rectangle movable. With a = 100, b = 120 and d = 20, p = 110
    // is near an edge, but it lies between 105 and 115 and so counts as inside. The products work
    // for either order of a and b.
    const double q1 = (3 * b + a) / 4, q2 = (3 * a + b) / 4;
    if ((p - b) * (p - a) <= 0 && (v == 0 || (p - q1) * (p - q2) <= 0)) v = inside;
    return v;
  };
  int32_t xp = part(x, px0, px1, 1, 2, 3);
  int32_t yp = part(y, py0, py1, 4, 8, 12);
  // An axis with equal bounds contributes no edge, and the other axis then decides alone.
  if (r[0] == r[1]) xp = 0;
  if (r[2] == r[3]) yp = 0;
  int32_t e;
  // With both axes in use, a miss on one is a miss altogether. An edge beside an inside part drops
  // the inside bits: 3 and 4 give 4, while the corner 1 and 4 gives 5 and the interior 3 and 12
  // gives 15.
  if (r[0] != r[1] && r[2] != r[3] && (xp == 0 || yp == 0)) e = 0;
  else if (xp == 3 && (yp == 4 || yp == 8)) e = yp;
  else if (yp == 12 && (xp == 1 || xp == 2)) e = xp;
  else e = xp | yp;
  *edges = e;
  return true;
}

void ToggleSubplotSelection(InstanceRecord* record, int32_t k, bool shift) {
  if (k < 0 || k >= InstanceSubplotCount(record)) return;
  const uint32_t bit = 1u << k;
  if (shift) record->selection ^= bit;
  else if ((record->selection & bit) == 0) record->selection = bit;
}

// A negative reference means no handler. The slot itself isn't checked and must be a valid index.
bool HasMouseHandler(const InstanceRecord* record, int32_t k, int32_t slot) {
  return record != nullptr && k >= 0 && k < kMaxSubplots &&
         record->subplots[k].mouseHandlers[slot] >= 0;
}

int RunMouseHandler(InstanceHandle& h, int32_t k, int32_t slot, int32_t event, const char* name,
                    bool previous_level) {
  const InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  if (!HasMouseHandler(record, k, slot)) return kOk;
  HandlerRun run;
  run.previous_level = previous_level ? 1 : 0;
  run.subplot = k;
  run.event_code = event;
  run.event_data = 1;
  run.kind_text = name;
  return ExecuteHandler(h, record->subplots[k].mouseHandlers[slot], run);
}

int RefreshSubplotHandlers(InstanceHandle& h, int32_t k, int32_t id) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  SubplotRecord& s = record->subplots[k];
  if (s.figure < 0) return kOk;  // a plain script: no declarations
  FigureHandlers found;
  const int rc = FindFigureHandlers(h, s.figure, id, &found);
  // The record is fetched again after the lookup, and the slots are written through the new
  // pointer, not through s.
  record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  for (int i = 0; i < kSubplotMouseHandlerCount; ++i)
    record->subplots[k].mouseHandlers[i] = found.mouse[i];
  return rc;
}

int PushGestureLevel(ZvMemoryBlock* block, int32_t instance, uint32_t tag) {
  return PushUndoLevel(block, instance, tag);
}

void DropGestureLevel(ZvMemoryBlock* block, int32_t instance) {
  (void)DropLastUndoLevel(block, instance);
}

bool IsEditingTextField(const InstanceRecord* record) {
  return record->text_field[0] >= 0 && record->text_field[1] >= 0;
}

}  // namespace kvx
