/*
 * Arranges an instance's subplots, either as a grid or as a free layout where a subplot has its
 * own rectangle and six spring factors that steer it when the figure is resized. Changes are made
 * in place in the instance record, with LayoutSubplots run after rectangles or positions change.
 * Assigning a figure walks the record list for its handlers, looks up their functions and stores
 * offsets relative to the instance header. Selection bits choose the targets of commands without a
 * position, so code that renumbers subplots must update or clear them as well.
 */
#include "app/figures/figure_layout.h"

#include <cmath>
#include <cstring>
#include <string>

#include "app/figures/figure_state.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/name_table.h"
#include "app/store/ui_options.h"
#include "app/store/var_store.h"
#include "app/store/instance_values.h"
#include "engine/core/errors.h"
#include "engine/core/value_access.h"
#include "engine/interp/name_resolution.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/render/device.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_zoom.h"

namespace kvx {
namespace {

// A longer figure title is cut: of 80 bytes, the first 64 go to SetSubplotTitle.
constexpr int32_t kTitleMaxBytes = 64;

// Takes the three factors of one axis: pass the start of a spring row for x, and that start + 3
// for y. Exact comparison works because free factors are written as this same constant.
bool IsFreeSpring(const double* s) {
  return s[0] == kFreeSpring && s[1] == kFreeSpring && s[2] == kFreeSpring;
}

// A subplot as a new grid position or a removed one leaves it: no figure, no
// handlers, no synchronisation and a fully initialised scale.
void MakeFreshSubplot(SubplotRecord* subplot) {
  // The spring factors live outside the subplot record and are not touched here, so a caller that
  // needs particular ones writes them itself, as ChoosePlotLayout does.
  InitSubplotScale(&subplot->scale);
  subplot->syncGroup = 0;
  subplot->syncMode = kSyncNone;
  subplot->figure = kSubplotNoFigure;
  subplot->drawHandler = kSubplotNoHandler;
  for (int32_t& handler : subplot->mouseHandlers) handler = kSubplotNoHandler;
}

// Subplot `from` into position `to`, bytes and spring factors.
void CopySubplot(InstanceRecord* record, int32_t from, int32_t to) {
  // memcpy must not be given overlapping ranges, and the packing loops do call this with equal
  // positions.
  if (from == to) return;
  std::memcpy(&record->subplots[to], &record->subplots[from], sizeof(SubplotRecord));
  std::memcpy(record->springs[to], record->springs[from], sizeof record->springs[to]);
}

// Exchanges records and springs but not the selection bits. The caller has to swap those, as
// MoveSelectedSubplotsToEnd does.
void SwapSubplots(InstanceRecord* record, int32_t a, int32_t b) {
  unsigned char buffer[sizeof(SubplotRecord)];
  std::memcpy(buffer, &record->subplots[a], sizeof buffer);
  std::memcpy(&record->subplots[a], &record->subplots[b], sizeof buffer);
  std::memcpy(&record->subplots[b], buffer, sizeof buffer);
  double springs[kSpringFactors];
  std::memcpy(springs, record->springs[a], sizeof springs);
  std::memcpy(record->springs[a], record->springs[b], sizeof springs);
  std::memcpy(record->springs[b], springs, sizeof springs);
}

// The range check comes first because shifting by a negative count or by the full width of the
// word is undefined.
bool IsSelected(const InstanceRecord* record, int32_t k) {
  return k >= 0 && k < kMaxSubplots && (record->selection >> k & 1u) != 0;
}

// Moves the free-layout subplots when the figure goes from old_rect to
// new_rect (x0, x1, y0, y1). Along x the edges are anchored at the new x0;
// along y at the old near edge, which is y0, or y1 on a device whose y axis
// points up (its springs then run s5, s4, s3).
void MoveSubplotsBySprings(InstanceRecord* record, const double* old_rect, const double* new_rect,
                           bool y_up) {
  const int32_t n = InstanceSubplotCount(record);
  // Extents are taken from the near edge to the far one, so with y pointing up the height is y0 -
  // y1 and stays positive for a figure whose y0 is the upper edge.
  const double wx = old_rect[1] - old_rect[0], wx_new = new_rect[1] - new_rect[0];
  const double wy = y_up ? old_rect[2] - old_rect[3] : old_rect[3] - old_rect[2];
  const double wy_new = y_up ? new_rect[2] - new_rect[3] : new_rect[3] - new_rect[2];
  for (int32_t k = 0; k < n; ++k) {
    ScaleObject* s = &record->subplots[k].scale;
    const double* f = record->springs[k];
    double x0, x1, y0, y1;
    GetSubplotRect(s, &x0, &x1, &y0, &y1);
    const double ax = x0 - old_rect[0], bx = x1 - old_rect[0];
    // ax and bx are the subplot's edges measured from the figure's near edge. The change in width
    // is then split: sx.near of it goes before the near edge, sx.far before the far edge.
    const SpringShares sx = SpringEdgeShares(f[0], f[1], f[2], ax, bx, wx);
    x0 = new_rect[0] + ax + sx.near * (wx_new - wx);
    x1 = new_rect[0] + bx + sx.far * (wx_new - wx);
    if (!y_up) {
      const double ay = y0 - old_rect[2], by = y1 - old_rect[2];
      const SpringShares sy = SpringEdgeShares(f[3], f[4], f[5], ay, by, wy);
      y0 = old_rect[2] + ay + sy.near * (wy_new - wy);
      y1 = old_rect[2] + by + sy.far * (wy_new - wy);
    } else {
      // With y up the near edge is y1, so the edges and the factors are both taken in reverse.
      // Changing one without the other would apply the top spring to the bottom gap.
      const double ay = y1 - old_rect[3], by = y0 - old_rect[3];
      const SpringShares sy = SpringEdgeShares(f[5], f[4], f[3], ay, by, wy);
      y1 = old_rect[3] + ay + sy.near * (wy_new - wy);
      y0 = old_rect[3] + by + sy.far * (wy_new - wy);
    }
    SetSubplotRect(s, x0, x1, y0, y1);
  }
}

// Without a device the y axis counts as pointing down.
bool DeviceYAxisUp(const ZvMemoryBlock* block) {
  return block->device != nullptr && block->device->yAxisUp != 0;
}

// The handler-record kinds that take an object id, with their slots.
struct MouseRecordSlot {
  int32_t kind;
  int slot;
};
// Records of these kinds carry an object id in word 2, which moves their handler block to word 3.
// FindFigureHandlers treats the draw, mouse-out and figure-handler kinds apart, with the block at
// word 2.
constexpr MouseRecordSlot kMouseRecordSlots[] = {
    {kRecordMouseDown, kHandlerMouseDown},
    {kRecordMouseDrag, kHandlerMouseDrag},
    {kRecordMouseDragCont, kHandlerMouseDragCont},
    {kRecordMouseUp, kHandlerMouseUp},
    {kRecordMouseDoubleClick, kHandlerMouseDoubleClick},
    {kRecordMouseOver, kHandlerMouseOver},
    {kRecordMouseScroll, kHandlerMouseScroll},
    {kRecordDragIn, kHandlerDragIn},
    {kRecordDragOut, kHandlerDragOut},
};

// Looks up the function a handler block names (compiling it when needed);
// handlers without a named function need nothing.
int LookUpHandlerFunction(ZvMemoryBlock* block, int32_t instance, int32_t record, int32_t word) {
  HandlerBlockView view;
  if (!ReadHandlerBlock(block, record, word, &view) || view.function_id < 0) return kOk;
  const char* field = nullptr;
  if (const int rc = FindNameById(BlockNameTable(block), view.function_id, &field); rc != kOk)
    return rc;
  // The copy gives c_str() a terminated name of the field's real length, and one that does not
  // depend on the name table while the lookup runs.
  const std::string name(field, NameFieldLength(field));
  int inputs = 0, outputs = 0;
  // The signature itself is not used. The call is made for its lookup and its error code, which
  // ends the caller's walk.
  return GetFunctionSignature(BlockEngine(block), name.c_str(), nullptr,
                              static_cast<int32_t>(InstanceLibrary(block, instance)), true,
                              &inputs, &outputs, nullptr, nullptr, nullptr);
}

// The absolute offset of the figure declaration `figure` words after the
// header, or -1 when no figure record starts there (a stored figure state
// can name any offset).
int32_t FigureRecordAt(ZvMemoryBlock* block, int32_t header, int32_t figure) {
  // Added in 64 bits so that a huge stored offset cannot wrap around: header 100 plus figure
  // 2147483647 gives 2147483747, which the comparison with the fill then rejects.
  const int64_t at = int64_t{header} + figure;
  if (figure < 0 || at >= RecordListFill(block)) return -1;
  return RecordKindAt(block, static_cast<int32_t>(at)) == kRecordFigure ? static_cast<int32_t>(at) : -1;
}

// Calls f(record offset, kind) for the records after the figure declaration
// at header + figure, up to the next figure declaration or instance header.
template <typename F>
int WalkFigureRecords(ZvMemoryBlock* block, int32_t header, int32_t figure, F&& f) {
  const int32_t start = FigureRecordAt(block, header, figure);
  // An offset that names no figure counts as a figure without records: f is not called and the
  // result is kOk.
  if (start < 0) return kOk;
  const int32_t fill = RecordListFill(block);
  for (int32_t at = start + RecordLengthAt(block, start); at < fill;) {
    const int32_t kind = RecordKindAt(block, at), length = RecordLengthAt(block, at);
    // A length below 2 ends the walk. A zero length would otherwise leave `at` in place and loop
    // forever.
    if (length < 2 || kind == kRecordFigure || kind == kRecordInstanceHeader) break;
    if (const int rc = f(at, kind); rc != kOk) return rc;
    at += length;
  }
  return kOk;
}

// Subplot index of (row, column), the current subplot for a negative part;
// -1 when invalid.
int32_t SubplotIndex(const InstanceRecord* record, int32_t row, int32_t column) {
  if (row < 0 || column < 0) return CurrentSubplotIndex(record);
  // Row and column are checked separately because the product alone would hide a bad column: in a
  // 2 x 3 grid (0, 3) would give k = 3, which is really (1, 0).
  if (row >= record->rows || column >= record->columns) return -1;
  const int32_t k = row * record->columns + column;
  return k < InstanceSubplotCount(record) ? k : -1;
}

}  // namespace

// Splits a change in extent over the leading gap a, the body b - a and the trailing gap w - b. A
// factor of 1 makes a segment rigid, and smaller factors let it take more. The near share is the
// leading gap's part, the far share that of gap and body together. With the three factors 0.5, a =
// 20, b = 50 and w = 100, near is 0.2 and far 0.5, so growing to 200 moves the edges to 40 and
// 100: plain proportional scaling.
SpringShares SpringEdgeShares(double s0, double s1, double s2, double a, double b, double w) {
  SpringShares out{};
  if (s0 == 0.0) out.near = 1;
  else if (s0 == 1.0) out.near = 0;
  else
    out.near = (1 - s0) * s1 * s2 * a /
               ((1 - s0) * s1 * s2 * a + s0 * (1 - s1) * s2 * (b - a) + s0 * s1 * (1 - s2) * (w - b));
  // The exact 0 and 1 cases skip the formula, which would divide by s2. With s0 = s1 = 1 and s2 =
  // 0.5 the divisor is 0 too, but for a positive trailing gap the quotient is infinite and far
  // becomes 0, so that gap takes the whole change.
  if (s2 == 0.0) out.far = 0;
  else if (s2 == 1.0) out.far = 1;
  else
    out.far = 1 / (1 + s0 * s1 * (1 - s2) * (w - b) / (s2 * ((1 - s0) * s1 * a + s0 * (1 - s1) * (b - a))));
  // Segments without any compliance (zero lengths) give no share: the edge stays.
  if (!std::isfinite(out.near)) out.near = 0;
  if (!std::isfinite(out.far)) out.far = 0;
  return out;
}

int MoveFigureRect(ZvMemoryBlock* block, InstanceRecord* record, double x0, double x1, double y0,
                   double y1) {
  if (record == nullptr) return kZvNonexistentInstance;
  const double new_rect[4] = {x0, x1, y0, y1};
  if (record->free_layout)
    MoveSubplotsBySprings(record, record->figure_rect, new_rect, DeviceYAxisUp(block));
  // The old rectangle is overwritten only after the springs have used it. Storing the new one
  // first would make the change zero and leave the subplots where they were.
  std::memcpy(record->figure_rect, new_rect, sizeof new_rect);
  LayoutSubplots(record);
  return kOk;
}

// Leaves the figure rectangle alone and refits the subplots to it, taking their present rectangles
// as laid out for a figure of width x height. With a figure of 800 x 600 and a given size of 400 x
// 300, they are moved as if the figure had grown from 400 x 300.
int ResizeSubplotsWithSprings(InstanceHandle& h, double width, double height) {
  ZvMemoryBlock* block = h.block();
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  const double* r = record->figure_rect;
  if (record->free_layout && !(r[1] - r[0] == width && std::abs(r[2] - r[3]) == height)) {
    const bool y_up = DeviceYAxisUp(block);
    // The figure the rectangles were given for: the current near edges with
    // the given extents.
    double old_rect[4] = {r[0], r[0] + width, r[2], r[3]};
    // The near edge stays and the opposite one is rebuilt from the given height. For y down the
    // sign follows the current rectangle, so a figure with y1 below y0 keeps its direction.
    if (y_up) old_rect[2] = r[3] + height;
    else old_rect[3] = r[2] + (r[3] >= r[2] ? height : -height);
    MoveSubplotsBySprings(record, old_rect, r, y_up);
    LayoutSubplots(record);
  }
  // Stored for grids too, and also when nothing had to move. GetSavedWindowSize reads these values
  // back.
  record->saved_window[0] = width;
  record->saved_window[1] = height;
  return kOk;
}

int GetFigureRect(InstanceHandle& h, double* x0, double* x1, double* y0,
                  double* y1) {
  const InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  // A null output is skipped. Without an instance none of the outputs is written.
  double* out[4] = {x0, x1, y0, y1};
  for (int i = 0; i < 4; ++i)
    if (out[i] != nullptr) *out[i] = record->figure_rect[i];
  return kOk;
}

bool GetSavedWindowSize(InstanceHandle& h, double* width, double* height) {
  const InstanceRecord* record = h.record();
  // Both sides must be positive to count as saved; otherwise the caller gets false and 1 x 1, so
  // it can still divide by the results.
  const bool set = record != nullptr && record->saved_window[0] > 0 && record->saved_window[1] > 0;
  if (width != nullptr) *width = set ? record->saved_window[0] : 1.0;
  if (height != nullptr) *height = set ? record->saved_window[1] : 1.0;
  return set;
}

// For a free layout this yields the subplot count and 1, since MakeFreeLayout folds the grid into
// one column.
void GetSubplotGrid(InstanceHandle& h, int32_t* rows, int32_t* columns) {
  const InstanceRecord* record = h.record();
  if (rows != nullptr) *rows = record == nullptr ? 0 : record->rows;
  if (columns != nullptr) *columns = record == nullptr ? 0 : record->columns;
}

int SetSubplotGrid(InstanceHandle& h, int32_t rows, int32_t columns,
                   int32_t* follow) {
  ZvMemoryBlock* block = h.block();
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  // An unchanged grid returns here with its selection, *follow and flags untouched. A free layout
  // goes on even when the numbers match, because it has to become a grid again.
  if (!record->free_layout && record->rows == rows && record->columns == columns) return kOk;
  // Neither side can exceed the maximum in a grid that fits it.
  rows = rows < 0 ? 0 : rows > kMaxSubplots ? kMaxSubplots : rows;
  columns = columns < 0 ? 0 : columns > kMaxSubplots ? kMaxSubplots : columns;
  // Takes one from the longer side, and from the rows when both are equal: with a limit of 30, 6 x
  // 6 would end as 5 x 6. The clamps above keep the product from overflowing.
  while (rows * columns > kMaxSubplots) {
    if (columns > rows) --columns;
    else --rows;
  }
  const int32_t old_rows = record->rows, old_columns = record->columns;
  // The old sizes are read before rows, columns and free_layout change, since the copies below
  // still address subplots by their old positions.
  const int32_t old_count = InstanceSubplotCount(record);
  const int32_t count = rows * columns;
  const uint32_t selection = record->selection;
  const bool shrinks = rows < old_rows || columns < old_columns;
  const int32_t followed = follow != nullptr ? *follow : -1;
  // Stays -1 when the followed subplot does not survive the change, and *follow then reports that.
  int32_t moved_to = -1;
  // Two ways to fill the new grid. Here subplots keep their row and column; the other branch packs
  // the selected ones, or the first ones without a selection, into the lowest positions. Packing
  // is used when leaving a free layout or when shrinking with a selection.
  if (!record->free_layout && (selection == 0 || !shrinks)) {
    // Each walk direction reads every old record before it is overwritten.
    const bool backward = columns > old_columns;
    // From 2 x 2 to 2 x 3, old subplots 2 and 3 move to 3 and 4. Going backward, 3 is copied to 4
    // before 2 lands on 3; going forward, position 2 would be cleared before its record was read.
    for (int32_t i = 0; i < count; ++i) {
      const int32_t k = backward ? count - 1 - i : i;
      // The division is safe from zero columns because the body does not run when count is 0.
      const int32_t r = k / columns, c = k % columns;
      if (r < old_rows && c < old_columns && r * old_columns + c < old_count) {
        CopySubplot(record, r * old_columns + c, k);
        if (r * old_columns + c == followed) moved_to = k;
      } else {
        MakeFreshSubplot(&record->subplots[k]);
      }
    }
  } else {
    int32_t packed = 0;
    // packed never passes k, so a copy cannot overwrite a record still to be read. Going from 2 x
    // 2 with subplots 1 and 3 selected to 1 x 2 copies 1 to 0 and 3 to 1.
    for (int32_t k = 0; k < old_count && packed < count; ++k) {
      if (selection != 0 && !IsSelected(record, k)) continue;
      if (k == followed) moved_to = packed;
      CopySubplot(record, k, packed++);
    }
    for (int32_t k = packed; k < count; ++k) MakeFreshSubplot(&record->subplots[k]);
    record->free_layout = 0;
  }
  record->rows = rows;
  record->columns = columns;
  if (follow != nullptr) *follow = moved_to;
  // Positions past the grid are cleared so that no old figure or handler is left behind in them.
  for (int32_t k = count; k < kMaxSubplots; ++k) MakeFreshSubplot(&record->subplots[k]);
  // The current subplot and the selection are indices into the old grid, so both start again.
  block->current_subplot = 0;
  record->selection = 0;
  LayoutSubplots(record);
  record->flags |= kInstanceRedrawRequested;
  return kOk;
}

void MakeFreeLayout(InstanceHandle& h) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return;
  // A 2 x 3 grid becomes 6 x 1, which keeps the subplot indices as they were. Calling this again
  // changes nothing, because columns is 1 by then.
  record->rows *= record->columns;
  record->columns = 1;
  record->free_layout = 1;
}

