/*
 * Turns an instance's figure layout into three stored matrices (subplot state, synchronisation,
 * 3-D cameras) and a list of subplot parameters, and rebuilds the layout from them. Storing scans
 * the subplots once, pushes each matrix on the engine's value stack, serialises it and pops it.
 * Applying runs the other way and in a fixed order: parameters are read first, then the layout is
 * rebuilt, then cameras, parameters and sync groups are put on the subplots that now exist. One
 * table of option bits drives both directions, so a bit added there is written and read alike. The
 * rest sets default styles, places subplots in the figure rectangle and draws their frames.
 */
#include "app/figures/figure_state.h"

#include <cmath>
#include <cstring>

#include "app/figures/figure_layout.h"
#include "app/store/instance_handle.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_texts.h"
#include "app/store/instance_values.h"
#include "app/store/var_store.h"
#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "graphics/render/camera_view.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_zoom.h"

namespace kvx {
namespace {

constexpr double kHandleHalfSize = 3.0;  // free-layout handles are 6 x 6 pixels
// Subplot index, camera flags, orthographic, auto aspect, three vectors of 3, zoom and 3 aspect
// values: 4 + 9 + 1 + 3 = 17. Push3DState writes this order and ApplyCameraRow reads it by fixed
// offsets, so both change together.
constexpr int32_t k3DColumns = 17;

// One row of the _pl option bits: the bit set when the source bit is set
// (or clear, with when_clear).
enum class OptionSource { kScaleType, kFigureOptions };
struct OptionBit {
  uint32_t bit;
  OptionSource source;
  uint32_t from;
  bool when_clear;
};
// Read forwards by RowBits when storing and backwards by OptionsFromStateBits when applying. The
// three when_clear rows make two zero source words yield 0x8000 | 0x10000 | 0x80000 = 0x98000
// rather than 0.
constexpr OptionBit kOptionBits[] = {
    {0x1, OptionSource::kScaleType, 0x1, false},
    {0x20, OptionSource::kFigureOptions, 0x4, false},
    {0x40, OptionSource::kScaleType, 0x2, false},
    {0x80, OptionSource::kScaleType, 0x10, false},
    {0x800, OptionSource::kFigureOptions, 0x80, false},
    {0x1000, OptionSource::kScaleType, 0x40, false},
    {0x2000, OptionSource::kFigureOptions, 0x20000, false},
    {0x4000, OptionSource::kFigureOptions, 0x40000, false},
    {0x8000, OptionSource::kFigureOptions, 0x80000, true},
    {0x10000, OptionSource::kFigureOptions, 0x100000, true},
    {0x40000, OptionSource::kFigureOptions, 0x200000, false},
    {0x80000, OptionSource::kFigureOptions, 0x1000000, true},
    {0x100000, OptionSource::kFigureOptions, 0x400000, false},
    {0x200000, OptionSource::kFigureOptions, 0x800000, false},
    {0x400000, OptionSource::kScaleType, 0x200, false},
};
// This bit and the next have no row in the table because they come from the record's selection and
// the overview rectangle, not from the two source words. Their values must stay clear of every
// row's bit.
constexpr uint32_t kOptionSelected = 0x20000;
constexpr uint32_t kOptionOverview = 0x800000;

bool HasOverview(const ScaleObject& s) {
  double r[4];
  return GetOverviewRect(&s, &r[0], &r[1], &r[2], &r[3]);
}

// Serialises the top value into the variable at the current level and
// removes it; a value that could not be pushed is skipped.
void StoreTop(ZvMemoryBlock* block, int32_t instance, int32_t variable, int pushed) {
  if (pushed != kOk) return;
  (void)SerializeToVariable(block, instance, 0, variable, 0);
  // Popped whether or not the serialisation succeeded, so the stack ends as it was before the
  // push.
  PopValue(BlockEngine(block));
}

// Runs at compile time. Two rows sharing a bit could not be told apart when the state is read
// back, and a row with bit 0 would store nothing.
constexpr bool OptionBitsDistinct() {
  uint32_t seen = 0;
  for (const OptionBit& row : kOptionBits) {
    if ((seen & row.bit) != 0 || row.bit == 0) return false;
    seen |= row.bit;
  }
  return true;
}
static_assert(OptionBitsDistinct(), "each _pl option bit comes from one row");

// The != acts as an exclusive or with when_clear: an ordinary row adds its bit when the source bit
// is set, a when_clear row when it is not.
constexpr uint32_t RowBits(uint32_t type, uint32_t options) {
  uint32_t bits = 0;
  for (const OptionBit& row : kOptionBits) {
    const uint32_t word = row.source == OptionSource::kScaleType ? type : options;
    if (((word & row.from) != 0) != row.when_clear) bits |= row.bit;
  }
  return bits;
}

// What each value of each byte of the two source words adds to the bits of
// two zero words, from RowBits. A row reads one source bit, so the bits of
// two words are those of zero words with the additions of all their bytes
// flipped in. Bytes no row reads are marked unused.
struct OptionByteTables {
  // Indexed by source word (0 scale type, 1 figure options), byte position from the lowest, and
  // byte value.
  uint32_t flips[2][4][256] = {};
  bool used[2][4] = {};
};
// Each entry is the difference from the zero-word result. For options byte 2 with value 0x08 the
// word is 0x80000, which clears the bit of a when_clear row, so the entry is 0x8000 and flipping
// it into 0x98000 gives 0x90000.
constexpr OptionByteTables MakeOptionByteTables() {
  OptionByteTables t;
  const uint32_t none = RowBits(0, 0);
  for (int source = 0; source < 2; ++source)
    for (int b = 0; b < 4; ++b)
      for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t word = v << (8 * b);
        t.flips[source][b][v] = (source == 0 ? RowBits(word, 0) : RowBits(0, word)) ^ none;
        // A byte counts as used once any of its values changes a bit. With the present rows that
        // holds for bytes 0 and 1 of the scale type and bytes 0, 2 and 3 of the options.
        t.used[source][b] = t.used[source][b] || t.flips[source][b][v] != 0;
      }
  return t;
}
constexpr OptionByteTables kOptionByteTables = MakeOptionByteTables();
constexpr uint32_t kNoOptionBits = RowBits(0, 0);
// A row that read two source bits in different bytes would be flipped twice when both were set,
// and the flips would cancel. The test from & (from - 1) is zero just for a single bit.
constexpr bool OneSourceBitPerRow() {
  for (const OptionBit& row : kOptionBits)
    if (row.from == 0 || (row.from & (row.from - 1)) != 0) return false;
  return true;
}
static_assert(OneSourceBitPerRow(), "the byte tables add up single-bit rows");

// The _pl option bits of subplot k, whose overview the caller knows.
uint32_t OptionBits(const InstanceRecord* record, int32_t k, bool overview) {
  const ScaleObject& s = record->subplots[k].scale;
  uint32_t type = 0;
  GetScaleType(&s, &type);
  uint32_t bits = OptionRowBits(type, GetFigureOptions(&s));
  if ((record->selection >> k & 1u) != 0) bits |= kOptionSelected;
  if (overview) bits |= kOptionOverview;
  return bits;
}

// What the shapes of the three state values depend on, from one pass over
// the subplots.
struct SubplotScan {
  bool overview = false;      // a subplot has an overview rectangle
  bool synchronised = false;  // a subplot is in a sync group
  int32_t cameras = 0;        // 3-D subplots
};
// The camera count has to be known before Push3DState allocates its matrix, and the overview flag
// before PushFigureState can fix the width of a record.
SubplotScan ScanSubplots(const InstanceRecord* record, int32_t n) {
  SubplotScan scan;
  for (int32_t k = 0; k < n; ++k) {
    const SubplotRecord& subplot = record->subplots[k];
    scan.overview = scan.overview || HasOverview(subplot.scale);
    scan.synchronised = scan.synchronised || subplot.syncMode != kSyncNone;
    scan.cameras += IsScale3D(&subplot.scale) ? 1 : 0;
  }
  return scan;
}

// Pushes one row: rows, columns, then n records of equal width. A record holds figure, option bits
// and four limits, then four overview values if any subplot has an overview, then four rectangle
// values in a free layout. A 2 x 2 grid without overviews takes 2 + 4 * 6 = 26 values; three free
// subplots with an overview take 2 + 3 * 14 = 44.
int PushFigureState(EngineContext* ctx, const InstanceRecord* record, int32_t n,
                    const SubplotScan& scan) {
  const bool overview = scan.overview;
  const int32_t width = 6 + (overview ? 4 : 0) + (record->free_layout ? 4 : 0);
  double* v = nullptr;
  if (const int rc = PushMatrix(ctx, 1, 2 + n * width, &v, nullptr); rc != kOk) return rc;
  v[0] = record->rows;
  v[1] = record->columns;
  for (int32_t k = 0; k < n; ++k) {
    const SubplotRecord& subplot = record->subplots[k];
    double* e = v + 2 + k * width;
    e[0] = subplot.figure;
    double* next = e + 6;
    // 0 for a subplot without one, in a figure where another has one.
    double rect[4];
    const bool has = GetOverviewRect(&subplot.scale, &rect[0], &rect[1], &rect[2], &rect[3]);
    // The overview bit is set per subplot, although the four values are present in every record
    // once one subplot has them. The reader relies on finding at least one such bit to tell a
    // 10-wide grid record with overview values from a 10-wide free record.
    e[1] = OptionBits(record, k, has);
    GetLockedScaleLimits(&subplot.scale, &e[2], &e[3], &e[4], &e[5]);
    if (overview) {
      for (int32_t i = 0; i < 4; ++i) next[i] = rect[i];
      next += 4;
    }
    // The rectangle comes last, which lets the reader find it at the end of the record with or
    // without overview values.
    if (record->free_layout) GetSubplotRect(&subplot.scale, &next[0], &next[1], &next[2], &next[3]);
  }
  return kOk;
}

// Codes are 0 none, 1 x, 2 y, 3 both. Both axes can arrive as the x and y bits together or as the
// separate kSyncXY bit, hence the last test.
int32_t SyncCode(int32_t mode) {
  if ((mode & kSyncX) != 0 && (mode & kSyncY) != 0) return 3;
  if ((mode & kSyncX) != 0) return 1;
  if ((mode & kSyncY) != 0) return 2;
  if ((mode & kSyncXY) != 0) return 3;
  return 0;
}

int PushSyncState(EngineContext* ctx, const InstanceRecord* record, int32_t n,
                  const SubplotScan& scan) {
  // An empty value stands for no synchronisation at all. ApplySyncState finds no two-column matrix
  // in it and leaves the modes that ApplyLayoutState has set to none.
  if (!scan.synchronised) return PushEmpty(ctx);
  double* v = nullptr;
  if (const int rc = PushMatrix(ctx, n, 2, &v, nullptr); rc != kOk) return rc;
  for (int32_t k = 0; k < n; ++k) {  // rows are stored one after the other
    v[2 * k] = SyncCode(record->subplots[k].syncMode);
    v[2 * k + 1] = record->subplots[k].syncGroup;
  }
  return kOk;
}

int Push3DState(EngineContext* ctx, const InstanceRecord* record, int32_t n,
                const SubplotScan& scan) {
  double* v = nullptr;
  if (const int rc = PushMatrix(ctx, scan.cameras, k3DColumns, &v, nullptr); rc != kOk) return rc;
  for (int32_t k = 0; k < n; ++k) {
    const ScaleObject& s = record->subplots[k].scale;
    if (!IsScale3D(&s)) continue;
    double* row = v;
    // Advances only for 3-D subplots, so the rows lie without gaps and their number equals
    // scan.cameras. The first column therefore has to name the subplot: with subplots 0 and 2 in
    // 3-D, row 1 starts with 2.
    v += k3DColumns;
    *row++ = k;
    *row++ = s.cameraFlags;
    *row++ = s.orthographic ? 1 : 0;
    *row++ = s.autoAspect ? 1 : 0;
    for (double x : s.cameraPosition) *row++ = x;
    for (double x : s.cameraTarget) *row++ = x;
    for (double x : s.cameraUp) *row++ = x;
    *row++ = s.cameraZoom;
    for (double x : s.dataAspect) *row++ = x;
  }
  return kOk;
}

}  // namespace

