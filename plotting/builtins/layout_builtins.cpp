/*
 * Reads and changes the subplot layout of an instance: the grid with its figures, scale properties
 * and 3-D views, sync groups, positions, size, springs and per-subplot parameters. Each table row
 * points at a LayoutEntry instantiation, which passes its LayoutBuiltin to RunLayoutBuiltin. That
 * runner finds the instance, calls apply on the inputs, stores the state and requests a redraw,
 * then calls push when results are due. Values travel on the engine stack with the last input at
 * depth 0, and row k of a per-subplot matrix belongs to subplot k. Without inputs a command only
 * answers with the current state.
 */
#include <cmath>
#include <cstring>

#include "app/store/instance_handle.h"
#include "app/figures/figure_layout.h"
#include "app/figures/figure_state.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_texts.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "plotting/builtins/command_entry.h"
#include "plotting/builtins/figure_builtins.h"
#include "graphics/render/camera_view.h"
#include "graphics/render/device.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_zoom.h"

namespace kvx {

namespace {

// One layout built-in of the common get/set pattern.
struct LayoutBuiltin {
  // Changes the instance from the inputs (the first deepest); they stay.
  int (*apply)(InstanceHandle& h, EngineContext* ctx, int nargin);
  // Pushes the state as `outputs` results (the first on top).
  int (*push)(InstanceHandle& h, EngineContext* ctx, int outputs);
  bool input_is_result;     // with one output the input is left as the result
  bool stores_state;        // StoreFigureStateVariables after a change
  bool empty_applies;       // an empty input is applied like any other
};

// A value whose dimensions cannot be read counts as not empty, so it still reaches the apply
// function, which then reports the wrong type itself.
bool IsEmptyValue(EngineContext* ctx, int32_t depth) {
  int64_t count = 0;
  DimsOut out;
  out.count = &count;
  return GetDims(ctx, depth, out) == kOk && count == 0;
}

// Here nargout -1 differs from 0: a query then pushes one result, and a change pushes a void
// value. A failing apply returns at once with the inputs still on the stack, no state stored and
// no redraw requested, though whatever it changed before failing stays changed.
int RunLayoutBuiltin(EngineContext* ctx, int nargin, int nargout, uintptr_t selector,
                     const LayoutBuiltin& b) {
  CallContextRecord* call = CallContextFromSelector(selector);
  ZvMemoryBlock* block = call->block;
  // The handler's instance: the running handle's record, searched for at most once.
  InstanceHandle h(&block, call->instance);
  if (h.record() == nullptr) return kErrBadContext;
  if (nargin == 0) return nargout == 0 ? kOk : b.push(h, ctx, nargout == -1 ? 1 : nargout);
  // The first input is the deepest one, at nargin - 1. When it is empty, the command changes
  // nothing and goes on to its result, unless empty_applies is set.
  if (b.empty_applies || !IsEmptyValue(ctx, nargin - 1)) {
    if (const int rc = b.apply(h, ctx, nargin); rc != kOk) return rc;
    if (b.stores_state) StoreFigureStateVariables(h);
    // The record is taken from the handle again, since apply and the state store have run since
    // the check above.
    if (InstanceRecord* record = h.record()) record->flags |= kInstanceRedrawRequested;
  }
  // The inputs must stay on the stack here because they are the result. In the other cases they
  // are dropped first, so that push leaves nothing but its own values.
  if (nargout >= 1 && b.input_is_result) return kOk;
  DropValues(ctx, 0, nargin);
  if (nargout >= 1) return b.push(h, ctx, nargout);
  return nargout == -1 ? PushVoid(ctx) : kOk;
}

// A real matrix input of `cols` columns and one row per subplot: 21 otherwise.
int ReadPerSubplot(EngineContext* ctx, int32_t depth, const InstanceRecord* record, int32_t cols,
                   RealMatrix* out) {
  // Any read failure is reported as a wrong type, whatever code the reader gave; the shape is
  // compared only once the matrix is known to be real.
  if (ReadRealMatrix(ctx, depth, out) != kOk) return kErrWrongType;
  if (out->cols != cols || out->rows != InstanceSubplotCount(record)) return kErrBadSize;
  return kOk;
}

// ---- subplots -----------------------------------------------------------------------

// The first figure declaration with exactly that name (its offset from the
// header), -2 when none has it.
int32_t FindFigureByName(ZvMemoryBlock* block, int32_t id, const char* name, int32_t length) {
  int32_t header = 0;
  if (FindInstanceHeader(block, id, &header) != kOk) return kSubplotUnsetFigure;
  // The cursor starts at -1 so that the search begins with the first record; each successful call
  // moves it to the next figure declaration.
  for (int32_t cursor = -1; FindNextRecord(block, id, &cursor, kRecordFigure) == kOk;) {
    const RecordText text = RecordString(block, cursor, 2);
    // The lengths are compared first, so a name that is only a prefix of another does not match.
    // Two empty names match without memcmp, which must not be given a null pointer even for zero
    // bytes.
    if (text.length == length && (length == 0 || std::memcmp(text.text, name, static_cast<size_t>(length)) == 0))
      return cursor - header;
  }
  return kSubplotUnsetFigure;
}

// Bytes kept free after each title. The separators are written without a check of their own and
// rely on this room.
constexpr int kTextBufferReserve = 10;

// Writes the grid as text: a tab between the columns of a row, a line feed between rows and none
// after the last. A 2 x 2 grid titled a, b, c and an untitled cell becomes a, tab, b, line feed,
// c, tab. ApplyLayoutText reads the same form back.
int PushLayoutText(InstanceHandle& h, EngineContext* ctx, int) {
  int32_t rows = 0, cols = 0;
  GetSubplotGrid(h, &rows, &cols);
  int capacity = -1;  // all the room there is
  char* buffer = nullptr;
  if (const int rc = ReserveNativeTextBuffer(ctx, &capacity, &buffer); rc != kOk) return rc;
  int length = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      if (c > 0) buffer[length++] = '\t';
      const RecordText title = GetSubplotFigureTitle(h, r, c);
      // The title is measured before it is copied, so an overlong one ends in an overflow error
      // instead of a write past the buffer.
      if (title.length > capacity - length - kTextBufferReserve) return kErrDataOverflow;
      if (title.length > 0) std::memcpy(buffer + length, title.text, static_cast<size_t>(title.length));
      length += title.length;
      if (capacity - length < kTextBufferReserve) return kErrDataOverflow;
    }
    if (r + 1 < rows) buffer[length++] = '\n';
  }
  return FinishNativeTextBuffer(ctx, length);
}