int SetFreeLayout(InstanceHandle& h, bool fixed) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  if (h.record() == nullptr) return kZvNonexistentInstance;
  // The undo level is pushed before the first change, so a failure here leaves the layout as it
  // was.
  if (const int rc = PushUndoLevel(block, instance, kUndoTagLayout); rc != kOk)
    return rc;
  MakeFreeLayout(h);
  InstanceRecord* record = h.record();
  const int32_t n = InstanceSubplotCount(record);
  for (int32_t k = 0; k < n; ++k) {
    double* s = record->springs[k];
    for (int axis = 0; axis < 2; ++axis) {
      // Factors 0 to 2 belong to x and 3 to 5 to y, in the order leading gap, body, trailing gap.
      // The fixed set 1, 1, 0 gives both edges a share of 0: a subplot from 20 to 50 keeps those
      // distances from the near edge at any figure size.
      s[3 * axis] = fixed ? 1.0 : kFreeSpring;
      s[3 * axis + 1] = fixed ? 1.0 : kFreeSpring;
      s[3 * axis + 2] = fixed ? 0.0 : kFreeSpring;
    }
  }
  StoreFigureStateVariables(h);
  // The record is fetched anew after the state variables are stored.
  h.record()->flags |= kInstanceRedrawRequested;
  return kOk;
}