StyleRecord FrameStyle() {
  StyleRecord style{};
  style.lineStyle = kLineDashed;  // '-'

  style.color = kColorBlack;
  return style;
}

// The order matters, since later styles are copies of earlier ones: 4 derives from 0, 5 and 6 from
// 4, and 7 from 1 with the colour of 3. The block's styles 1 and 2 land in slots 2 and 3.
void InitInstanceStyles(const ZvMemoryBlock* block, InstanceRecord* record) {
  StyleRecord* s = record->styles;
  s[0] = block->style[0];
  s[1] = StyleRecord{};
  s[1].flags = StyleFlags::Fill;
  s[1].reserved = 1;
  s[1].fillColor = kColorWhite;
  s[1].color = 0;
  s[3] = block->style[2];
  s[2] = block->style[1];
  s[4] = s[0];
  s[4].reserved |= 3;
  s[5] = s[4];
  // The mask keeps the top byte of the copied colour while the lower three bytes are replaced by
  // the red word.
  s[5].color = (s[5].color & 0xFF000000u) | ColorWord(255, 0, 0, 0);
  s[6] = s[4];
  s[6].fillColor = kColorWhite;
  s[6].flags |= StyleFlags::Fill;
  s[7] = s[1];
  s[7].fillColor = s[3].color;
}