// Works in two passes over the same text: the first counts rows and columns to size the grid, the
// second walks the cells and assigns figures. Both must treat the same bytes as separators, or row
// and col could leave the grid.
int ApplyLayoutText(InstanceHandle& h, EngineContext* ctx, int nargin) {
  ZvMemoryBlock* block = h.block();
  const int32_t id = h.id();
  if (!IsChar(ctx, nargin - 1)) return kErrWrongType46;
  char* text = nullptr;
  int length = 0;
  // The native bytes replace the text in its place, so the input count stays.
  if (const int rc = GetNativeText(ctx, nargin - 1, false, &text, &length); rc != kOk) return rc;
  // The reset comes after the type and text checks, so an input that is not text leaves the
  // current layout as it was.
  ResetAllSubplots(h);
  int32_t rows = 1, cols = 1, fields = 1;
  for (int k = 0; k < length; ++k) {
    // The column count is that of the widest row. For a, tab, b, line feed, c the first row
    // reaches two fields and the second one, giving a grid of 2 rows by 2 columns.
    if (text[k] == '\t' && ++fields > cols) cols = fields;
    if (text[k] == '\n' || text[k] == '\r') ++rows, fields = 1;
  }
  if (h.header(nullptr) != kOk) return kErrBadContext;
  if (const int rc = SetSubplotGrid(h, rows, cols); rc != kOk) return rc;
  int32_t row = 0, col = 0;
  for (int k = 0; k < length;) {
    const char ch = text[k];
    if (ch == '\t' || ch == '\n' || ch == '\r') {
      // A separator moves to the next cell and marks it as having no figure; a name that follows
      // then replaces that mark. Two tabs in a row therefore leave the cell between them without a
      // figure.
      if (ch == '\t') ++col;
      else ++row, col = 0;
      if (const int rc = AssignFigureToSubplots(h, row, col, kSubplotNoFigure, true); rc != kOk)
        return rc;
      ++k;
      continue;
    }
    // A name runs up to the next control character. The cast to unsigned keeps bytes above 127
    // inside the name where char is signed.
    int end = k;
    while (end < length && static_cast<unsigned char>(text[end]) > 31) ++end;
    if (end == k) {
      ++k;  // another control character
      continue;
    }
    // An unknown name is no error: the search answers kSubplotUnsetFigure, and that is what the
    // cell is given.
    const int32_t figure = FindFigureByName(block, id, text + k, end - k);
    if (const int rc = AssignFigureToSubplots(h, row, col, figure, true); rc != kOk) return rc;
    k = end;
  }
  return kOk;
}

