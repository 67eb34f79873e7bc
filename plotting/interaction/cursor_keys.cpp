/*
 * Turns a pointer position into a cursor code and edits the number typed into a text field.
 * GetMouseCursor finds the subplot, then its overview rectangle, then asks ChooseMouseAction what
 * a press would start, and runs a hit test where the answer depends on the element below.
 * GetCursorArea gives the same kind of codes as numbered rectangles, without a pointer.
 * OnTextFieldKey works in place on the characters in the display list, with the selection kept in
 * the instance record's text_field, which the hit test of a press fills in. Its Enter path can
 * leave earlier block and record pointers stale.
 */
#include "plotting/interaction/cursor_keys.h"

#include <cmath>
#include <cstring>

#include "app/store/instance_handle.h"
#include "app/handlers/draw_dispatch.h"
#include "app/figures/figure_layout.h"
#include "app/store/framework_errors.h"
#include "app/store/record_list.h"
#include "engine/core/errors.h"
#include "engine/core/unicode.h"
#include "graphics/commands/display_list.h"
#include "graphics/commands/plot_arena.h"
#include "plotting/interaction/hit_test.h"
#include "plotting/interaction/interaction_modes.h"
#include "plotting/interaction/mouse_press.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"
#include "graphics/render/scale_zoom.h"