// Brings the instance back to one subplot without a figure. The figure rectangle becomes the unit
// square only when reset_rect is set; otherwise it is kept.
void ResetFigureLayout(InstanceHandle& h, bool reset_rect) {
  ZvMemoryBlock* block = h.block();
  InstanceRecord* record = h.record();
  if (record == nullptr) return;
  record->rows = record->columns = 1;
  record->free_layout = 0;
  if (reset_rect) {
    record->figure_rect[0] = 0, record->figure_rect[1] = 1;
    record->figure_rect[2] = 0, record->figure_rect[3] = 1;
  }
  record->text_field[0] = record->text_field[1] = -1;
  SubplotRecord& first = record->subplots[0];
  first.figure = first.drawHandler = kSubplotNoHandler;
  for (int32_t& handler : first.mouseHandlers) handler = kSubplotNoHandler;
  block->current_subplot = 0;
  InitSubplotScale(&first.scale);
  first.syncGroup = 0;
  first.syncMode = kSyncNone;
  // Figure -3 collects no handlers: it cannot fail.
  (void)AssignFigureToSubplots(h, 0, 0, kSubplotNoFigure, true);
  // Block and record are fetched from the handle again, because the assignment above may have
  // moved the block and left the local pointers stale.
  InitInstanceStyles(h.block(), h.record());
}