bool GetFreeLayoutKind(InstanceHandle& h, bool* all_fixed, bool* all_free) {
  const InstanceRecord* record = h.record();
  const bool free_layout = record != nullptr && record->free_layout != 0;
  bool fixed = free_layout, loose = free_layout;
  if (free_layout) {
    const int32_t n = InstanceSubplotCount(record);
    for (int32_t k = 0; k < n; ++k) {
      const double* s = record->springs[k];
      // The trailing factors s[2] and s[5] are not looked at. With a rigid leading gap and body
      // the subplot is fixed by the first two factors of an axis.
      fixed = fixed && s[0] == 1.0 && s[1] == 1.0 && s[3] == 1.0 && s[4] == 1.0;
      loose = loose && IsFreeSpring(s) && IsFreeSpring(s + 3);
    }
  }
  if (all_fixed != nullptr) *all_fixed = fixed;
  if (all_free != nullptr) *all_free = loose;
  return free_layout;
}

bool IsLayoutCommandEnabled(InstanceHandle& h) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  if (!IsUIElementEnabled(block, instance, kUILayoutMenu)) return false;
  int32_t at = 0;
  // Even when the menu is enabled, the application must declare at least one figure to choose
  // from.
  return FindFirstRecord(block, instance, kRecordFigure, &at) == kOk;
}