// ---- subplotprops -------------------------------------------------------------------

// The props flag bits and where they come from.
constexpr uint32_t kPropsBits = 0x1 | 0x20 | 0x40 | 0x80 | 0x800 | 0x2000 | 0x4000 | 0x8000 |
                                0x10000 | 0x40000 | 0x80000 | 0x100000 | 0x200000;
constexpr uint32_t kPropsTypeMask = 0x1 | 0x2 | 0x10;
constexpr uint32_t kPropsOptionMask = 0xff0084;
constexpr int32_t k3DColumns = 17;  // of a 3-D view row

// Translates the public flag bits into the scale's own type and option bits, which are numbered
// differently. Some are inverted: a clear 0x8000 or 0x10000 sets an option, and 0x10000 among the
// options stands for neither 0x2000 nor 0x4000 being given. For example bits 0x2041 give type 0x3
// and options 0x1a0000. The masks cover each bit that can be set here, so a flag left out clears
// its old setting.
void ApplyPropsFlags(ScaleObject* s, uint32_t bits) {
  uint32_t type = 0;
  if (bits & 0x1) type |= 0x1;
  if (bits & 0x40) type |= 0x2;
  if (bits & 0x80) type |= 0x10;
  uint32_t options = 0;
  if (bits & 0x20) options |= 0x4;
  if (bits & 0x800) options |= 0x80;
  if (bits & 0x2000) options |= 0x20000;
  if (bits & 0x4000) options |= 0x40000;
  if ((bits & 0x6000) == 0) options |= 0x10000;
  if ((bits & 0x8000) == 0) options |= 0x80000;
  if ((bits & 0x10000) == 0) options |= 0x100000;
  if (bits & 0x40000) options |= 0x200000;
  if (bits & 0x100000) options |= 0x400000;
  if (bits & 0x200000) options |= 0x800000;
  SetScaleInitialised(s, 0);
  SetScaleType(s, type, kPropsTypeMask);
  SetScaleInitialised(s, 1);
  SetFigureOptions(s, options, kPropsOptionMask);
  MarkFigureOptionsSet(s);
}