void LayoutSubplots(InstanceRecord* record) {
  const int32_t n = InstanceSubplotCount(record);
  if (record->free_layout) {
    for (int32_t k = 0; k < n; ++k) {
      ScaleObject* s = &record->subplots[k].scale;
      double x0, x1, y0, y1;
      // A free subplot owns its rectangle, so it is not derived from the figure. Setting the same
      // rectangle again only hands it back to SetSubplotRect.
      GetSubplotRect(s, &x0, &x1, &y0, &y1);
      SetSubplotRect(s, x0, x1, y0, y1);
    }
    return;
  }
  const double fx0 = record->figure_rect[0], fx1 = record->figure_rect[1];
  const double fy0 = record->figure_rect[2], fy1 = record->figure_rect[3];
  // Cells are numbered row by row from the fy0 side, whichever way y runs. With x 0 to 600, y 400
  // to 0 and a 2 x 2 grid, a cell is 300 x 200; k = 3 gives r = 1, c = 1 and the rectangle x 300
  // to 600, y 200 to 0.
  const double width = (fx1 - fx0) / record->columns;
  const double height = std::abs(fy0 - fy1) / record->rows;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t r = k / record->columns, c = k % record->columns;
    const double x0 = fx0 + c * width;
    const double y0 = fy0 > fy1 ? fy0 - r * height : fy0 + r * height;
    const double y1 = fy0 > fy1 ? y0 - height : y0 + height;
    SetSubplotRect(&record->subplots[k].scale, x0, x0 + width, y0, y1);
  }
}

void DrawFrameRectangle(double x0, double x1, double y0, double y1,
                        const DeviceCallbacks* callbacks, void* device) {
  if (callbacks == nullptr) return;
  if (callbacks->focusRect != nullptr) {
    // The callback takes the two corners as points (x0, y0, x1, y1), unlike this function's own
    // order of x pair, then y pair.
    callbacks->focusRect(x0, y0, x1, y1, device);
  } else if (callbacks->polyline != nullptr) {
    // Five points, the first repeated at the end, so the polyline closes the rectangle.
    const double x[5] = {x0, x1, x1, x0, x0};
    const double y[5] = {y0, y0, y1, y1, y0};
    const StyleRecord style = FrameStyle();
    callbacks->polyline(x, y, 5, &style, device);
  }
}

void DrawSubplotFrame(ZvMemoryBlock* block, const InstanceRecord* record, int32_t subplot) {
  if (record == nullptr || subplot < 0 || subplot >= InstanceSubplotCount(record)) return;
  double x0, x1, y0, y1;
  GetSubplotRect(&record->subplots[subplot].scale, &x0, &x1, &y0, &y1);
  // The offset is added to the local copies alone; the subplot's stored rectangle stays as it is.
  if (block->drawing_offset_set) {
    x0 += block->drawing_offset[0], x1 += block->drawing_offset[0];
    y0 += block->drawing_offset[1], y1 += block->drawing_offset[1];
  }
  DrawFrameRectangle(x0, x1, y0, y1, block->device, block->device_argument);
  if (!record->free_layout) return;
  // The handles are centred on the corners after the offset was applied: a corner at (100, 50)
  // gets the square 97 to 103 by 47 to 53.
  const double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  for (const auto& p : corners)
    DrawFrameRectangle(p[0] - kHandleHalfSize, p[0] + kHandleHalfSize, p[1] - kHandleHalfSize,
                       p[1] + kHandleHalfSize, block->device, block->device_argument);
}

