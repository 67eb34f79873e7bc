/*
 * Sets up or reports the axes of the subplot being drawn. Each command checks its arguments on the
 * engine's value stack, applies them to the subplot's ScaleObject and removes the inputs; the
 * alternate scale, the custom ticks and the legend also append an element to the display list,
 * completed before these commands change the scale object. A failed argument check returns its
 * error code with the inputs still on the stack. The noAutoLock field of the scale decides whether
 * plotoption has any effect and whether a bare "lock" locks. Text arguments are views of engine
 * bytes, so the order in which they are converted matters.
 */
#include "plotting/builtins/scale_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "app/store/framework_errors.h"
#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stream.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"
#include "graphics/render/scale_zoom.h"

namespace kvx {
namespace {

// The element count of the value at depth (-1 when it has no dims).
int64_t CountAt(EngineContext* ctx, int32_t depth) {
  int64_t count = 0;
  DimsOut out;
  out.count = &count;
  return GetDims(ctx, depth, out) == kOk ? count : -1;
}

// The text at depth as the engine's native bytes (the value becomes bytes).
int ReadText(EngineContext* ctx, int32_t depth, std::string_view* out) {
  // A null pointer from the engine becomes an empty view. The view points at engine memory, so it
  // holds only while the value stays where it is on the stack.
  char* text = nullptr;
  int length = 0;
  if (const int rc = GetNativeText(ctx, depth, false, &text, &length); rc != kOk) return rc;
  *out = std::string_view(text != nullptr ? text : "", static_cast<size_t>(length));
  return kOk;
}

// Drops the n inputs and ends a command that has no result. A negative nargout, the statement
// form, still gets a void value; with nargout 0 nothing is pushed.
int FinishInputs(DrawContract* c, int n) {
  DropValues(c->ctx, 0, n);
  return c->nargout < 0 ? PushVoid(c->ctx) : kOk;
}

// Pushes a 1 x n row of the values.
int PushRow(EngineContext* ctx, const double* v, int32_t n) {
  double* re = nullptr;
  // No values give a 0 x 0 matrix, not 1 x 0.
  if (const int rc = PushMatrix(ctx, n > 0 ? 1 : 0, n, &re, nullptr); rc != kOk) return rc;
  for (int32_t i = 0; i < n; ++i) re[i] = v[i];
  return kOk;
}

// The result of daspect and scalefactor, once their input is applied: the
// three values as a row, unless no result is asked for (a statement with an
// input gives void).
int PushTripleResult(DrawContract* c, const double* v) {
  // A negative nargout without an input falls through to the row, so a plain daspect statement
  // yields the current values. nargin still counts the input here, although the callers have
  // popped it by now.
  if (c->nargout == 0) return kOk;
  if (c->nargout < 0 && c->nargin >= 1) return PushVoid(c->ctx);
  return PushRow(c->ctx, v, 3);
}

// "db", "log" or "lin" of an axis by its type bits.
const char* AxisTypeText(uint32_t type, uint32_t db, uint32_t log) {
  // The db bit is tested first and wins when both bits are set.
  return (type & db) != 0 ? "db" : (type & log) != 0 ? "log" : "lin";
}

// [limits, types] = scale.
int ScaleQuery(DrawContract* c) {
  const ScaleObject* s = &c->subplot->scale;
  double v[6] = {};
  int32_t n = 0;
  if (IsScale3D(s)) {
    GetScaleLimits(s, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    n = 6;
  } else {
    // Only axes whose state is at least kAxisGiven add a pair, so a 2-D query returns zero, two or
    // four limits. The pairs are packed from the front: when only y is given, its range stands in
    // v[0] and v[1].
    if (s->axisState[kAxisX] >= kAxisGiven) {
      GetVisibleXRange(s, &v[n], &v[n + 1]);
      n += 2;
    }
    // The state tested is that of whichever y axis is selected at the moment.
    const int y_axis = s->altAxisSelected != 0 ? kAxisAltY : kAxisY;
    if (s->axisState[y_axis] >= kAxisGiven) {
      GetVisibleYRange(s, &v[n], &v[n + 1]);
      n += 2;
    }
  }
  uint32_t type = 0;
  GetScaleType(s, &type);
  // Each part has at most three letters, so the longest text, such as "loglog", takes six bytes
  // and the terminator and fits the eight.
  char text[8];
  std::strcpy(text, AxisTypeText(type, kScaleDbX, kScaleLogX));
  std::strcat(text, AxisTypeText(type, kScaleDbY, kScaleLogY));
  // The first result goes on top.
  if (c->nargout >= 2) {
    if (const int rc = PushText(c->ctx, static_cast<int>(std::strlen(text)), text); rc != kOk)
      return rc;
  }
  return PushRow(c->ctx, v, n);
}

// The limits are those the axes concerned show already, locked.
bool LockedAt(const ScaleObject* s, const double* v, int32_t n) {
  // v holds a lower and an upper limit for each axis: with n = 4, axis 0 is compared with v[0] and
  // v[1], axis 1 with v[2] and v[3]. The comparison is exact, and one axis in a state other than
  // kAxisUserFixed is enough to fail.
  for (int32_t axis = 0; axis < n / 2; ++axis)
    if (s->axisState[axis] != kAxisUserFixed || s->lowerLimit[axis] != v[2 * axis] ||
        s->upperLimit[axis] != v[2 * axis + 1])
      return false;
  return true;
}

// The "no" prefix of a keyword.
bool StripNo(std::string_view* word) {
  // The size test leaves a bare "no" as it is; "nogrid" becomes "grid".
  if (word->size() > 2 && word->substr(0, 2) == "no") {
    word->remove_prefix(2);
    return true;
  }
  return false;
}

// A keyword and the option bits it sets, or clears after "no". ApplyPlotOption passes the bits as
// the mask too, so a combined entry such as "xygrid" changes both axes and leaves other options
// alone.
struct OptionKeyword {
  const char* name;
  uint32_t bits;
};
constexpr OptionKeyword kOptionKeywords[] = {
    {"frame", kOptionFrame}, {"margin", kOptionMargin},        {"label", kOptionLabel},
    {"legend", kOptionLegend}, {"xgrid", kOptionGridX},        {"ygrid", kOptionGridY},
    {"xygrid", kOptionGridX | kOptionGridY}, {"xticks", kOptionTicks << kOptionShiftX},
    {"yticks", kOptionTicks << kOptionShiftY},
    {"xyticks", (kOptionTicks << kOptionShiftX) | (kOptionTicks << kOptionShiftY)},
};

// A legend position, written under the kOptionLegendCorner mask so that a new corner replaces the
// old one. "trlegend" has the value 0 and relies entirely on that mask.
struct LegendCorner {
  const char* name;
  uint32_t bits;
};
constexpr LegendCorner kLegendCorners[] = {
    {"trlegend", 0x000000}, {"tllegend", 0x400000}, {"brlegend", 0x800000}, {"bllegend", 0xC00000}};

// Applies one plotoption keyword; false for an unknown one.
bool ApplyPlotOption(ScaleObject* s, std::string_view word) {
  for (const LegendCorner& corner : kLegendCorners)
    if (word == corner.name) {
      SetFigureOptions(s, corner.bits, kOptionLegendCorner);
      return true;
    }
  // The corner names and "fullgrid" are matched before the prefix is stripped, so they have no
  // "no" form.
  if (word == "fullgrid") {
    SetFigureOptions(s, kOptionGridFull, kOptionGridStyles);
    MarkFigureOptionsSet(s);
    return true;
  }
  const bool clear = StripNo(&word);
  // None, basic and full share the kOptionGridStyles mask, so each choice replaces the others.
  // These keywords also mark the options as set, which "xgrid", "ygrid" and "xygrid" do not.
  if (word == "grid") {
    SetFigureOptions(s, clear ? kOptionGridNone : kOptionGridBasic, kOptionGridStyles);
    MarkFigureOptionsSet(s);
    return true;
  }
  if (word == "fill3d") {
    // This bit lives in cameraFlags, not in the figure options, so it is changed directly.
    s->cameraFlags = clear ? s->cameraFlags & ~kCameraFill : s->cameraFlags | kCameraFill;
    return true;
  }
  for (const OptionKeyword& k : kOptionKeywords)
    if (word == k.name) {
      SetFigureOptions(s, clear ? 0 : k.bits, k.bits);
      return true;
    }
  return false;
}

}  // namespace

// Gathers five bits of the flags into the type word: bit 0 becomes 1, bit 6 becomes 2, bit 7
// becomes 16, bit 12 becomes 64 and bit 22 becomes 512; other bits are ignored. Flags of 4225
// (4096 + 128 + 1) give 64 + 16 + 1 = 81.
uint32_t ScaleTypeOfFlags(uint32_t f) {
  return (f & 1u) | ((f >> 6 & 1u) * 2) | ((f >> 7 & 1u) * 16) | ((f >> 12 & 1u) * 64) |
         ((f >> 22 & 1u) * 512);
}

// The loop only collects type, alternate, lock and limits; the scale is changed after it, so a bad
// argument returns with the scale as it was. Without inputs and without a requested result nothing
// changes.
int ScaleCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  const int n = c->nargin;
  if (const int rc = CheckArgs(ctx, n, nullptr); rc != kOk) return rc;
  if (c->nargout >= 1) return n > 0 ? kErrTooManyArgin : ScaleQuery(c);
  ScaleObject* s = &c->subplot->scale;
  uint32_t type = 0, alternate = 0;
  bool lock = false;
  double limits[6] = {};
  int32_t limit_count = 0;
  for (int i = 0; i < n; ++i) {
    const int32_t depth = InputDepth(n, i);
    if (IsChar(ctx, depth)) {
      if (i != 0) return kErrBadArg;
      std::string_view text;
      if (const int rc = ReadText(ctx, depth, &text); rc != kOk) return rc;
      const size_t slash = text.find('/');
      // Without a slash, find gives npos and min takes the whole text. "lock" goes through the
      // lookup as well but is tested before its result, so it need not be a known type name.
      const ScaleTypeName* first = FindScaleTypeName(text.data(), std::min(slash, text.size()));
      if (text == "lock") {
        lock = true;
      } else if (first == nullptr) {
        return kErrUnknownOpt;
      } else if (slash == std::string_view::npos) {
        type = first->type;
        alternate = first->allowed;
      } else {
        // "name/lname": the first name's types, the second one's menu choices.
        const std::string_view second = text.substr(slash + 1);
        // The part after the slash must begin with 'l' and be a known name itself; otherwise the
        // whole option is refused.
        const ScaleTypeName* other = second.empty() || second[0] != 'l'
                                         ? nullptr
                                         : FindScaleTypeName(second.data(), second.size());
        if (other == nullptr) return kErrUnknownOpt;
        type = first->type;
        alternate = other->allowed;
      }
      continue;
    }
    const int64_t count = CountAt(ctx, depth);
    // A single number is a flags value, never a limit. As first argument it sets the types, as
    // second the alternatives, of which only log x, log y and dB y are kept.
    if (count == 1) {
      if (i >= 2) return kErrBadArg;
      int32_t flags = 0;
      if (const int rc = GetIntScalar(ctx, depth, true, &flags); rc != kOk) return rc;
      const uint32_t word = ScaleTypeOfFlags(static_cast<uint32_t>(flags));
      if (i == 0)
        type = word;
      else
        alternate = word & (kScaleLogX | kScaleLogY | kScaleDbY);
      continue;
    }
    // Limits come last, as lower and upper pairs for one, two or three axes. A value without dims
    // has count -1 and is refused here as well.
    if ((count != 2 && count != 4 && count != 6) || i != n - 1) return kErrBadArg;
    RealMatrix m;
    if (const int rc = ReadRealMatrix(ctx, depth, &m); rc != kOk) return rc;
    limit_count = static_cast<int32_t>(count);
    // Copied out because m ends with this pass of the loop.
    for (int32_t k = 0; k < limit_count; ++k) limits[k] = m.re[k];
  }
  // Room is checked and the section opened before the scale is changed, so a full display list
  // leaves the limits and types alone.
  if (n > 0) {
    if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c)); rc != kOk) return rc;
    if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  }
  const double* v = limits;
  if (limit_count == 0) {
    if (n > 0) {
      SetScaleOptions(s, alternate, type);
      // Only "lock" as the sole argument locks the scale as it stands.
      if (lock && n == 1 && s->noAutoLock == 0) LockScale(s);
    }
  } else if (lock) {
    // Limits already locked at these values are left untouched. Otherwise the scale is unlocked
    // first and then given the exact limits; two limits pass 0, 0 for y, so [0 10] is handed on as
    // 0, 10, 0, 0.
    if (!LockedAt(s, v, limit_count)) {
      UnlockScale(s);
      if (limit_count == 6)
        SetExactScaleLimits3D(s, v[0], v[1], v[2], v[3], v[4], v[5]);
      else
        SetExactScaleLimits(s, v[0], v[1], limit_count >= 4 ? v[2] : 0, limit_count >= 4 ? v[3] : 0);
    }
  } else if (limit_count == 6) {
    // Six limits turn the scale into a 3-D one before they are set.
    SetScaleOptions(s, alternate, type);
    SetScale3D(s, 1);
    SetScaleLimits(s, v[0], v[1], v[2], v[3], v[4], v[5]);
  } else if (IsScale3D(s)) {
    // On a scale that is 3-D already, two or four limits replace x and y only, and the types read
    // above are not applied on this path.
    SetExactScaleLimits(s, v[0], v[1], limit_count >= 4 ? v[2] : 0, limit_count >= 4 ? v[3] : 0);
  } else {
    SetScaleOptions(s, alternate, type);
    SetScaleLimits(s, v[0], v[1], limit_count >= 4 ? v[2] : 0, limit_count >= 4 ? v[3] : 0, 0, 0);
  }
  return FinishInputs(c, n);
}

