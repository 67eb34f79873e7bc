/*
 * Turns the inputs of bar and arrow commands into elements appended to the draw contract's list:
 * one bar element per series, and two polylines, shaft and head, per arrow. Both commands follow
 * the same path: gather style options, sort the inputs by position, check sizes and room, open a
 * section if needed, write the elements, widen the subplot's automatic limits, and drop the
 * inputs. Room is checked before a section is opened, so a lack of room is reported with nothing
 * appended.
 */
#include "plotting/builtins/bar_commands.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/commands/style_properties.h"
#include "graphics/render/scale_mapping.h"
#include "plotting/builtins/line_plots.h"

namespace kvx {

namespace {

constexpr int64_t kStyle4 = kStyleLinePartCells;
constexpr int64_t kStyle8 = kStyleAllCells;

bool IsPlainNumber(EngineContext* ctx, int32_t depth) {
  if (!IsPlainMatrix(ctx, depth) || IsStyleArgument(ctx, depth)) return false;
  int32_t rows = 0, cols = 0;
  return GetMatrix(ctx, depth, &rows, &cols, nullptr, nullptr) == kOk && rows == 1 && cols == 1;
}

// The first letter of the text at depth, 0 for an empty text.
int FirstLetter(EngineContext* ctx, int32_t depth, char* out) {
  char* text = nullptr;
  int length = 0;
  if (const int rc = GetNativeText(ctx, depth, false, &text, &length); rc != kOk) return rc;
  *out = length > 0 && text != nullptr ? text[0] : 0;
  return kOk;
}

enum class BarKind { kGrouped, kStacked, kInterval };

int BarsCommon(DrawContract* c, bool horizontal) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  if (const int rc = TakeIdArgument(ctx, &n, &id); rc != kOk) return rc;
  if (const int rc = GatherStyleOptions(ctx, &n); rc != kOk) return rc;
  if (const int rc = RefuseNamedArguments(ctx, n); rc != kOk) return rc;
  const int total = n;
  // A trailing number is taken as an id only when there are more than three inputs; as the third
  // of three it is the width. The id is read but left on the stack, so n shrinks while total still
  // counts it for the final drop.
  if (n > 3 && IsPlainNumber(ctx, 0)) {
    if (const int rc = ReadRealScalarArg(ctx, 0, &id); rc != kOk) return rc;
    --n;
  }
  const int skip = total - n;  // depth of the last input still in play
  // With an id on top, each remaining input lies one deeper than n alone suggests.
  auto depth = [&](int i) { return InputDepth(n, i) + skip; };
  int numeric = 0;
  while (numeric < n && !IsChar(ctx, depth(numeric)) && !IsStyleArgument(ctx, depth(numeric)))
    ++numeric;
  if (numeric < 1 || numeric > 3) return kErrBadArg;
  int next = numeric;
  BarKind kind = BarKind::kGrouped;
  if (next < n && IsChar(ctx, depth(next))) {
    char letter = 0;
    if (const int rc = FirstLetter(ctx, depth(next), &letter); rc != kOk) return rc;
    // Setting bit 0x20 folds ASCII capitals to small letters. An empty text gives letter 0, falls
    // into the default case and keeps the grouped kind.
    switch (letter | 0x20) {
      case 's': kind = BarKind::kStacked; break;
      case 'i': kind = BarKind::kInterval; break;
      case 'g': kind = BarKind::kGrouped; break;
      default:
        if (letter != 0) return kErrUnknownOpt;
    }
    ++next;
  }
  StyleRecord start;
  InitStyleRecord(&start);
  start.lineStyle = kLineNone;
  StyleRecords styles;
  DefaultStyle(&start, &styles);
  styles.fallback.flags |= StyleFlags::Fill;
  if (next < n) {
    if (const int rc = ReadStyleArgument(ctx, depth(next), &start, &styles); rc != kOk) return rc;
    ++next;
  }
  if (next < n) return kErrBadArg;
  for (int32_t k = 0; k < styles.count; ++k) {
    StyleRecord& r = styles.records[k];
    if (r.lineStyle == kLineNone && (r.flags & StyleFlags::Fill) == 0) {
      r.fillColor = r.color;
      r.flags |= StyleFlags::Fill;
    }
  }