// Evaluates the table row by row and gives the same result as OptionRowBits, which makes it a
// reference for the table lookup.
uint32_t OptionRowBitsOneByOne(uint32_t scale_type, uint32_t figure_options) {
  return RowBits(scale_type, figure_options);
}

uint32_t OptionRowBits(uint32_t scale_type, uint32_t figure_options) {
  const uint32_t words[2] = {scale_type, figure_options};
  // Starts from the bits of two zero words and flips in each byte's difference. Scale type 0x1
  // with options 0 gives 0x98000 ^ 0x1 = 0x98001.
  uint32_t bits = kNoOptionBits;
#pragma GCC unroll 8
  // The used flags are constants, so once the loops are unrolled the test can be settled at
  // compile time and the unread bytes cost no lookup.
  for (int source = 0; source < 2; ++source)
#pragma GCC unroll 4
    for (int b = 0; b < 4; ++b)
      if (kOptionByteTables.used[source][b])
        bits ^= kOptionByteTables.flips[source][b][words[source] >> (8 * b) & 0xFFu];
  return bits;
}

// For callers that have not asked for the overview rectangle; PushFigureState has it at hand and
// calls OptionBits directly.
uint32_t FigureStateOptionBits(const InstanceRecord* record, int32_t k) {
  return OptionBits(record, k, HasOverview(record->subplots[k].scale));
}

void StoreFigureStateVariables(InstanceHandle& h) {
  if (const InstanceRecord* record = h.record()) StoreFigureStateVariables(h.block(), record);
}

// The three values are independent: when a push fails, just that variable is skipped and the
// others are still stored.
void StoreFigureStateVariables(ZvMemoryBlock* block, const InstanceRecord* record) {
  const int32_t instance = record->id;
  const int32_t n = InstanceSubplotCount(record);
  EngineContext* ctx = BlockEngine(block);
  // Storing the values changes no subplot: one scan serves all three.
  const SubplotScan scan = ScanSubplots(record, n);
  StoreTop(block, instance, kVarFigureState, PushFigureState(ctx, record, n, scan));
  StoreTop(block, instance, kVarSync, PushSyncState(ctx, record, n, scan));
  StoreTop(block, instance, kVar3D, Push3DState(ctx, record, n, scan));
}

// On success exactly one value is added to the stack: the parameter, or an empty value for a
// negative subplot, a missing variable or an element that cannot be read. On failure nothing is
// left behind.
int PushSubplotParam(ZvMemoryBlock* block, int32_t instance, int32_t subplot, bool previous_level) {
  EngineContext* ctx = BlockEngine(block);
  if (subplot < 0) return PushEmpty(ctx);
  int rc = kOk;
  if (!PushStoredValue(block, instance, previous_level ? 1 : 0, kVarSubplotParams, &rc))
    return PushEmpty(ctx);
  // List elements count from 1, subplots from 0.
  if (PushListElement(ctx, 0, subplot + 1) != kOk) {
    if (const int empty = PushEmpty(ctx); empty != kOk) {
      PopValue(ctx);
      return empty;
    }
  }
  // The stack now holds the list with the element above it; dropping the value at depth 1 removes
  // the list and leaves the element on top.
  DropValues(ctx, 1, 1);
  return kOk;
}