int FindFigureHandlers(InstanceHandle& h, int32_t figure, int32_t object_id,
                       FigureHandlers* out) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  *out = FigureHandlers{};
  if (figure < 0) return kOk;
  int32_t header = 0;
  if (const int rc = h.header(&header); rc != kOk) return rc;
  // Records are visited in order and a later one replaces an earlier one in the same slot. Offsets
  // are kept relative to the header: a record at 120 with its block at word 2 and the header at
  // 100 is stored as 22.
  return WalkFigureRecords(block, header, figure, [&](int32_t at, int32_t kind) -> int {
    int32_t word = 0;
    if (kind == kRecordDraw) {
      word = 2;
      out->draw = at + word - header;
    } else if (kind == kRecordMouseOut) {
      word = 2;
      out->mouse[kHandlerMouseOut] = at + word - header;
    } else if (kind == kRecordFigHandler) {
      word = 2;
      out->draw = at + word - header;
      // One figure handler fills the draw slot and the whole mouse array, replacing what earlier
      // records set. More specific records after it can still take over single slots.
      for (int32_t& slot : out->mouse) slot = at + word - header;
      HandlerBlockView view;
      out->fighandler_has_outputs = ReadHandlerBlock(block, at, word, &view) && view.outputs > 0;
    } else {
      for (const MouseRecordSlot& row : kMouseRecordSlots) {
        if (row.kind != kind) continue;
        const int32_t id = RecordWord(block, at, 2);
        // A negative id in the record matches any object. A call with object_id -1 therefore finds
        // just the handlers that are not tied to one object.
        if (id >= 0 && id != object_id) break;
        word = 3;
        out->mouse[row.slot] = at + word - header;
        if (kind == kRecordMouseOver) out->mouseover_has_id = id >= 0;
        break;
      }
    }
    // A word of 0 means the record set no slot, so no function is looked up. A failed lookup ends
    // the walk, and *out keeps the slots filled so far.
    return word == 0 ? kOk : LookUpHandlerFunction(block, instance, at, word);
  });
}