// The first input holds per subplot the flags, four limits and, with nine columns, an overview
// rectangle. The optional second input holds 3-D views, each row naming its subplot, so it may
// cover just some of them. Both shapes are checked before anything is changed.
int ApplyProps(InstanceHandle& h, EngineContext* ctx, int nargin) {
  InstanceRecord* record = h.record();
  RealMatrix props;
  if (ReadRealMatrix(ctx, nargin - 1, &props) != kOk) return kErrWrongType;
  if ((props.cols != 5 && props.cols != 9) || props.rows != InstanceSubplotCount(record))
    return kErrBadSize;
  RealMatrix views;
  if (nargin >= 2) {
    if (ReadRealMatrix(ctx, 0, &views) != kOk) return kErrWrongType;
    if (views.count() != 0 && views.cols != k3DColumns) return kErrBadSize;
  }
  for (int32_t k = 0; k < props.rows; ++k) {
    ScaleObject* s = &record->subplots[k].scale;
    const int64_t bits = TruncateToInt64(props.at(k, 0));
    // The conversion goes through 64-bit integers because casting a negative or too large double
    // straight to uint32_t is undefined; the low 32 bits are kept.
    ApplyPropsFlags(s, static_cast<uint32_t>(static_cast<uint64_t>(bits)));
    SetExactScaleLimits(s, props.at(k, 1), props.at(k, 2), props.at(k, 3), props.at(k, 4));
    if (props.cols == 9) SetOverviewRect(s, props.at(k, 5), props.at(k, 6), props.at(k, 7), props.at(k, 8), 1);
  }
  for (int32_t r = 0; r < views.rows; ++r) {
    const double index = views.at(r, 0);
    // Subplot indices count from 0 and must be whole. The comparison is written negated so that
    // NaN fails it too. Properties and views already applied stay in place when a later row is
    // refused.
    if (!(index >= 0 && index < InstanceSubplotCount(record)) || index != std::trunc(index))
      return kErrIndexOutOfRange;
    ScaleObject* s = &record->subplots[static_cast<int32_t>(index)].scale;
    // Skips the index in column 0, so v[0] to v[15] are the remaining 16 of the 17 columns: flags,
    // projection, automatic aspect, position, target, up vector, zoom at v[12], then the data
    // aspect from v[13].
    const double* v = views.re + int64_t{r} * k3DColumns + 1;
    s->cameraFlags = static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(v[0])));
    s->orthographic = v[1] != 0 ? 1 : 0;
    s->autoAspect = v[2] != 0 ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
      s->cameraPosition[i] = v[3 + i];
      s->cameraTarget[i] = v[6 + i];
      s->cameraUp[i] = v[9 + i];
      s->dataAspect[i] = v[13 + i];
    }
    s->cameraZoom = v[12];
    // Must come last, after the fields of this view have been set.
    ComputeView3D(s);
  }
  return kOk;
}

// A state variable as StoreFigureStateVariables writes it now: the one
// description of the 3-D and sync matrices.
int PushStoredState(InstanceHandle& h, int32_t variable) {
  ZvMemoryBlock* block = h.block();
  const int32_t id = h.id();
  StoreFigureStateVariables(h);
  return PushVariableValue(block, id, 0, variable);
}

// With two outputs the 3-D matrix is pushed first, so the property matrix ends on top as the first
// result.
int PushProps(InstanceHandle& h, EngineContext* ctx, int outputs) {
  const InstanceRecord* record = h.record();
  if (outputs >= 2) {
    if (const int rc = PushStoredState(h, kVar3D); rc != kOk) return rc;
  }
  const int32_t n = InstanceSubplotCount(record);
  double r[4];
  bool overview = false;
  for (int32_t k = 0; k < n; ++k)
    overview = overview || GetOverviewRect(&record->subplots[k].scale, &r[0], &r[1], &r[2], &r[3]);
  // One subplot with an overview rectangle widens the matrix to nine columns for all rows;
  // subplots without one then get four zeros.
  const int32_t cols = overview ? 9 : 5;
  double* v = nullptr;
  if (const int rc = PushMatrix(ctx, n, cols, &v, nullptr); rc != kOk) return rc;
  for (int32_t k = 0; k < n; ++k, v += cols) {
    const ScaleObject* s = &record->subplots[k].scale;
    v[0] = FigureStateOptionBits(record, k) & kPropsBits;
    GetLockedScaleLimits(s, &v[1], &v[2], &v[3], &v[4]);
    if (overview && !GetOverviewRect(s, &v[5], &v[6], &v[7], &v[8])) v[5] = v[6] = v[7] = v[8] = 0;
  }
  return kOk;
}

// ---- subplotsync --------------------------------------------------------------------