// Takes the parameter from the top of the stack and puts it at its place in the stored list. The
// value is consumed on every path, including the failing ones, so callers must not pop it again.
int StoreSubplotParam(ZvMemoryBlock* block, int32_t instance, int32_t subplot) {
  EngineContext* ctx = BlockEngine(block);
  if (subplot < 0) {
    PopValue(ctx);
    return kOk;
  }
  // The elements go above the value; it is then moved into its place.
  int32_t n = 0;
  // A missing variable or one that is not a list counts as an empty list, and the store then
  // replaces it.
  bool unpacked = false;
  if (PushStoredValue(block, instance, 0, kVarSubplotParams)) {
    if (IsList(ctx, 0) && UnpackList(ctx, &n) == kOk) unpacked = true;
    else PopValue(ctx);
  }
  if (!unpacked) n = 0;
  int32_t count = n;
  if (subplot >= n) {
    // Fills the gap with empty values: storing subplot 3 into a one-element list adds empties for
    // 1 and 2 before the value goes last.
    for (int32_t i = n; i < subplot; ++i) {
      if (const int rc = PushEmpty(ctx); rc != kOk) {
        DropValues(ctx, 0, i + 1);  // the elements and the value
        return rc;
      }
    }
    // Brings the value from below its elements to the top, which is the last place of the list.
    RotateValues(ctx, subplot + 1, 1);
    count = subplot + 1;
  } else {
    // value, e1 .. en: drop e(k+1) and bring the value into its place.
    RotateValues(ctx, n + 1, 1);
    // Example with n = 3 and subplot = 1: V a b c was rotated to a b c V; depth 2 is b, which
    // goes; the next rotation moves the top two values by one and gives a V c.
    DropValues(ctx, n - subplot, 1);
    RotateValues(ctx, n - subplot, n - subplot - 1);
  }
  if (const int rc = PackList(ctx, count, false, nullptr, 0); rc != kOk) {
    DropValues(ctx, 0, count);
    return rc;
  }
  (void)SerializeToVariable(block, instance, 0, kVarSubplotParams, 0);
  PopValue(ctx);
  return kOk;
}