bool FigureHasMouseHandlers(InstanceHandle& h, int32_t figure) {
  int32_t header = 0;
  if (figure < 0 || h.header(&header) != kOk) return false;
  bool found = false;
  (void)WalkFigureRecords(h.block(), header, figure, [&](int32_t, int32_t kind) -> int {
    // The range test depends on the numbering of the record kinds: a kind inserted between
    // mouse-down and double-click would be counted as well.
    found = found || (kind >= kRecordMouseDown && kind <= kRecordMouseDoubleClick) ||
            kind == kRecordMouseScroll;
    return kOk;
  });
  return found;
}

int AssignFigureToSubplots(InstanceHandle& h, int32_t row, int32_t column,
                           int32_t figure, bool force) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  const int32_t count = InstanceSubplotCount(record);
  for (int32_t k = 0; k < count; ++k) {
    // With a position given, the selection is ignored. A lone subplot is the target even when it
    // is not selected.
    const bool target = row >= 0 && column >= 0 ? k == row * record->columns + column
                        : count == 1            ? k == 0
                                                : IsSelected(record, k);
    if (!target) continue;
    // Without force, a subplot that shows the figure already keeps its scale, parameter and
    // synchronisation.
    if (!force && record->subplots[k].figure == figure) continue;
    ResetSubplotScale(&record->subplots[k].scale, 1);
    record->subplots[k].figure = figure;
    FigureHandlers handlers;
    const int found = FindFigureHandlers(h, figure, -1, &handlers);
    record = h.record();  // the lookup may compile
    SubplotRecord& subplot = record->subplots[k];
    // The handlers must be in place before the title is read below, because GetSubplotFigureTitle
    // gives nothing while drawHandler is negative. They are also stored when the lookup failed,
    // before its error is returned.
    subplot.drawHandler = handlers.draw;
    std::memcpy(subplot.mouseHandlers, handlers.mouse, sizeof subplot.mouseHandlers);
    if (found != kOk) return found;
    if (figure == kSubplotNoFigure) {
      SetSubplotTitle(&subplot.scale, "", 0);
    } else if (figure == kSubplotUnsetFigure) {
      SetSubplotTitle(&subplot.scale, "???", -1);
    } else {
      // The title of the figure now in subplot k: each of several selected
      // subplots gets it, as a single one does.
      const RecordText title =
          GetSubplotFigureTitle(h, k / record->columns, k % record->columns);
      const int32_t length = title.length < kTitleMaxBytes ? title.length : kTitleMaxBytes;
      // The record list may not hold the text past its length: copy it first.
      const std::string text(title.text == nullptr ? "" : title.text, title.text == nullptr ? 0 : length);
      SetSubplotTitle(&subplot.scale, text.c_str(), static_cast<int>(text.size()));
    }
    LayoutSubplots(record);
    // Before initialisation the parameter is left alone; afterwards an empty value replaces the
    // one that belonged to the previous figure.
    if (record->initialised) {
      if (const int rc = PushEmpty(BlockEngine(block)); rc != kOk) return rc;
      if (const int rc = StoreSubplotParam(block, instance, k); rc != kOk) return rc;
      record = h.record();
    }
    record->subplots[k].syncGroup = 0;
    record->subplots[k].syncMode = kSyncNone;
  }
  return kOk;
}