int ApplySync(InstanceHandle& h, EngineContext* ctx, int) {
  InstanceRecord* record = h.record();
  const int32_t n = InstanceSubplotCount(record);
  if (IsEmptyValue(ctx, 0)) {
    for (int32_t k = 0; k < n; ++k) SetSubplotSyncGroup(h, k, 0, kSyncNone);
    return kOk;
  }
  RealMatrix s;
  if (const int rc = ReadPerSubplot(ctx, 0, record, 2, &s); rc != kOk) return rc;
  for (int32_t i = 0; i < n; ++i) {
    const double code = s.at(i, 0);
    // Codes 1, 2 and 3 select x, y and both; any other value, NaN included, means no sync.
    const int32_t mode = code == 1 ? kSyncX : code == 2 ? kSyncY : code == 3 ? kSyncXY : kSyncNone;
    const int64_t group = TruncateToInt64(s.at(i, 1));
    // A group number that does not fit 32 bits becomes group 0 rather than wrapping onto some
    // other group.
    const int32_t g = group > INT32_MAX || group < INT32_MIN ? 0 : static_cast<int32_t>(group);
    SetSubplotSyncGroup(h, i, g, mode);
    if (mode == kSyncNone) continue;
    record = h.record();
    // A subplot takes its scale from the first earlier one with both the same mode and the same
    // group. With rows (1 5), (3 5), (1 5) the third copies from the first, while the second
    // copies nothing because its mode differs.
    for (int32_t j = 0; j < i; ++j) {
      if (record->subplots[j].syncMode == mode && record->subplots[j].syncGroup == g) {
        CopySubplotScale(record, j, i, mode);
        break;
      }
    }
  }
  return kOk;
}

int PushSync(InstanceHandle& h, EngineContext*, int) {
  return PushStoredState(h, kVarSync);
}

// ---- subplotpos, subplotspring, subplotsize ----------------------------------------

struct LayoutUnits {
  double x = 8, y = 8;
  bool y_up = false;
};

// The steps stay at 8 when there is no device or the device gives no positive step, so callers can
// divide by them.
LayoutUnits UnitsOf(const ZvMemoryBlock* block) {
  LayoutUnits u;
  if (block->device != nullptr) {
    if (block->device->unitStepX > 0) u.x = block->device->unitStepX;
    if (block->device->unitStepY > 0) u.y = block->device->unitStepY;
    u.y_up = block->device->yAxisUp != 0;
  }
  return u;
}

// Rows hold x0, x1, y0, y1 in layout units counted from the figure's corner. With a corner at x
// 100 and a step of 8, column value 10 lands at 180. On a device whose y axis points up the step
// is negated: from y 600, value 2 lands at 584.
int ApplyPositions(InstanceHandle& h, EngineContext* ctx, int) {
  ZvMemoryBlock* block = h.block();
  InstanceRecord* record = h.record();
  RealMatrix p;
  if (const int rc = ReadPerSubplot(ctx, 0, record, 4, &p); rc != kOk) return rc;
  const LayoutUnits u = UnitsOf(block);
  const double fx = record->figure_rect[0], fy = record->figure_rect[2];
  const double ys = u.y_up ? -u.y : u.y;
  for (int32_t k = 0; k < p.rows; ++k)
    SetSubplotRect(&record->subplots[k].scale, fx + p.at(k, 0) * u.x, fx + p.at(k, 1) * u.x,
                   fy + p.at(k, 2) * ys, fy + p.at(k, 3) * ys);
  // A layout that is not free yet gets the same default springs for each subplot before it is made
  // free; one that is already free keeps its springs.
  if (!record->free_layout) {
    static constexpr double kFixed[kSpringFactors] = {1, 1, 0, 1, 1, 0};
    for (int32_t k = 0; k < p.rows; ++k) std::memcpy(record->springs[k], kFixed, sizeof kFixed);
    MakeFreeLayout(h);
  }
  return kOk;
}

// The inverse of ApplyPositions, using the same corner, steps and sign. A layout that is not free
// has no positions to report and gives an empty matrix.
int PushPositions(InstanceHandle& h, EngineContext* ctx, int) {
  ZvMemoryBlock* block = h.block();
  if (!GetFreeLayoutKind(h, nullptr, nullptr)) return PushEmpty(ctx);
  const InstanceRecord* record = h.record();
  const int32_t n = InstanceSubplotCount(record);
  const LayoutUnits u = UnitsOf(block);
  const double fx = record->figure_rect[0], fy = record->figure_rect[2];
  const double ys = u.y_up ? -u.y : u.y;
  double* v = nullptr;
  if (const int rc = PushMatrix(ctx, n, 4, &v, nullptr); rc != kOk) return rc;
  for (int32_t k = 0; k < n; ++k, v += 4) {
    GetSubplotRect(&record->subplots[k].scale, &v[0], &v[1], &v[2], &v[3]);
    v[0] = (v[0] - fx) / u.x, v[1] = (v[1] - fx) / u.x;
    v[2] = (v[2] - fy) / ys, v[3] = (v[3] - fy) / ys;
  }
  return kOk;
}