// Accepts a logical value only, not a number. The element is written first, so a failure there
// leaves the scale unswitched. Switching on also calls SetAltAxisRight; switching off does not
// reverse that here.
int AltScaleCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  if (!IsLogical(ctx, 0)) return kErrWrongType46;
  uint8_t on = 0;
  if (const int rc = GetBool(ctx, 0, &on); rc != kOk) return rc;
  ElementCursor cur;
  if (const int rc = BeginCommandElement(c, kAltScaleElement, -1, -1, 1, &cur); rc != kOk)
    return rc;
  PutNumber(&cur, on != 0 ? 1 : 0);
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  ScaleObject* s = &c->subplot->scale;
  SetAltScaleActive(s, on);
  if (on != 0) SetAltAxisRight(s, 1);
  return FinishInputs(c, c->nargin);
}

int DataAspectCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  ScaleObject* s = &c->subplot->scale;
  if (c->nargin >= 1) {
    const int64_t count = CountAt(ctx, 0);
    // An empty value that is not text passes null instead of three factors; anything else must be
    // numeric with exactly three elements.
    if (count == 0 && !IsChar(ctx, 0)) {
      SetDataAspect(s, nullptr);
    } else {
      RealMatrix m;
      if (IsChar(ctx, 0) || ReadRealMatrix(ctx, 0, &m) != kOk) return kErrWrongType46;
      if (m.count() != 3) return kErrBadSize;
      SetDataAspect(s, m.re);
    }
    // Popped before the result is pushed, so the result takes the input's place on the stack.
    PopValue(ctx);
  }
  // The status of the query below is ignored, so entries it does not fill are returned as 0.
  double aspect[3] = {};
  (void)GetDataAspect(s, aspect);
  return PushTripleResult(c, aspect);
}

int PlotOptionCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  const int n = c->nargin;
  if (const int rc = CheckArgs(ctx, n, "[S+"); rc != kOk) return rc;
  ScaleObject* s = &c->subplot->scale;
  // With noAutoLock nonzero the keywords are not looked up at all, and even an unknown one
  // succeeds. Otherwise they are applied in argument order, and those before an unknown keyword
  // stay applied when the error returns.
  if (s->noAutoLock == 0) {
    for (int i = 0; i < n; ++i) {
      std::string_view word;
      if (const int rc = ReadText(ctx, InputDepth(n, i), &word); rc != kOk) return rc;
      if (!ApplyPlotOption(s, word)) return kErrUnknownOpt;
    }
  }
  return FinishInputs(c, n);
}

int ScaleFactorCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  ScaleObject* s = &c->subplot->scale;
  if (c->nargin >= 1) {
    RealMatrix m;
    if (IsChar(ctx, 0) || ReadRealMatrix(ctx, 0, &m) != kOk) return kErrWrongType46;
    const int64_t k = m.count();
    if (k < 1 || k > 3) return kErrBadSize;
    // One factor serves all three axes, two leave z at 1: [2] gives 2, 2, 2 and [2 3] gives 2, 3,
    // 1.
    const double a = m.re[0], b = k >= 2 ? m.re[1] : a, z = k == 3 ? m.re[2] : k == 2 ? 1 : a;
    SetScaleFactors(s, a, b, z);
    PopValue(ctx);
  }
  double f[3] = {};
  GetScaleFactors(s, &f[0], &f[1], &f[2]);
  return PushTripleResult(c, f);
}

