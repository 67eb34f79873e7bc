/*
 * Carries out the dragging of subplots, either between the cells of a grid or freely by pixels.
 * DragLayout picks the way from the record's free_layout flag. A grid drag rearranges contents
 * through MoveSubplotContents, then lays out and redraws; a free drag changes the rectangles in
 * place. Both work on the subplots in followMask and keep the last pointer position in the host
 * record, so the mask, corner, anchor and handle must be set before the first drag. ReleaseLayout
 * ends the gesture by storing the new state or dropping the undo level.
 */
#include "plotting/interaction/layout_editing.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/handlers/draw_dispatch.h"
#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_texts.h"
#include "app/store/instance_values.h"
#include "engine/core/containers.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "graphics/render/camera_view.h"
#include "graphics/render/device.h"
#include "plotting/interaction/interaction_modes.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"

namespace kvx {

namespace {

constexpr uint32_t kNoPlotChoice = 0x4;  // set by the userinterface option "noplotchoice"
constexpr int32_t k3DColumns = 17;

// A real matrix variable of the current level, copied out; empty when it
// has no value or is no real matrix.
bool ReadMatrix(ZvMemoryBlock* block, int32_t instance, int32_t variable, std::vector<double>* out,
                int32_t* rows, int32_t* columns) {
  EngineContext* ctx = BlockEngine(block);
  *rows = *columns = 0;
  out->clear();
  // A variable without a value counts as success with an empty result; false is left for a value
  // that is no real matrix.
  if (!PushStoredValue(block, instance, 0, variable)) return true;
  double* v = nullptr;
  double* im = nullptr;
  const bool ok = GetMatrix(ctx, 0, rows, columns, &v, &im) == kOk && im == nullptr;
  // The elements are copied before the value they belong to is popped.
  if (ok) out->assign(v, v + int64_t{*rows} * *columns);
  PopValue(ctx);
  return ok;
}

// The range test comes before the cast because converting an out-of-range double is undefined. NaN
// fails it too and gives the fallback; fractions are cut toward zero.
int32_t ToInt(double v, int32_t fallback) {
  return v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<int32_t>(v) : fallback;
}

double Round(double v) { return std::floor(v + 0.5); }

int DragGrid(InstanceHandle& h, double x, double y, bool shift) {
  ZvMemoryBlock** const ref = h.block_ref();
  ZvMemoryBlock* block = *ref;
  InteractionState& st = block->interaction;
  InteractionHostRecord* host = BlockInteractionHost(block);
  InstanceRecord* record = h.record();
  const int32_t R = record->rows, C = record->columns, k = st.activeSubplot;
  int32_t c = SubplotAt(record, x, y, true);
  // Off all subplots the target is the active subplot's own cell, which means no displacement.
  if (c < 0) c = k;
  if (c != host->dropCell) {
    // The displacement is counted from the active subplot, not from the last drop. With C = 3,
    // going from cell 1 to cell 5 gives dc = 1 and dr = 1.
    int32_t dc = c % C - k % C, dr = c / C - k / C;
    // Shortens the displacement until every followed cell stays in the grid: with three columns
    // and a followed cell in column 2, dc = 1 becomes 0. Each step only moves dc and dr toward
    // zero, so cells checked earlier still fit.
    for (int32_t j = 0; j < R * C; ++j) {
      if ((st.followMask >> j & 1u) == 0) continue;
      const int32_t r = j / C, q = j % C;
      if (q + dc < 0) dc = -q;
      if (q + dc >= C) dc = C - q - 1;
      if (r + dr < 0) dr = -r;
      if (r + dr >= R) dr = R - r - 1;
    }
    c = k + dc + dr * C;
    if (c != host->dropCell) {
      uint32_t moved = 0;
      for (int32_t j = 0; j < R * C; ++j)
        if ((st.followMask >> j & 1u) != 0) moved |= 1u << (j + dc + dr * C);
      record->selection = moved;
      MoveSubplotContents(h, st.followMask, dc, dr, shift);
      if ((record = h.record()) == nullptr) return kZvNonexistentInstance;
      LayoutSubplots(record);
      const int rc = RedrawSubplotsOnly(h);
      // Block, host and record are all fetched again, since pointers taken before the redraw must
      // not be used after it.
      block = *ref;
      host = BlockInteractionHost(block);
      if ((record = h.record()) == nullptr) return kZvNonexistentInstance;
      // The anchor moves along with the contents, so the ghost offset is measured from the new
      // cell. If that cell starts 200 pixels further right, an anchor at 150 becomes 350, and a
      // pointer at 360 gives an offset of 10. Before the first drop there is no earlier cell to
      // measure from.
      if (host->dropCell >= 0) {
        const ScaleObject& to = record->subplots[c].scale;
        const ScaleObject& from = record->subplots[host->dropCell].scale;
        host->anchorX += to.outerRect[0] - from.outerRect[0];
        host->anchorY += to.outerRect[2] - from.outerRect[2];
      }
      host->dropCell = c;
      host->ghostShown = 0;
      return rc == kOk ? kOk : rc;
    }
  }
  host->cornerX = x;
  host->cornerY = y;
  if (x != host->anchorX || y != host->anchorY) {
    host->ghostShown = 1;
    host->ghostDX = x - host->anchorX;
    host->ghostDY = y - host->anchorY;
  }
  record->flags |= kInstanceFigureChanged;
  return kOk;
}

int DragFree(InstanceHandle& instance, double x, double y) {
  ZvMemoryBlock* block = instance.block();
  InteractionHostRecord* host = BlockInteractionHost(block);
  InstanceRecord* record = instance.record();
  const int32_t h = host->layoutHandle;
  const double gx = block->device->unitStepX, gy = block->device->unitStepY;
  const double lx = host->cornerX, ly = host->cornerY;
  // Snapping and limiting change x and y themselves, and the adjusted values carry over to the
  // next followed subplot and finally into the stored corner.
  for (int32_t j = 0; j < InstanceSubplotCount(record); ++j) {
    if ((block->interaction.followMask >> j & 1u) == 0) continue;
    ScaleObject* s = &record->subplots[j].scale;
    double x0, x1, y0, y1, mx, my;
    GetSubplotRect(s, &x0, &x1, &y0, &y1);
    GetMarginSizes(s, &mx, &my);
    if (h == 0 || h == 1 || h == 3) {
      // Snaps the moved left end to the step: with x0 = 10, a drag of 7 and a step of 5, 17
      // becomes 15 and x is set back to a drag of 5. The margin limit follows and may leave the
      // step grid.
      x = Round((x0 + x - lx) / gx) * gx + lx - x0;
      if (h != 0 && x1 - mx < x0 + x - lx) x = x1 - x0 + lx - mx;
      x0 += x - lx;
    }
    // In a plain move x1 takes the displacement already snapped for x0, which keeps the width.
    // Handles 2 and 4 snap the width instead of the position.
    if (h == 0 || h == 2 || h == 4) {
      if (h != 0) {
        x = Round((x1 - x0 + x - lx) / gx) * gx + x0 - x1 + lx;
        if (x1 + x - lx - mx < x0) x = x0 - x1 + lx + mx;
      }
      x1 += x - lx;
    }
    // The vertical bounds may run either way, so the sign of the minimum height depends on their
    // order.
    const bool increasing = s->plotRect[2] <= s->plotRect[3];
    if (h == 0 || h == 1 || h == 2) {
      y = Round((y0 + y - ly) / gy) * gy + ly - y0;
      if (h != 0) {
        if (!increasing && y0 + y - ly < y1 + my) y = y1 - y0 + ly + my;
        if (increasing && y1 - my < y0 + y - ly) y = y1 - y0 + ly - my;
      }
      y0 += y - ly;
    }
    if (h == 0 || h == 3 || h == 4) {
      if (h != 0) {
        y = Round((y1 - y0 + y - ly) / gy) * gy + y0 - y1 + ly;
        if (!increasing && y0 < y1 + y - ly + my) y = y0 - y1 + ly - my;
        if (increasing && y1 + y - ly - my < y0) y = y0 - y1 + ly + my;
      }
      y1 += y - ly;
    }
    SetSubplotRect(s, x0, x1, y0, y1);
  }
  host->cornerX = x;
  host->cornerY = y;
  // A plain move just marks the figure as changed, while a resize draws at once.
  if (h == 0) {
    record->flags |= kInstanceFigureChanged;
    return kOk;
  }
  (void)DispatchDraw(instance);
  return kOk;
}

}  // namespace

// Works from copies of the stored variables, so a cell already overwritten can still be the source
// of another. With keep, the cells left behind retain their contents (a copy); otherwise they
// receive what the move displaced.
void MoveSubplotContents(InstanceHandle& h, uint32_t mask, int32_t dc, int32_t dr, bool keep) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  std::vector<double> pl, d3, sync;
  int32_t m = 0, n = 0, m3 = 0, n3 = 0, ms = 0, ns = 0;
  // Missing 3D or sync values are accepted as empty; a missing figure state ends here by its size.
  if (!ReadMatrix(block, instance, kVarFigureState, &pl, &m, &n) ||
      !ReadMatrix(block, instance, kVar3D, &d3, &m3, &n3) ||
      !ReadMatrix(block, instance, kVarSync, &sync, &ms, &ns) || pl.size() < 2)
    return;
  const int32_t R = ToInt(pl[0], 0), C = ToInt(pl[1], 0);
  if (R < 1 || C < 1 || int64_t{R} * C > kMaxSubplots) return;
  // After the two grid sizes come 10 values per subplot when rectangles are stored, otherwise 6: a
  // 2 by 3 grid has 62 or 38 elements.
  const int32_t width = (static_cast<int64_t>(pl.size()) - 2) / (R * C) == 10 ? 10 : 6;
  if (pl.size() < 2 + static_cast<size_t>(width) * R * C) return;
  EngineContext* ctx = BlockEngine(block);
  const bool params = PushStoredValue(block, instance, 1, kVarSubplotParams);
  const bool params_list = params && IsList(ctx, 0);
  const auto in_mask = [&](int32_t r, int32_t q) {
    return r >= 0 && r < R && q >= 0 && q < C && (mask >> (r * C + q) & 1u) != 0;
  };
  int32_t scan = 0;  // row-major position of the displaced-contents scan
  for (int32_t r = 0; r < R; ++r)
    for (int32_t q = 0; q < C; ++q) {
      int32_t u = r, v = q;
      // Cells hit by the move take the content from dr, dc back. A vacated cell takes the next
      // displaced content in row order: in a row A B C, moving A by one gives B A C, or A A C with
      // keep.
      if (in_mask(r - dr, q - dc)) {
        u = r - dr, v = q - dc;
      } else if (!keep && in_mask(r, q)) {
        for (; scan < R * C; ++scan) {
          const int32_t sr = scan / C, sq = scan % C;
          if (!in_mask(sr, sq) && in_mask(sr - dr, sq - dc)) break;
        }
        if (scan < R * C) {
          u = scan / C, v = scan % C;
          ++scan;
        }
      }
      const int32_t s = u * C + v, cell = r * C + q;
      const double* g = pl.data() + 2 + int64_t{s} * width;
      (void)AssignFigureToSubplots(h, r, q, ToInt(g[0], kSubplotNoFigure), false);
      InstanceRecord* record = h.record();
      if (record == nullptr) break;
      ScaleObject* sc = &record->subplots[cell].scale;
      uint32_t type = 0, options = 0;
      // State bits outside the unsigned 32-bit range are read as 0 rather than cast.
      OptionsFromStateBits(g[1] >= 0 && g[1] < 4294967296.0 ? static_cast<uint32_t>(g[1]) : 0,
                           &type, &options);
      SetScaleType(sc, type, 0x253);
      SetFigureOptions(sc, options, 0x1FF0084);
      MarkFigureOptionsSet(sc);
      SetScaleInitialised(sc, 1);
      SetExactScaleLimits(sc, g[2], g[3], g[4], g[5]);
      if (width == 10) SetSubplotRect(sc, g[6], g[7], g[8], g[9]);
      // Column 0 of a 3D row names its subplot, and the first row for the source is applied.
      if (n3 == k3DColumns)
        for (int32_t i = 0; i < m3; ++i) {
          const double* row = d3.data() + int64_t{i} * k3DColumns;
          if (row[0] != s) continue;
          ApplyCameraRow(sc, row);
          break;
        }
      // Each sync row holds a mode code and a group. A source without a row clears the group of
      // the cell.
      if (ns == 2 && s < ms) {
        SetSubplotSyncGroup(h, cell, ToInt(sync[2 * s + 1], 0), SyncModeOfCode(sync[2 * s]));
      } else {
        SetSubplotSyncGroup(h, cell, 0, kSyncNone);
      }
      // The list index is 1-based, hence s + 1. The parameter list must be on top of the stack
      // again for the next cell.
      if (params_list && PushListElement(ctx, 0, s + 1) == kOk)
        (void)StoreSubplotParam(block, instance, cell);
    }
  if (params) PopValue(ctx);
}

int DragLayout(InstanceHandle& h, double x, double y, bool shift) {
  ZvMemoryBlock* block = h.block();
  InstanceRecord* record = h.record();
  InteractionHostRecord* host = BlockInteractionHost(block);
  if (record == nullptr) return kZvNonexistentInstance;
  if ((record->ui_options & kNoPlotChoice) != 0) return kOk;
  // An unmoved pointer returns before the ghost is cleared, so a ghost on display stays.
  if (x == host->cornerX && y == host->cornerY) return kOk;
  host->ghostShown = 0;
  return record->free_layout ? DragFree(h, x, y) : DragGrid(h, x, y, shift);
}

int ReleaseLayout(InstanceHandle& h) {
  ZvMemoryBlock* block = h.block();
  InteractionHostRecord* host = BlockInteractionHost(block);
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  host->ghostShown = 0;
  // A grid drag that never reached a drop has nothing to undo, so its level is removed. Otherwise
  // the figure state is stored, for a free layout in every case.
  if (!record->free_layout && host->dropCell < 0) DropGestureLevel(block, h.id());
  else StoreFigureStateVariables(block, record);
  record->flags |= kInstanceFigureChanged;
  block->interaction.action = kActionNone;
  return kOk;
}

}  // namespace kvx