// One direction's three springs after clamping to 0..1: the first rule
// that matches.
void NormaliseSprings(double* t) {
  // The negated test turns NaN into 0 along with negative values. The rules below then leave at
  // least two springs above 0: (0, 2, -1) is clamped to (0, 1, 0) and becomes (0.5, 1, 0.5), while
  // (1, 1, 1) becomes (1, 1, 0).
  for (int i = 0; i < 3; ++i) t[i] = !(t[i] > 0) ? 0 : t[i] > 1 ? 1 : t[i];
  if (t[0] == 0 && t[1] == 0) t[0] = 0.5, t[1] = 0.5, t[2] = 1;
  else if (t[0] == 0 && t[2] == 0) t[0] = 0.5, t[1] = 1, t[2] = 0.5;
  else if (t[1] == 0 && t[2] == 0) t[0] = 1, t[1] = 0.5, t[2] = 0.5;
  else if (t[0] == 1 && t[1] == 1 && t[2] == 1) t[2] = 0;
}

int ApplySprings(InstanceHandle& h, EngineContext* ctx, int) {
  RealMatrix s;
  if (const int rc = ReadPerSubplot(ctx, 0, h.record(), kSpringFactors, &s); rc != kOk)
    return rc;
  // The shape is checked before this call, so a wrong matrix does not alter the layout. Matrix and
  // record are fetched afterwards, so no pointer from before the change is used.
  if (const int rc = SetFreeLayout(h, false); rc != kOk) return rc;
  if (const int rc = ReadRealMatrix(ctx, 0, &s); rc != kOk) return rc;
  InstanceRecord* record = h.record();
  for (int32_t k = 0; k < s.rows; ++k) {
    double t[kSpringFactors];
    for (int i = 0; i < kSpringFactors; ++i) t[i] = s.at(k, i);
    // The six factors are two independent triples, one per direction.
    NormaliseSprings(t);
    NormaliseSprings(t + 3);
    std::memcpy(record->springs[k], t, sizeof t);
  }
  return kOk;
}

int PushSprings(InstanceHandle& h, EngineContext* ctx, int) {
  if (!GetFreeLayoutKind(h, nullptr, nullptr)) return PushEmpty(ctx);
  const InstanceRecord* record = h.record();
  const int32_t n = InstanceSubplotCount(record);
  double* v = nullptr;
  if (const int rc = PushMatrix(ctx, n, kSpringFactors, &v, nullptr); rc != kOk) return rc;
  for (int32_t k = 0; k < n; ++k)
    std::memcpy(v + int64_t{k} * kSpringFactors, record->springs[k], sizeof record->springs[k]);
  return kOk;
}

// Two inputs are width and height in device units and are used as they are; a single input of two
// values is in layout units. With steps of 8, (80, 25) means 640 by 200.
int ApplySize(InstanceHandle& instance, EngineContext* ctx, int nargin) {
  ZvMemoryBlock* block = instance.block();
  double w = 0, h = 0;
  if (nargin >= 2) {
    if (ReadRealScalarArg(ctx, 1, &w) != kOk || ReadRealScalarArg(ctx, 0, &h) != kOk)
      return kErrWrongType;
  } else {
    RealMatrix v;
    if (ReadRealMatrix(ctx, 0, &v) != kOk) return kErrWrongType;
    if (v.count() != 2) return kErrBadSize;
    const LayoutUnits u = UnitsOf(block);
    w = v.re[0] * u.x;
    h = v.re[1] * u.y;
  }
  // Written negated so that NaN is refused together with zero and negative sizes.
  if (!(w > 0) || !(h > 0)) return kErrBadArg;
  return ResizeSubplotsWithSprings(instance, w, h);
}