  RealMatrix m[3];
  for (int i = 0; i < numeric; ++i)
    if (const int rc = ReadRealMatrix(ctx, depth(i), &m[i]); rc != kOk) return rc;
  const RealMatrix& y = numeric >= 2 ? m[1] : m[0];
  const RealMatrix* x = numeric >= 2 && m[0].count() > 0 ? &m[0] : nullptr;
  double w = 0.8, g = 0.8;
  if (numeric == 3) {
    const int64_t k = m[2].count();
    if (k > 2) return kErrBadSize;
    if (k >= 1) w = m[2].re[0];
    if (k == 2) g = m[2].re[1];
  }
  const int64_t bars = y.cols;
  if (kind == BarKind::kInterval && y.rows % 2 != 0) return kErrBadSize;
  // Each row of y is a series and each column a bar position; an interval series takes two rows,
  // so four rows make two series.
  const int64_t series = kind == BarKind::kInterval ? y.rows / 2 : y.rows;
  if (x != nullptr && (x->cols != bars || (x->rows != 1 && x->rows != series)))
    return kErrIncompSize;

  // Layout: bar width, the step between the series of a group and the
  // first series' offset.
  const double d = x != nullptr && x->cols >= 2 ? x->at(0, 1) - x->at(0, 0) : 1;
  double width = w, step = 0, offset0 = 0;
  if (kind != BarKind::kStacked) {
    // The group fills g * d: its extent (series - 1) * step + width equals step * (series - 1 +
    // w). With two series, d = 1 and w = g = 0.8, step is 0.8 / 1.8 = 0.444, width 0.356 and
    // offset0 -0.222, which puts the outer edges at -0.4 and 0.4.
    if (series >= 2) {
      step = g * d / (static_cast<double>(series - 1) + w);
      width = w * step;
      offset0 = w * step / 2 - g * d / 2;
    } else {
      width = w * d;
    }
  }
  // Cells per bar: a position and a value, or a position and two ends for an interval. The 3 in
  // the next line covers the flags, the width and the bar count, and must match the numbers put
  // before the positions.
  const int64_t per_bar = kind == BarKind::kInterval ? 3 : 2;
  const int64_t rest = kStyle4 + 3 + per_bar * bars;
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c) + (kElementHeaderCells + rest) * series);
      rc != kOk)
    return rc;
  if (series == 0) {
    if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
    DropValues(ctx, 0, total);
    return kOk;
  }
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;

  ScaleObject* s = &c->subplot->scale;
  const bool stacked = kind == BarKind::kStacked;
  for (int64_t t = 0; t < series; ++t) {
    // Stacks go from the last (tallest) series to the first.
    const int64_t i = stacked ? series - 1 - t : t;
    const int64_t colour_index = stacked ? series - 1 - i : i;
    StyleRecord style = styles.count >= 2   ? styles.records[colour_index % styles.count]
                        : styles.count == 1 ? styles.records[0]
                                            : styles.fallback;
    if ((style.flags & StyleFlags::DefaultColors) != 0) {
      style.flags = static_cast<uint8_t>(style.flags & ~StyleFlags::DefaultColors);
      style.color = style.fillColor = kDefaultColorCycle[colour_index % 7];
    }
    const double offset = offset0 + static_cast<double>(i) * step;
    ElementCursor cur;
    // The number is the one-based row of y where the series starts: interval series 1 uses rows 2
    // and 3 counted from zero and gets 3.
    const int32_t number = static_cast<int32_t>(kind == BarKind::kInterval ? 2 * i + 1 : i + 1);
    if (const int rc = BeginElement(&c->list, kBarElement, id, number, rest, &cur); rc != kOk)
      return rc;
    PutStyle(&cur, &style, true);
    PutNumber(&cur, (horizontal ? 1 : 0) | (kind == BarKind::kInterval ? 2 : 0));
    PutNumber(&cur, width);
    PutNumber(&cur, static_cast<double>(bars));
    const int64_t xrow = x != nullptr && x->rows > 1 ? i : 0;
    for (int64_t j = 0; j < bars; ++j)
      PutNumber(&cur, (x != nullptr ? x->at(xrow, j) : static_cast<double>(j + 1)) + offset);
    // The index of the first value is kept so that the limits can be taken from the finished
    // numbers, stacked totals included. An interval writes its two rows back to back, so one run
    // of 2 * bars covers them.
    const int32_t values = cur.at;
    for (int64_t j = 0; j < bars; ++j) {
      if (kind == BarKind::kInterval) {
        PutNumber(&cur, y.at(2 * i + 1, j));
      } else if (stacked) {
        // A stacked bar carries the running total of rows 0 to i, not its own height: rows holding
        // 2, 3 and 4 give totals 9, 5 and 2 in drawing order, so the shorter bars come later and
        // the taller ones stay visible beyond them.
        double sum = 0;
        for (int64_t r = 0; r <= i; ++r) sum += y.at(r, j);
        PutNumber(&cur, sum);
      } else {
        PutNumber(&cur, y.at(i, j));
      }
    }
    if (kind == BarKind::kInterval)
      for (int64_t j = 0; j < bars; ++j) PutNumber(&cur, y.at(2 * i, j));
    const double* v = cur.element + values;
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
    const int count = static_cast<int>(bars * (kind == BarKind::kInterval ? 2 : 1));
    if (horizontal) ExtendAutoScaleLimits(s, v, nullptr, nullptr, count);
    else ExtendAutoScaleLimits(s, nullptr, v, nullptr, count);
  }
  // Grouped and stacked bars are measured from zero, so the value axis must contain it; intervals
  // float between their two ends.
  if (kind != BarKind::kInterval)
    IncludeOriginInScale(s, horizontal ? 1 : 0, horizontal ? 0 : 1, 0);
  // The position axis reaches the outer bar edges.
  double edge[2];
  // The distance from the first to the last series of a group. With two series, three bars, no x
  // and the default widths, the edges are 1 - 0.222 - 0.178 = 0.6 and 3 + 0.178 + 0.444 - 0.222 =
  // 3.4.
  const double spread = static_cast<double>(series - 1) * step;
  if (x == nullptr) {
    edge[0] = 1 + offset0 - width / 2;
    edge[1] = width / 2 + spread + static_cast<double>(bars) + offset0;
  } else {
    const double lo = *std::min_element(x->re, x->re + x->count());
    const double hi = *std::max_element(x->re, x->re + x->count());
    edge[0] = lo + offset0 - width / 2;
    edge[1] = hi + width / 2 + spread + offset0;
  }
  if (bars > 0) {
    if (horizontal) ExtendAutoScaleLimits(s, nullptr, edge, nullptr, 2);
    else ExtendAutoScaleLimits(s, edge, nullptr, nullptr, 2);
  }
  DropValues(ctx, 0, total);
  return kOk;
}

}  // namespace