int ChoosePlotLayout(InstanceHandle& h, int32_t figure, bool* redraw) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  *redraw = false;
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  // In a free layout, figure -1 means removing the selected subplots rather than assigning
  // something to them.
  if (figure == -1 && record->free_layout) {
    (void)PushUndoLevel(block, instance, kUndoTagLayout);
    RemoveSelectedFreeSubplots(h);
    *redraw = true;
    return kOk;
  }
  const int32_t n = InstanceSubplotCount(record);
  // With nothing selected in a free layout, choosing a figure adds a subplot, as long as there is
  // room. It gets the size of subplot 0, shifted by one device unit step along both axes.
  if (record->free_layout && record->selection == 0 && n < kMaxSubplots) {
    MakeFreeLayout(h);
    SubplotRecord* added = &record->subplots[n];
    MakeFreshSubplot(added);
    const DeviceCallbacks* device =
        block->device != nullptr ? block->device : &EmptyDeviceCallbacks();
    double x0, x1, y0, y1;
    GetSubplotRect(&record->subplots[0].scale, &x0, &x1, &y0, &y1);
    SetSubplotRect(&added->scale, x0 + device->unitStepX, x1 + device->unitStepX,
                   y0 + device->unitStepY, y1 + device->unitStepY);
    bool x_free = true, y_free = true;
    // The new subplot is free along an axis when the existing ones all are, and fixed otherwise.
    // This keeps the answer of GetFreeLayoutKind for a uniform layout.
    for (int32_t k = 0; k < n; ++k) {
      x_free = x_free && IsFreeSpring(record->springs[k]);
      y_free = y_free && IsFreeSpring(record->springs[k] + 3);
    }
    double* s = record->springs[n];
    for (int axis = 0; axis < 2; ++axis) {
      const bool loose = axis == 0 ? x_free : y_free;
      s[3 * axis] = loose ? kFreeSpring : 1.0;
      s[3 * axis + 1] = loose ? kFreeSpring : 1.0;
      s[3 * axis + 2] = loose ? kFreeSpring : 0.0;
    }
    record->rows = n + 1;
    // Selecting just the new subplot makes it the target of the assignment below. With n = 3 it
    // sits at index 3, rows becomes 4 and the selection is binary 1000.
    record->selection = 1u << n;
  }
  // Negative positions leave the choice to the selection, and force makes choosing the same figure
  // again start it afresh.
  const int rc = AssignFigureToSubplots(h, -1, -1, figure, true);
  if (rc == kOk) {
    (void)PushUndoLevel(block, instance, kUndoTagLayout);
    record = h.record();
    const bool single = record->rows == 1 && record->columns == 1 && !record->free_layout;
    // Null title text means that no figure is shown; a figure with an empty title returns "" and
    // is redrawn normally.
    if (single && (record->subplots[0].drawHandler < 0 ||
                   GetSubplotFigureTitle(h, 0, 0).text == nullptr)) {
      // No redraw follows: the freed list is the change the views must show.
      FreePlotBlock(BlockPlotArena(block), instance);
      record->flags |= kInstanceFigureChanged;
    } else
      *redraw = true;
  }
  return rc;
}