int PushSize(InstanceHandle& instance, EngineContext* ctx, int outputs) {
  ZvMemoryBlock* block = instance.block();
  const InstanceRecord* record = instance.record();
  const double w = record->figure_rect[1] - record->figure_rect[0];
  // The second y may lie below the first when the axis points up, so the height is taken without
  // its sign.
  const double h = std::fabs(record->figure_rect[3] - record->figure_rect[2]);
  if (outputs >= 2) {
    // The height goes first so that the width, the first result, ends on top.
    if (const int rc = PushReal(ctx, h); rc != kOk) return rc;
    return PushReal(ctx, w);
  }
  const LayoutUnits u = UnitsOf(block);
  double* v = nullptr;
  if (const int rc = PushMatrix(ctx, 1, 2, &v, nullptr); rc != kOk) return rc;
  v[0] = (w + u.x - 1) / u.x;
  v[1] = (h + u.y - 1) / u.y;
  return kOk;
}

// ---- subplotparam -------------------------------------------------------------------

int ApplyParams(InstanceHandle& h, EngineContext* ctx, int nargin) {
  ZvMemoryBlock* block = h.block();
  const int32_t id = h.id();
  if (!IsList(ctx, 0)) return kErrWrongType46;
  // The copy on top is unpacked; the input stays below as the result.
  if (const int rc = CopyValues(ctx, 0, 1); rc != kOk) return rc;
  int32_t count = 0;
  if (const int rc = UnpackList(ctx, &count); rc != kOk) return rc;
  (void)nargin;
  // Runs from the last item to the first, because the last one lies on top of the stack.
  for (int32_t k = count - 1; k >= 0; --k)
    if (const int rc = StoreSubplotParam(block, id, k); rc != kOk) return rc;
  return kOk;
}

// Pushes one value per subplot in ascending order and packs them into one list, the form
// ApplyParams takes.
int PushParams(InstanceHandle& h, EngineContext* ctx, int) {
  ZvMemoryBlock* block = h.block();
  const int32_t id = h.id();
  const int32_t n = InstanceSubplotCount(h.record());
  for (int32_t k = 0; k < n; ++k)
    if (const int rc = PushSubplotParam(block, id, k, false); rc != kOk) return rc;
  return PackList(ctx, n, false, nullptr, 0);
}

// The descriptor is a template argument, so each command gets its own plain function with the
// signature the table needs.
template <const LayoutBuiltin& B>
int LayoutEntry(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  return RunLayoutBuiltin(ctx, nargin, nargout, selector, B);
}

constexpr LayoutBuiltin kSubplots{&ApplyLayoutText, &PushLayoutText, true, true, false};
constexpr LayoutBuiltin kProps{&ApplyProps, &PushProps, false, true, false};
// The only command that applies an empty input: it removes all subplots from their sync groups.
constexpr LayoutBuiltin kSync{&ApplySync, &PushSync, false, true, true};
constexpr LayoutBuiltin kPositions{&ApplyPositions, &PushPositions, true, true, false};
constexpr LayoutBuiltin kSize{&ApplySize, &PushSize, false, true, false};
// The springs stored are the input clamped and normalised: with one output
// they, not the input, are the result.
constexpr LayoutBuiltin kSprings{&ApplySprings, &PushSprings, false, true, false};
constexpr LayoutBuiltin kParams{&ApplyParams, &PushParams, true, false, false};

const MainTableRow kLayoutRows[] = {
    {"subplots", &LayoutEntry<kSubplots>},
    {"subplotprops", &LayoutEntry<kProps>},
    {"subplotsync", &LayoutEntry<kSync>},
    {"subplotpos", &LayoutEntry<kPositions>},
    {"subplotsize", &LayoutEntry<kSize>},
    {"subplotspring", &LayoutEntry<kSprings>},
    {"subplotparam", &LayoutEntry<kParams>},
};

}  // namespace

// The table has static storage, so the pointer stays valid; the count follows from the array size
// when rows are added.
const MainTableRow* LayoutBuiltinRows(size_t* count) {
  *count = sizeof kLayoutRows / sizeof kLayoutRows[0];
  return kLayoutRows;
}

}  // namespace kvx