int AppendBars(DrawContract* c) { return BarsCommon(c, false); }
int AppendHorizontalBars(DrawContract* c) { return BarsCommon(c, true); }

// ---- quiver -------------------------------------------------------------------

int AppendQuiver(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  if (const int rc = GatherStyleOptions(ctx, &n); rc != kOk) return rc;
  if (const int rc = RefuseNamedArguments(ctx, n); rc != kOk) return rc;
  // With four or more inputs the positions come first, unless the fourth is a style, as in u, v,
  // scale, style. The later indices shift by two, so u is input 2 with positions and input 0
  // without.
  const bool grid = n >= 4 && !IsStyleArgument(ctx, InputDepth(n, 3));
  const int first_uv = grid ? 2 : 0;
  const int scale_index = first_uv + 2, style_index = first_uv + 3;
  if (n > style_index + 1 || n < first_uv + 2) return kErrBadArg;
  double factor_s = 1;
  if (n > scale_index) {
    if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, scale_index), &factor_s); rc != kOk)
      return rc;
  }
  StyleRecords styles;
  DefaultStyle(c->style, &styles);
  if (n > style_index) {
    if (const int rc = ReadStyleArgument(ctx, InputDepth(n, style_index), c->style, &styles);
        rc != kOk)
      return rc;
  }
  const StyleRecord style = styles.At(0);
  RealMatrix u, v, xm, ym;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, first_uv), &u); rc != kOk) return rc;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, first_uv + 1), &v); rc != kOk) return rc;
  if (u.rows != v.rows || u.cols != v.cols) return kErrIncompSize;
  const int64_t rows = u.rows, cols = u.cols;
  if (grid) {
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 0), &xm); rc != kOk) return rc;
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &ym); rc != kOk) return rc;
    const bool x_full = xm.rows == rows && xm.cols == cols;
    const bool x_vector = (xm.rows == 1 || xm.cols == 1) && xm.count() == cols;
    const bool y_full = ym.rows == rows && ym.cols == cols;
    const bool y_vector = (ym.rows == 1 || ym.cols == 1) && ym.count() == rows;
    if (!(x_full || x_vector) || !(y_full || y_vector)) return kErrIncompSize;
  }
  if (u.count() == 0) {
    DropValues(ctx, 0, n);
    return kOk;
  }
  auto at_x = [&](int64_t i, int64_t j) {
    if (!grid) return static_cast<double>(j + 1);
    return xm.count() == cols ? xm.re[j] : xm.at(i, j);
  };
  auto at_y = [&](int64_t i, int64_t j) {
    if (!grid) return static_cast<double>(i + 1);
    return ym.count() == rows ? ym.re[i] : ym.at(i, j);
  };
  double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < cols; ++j) {
      xmin = std::fmin(xmin, at_x(i, j));
      xmax = std::fmax(xmax, at_x(i, j));
      ymin = std::fmin(ymin, at_y(i, j));
      ymax = std::fmax(ymax, at_y(i, j));
    }
  // Grid steps; a single row or column borrows the other direction's step,
  // and a single point counts as a unit cell.
  double dx = cols > 1 ? (xmax - xmin) / static_cast<double>(cols - 1) : 0;
  double dy = rows > 1 ? (ymax - ymin) / static_cast<double>(rows - 1) : 0;
  if (cols <= 1) dx = rows > 1 ? dy : 1;
  if (rows <= 1) dy = cols > 1 ? dx : 1;
  const double cell = std::fmin(dx, dy);
  // The small starting value, about 1.5e-8, keeps the divisions below finite when every arrow is
  // zero.
  double longest = std::sqrt(2.220446049250313e-16);
  for (int64_t k = 0; k < u.count(); ++k) {
    const double len = std::sqrt(u.re[k] * u.re[k] + v.re[k] * v.re[k]);
    if (len > longest) longest = len;
  }
  // The longest arrow gets 0.9 of a cell times the scale: with cell 1, scale 1 and longest 5 the
  // factor is 0.18, and (3, 4) is drawn as (0.54, 0.72). Scale 0 switches this off and draws u and
  // v in data units.
  const double factor = factor_s == 0 ? 1 : factor_s * 0.9 * cell / longest;
  const double head = 0.3 * cell * (factor_s == 0 ? 1 : factor_s);

  const int64_t each = 2 * kElementHeaderCells + 2 * kStyle8 + (1 + 4) + (1 + 6);
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c) + each * rows * cols); rc != kOk)
    return rc;
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < cols; ++j) {
      const double x0 = at_x(i, j), y0 = at_y(i, j);
      const double du = u.at(i, j), dv = v.at(i, j);
      const double x1 = x0 + factor * du, y1 = y0 + factor * dv;
      // (a, b) points along the arrow, and the barbs step back by it and sideways by half its
      // length. With (a, b) = (0.3, 0) and the tip at (1, 0) the barbs end at (0.7, 0.15) and
      // (0.7, -0.15).
      const double a = head * du / longest, b = head * dv / longest;
      ElementCursor cur;
      if (const int rc = BeginElement(&c->list, kPolylineElement, -1, -1, kStyle8 + 5, &cur);
          rc != kOk)
        return rc;
      PutStyle(&cur, &style, false);
      const double shaft[5] = {2, x0, x1, y0, y1};
      PutNumbers(&cur, shaft, 5);
      if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
      if (const int rc = BeginElement(&c->list, kPolylineElement, -1, -1, kStyle8 + 7, &cur);
          rc != kOk)
        return rc;
      PutStyle(&cur, &style, false);
      const double tip[7] = {3,          x1 - a - b / 2, x1, x1 - a + b / 2,
                             y1 - b + a / 2, y1,         y1 - b - a / 2};
      PutNumbers(&cur, tip, 7);
      if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
    }
  // The limits come from the positions widened by one grid step, not from the arrow tips; at scale
  // 1 the longest arrow spans 0.9 of a cell and stays inside.
  const double xs[2] = {xmin - dx, xmax + dx}, ys[2] = {ymin - dy, ymax + dy};
  ExtendAutoScaleLimits(&c->subplot->scale, xs, ys, nullptr, 2);
  DropValues(ctx, 0, n);
  return kOk;
}

}  // namespace kvx