namespace {

// The scale type bits read by the table rows: 0x1, 0x2, 0x10, 0x40 and 0x200. A new scale type row
// needs its source bit here too, or applying the state would not set it.
constexpr uint32_t kScaleTypeMask = 0x253;
// The figure option bits of the table rows and, besides them, 0x10000, which no row reads.
constexpr uint32_t kFigureOptionMask = 0x1FF0084;
constexpr int32_t kRecordMinWidth = 6;
constexpr int32_t kFreeWidth = 10;            // with the four rectangle values
constexpr int32_t kFreeOverviewWidth = 14;    // and four overview values

// One _pl record as read, before anything of the figure changes.
struct StateRecord {
  int32_t figure;
  uint32_t flags;
  double limits[4];
  double overview[4];
  double rect[4];
};

// The double as an int32 when it is one within range; else the fallback.
int32_t ToInt32(double v, int32_t fallback) {
  // Written as a negated range test so that NaN, for which both comparisons are false, also takes
  // the fallback. A fraction within range is cut off towards zero.
  if (!(v >= INT32_MIN && v <= INT32_MAX)) return fallback;
  return static_cast<int32_t>(v);
}

uint32_t ToFlags(double v) {
  // NaN, negative values and values from 2^32 up become 0, because converting them to uint32_t
  // would be undefined.
  if (!(v >= 0 && v < 4294967296.0)) return 0;
  return static_cast<uint32_t>(v);
}

bool IsPositiveInteger(double v) { return v >= 1 && v <= INT32_MAX && v == std::floor(v); }

// The layout of _pl: the grid (or free layout), each subplot's figure, scale
// type, options, limits, overview and rectangle, and the selection. False
// when the value leaves the figure as it is.
bool ApplyLayoutState(InstanceHandle& h) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  EngineContext* ctx = BlockEngine(block);
  // A missing variable is handled like an empty matrix: no records are read, but the grid call
  // below still runs.
  if (!PushStoredValue(block, instance, 0, kVarFigureState) && PushEmpty(ctx) != kOk) return false;
  int32_t m = 0, n = 0;
  double* v = nullptr;
  double* im = nullptr;
  if (GetMatrix(ctx, 0, &m, &n, &v, &im) != kOk || im != nullptr) {
    PopValue(ctx);
    return false;
  }
  // 64 bits wide, as the product of two 32-bit dimensions may overflow; the same goes for rows
  // times columns below.
  const int64_t values = int64_t{m} * n;
  int32_t rows = 0, columns = 0, width = kRecordMinWidth, records = 0;
  // Holds a copy of everything needed from the matrix, since the value is popped before the grid
  // and the figures change.
  StateRecord state[kMaxSubplots] = {};
  bool overview = false;
  if (values > 0) {
    if (values < 2 || !IsPositiveInteger(v[0]) || !IsPositiveInteger(v[1])) {
      PopValue(ctx);
      return false;
    }
    rows = static_cast<int32_t>(v[0]);
    columns = static_cast<int32_t>(v[1]);
    const int64_t count = int64_t{rows} * columns;
    if (values > 2) {
      // The record width is not stored but follows from the length: 26 values for a 2 x 2 grid
      // give 24 / 4 = 6. Just two values mean a grid without records. A quotient too large for
      // int32_t becomes 0 and is rejected as too narrow.
      width = static_cast<int32_t>((values - 2) / count < INT32_MAX ? (values - 2) / count : 0);
      if (width < kRecordMinWidth) {
        PopValue(ctx);
        return false;
      }
      records = static_cast<int32_t>(count < kMaxSubplots ? count : kMaxSubplots);
    }
    // The overview values need room before the rectangle's.
    for (int32_t k = 0; k < records && width >= kFreeWidth; ++k) {
      const double* e = v + 2 + int64_t{k} * width;
      overview = overview || (ToFlags(e[1]) & kOptionOverview) != 0;
    }
    for (int32_t k = 0; k < records; ++k) {
      const double* e = v + 2 + int64_t{k} * width;
      StateRecord& r = state[k];
      r.figure = ToInt32(e[0], kSubplotNoFigure);
      r.flags = ToFlags(e[1]);
      std::memcpy(r.limits, e + 2, sizeof r.limits);
      if (overview) std::memcpy(r.overview, e + 6, sizeof r.overview);
      // In a 10-wide grid record with overview values these are the overview values again; the
      // copy is used only in a free layout.
      if (width >= kFreeWidth) std::memcpy(r.rect, e + width - 4, sizeof r.rect);
    }
  }
  PopValue(ctx);
  // Width 10 without an overview bit or 14 with one means free. Width 10 with an overview bit is a
  // grid whose four extra values are the overview.
  const bool free_layout = width == (overview ? kFreeOverviewWidth : kFreeWidth);
  (void)SetSubplotGrid(h, rows, columns);
  if (free_layout) MakeFreeLayout(h);
  InstanceRecord* record = h.record();
  const int32_t count = InstanceSubplotCount(record);
  // Read after MakeFreeLayout, which leaves one column: subplot k is then addressed as row k,
  // column 0.
  const int32_t grid_columns = record->columns;
  uint32_t selection = 0;
  for (int32_t k = 0; k < records && k < count; ++k) {
    const StateRecord& r = state[k];
    (void)AssignFigureToSubplots(h, k / grid_columns, k % grid_columns, r.figure, false);
    // Fetched again because assigning a figure may have moved the block.
    record = h.record();
    ScaleObject* s = &record->subplots[k].scale;
    uint32_t type = 0, options = 0;
    OptionsFromStateBits(r.flags, &type, &options);
    SetScaleType(s, type, kScaleTypeMask);
    SetFigureOptions(s, options, kFigureOptionMask);
    MarkFigureOptionsSet(s);
    SetScaleInitialised(s, 1);
    UnlockScale(s);
    SetExactScaleLimits(s, r.limits[0], r.limits[1], r.limits[2], r.limits[3]);
    if ((r.flags & kOptionSelected) != 0) selection |= 1u << k;
    if (overview) SetOverviewRect(s, r.overview[0], r.overview[1], r.overview[2], r.overview[3], 1);
    if (free_layout) SetSubplotRect(s, r.rect[0], r.rect[1], r.rect[2], r.rect[3]);
    // Clears old groups here, so that only the rows ApplySyncState finds bring a subplot back into
    // one.
    SetSubplotSyncGroup(h, k, 0, kSyncNone);
  }
  // Replaces the selection as a whole, so subplots without a record end up unselected.
  record->selection = selection;
  return true;
}

// The cameras of _3d, for rows that name an existing subplot.
void Apply3DState(InstanceHandle& h) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  EngineContext* ctx = BlockEngine(block);
  if (!PushStoredValue(block, instance, 0, kVar3D)) return;
  int32_t m = 0, n = 0;
  double* v = nullptr;
  InstanceRecord* record = h.record();
  const int32_t count = InstanceSubplotCount(record);
  if (GetMatrix(ctx, 0, &m, &n, &v, nullptr) == kOk && n == k3DColumns) {
    for (int32_t i = 0; i < m; ++i) {
      const double* row = v + int64_t{i} * k3DColumns;
      const int32_t k = ToInt32(row[0], -1);
      // The comparison with the original double drops fractional indices: 1.5 becomes k = 1 and
      // differs from it, so the row is skipped instead of changing subplot 1.
      if (k < 0 || k >= count || row[0] != k) continue;
      ApplyCameraRow(&record->subplots[k].scale, row);
    }
  }
  PopValue(ctx);
}