void MoveSelectedSubplotsToEnd(InstanceHandle& h, int32_t* current) {
  InstanceRecord* record = h.record();
  if (record == nullptr || !record->free_layout) return;
  MakeFreeLayout(h);
  const int32_t n = InstanceSubplotCount(record);
  for (;;) {
    int32_t k = 0;
    while (k + 1 < n && !(IsSelected(record, k) && !IsSelected(record, k + 1))) ++k;
    // No selected subplot has an unselected one after it, so the selected ones are at the end.
    // Swaps pair a selected with an unselected subplot, which preserves the order inside both
    // groups: of four with 0 and 1 selected, the final order is 2, 3, 0, 1.
    if (k + 1 >= n) return;
    SwapSubplots(record, k, k + 1);
    // Clears the bits of both positions and sets the upper one, so the selection follows the
    // record just moved. Without this the search would find the same pair again.
    record->selection = (record->selection & ~(3u << k)) | (2u << k);
    if (current != nullptr) {
      // The caller's current index follows its subplot through the swap, whichever of the two it
      // was.
      if (*current == k) *current = k + 1;
      else if (*current == k + 1) *current = k;
    }
  }
}

void RemoveSelectedFreeSubplots(InstanceHandle& h) {
  InstanceRecord* record = h.record();
  if (record == nullptr || !record->free_layout) return;
  MakeFreeLayout(h);
  const int32_t n = InstanceSubplotCount(record);
  // Packs the unselected subplots to the front: of four with 0 and 2 selected, 1 goes to 0, 3 goes
  // to 1 and rows becomes 2.
  int32_t kept = 0;
  for (int32_t k = 0; k < n; ++k)
    if (!IsSelected(record, k)) CopySubplot(record, k, kept++);
  const bool all_selected = kept == 0 && n > 0;
  // A layout keeps at least one subplot. When the whole set is selected, the last one moves to
  // position 0 and is emptied below.
  if (all_selected) CopySubplot(record, n - 1, kept++);
  for (int32_t k = kept; k < kMaxSubplots; ++k) MakeFreshSubplot(&record->subplots[k]);
  record->rows = kept;
  record->selection = 0;
  // Runs after rows and selection are updated, because the assignment counts subplots from them.
  // Position (0, 0) names the target without a selection.
  if (all_selected) (void)AssignFigureToSubplots(h, 0, 0, kSubplotNoFigure, true);
  LayoutSubplots(h.record());
}

void ResetAllSubplots(InstanceHandle& h) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return;
  // Goes through the entire array, including positions outside the current grid. Grid size and
  // selection stay as they are.
  for (SubplotRecord& subplot : record->subplots) {
    subplot.figure = kSubplotNoFigure;
    subplot.drawHandler = kSubplotNoHandler;
    ResetSubplotScale(&subplot.scale, 1);
  }
}

int32_t GetSubplotFigure(InstanceHandle& h, int32_t row, int32_t column) {
  const InstanceRecord* record = h.record();
  // Negative results have several sources: -2 without an instance, -1 for a position that resolves
  // to no subplot, or a negative figure value stored in the subplot.
  if (record == nullptr) return -2;
  const int32_t k = SubplotIndex(record, row, column);
  return k < 0 ? -1 : record->subplots[k].figure;
}

RecordText GetSubplotFigureTitle(InstanceHandle& h, int32_t row, int32_t column) {
  ZvMemoryBlock* block = h.block();
  const InstanceRecord* record = h.record();
  if (record == nullptr) return {};
  const int32_t k = SubplotIndex(record, row, column);
  if (k < 0) return {};
  const SubplotRecord& subplot = record->subplots[k];
  if (subplot.drawHandler < 0 || subplot.figure < 0) return {};
  int32_t header = 0;
  if (h.header(&header) != kOk) return {};
  const int32_t at = FigureRecordAt(block, header, subplot.figure);
  if (at < 0) return {};
  RecordText title = RecordString(block, at, 2);
  // Keeps a figure without title text apart from the empty result of the early returns, whose null
  // text ChoosePlotLayout takes as no figure.
  if (title.text == nullptr) title.text = "";
  return title;
}