// Writes one warning on the error stream when a text of `command` is longer
// than the `limit` characters the subplot keeps (the text is cut there).
static void WarnTextCut(EngineContext* ctx, std::string_view command, size_t limit) {
  char buf[96];
  // snprintf returns the length of the untruncated message, so the write below is clamped to the
  // 95 characters the buffer can hold. The name is printed by length because a string_view need
  // not be terminated.
  const int n = std::snprintf(buf, sizeof buf, "Warning: %.*s: text cut to %zu characters",
                              static_cast<int>(command.size()), command.data(), limit);
  if (n <= 0) return;
  (void)StreamWrite(ctx, 2, buf, std::min(n, static_cast<int>(sizeof buf) - 1));
  (void)StreamWriteEol(ctx, 2);
}

int LabelCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  const int n = c->nargin;
  if (const int rc = CheckArgs(ctx, n, "S[SS"); rc != kOk) return rc;
  std::string_view t[3];
  // Read from the first argument upwards: converting a value can move those above it, while the
  // views already taken lie below it and stay valid.
  for (int i = 0; i < n && i < 3; ++i)
    if (const int rc = ReadText(ctx, InputDepth(n, i), &t[i]); rc != kOk) return rc;
  auto cut = [](std::string_view v) { return v.size() > kAxisLabelBytes; };
  // One warning covers all the labels, however many are too long.
  if (std::any_of(std::begin(t), std::end(t), cut))
    WarnTextCut(ctx, "label", kAxisLabelBytes);
  // Omitted labels are passed as a null pointer with length 0.
  SetAxisLabels(&c->subplot->scale, t[0].data(), static_cast<int>(t[0].size()), t[1].data(),
                static_cast<int>(t[1].size()), t[2].data(), static_cast<int>(t[2].size()));
  return FinishInputs(c, n);
}

int TitleCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  if (const int rc = CheckArgs(ctx, c->nargin, "S"); rc != kOk) return rc;
  std::string_view text;
  if (const int rc = ReadText(ctx, 0, &text); rc != kOk) return rc;
  // The warning does not stop the command; the full text and its length are still passed on.
  if (text.size() > kSubplotTitleBytes) WarnTextCut(ctx, "title", kSubplotTitleBytes);
  SetSubplotTitle(&c->subplot->scale, text.data(), static_cast<int>(text.size()));
  return FinishInputs(c, c->nargin);
}

// Stores positions and labels as one element, then switches the axis to custom ticks. The
// arguments are read in order, so converting the label text, which lies on top, does not move the
// matrices read before it.
int TicksCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  const int n = c->nargin;
  if (const int rc = CheckArgs(ctx, n, nullptr); rc != kOk) return rc;
  // The axis: "x" or "y" in either case, or 1 or 2.
  int axis = -1;
  const int32_t axis_depth = InputDepth(n, 0);
  if (IsChar(ctx, axis_depth)) {
    // The count is tested before the conversion and the byte length after it, so a single
    // character that takes several bytes leaves axis at -1 and is refused.
    if (CountAt(ctx, axis_depth) == 1) {
      std::string_view text;
      if (const int rc = ReadText(ctx, axis_depth, &text); rc != kOk) return rc;
      const char letter = text.size() == 1 ? text[0] : 0;
      axis = letter == 'x' || letter == 'X' ? 0 : letter == 'y' || letter == 'Y' ? 1 : -1;
    }
  } else {
    double v = 0;
    if (ReadRealScalarArg(ctx, axis_depth, &v) == kOk && (v == 1 || v == 2)) axis = v == 1 ? 0 : 1;
  }
  if (axis < 0) return kErrBadArg;
  RealMatrix major, minor;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &major); rc != kOk) return rc;
  std::string_view text;
  // The third argument may be the minor ticks or the label text; a fourth can only be the text.
  for (int i = 2; i < n; ++i) {
    const int32_t depth = InputDepth(n, i);
    if (IsChar(ctx, depth)) {
      if (i != n - 1) return kErrWrongType;  // the label text comes last
      if (const int rc = ReadText(ctx, depth, &text); rc != kOk) return rc;
    } else {
      if (i != 2) return kErrWrongType;
      if (const int rc = ReadRealMatrix(ctx, depth, &minor); rc != kOk) return rc;
    }
  }
  const int64_t text_cells = (static_cast<int64_t>(text.size()) + 7) / 8;
  // Cells for the axis, the major count and values, the minor count and values, the text length
  // and the text in 8-byte cells. Three major ticks, two minor ones and 5 bytes of text need 1 + 1
  // + 3 + 1 + 2 + 1 + 1 = 10. The puts below must match this sum.
  const int64_t rest = 1 + 1 + major.count() + 1 + minor.count() + 1 + text_cells;
  ElementCursor cur;
  if (const int rc = BeginCommandElement(c, kTicksElement, -1, -1, rest, &cur); rc != kOk)
    return rc;
  PutNumber(&cur, axis);
  PutNumber(&cur, static_cast<double>(major.count()));
  PutNumbers(&cur, major.re, major.count());
  PutNumber(&cur, static_cast<double>(minor.count()));
  PutNumbers(&cur, minor.re, minor.count());
  PutNumber(&cur, static_cast<double>(text.size()));
  PutText(&cur, text.data(), static_cast<int64_t>(text.size()));
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  // Set only after the element is complete, so the option is not switched on for ticks that failed
  // to be written.
  const uint32_t bit = kOptionCustomTicks << (axis == 0 ? kOptionShiftX : kOptionShiftY);
  SetFigureOptions(&c->subplot->scale, bit, bit);
  return FinishInputs(c, n);
}

int LegendCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  const int n = c->nargin;
  if (const int rc = CheckArgs(ctx, n, nullptr); rc != kOk) return rc;
  // The text first: reading it replaces the value in place, which moves the
  // values above it, so style records read before it would be left behind.
  const int32_t text_depth = InputDepth(n, 0);
  if (!IsChar(ctx, text_depth)) return kErrWrongType;
  std::string_view text;
  if (const int rc = ReadText(ctx, text_depth, &text); rc != kOk) return rc;
  StyleRecords styles;
  if (n >= 2) {
    if (const int rc = ReadStyleArgument(ctx, InputDepth(n, 1), c->style, &styles); rc != kOk)
      return rc;
  } else {
    DefaultStyle(c->style, &styles);
  }
  // One entry a line; a final line feed starts none.
  int64_t entries = 0;
  // Both "a\nb" and "a\nb\n" count 2, since a last line feed meets both conditions but is counted
  // once. An empty line in the middle is an entry of its own.
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || i + 1 == text.size()) ++entries;
  // Empty text writes no element and still succeeds.
  if (entries > 0) {
    const int64_t text_cells = (static_cast<int64_t>(text.size()) + 7) / 8;
    // Two counts, four cells left at 0, eight cells for each style and the text rounded up: "a\nb"
    // needs 2 + 4 + 16 + 1 = 23.
    const int64_t rest = 2 + 4 + 8 * entries + text_cells;
    ElementCursor cur;
    if (const int rc = BeginCommandElement(c, kLegendElement, -1, -1, rest, &cur); rc != kOk)
      return rc;
    PutNumber(&cur, static_cast<double>(entries));
    PutNumber(&cur, static_cast<double>(text.size()));
    for (int k = 0; k < 4; ++k) PutNumber(&cur, 0);  // the renderer's
    for (int64_t k = 0; k < entries; ++k) PutStyle(&cur, &styles.At(k), false);
    PutText(&cur, text.data(), static_cast<int64_t>(text.size()));
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
    ScaleObject* s = &c->subplot->scale;
    // Adds the legend to the options on offer and keeps those already there.
    SetAvailableFigureOptions(s, s->availableOptions | kOptionLegend);
  }
  return FinishInputs(c, n);
}

}  // namespace kvx