namespace kvx {

namespace {

constexpr uint16_t kKeyBackspace = 8;
constexpr uint16_t kKeyLineFeed = 10;
constexpr uint16_t kKeyEnter = 13;
constexpr uint16_t kKeyLeftArrow = 0xF702;
constexpr uint16_t kKeyRightArrow = 0xF703;
constexpr int kValueBytes = 16;

// Cursor codes of the overview rectangle's edges (index: OverviewEdges).
int32_t OverviewCursor(int32_t edges) {
  // The edges add up as bits: 1 and 2 are the x0 and x1 edges, 4 and 8 the y0 and y1 edges. One
  // bit, or a corner such as 5 = 1 + 4, gives a resize code; an opposite pair (3 or 12) moves
  // along one axis and 15 along both.
  switch (edges) {
    case 15: return 6;
    case 3: return 7;
    case 12: return 8;
    case 1: return 12;
    case 2: return 13;
    case 4: return 11;
    case 8: return 10;
    case 5: return 16;
    case 6: return 17;
    case 9: return 14;
    case 10: return 15;
    default: return 0;
  }
}

// Cursor codes of the select-mode corner handles 1 to 4.
constexpr int32_t kHandleCursor[5] = {9, 14, 15, 16, 17};

bool HasPressHandlers(const InstanceRecord* record, int32_t k) {
  return HasMouseHandler(record, k, kHandlerMouseDown) || HasMouseHandler(record, k, kHandlerMouseDrag) ||
         HasMouseHandler(record, k, kHandlerMouseDragCont) || HasMouseHandler(record, k, kHandlerMouseUp);
}

// The value text of a text-field element: after the label's zero byte, in
// a buffer of at most 16 bytes inside the element.
char* ValueText(double* element, const ElementView& e, int* capacity) {
  // The text starts at cell 12 yet spans length - 8 cells, so length leaves out the element's
  // first four cells. A length of 10 gives 2 cells, which is 16 bytes for label and value
  // together.
  const int64_t bytes = int64_t{e.length - 8} * 8;
  if (bytes <= 0) return nullptr;
  char* text = reinterpret_cast<char*>(element + 12);
  // The search is bounded by the element: a label without its zero byte gives null and does not
  // run on into the next element.
  char* end = static_cast<char*>(std::memchr(text, 0, static_cast<size_t>(bytes)));
  if (end == nullptr) return nullptr;
  // Room is what is left after the label's zero byte. With 32 bytes and the label "abc" the zero
  // is at offset 3, so 28 bytes remain and the capacity is capped at 16.
  const int64_t room = text + bytes - (end + 1);
  if (room < 1) return nullptr;
  *capacity = static_cast<int>(room < kValueBytes ? room : kValueBytes);
  return end + 1;
}

// The cursor of a plot rectangle for the gesture a press far from every
// element would start.
int32_t AreaCode(InstanceHandle& h, InstanceRecord* record, int32_t k, SubplotRecord* sp,
                 bool shift) {
  ZvMemoryBlock* block = h.block();
  const ScaleObject* s = &sp->scale;
  // The pointer at 1e30 is out of reach of every element, so the action depends on the mode, the
  // subplot and Shift alone.
  switch (ChooseMouseAction(block, shift, record, k, sp, 1e30, 1e30)) {
    case kActionManipulate: return FigureHasMouseHandlers(h, sp->figure) ? 1 : 0;
    // Shift swaps the two directions of a zoom, so kActionZoom gives 2 plain and 3 with Shift, and
    // kActionZoomOut the reverse. Unlike GetMouseCursor, this does not ask whether the scale can
    // still zoom further.
    case kActionZoom: return (s->scaleType & kNoZoomMask) != 0 ? 0 : shift ? 3 : 2;
    case kActionZoomOut: return (s->scaleType & kNoZoomMask) != 0 ? 0 : shift ? 2 : 3;
    case kActionZoomX: return (s->scaleType & kNoZoomXMask) != 0 ? 0 : shift ? 5 : 4;
    case kActionZoomXOut: return (s->scaleType & kNoZoomXMask) != 0 ? 0 : shift ? 4 : 5;
    // Here Shift swaps the free pan (6) and the pan along x (7); without a valid mapping neither
    // is offered.
    case kActionDrag: return !s->mappingValid ? 0 : shift ? 7 : 6;
    case kActionDragX: return !s->mappingValid ? 0 : shift ? 6 : 7;
    case kActionSelect: return 9;
    case kActionOrbit: return 18;
    case kActionDollySideways: return 22;
    case kActionDollyForward: return 23;
    default: return 0;
  }
}

// A pixel rectangle with one cursor. The code stays 0 for a whole plot rectangle, whose plain and
// Shift codes differ and are passed beside it.
struct Zone {
  double x0, x1, y0, y1;
  int32_t code;
};

// The zones of an overview rectangle; their count (9, or 3 without width
// or height).
int32_t OverviewZones(const ScaleObject* s, double px0, double px1, double py0, double py1,
                      double ix0, double ix1, double iy1, double iy0, double d, Zone* z) {
  // Pixel y may grow either way along the data, so the zones are laid out by lower and higher
  // pixel while the codes follow the data edge. With py0 = 300 and py1 = 100, hi is 300 and
  // belongs to y0, so edge_hi is 11, the code OverviewCursor gives for edge 4.
  const bool hi_is_y0 = py0 > py1;
  const double lo = hi_is_y0 ? py1 : py0, hi = hi_is_y0 ? py0 : py1;
  const double ilo = hi_is_y0 ? iy1 : iy0, ihi = hi_is_y0 ? iy0 : iy1;
  const int32_t edge_hi = hi_is_y0 ? 11 : 10, edge_lo = hi_is_y0 ? 10 : 11;
  // Corner codes: (x0, y0) 16, (x1, y0) 17, (x0, y1) 14, (x1, y1) 15.
  const int32_t x0_hi = hi_is_y0 ? 16 : 14, x1_hi = hi_is_y0 ? 17 : 15;
  const int32_t x0_lo = hi_is_y0 ? 14 : 16, x1_lo = hi_is_y0 ? 15 : 17;
  const double plo = std::fmin(s->plotRect[2], s->plotRect[3]), phi = std::fmax(s->plotRect[2], s->plotRect[3]);
  // A rectangle without width stands for a y range only: its zones span the whole plot width, and
  // its middle moves along y (code 8).
  if (px0 == px1) {
    z[0] = {s->plotRect[0], s->plotRect[1], ilo, ihi, 8};
    z[1] = {s->plotRect[0], s->plotRect[1], ihi, hi + d, edge_hi};
    z[2] = {s->plotRect[0], s->plotRect[1], lo - d, ilo, edge_lo};
    return 3;
  }
  // Without height it is an x range: the zones span the plot height and the middle moves along x
  // (code 7).
  if (py0 == py1) {
    z[0] = {ix0, ix1, plo, phi, 7};
    z[1] = {px0 - d, ix0, plo, phi, 12};
    z[2] = {ix1, px1 + d, plo, phi, 12};
    return 3;
  }
  // Centre, four sides, then four corners. The inner bounds divide them, and the outer ones reach
  // d pixels beyond the rectangle, so a pointer just outside still gets an edge.
  z[0] = {ix0, ix1, ilo, ihi, 6};
  z[1] = {px0 - d, ix0, ilo, ihi, 12};
  z[2] = {ix1, px1 + d, ilo, ihi, 12};
  z[3] = {ix0, ix1, ihi, hi + d, edge_hi};
  z[4] = {ix0, ix1, lo - d, ilo, edge_lo};
  z[5] = {px0 - d, ix0, ihi, hi + d, x0_hi};
  z[6] = {ix1, px1 + d, ihi, hi + d, x1_hi};
  z[7] = {px0 - d, ix0, lo - d, ilo, x0_lo};
  z[8] = {ix1, px1 + d, lo - d, ilo, x1_lo};
  return 9;
}

}  // namespace

// Counts n down while it walks the subplots. Each one takes its overview zones first and then one
// number for its plot rectangle: with 9 zones, n = 0 to 8 are the zones, 9 is the plot and 10
// starts the next subplot. A caller can count up from 0 until kErrIndexOutOfRange; the outputs are
// written only on success.
int GetCursorArea(ZvMemoryBlock* block, int32_t instance, int32_t n, int32_t* code,
                  int32_t* shift_code, double* x0, double* x1, double* y0, double* y1) {
  // The host's entry, by block and instance: nothing here moves the block.
  InstanceHandle h(&block, instance);
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  const auto give = [&](const Zone& z, int32_t up, int32_t down) {
    *code = up, *shift_code = down;
    *x0 = z.x0, *x1 = z.x1, *y0 = z.y0, *y1 = z.y1;
    return kOk;
  };
  for (int32_t k = InstanceSubplotCount(record) - 1; k >= 0 && n >= 0; --k) {
    SubplotRecord* sp = &record->subplots[k];
    double p[4], inner[4], d = 0;
    if (GetOverviewRectPixels(block, sp, &p[0], &p[1], &p[2], &p[3], &inner[0], &inner[1],
                              &inner[2], &inner[3], &d)) {
      Zone zones[9];
      const int32_t count = OverviewZones(&sp->scale, p[0], p[1], p[2], p[3], inner[0], inner[1],
                                          inner[2], inner[3], d, zones);
      // A zone of the overview rectangle has the same cursor with and without Shift.
      if (n < count) return give(zones[n], zones[n].code, zones[n].code);
      n -= count;
    }
    const int32_t up = AreaCode(h, record, k, sp, false);
    const int32_t down = AreaCode(h, record, k, sp, true);
    // A subplot without a cursor in either state takes no number, so n must not be decreased here.
    if (up == 0 && down == 0) continue;
    const ScaleObject& s = sp->scale;
    // The two y bounds of plotRect may come in either order, while a Zone is handed out with the
    // smaller one first.
    const Zone plot{s.plotRect[0], s.plotRect[1], std::fmin(s.plotRect[2], s.plotRect[3]),
                    std::fmax(s.plotRect[2], s.plotRect[3]), 0};
    if (n == 0) return give(plot, up, down);
    --n;
  }
  return kErrIndexOutOfRange;
}

// Converts the data corners to pixels and then finds the inner bounds that separate the edges from
// the middle. The outputs are written only when it returns true, so callers must test the result
// first.
bool GetOverviewRectPixels(ZvMemoryBlock* block, const SubplotRecord* subplot, double* px0,
                           double* px1, double* py0, double* py1, double* ix0, double* ix1,
                           double* iy1, double* iy0, double* pick) {
  const ScaleObject* s = &subplot->scale;
  double r[4];
  if (!GetOverviewRect(s, &r[0], &r[1], &r[2], &r[3]) || block->interaction.mode == kModeSelect)
    return false;
  const double xs[2] = {r[0], r[1]}, ys[2] = {r[2], r[3]};
  double px[2], py[2];
  DataToPixel(s, xs, ys, nullptr, 2, px, py, nullptr);
  const double d = PickDistance(block);
  *px0 = px[0], *px1 = px[1], *py0 = py[0], *py1 = py[1], *pick = d;
  // The edge margin is d, but a rectangle of at most 4 * d is split at its quarters so that a
  // middle remains. With d = 20, pixels 100 to 140 give inner bounds 110 and 130, and 100 to 300
  // give 120 and 280. A fixed margin would make the bounds cross in a narrow rectangle.
  if (px[1] - px[0] <= 4 * d) {
    *ix0 = (3 * px[0] + px[1]) / 4;
    *ix1 = (3 * px[1] + px[0]) / 4;
  } else {
    *ix0 = px[0] + d;
    *ix1 = px[1] - d;
  }
  // The height is taken without its sign because py1 may lie above or below py0. For py0 = 300,
  // py1 = 100 and d = 20 the inner bounds are iy1 = 120 and iy0 = 280.
  if (std::fabs(py[1] - py[0]) <= 4 * d) {
    *iy1 = (3 * py[1] + py[0]) / 4;
    *iy0 = (3 * py[0] + py[1]) / 4;
  } else {
    const double toward = py[1] > py[0] ? -d : d;  // d inside, from py1 toward py0
    *iy1 = py[1] + toward;
    *iy0 = py[0] - toward;
  }
  return true;
}

// Answers for a hover, so the hit tests below run with at_mousedown false: they start no text
// edit, leave the popup cells alone and keep the columns of the last press.
int32_t GetMouseCursor(ZvMemoryBlock* block, int32_t instance, double x, double y, bool shift) {
  // The host's entry, by block and instance: nothing here moves the block.
  InstanceHandle h(&block, instance);
  InstanceRecord* record = h.record();
  if (record == nullptr) return 0;
  const int32_t mode = block->interaction.mode;
  int32_t k = -1, handle = 0;
  if (mode == kModeSelect) {
    // In a free layout a corner handle goes before the subplot below it, and its number picks the
    // cursor at the end. Without a handle, k is set again by SubplotAt.
    if (!(record->free_layout && FindLayoutHandle(block, record, x, y, &k, &handle)))
      k = SubplotAt(record, x, y, true);
  } else {
    k = SubplotAt(record, x, y, false);
  }
  const bool script = IsScriptInstance(block, instance);
  // A subplot without a draw handler has no cursor, except in a script instance or in select mode.
  if (k < 0 || (record->subplots[k].drawHandler < 0 && !script && mode != kModeSelect)) return 0;
  SubplotRecord* sp = &record->subplots[k];
  ScaleObject* s = &sp->scale;
  int32_t edges = 0;
  if (HitOverviewRect(block, sp, x, y, &edges)) {
    if (edges != 0) return OverviewCursor(edges);
    // The pointer is on the overview rectangle but on no edge or middle. The arrow ends the
    // search, unless manipulate mode and a figure with mouse handlers let the press through to the
    // plot.
    if (!(mode == kModeManipulate && FigureHasMouseHandlers(h, sp->figure))) return 0;
  }
  const int32_t a = ChooseMouseAction(block, shift, record, k, sp, x, y);
  switch (a) {
    case kActionManipulate: {
      HitRecord probe{};
      if (script) {
        // A false result means that there is no list to test or that a control has an empty place,
        // so the cursor is left as it is (24).
        if (!HitTestDisplayList(block, record, k, s, x, y, PickDistance(block), shift, false, &probe))
          return 24;
        // The legend can be dragged, so it gets the move cursor before any element id is looked
        // at.
        return (probe.flags & kHitLegend) != 0 ? 6 : probe.id >= 0 ? 1 : 0;
      }
      if (!HasPressHandlers(record, k)) return 0;
      if (!s->mappingValid) {
        if (!HitTestDisplayList(block, record, k, s, x, y, PickDistance(block), shift, false, &probe))
          return 24;
        if (probe.id < 0) return s->axisState[1] != 0 ? 6 : 0;  // the panel scrolls
        // Setting the flag makes the return below give 1 whichever subplot is in
        // lastHandlerSubplot.
        block->cursor_flag = 1;
      }
      return block->cursor_flag == 0 && block->interaction.lastHandlerSubplot == k ? 0 : 1;
    }
    case kActionZoom:
    case kActionZoomOut: {
      const bool in = IsZoomInGesture(a, shift);
      // Action and Shift together give the direction, and a scale that cannot go further that way
      // shows the arrow instead of a zoom.
      if ((s->scaleType & kNoZoomMask) != 0 || !CanZoomScale(s, in ? 1 : 0)) return 0;
      return in ? 2 : 3;
    }
    case kActionZoomX:
    case kActionZoomXOut: {
      const bool in = IsZoomInGesture(a, shift);
      if ((s->scaleType & kNoZoomXMask) != 0 || !CanZoomScaleX(s, in ? 1 : 0)) return 0;
      return in ? 4 : 5;
    }
    case kActionDrag:
    case kActionDragX:
      if (!s->mappingValid) return 0;
      return IsXOnlyPan(a, shift) ? 7 : 6;
    case kActionSelect: return kHandleCursor[handle >= 0 && handle <= 4 ? handle : 0];
    case kActionOrbit: return 18;
    case kActionDollySideways: return 22;
    case kActionDollyForward: return 23;
    case kActionLegend: return 1;
    default: return 0;
  }
}

int OnTextFieldKey(ZvMemoryBlock** ref, int32_t instance, uint16_t key) {
  InstanceHandle h(ref, instance);
  return OnTextFieldKey(h, key);
}

// Applies one key to the selection [s, en) of the value text. It goes through the block reference
// because a commit can replace the block; a key without an edit in progress, or without a display
// list, is ignored with kOk.
int OnTextFieldKey(InstanceHandle& h, uint16_t key) {
  ZvMemoryBlock** const ref = h.block_ref();
  const int32_t instance = h.id();
  ZvMemoryBlock* block = *ref;
  InstanceRecord* record = h.record();
  if (record == nullptr) return kZvNonexistentInstance;
  double* data = nullptr;
  int32_t cells = 0;
  if (!IsEditingTextField(record) || !FindPlotBlock(BlockPlotArena(block), instance, &data, &cells))
    return kOk;
  ElementView e;
  // text_field[1] is a cell position kept from the press, so the element there is read again and
  // must still be a text field before its bytes are touched.
  if (!ReadElement(DisplayListView{data, cells}, record->text_field[1], &e) ||
      e.kind != kTextFieldElement)
    return kErrIllegal;
  int capacity = 0;
  char* t = ValueText(data + e.position, e, &capacity);
  if (t == nullptr) return kErrIllegal;
  const int len = static_cast<int>(strnlen(t, static_cast<size_t>(capacity)));
  // The press stores the selection 0 to 32000, and the limits here turn it into the whole text:
  // "12.5" gives s = 0 and en = 4, so the first digit typed replaces the old value. Afterwards 0
  // <= s <= en <= len holds.
  int s = record->text_field[2], en = record->text_field[3];
  if (s < 0) s = 0;
  if (s > len) s = len;
  if (en > len) en = len;
  if (en < s) en = s;
  if (key == kKeyEnter || key == kKeyLineFeed) {
    const int commit = CommitTextField(h);
    // The block and record are fetched again after the commit, and data, t and e must not be used
    // past this point.
    block = *ref;
    if ((record = h.record()) == nullptr) return kZvNonexistentInstance;
    // -1 ends the edit. An idle_state of 1, which the press sets in place of kIdleOn, goes back to
    // kIdleOn.
    for (int i = 0; i < 4; ++i) record->text_field[i] = -1;
    if (record->idle_state == 1) record->idle_state = kIdleOn;
    if ((record->flags & kInstanceRedrawRequested) != 0) {
      const int rc = DispatchDraw(h);
      (void)DispatchWatch(h);
      return rc;
    }
    return commit;
  }
  // Removes the selection: the text after it moves to its start.
  const auto cut = [&] {
    if (s < en) CopyText(t + s, capacity - s, t + en, -1);
    en = s;
  };
  if (key == kKeyBackspace) {
    if (s < en) {
      cut();
    } else if (s > 0) {
      // Without a selection the text from the cursor on moves one place left: in "125" with the
      // cursor at 2, "5" covers "2" and leaves "15" with the cursor at 1.
      CopyText(t + s - 1, capacity - s + 1, t + s, -1);
      en = --s;
    }
  } else if (key == kKeyLeftArrow) {
    // With a selection an arrow only collapses it, left to its start and right to its end;
    // otherwise the cursor moves one character and stops at the end of the text.
    if (s < en) en = s;
    else if (s > 0) en = --s;
  } else if (key == kKeyRightArrow) {
    if (s < en) s = en;
    else if (s < len) en = ++s;
  } else if ((key >= '0' && key <= '9') || key == '-' || key == '.' || key == 'e' || key == 'E') {
    // The selection goes first, so the length must be measured again. It stays removed even if the
    // new character does not fit.
    cut();
    const int now = static_cast<int>(strnlen(t, static_cast<size_t>(capacity)));
    // Needs room for the character and the zero byte, and keeps the text to 14 characters: with 13
    // there, 15 < 16 lets one more in; with 14, the key is dropped.
    if (now + 2 < kValueBytes && now + 2 <= capacity) {
      char tail[kValueBytes];
      // The tail is set aside because it goes back one place to the right, over its own old bytes.
      // Typing "." at 1 in "12" saves "2", writes "." and puts "2" after it, which gives "1.2".
      CopyText(tail, kValueBytes, t + s, now - s);
      t[s] = static_cast<char>(key);
      CopyText(t + s + 1, capacity - s - 1, tail, now - s);
      en = ++s;
    }
  }
  if (!ReadElement(DisplayListView{data, cells}, record->text_field[1], &e) ||
      e.kind != kTextFieldElement)
    return kErrIllegal;
  record->text_field[2] = s;
  record->text_field[3] = en;
  // The characters in the list have changed, so the instance is marked for the figure to be
  // brought up to date.
  record->flags |= kInstanceFigureChanged;
  return kOk;
}

const uint32_t* GetHandlerRecordTail(const uint32_t* record) {
  // The header is 3 words, and words 1 and 2 count the ids that follow: with 2 outputs and 1 input
  // the tail is at record + 6.
  return record + 3 + record[1] + record[2];
}

}  // namespace kvx