int32_t FindSubplotOfFigure(InstanceHandle& h, int32_t figure,
                            SubplotRecord** out) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return -1;
  const int32_t n = InstanceSubplotCount(record);
  for (int32_t k = 0; k < n; ++k) {
    // The lowest index wins when several subplots show the figure. *out is a pointer into the
    // instance record and is not written when nothing matches.
    if (record->subplots[k].figure != figure) continue;
    if (out != nullptr) *out = &record->subplots[k];
    return k;
  }
  return -1;
}

int32_t CurrentSubplotIndex(const InstanceRecord* record) {
  if (record == nullptr) return -1;
  // A single subplot is current without being selected. Otherwise exactly one must be selected:
  // binary 0100 gives 2, while 0110 or an empty selection gives -1.
  if (record->rows == 1 && record->columns == 1) return 0;
  const int32_t n = InstanceSubplotCount(record);
  int32_t found = -1;
  for (int32_t k = 0; k < n; ++k) {
    if (!IsSelected(record, k)) continue;
    if (found >= 0) return -1;
    found = k;
  }
  return found;
}

int SelectAllSubplots(InstanceHandle& h, bool select) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  // When the command is disabled the selection stays as it is, for deselecting too, and the caller
  // still gets kOk.
  if (!IsSelectAllEnabled(h)) return kOk;
  const int32_t n = InstanceSubplotCount(record);
  // Five subplots give (1 << 5) - 1 = 31, the five lowest bits. Shifting a 32-bit word by 32 is
  // undefined, hence the separate case.
  record->selection = select && n > 0 ? (n >= 32 ? ~0u : (1u << n) - 1) : 0;
  record->flags |= kInstanceFigureChanged;
  return kOk;
}

bool IsSelectAllEnabled(InstanceHandle& h) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  return IsUIElementEnabled(block, instance, kUISelectAll);
}

void SetSubplotSyncGroup(InstanceHandle& h, int32_t subplot, int32_t group,
                         int32_t mode) {
  InstanceRecord* record = h.record();
  if (record == nullptr || subplot < 0 || subplot >= InstanceSubplotCount(record)) return;
  record->subplots[subplot].syncMode = mode;
  // Mode 0 also clears the group, so a subplot without synchronisation does not hold on to an old
  // number.
  record->subplots[subplot].syncGroup = mode == 0 ? 0 : group;
}

void CopySubplotScale(InstanceRecord* record, int32_t from, int32_t to, int32_t mode) {
  if (mode == kSyncNone) return;
  const int32_t n = InstanceSubplotCount(record);
  if (from < 0 || from >= n || to < 0 || to >= n) return;
  // kSyncXY turns on both axes, while kSyncX and kSyncY turn on one each.
  const bool x = (mode & (kSyncX | kSyncXY)) != 0, y = (mode & (kSyncY | kSyncXY)) != 0;
  SyncScaleFrom(&record->subplots[to].scale, &record->subplots[from].scale, x, y);
  record->flags |= kInstanceRedrawRequested;
}

int32_t NextSyncGroup(InstanceHandle& h) {
  const InstanceRecord* record = h.record();
  if (record == nullptr) return 0;
  const int32_t n = InstanceSubplotCount(record);
  bool any = false;
  int32_t highest = 0;
  for (int32_t k = 0; k < n; ++k) {
    const SubplotRecord& s = record->subplots[k];
    if (s.syncMode == 0) continue;
    // The first synchronised subplot sets the value even if its group is negative; later ones can
    // only raise it.
    highest = any && highest >= s.syncGroup ? highest : s.syncGroup;
    any = true;
  }
  // Groups 2 and 5 in use give 6. The result is 0 when no subplot is synchronised, and also at
  // INT32_MAX, where adding 1 would overflow.
  return any && highest < INT32_MAX ? highest + 1 : 0;
}

void InvalidateSubplotScales(InstanceRecord* record) {
  const int32_t n = InstanceSubplotCount(record);
  // Unlike SetAllPlotMargins, this does not run LayoutSubplots afterwards.
  for (int32_t k = 0; k < n; ++k) SetAutoMargins(&record->subplots[k].scale);
}

void SetAllPlotMargins(InstanceHandle& h, double left, double right,
                       double top, double bottom) {
  InstanceRecord* record = h.record();
  if (record == nullptr) return;
  const int32_t n = InstanceSubplotCount(record);
  for (int32_t k = 0; k < n; ++k) SetPlotMargins(&record->subplots[k].scale, left, right, top, bottom);
  // Laid out once, after the loop has given the margins to the whole grid.
  LayoutSubplots(record);
}

}  // namespace kvx