// The parameters of _ppl (on top, read before the figures were
// assigned, which drops the parameters of subplots that change figure),
// stored back from the last to the first.
void ApplyParameterState(ZvMemoryBlock* block, int32_t instance) {
  EngineContext* ctx = BlockEngine(block);
  int32_t n = 0;
  if (!IsList(ctx, 0) || UnpackList(ctx, &n) != kOk) {
    PopValue(ctx);
    return;
  }
  // Unpacking leaves the last element on top, and each store consumes the top value, so k has to
  // run downwards. When storing element k fails, the k elements below it are still on the stack.
  for (int32_t k = n - 1; k >= 0; --k) {
    if (StoreSubplotParam(block, instance, k) != kOk) {
      DropValues(ctx, 0, k);  // the elements not stored
      return;
    }
  }
}

// The sync modes and groups of _ssync, for existing subplots.
void ApplySyncState(InstanceHandle& h) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  EngineContext* ctx = BlockEngine(block);
  if (!PushStoredValue(block, instance, 0, kVarSync)) return;
  int32_t m = 0, n = 0;
  double* v = nullptr;
  const int32_t count = InstanceSubplotCount(h.record());
  if (GetMatrix(ctx, 0, &m, &n, &v, nullptr) == kOk && n == 2) {
    for (int32_t k = 0; k < m && k < count; ++k) {
      // A group that is no int32_t value becomes 0, and an unknown code means no synchronisation.
      SetSubplotSyncGroup(h, k, ToInt32(v[2 * k + 1], 0), SyncModeOfCode(v[2 * k]));
    }
  }
  PopValue(ctx);
}

}  // namespace

void OptionsFromStateBits(uint32_t bits, uint32_t* type, uint32_t* options) {
  *type = 0, *options = 0;
  for (const OptionBit& row : kOptionBits) {
    // Skips a row whose source bit was clear: an ordinary row with its bit missing, or a
    // when_clear row with its bit present. For bits 0x98001 only the first row is taken, giving
    // type 0x1; for bits 0 the when_clear rows give options 0x1180000.
    if (((bits & row.bit) != 0) == row.when_clear) continue;
    (row.source == OptionSource::kScaleType ? *type : *options) |= row.from;
  }
  if ((*type & kScaleLogY) != 0) *type &= ~kScaleDbY;  // dB only on a linear y axis
  // Full wins over basic when both are present, and with neither the explicit none bit is added.
  if ((*options & kOptionGridFull) != 0) *options &= ~kOptionGridBasic;
  else if ((*options & kOptionGridBasic) == 0) *options |= kOptionGridNone;
}

// The row must hold k3DColumns values. Column 0, the subplot index, is left to the caller.
void ApplyCameraRow(ScaleObject* s, const double* row) {
  s->cameraFlags = ToFlags(row[1]);
  s->orthographic = row[2] != 0 ? 1 : 0;
  s->autoAspect = row[3] != 0 ? 1 : 0;
  std::memcpy(s->cameraPosition, row + 4, sizeof s->cameraPosition);
  std::memcpy(s->cameraTarget, row + 7, sizeof s->cameraTarget);
  std::memcpy(s->cameraUp, row + 10, sizeof s->cameraUp);
  s->cameraZoom = row[13];
  std::memcpy(s->dataAspect, row + 14, sizeof s->dataAspect);
  // Comes last because the view is computed from the camera fields set above.
  ComputeView3D(s);
}

// Inverse of SyncCode, except that separate x and y bits come back as the single kSyncXY mode.
int32_t SyncModeOfCode(double code) {
  return code == 1.0 ? kSyncX : code == 2.0 ? kSyncY : code == 3.0 ? kSyncXY : kSyncNone;
}

void ApplyFigureStateVariables(InstanceHandle& h) {
  ZvMemoryBlock* block = h.block();
  const int32_t instance = h.id();
  if (h.record() == nullptr) return;
  // Stays on the stack beneath whatever the next two steps push and pop, so each of them must
  // leave the stack balanced for ApplyParameterState to find it on top.
  const bool parameters = PushStoredValue(block, instance, 0, kVarSubplotParams);
  (void)ApplyLayoutState(h);
  Apply3DState(h);
  if (parameters) ApplyParameterState(block, instance);
  ApplySyncState(h);
}

bool CanUndoInstance(InstanceHandle& h) {
  // The record is tested first, so the variable store is asked only about an instance that exists.
  return h.record() != nullptr && CanUndoVariables(BlockVarStore(h.block()), h.id());
}

bool CanRedoInstance(InstanceHandle& h) {
  return h.record() != nullptr && CanRedoVariables(BlockVarStore(h.block()), h.id());
}

}  // namespace kvx
