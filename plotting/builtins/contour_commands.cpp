/*
 * Turns matrices into plot elements: contour curves of a grid of values in 2-D or 3-D, and one
 * element holding a polynomial and a square matrix for erlocus. ContourLines settles the levels
 * and axis limits, traces each curve straight into the free cells behind the list, and lets
 * StoreContourElement pack it and move the fill. If a 2-D level is filled, SortByArea finally
 * reorders the new elements. Both commands use the free data stack as scratch space and drop their
 * inputs only at the end, because the matrices are read in place.
 */
#include "plotting/builtins/contour_commands.h"

#include <cmath>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/kernels/polynomial_kernels.h"
#include "engine/kernels/shell_sort.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "numeric/control/loci/contour_tracer.h"

namespace kvx {

namespace {

// Level colours by level index modulo 7: black, blue, red, magenta, green,
// cyan, yellow.
constexpr uint32_t kContourColours[7] = {0xFF000000u, 0xFFFF0000u, 0xFF0000FFu, 0xFFFF00FFu,
                                         0xFF008000u, 0xFFFFFF00u, 0xFF00FFFFu};

// Cells of a curve element before its points: header, 8 style cells, count.
constexpr int32_t kCurveHead = kElementHeaderCells + kStyleAllCells + 1;

// The levels of one call: listed values, or `count` automatic ones.
struct Levels {
  // Points into the input matrix, so it holds only until the inputs are dropped.
  const double* listed = nullptr;
  double single = 0;
  int32_t count = 0;
  bool automatic = false;
  double zmin = 0, zmax = 0;
  double At(int32_t k) const {
    if (automatic) return AutomaticContourLevel(zmin, zmax, k, count);
    return listed != nullptr ? listed[k] : single;
  }
};

// The style of level k with its colour from the cycle when it keeps the
// default colours.
StyleRecord LevelStyle(const StyleRecords& styles, int32_t k) {
  // Styles repeat by their own count and colours by 7: with three records, level 8 takes record 2
  // and, if that keeps the default colours, colour 1, blue.
  StyleRecord s = styles.At(k);
  if ((s.flags & StyleFlags::DefaultColors) != 0) {
    s.flags = static_cast<uint8_t>(s.flags & ~StyleFlags::DefaultColors);
    s.color = s.fillColor = kContourColours[k % 7];
  }
  return s;
}

// Writes the curve traced into the free cells behind the list (count at
// fill + 12, x from fill + 13, y r cells further) as one element.
void StoreContourElement(DisplayListWriter* list, int32_t kind, const StyleRecord& style,
                         int32_t points, int32_t r, const double* z) {
  double* e = list->base + list->fill;
  double* x = e + kCurveHead;
  // The point count is unknown while tracing, so y starts r cells after x and is closed up here:
  // with 3 points and r = 100, cells 100 to 102 move to 3 to 5. The ranges overlap when r is below
  // 2 * points, hence memmove.
  std::memmove(x + points, x + r, static_cast<size_t>(points) * 8);
  int32_t length = kStyleAllCells + 1 + 2 * points;
  if (z != nullptr) {
    // Must follow the move, since unmoved y values may still lie where z goes.
    for (int32_t k = 0; k < points; ++k) x[2 * points + k] = *z;
    length += points;
  }
  e[0] = kind;
  e[1] = -1;
  e[2] = -1;
  // Counts the cells after the element header: 5 points give 8 + 1 + 10 = 19, or 24 with z.
  e[3] = length;
  StoreElementStyle(list->base, list->fill, &style, false);
  e[kCurveHead - 1] = points;
  // Moved last, because StoreElementStyle takes the fill as the start of this element.
  list->fill += kElementHeaderCells + length;
}

// The elements from `start` to the fill, largest polygon first; nothing
// changes when the cells or the data stack lack the room.
void SortByArea(EngineContext* ctx, DisplayListWriter* list, int32_t start) {
  const DisplayListView view{list->base, list->fill};
  int32_t count = 0;
  ElementView e;
  for (int32_t pos = start; pos < list->fill && ReadElement(view, pos, &e); pos += e.size())
    ++count;
  const int32_t span = list->fill - start;
  // The sorted copy is built behind the fill, so the span must fit a second time: elements in
  // cells 100 to 159 need 60 free cells.
  if (count < 2 || int64_t{list->fill} + span > list->capacity) return;
  int64_t bytes = 0;
  uint64_t* top = nullptr;
  GetFreeDataSpace(ctx, &bytes, &top);
  // Each element needs an 8-byte area and a 4-byte position; the areas come first, which keeps
  // them aligned.
  if (bytes < int64_t{count} * 12) return;
  double* areas = reinterpret_cast<double*>(top);
  int32_t* positions = reinterpret_cast<int32_t*>(areas + count);
  int32_t k = 0;
  for (int32_t pos = start; k < count && ReadElement(view, pos, &e); pos += e.size(), ++k) {
    int32_t points = 0;
    const double* xy =
        e.Count(kCurveHead - 1, 2, &points) ? e.Cells(kCurveHead, 2 * int64_t{points}) : nullptr;
    // Areas are negated so that an ascending sort puts the largest first.
    areas[k] = xy != nullptr ? NegativePolygonArea(xy, xy + points, points) : 0;
    positions[k] = pos;
  }
  ShellSortDoublesWithInts(areas, positions, count, 1);
  double* out = list->base + list->fill;
  int32_t at = 0;
  for (k = 0; k < count; ++k) {
    const int32_t size = kElementHeaderCells + static_cast<int32_t>(list->base[positions[k] + 3]);
    std::memcpy(out + at, list->base + positions[k], static_cast<size_t>(size) * 8);
    at += size;
  }
  // The unsorted cells stay intact until here, as the positions refer to them; the reordered
  // elements fill the same span, so the fill does not change.
  std::memcpy(list->base + start, out, static_cast<size_t>(span) * 8);
}

}  // namespace

int ContourLines(DrawContract* c, bool three_d) {
  EngineContext* ctx = c->ctx;
  const int n = c->nargin;
  StyleRecords styles;
  DefaultStyle(c->style, &styles);
  // The inputs are z, limits, levels and style in that order: with n = 4 the style is at depth 0
  // and z at depth 3.
  if (n >= 4) {
    if (const int rc = ReadStyleArgument(ctx, 0, c->style, &styles); rc != kOk) return rc;
  }
  RealMatrix levels_in, limits, zm;
  if (n >= 3) {
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 2), &levels_in); rc != kOk) return rc;
  }
  if (n >= 2) {
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &limits); rc != kOk) return rc;
    if (limits.count() != 4 && limits.count() != 0) return kErrBadSize;
  }
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 0), &zm); rc != kOk) return rc;
  const int32_t m = zm.rows, cols = zm.cols;
  int64_t free_bytes = 0;
  uint64_t* free_top = nullptr;
  GetFreeDataSpace(ctx, &free_bytes, &free_top);
  // The tracer's marks take one byte per matrix element.
  if (free_bytes < zm.count()) return kErrDataOverflow;
  uint8_t* marks = reinterpret_cast<uint8_t*>(free_top);

  ContourGrid g;
  g.z = zm.re;
  g.m = m;
  g.n = cols;
  g.x0 = 1, g.x1 = cols, g.y0 = 1, g.y1 = m;
  // If either axis has equal ends, all four limits are ignored and the axes stay 1 to cols and 1
  // to m.
  if (limits.count() == 4 && limits.re[0] != limits.re[1] && limits.re[2] != limits.re[3]) {
    g.x0 = limits.re[0], g.x1 = limits.re[1], g.y0 = limits.re[2], g.y1 = limits.re[3];
  }

  Levels levels;
  const bool have_range = ContourRange(zm.re, zm.count(), &levels.zmin, &levels.zmax);
  const int64_t listed = levels_in.count();
  if (listed == 0 || listed == 1) {
    levels.automatic = true;
    double want = kDefaultContourLevels;
    if (listed == 1) want = std::trunc(levels_in.re[0]);
    // A lone number is a count of levels, cut to a whole number. The negated test turns NaN into 0
    // levels, and the cap comes before the cast, so a huge value cannot overflow int32_t.
    levels.count = !(want > 0) ? 0 : want > kMaxContourLevels ? kMaxContourLevels
                                                                : static_cast<int32_t>(want);
    if (!have_range) levels.count = 0;
  } else if (listed == 2 && levels_in.re[0] == levels_in.re[1]) {
    // Two equal values mean one level, since a lone number would be read as a count: [3 3] draws
    // level 3.
    levels.single = levels_in.re[0];
    levels.count = 1;
  } else {
    if (listed > INT32_MAX) return kErrBadSize;
    levels.listed = levels_in.re;
    levels.count = static_cast<int32_t>(listed);
  }

  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  DisplayListWriter* list = &c->list;
  // Taken after the subplot header, so undoing the curves keeps the header.
  const int32_t start_fill = list->fill;
  ScaleObject* s = &c->subplot->scale;
  if (three_d) SetScale3D(s, 1);
  {
    const double xs[2] = {g.x0, g.x1}, ys[2] = {g.y0, g.y1};
    double zs[2] = {levels.zmin, levels.zmax};
    if (!levels.automatic && levels.count > 0) {
      zs[0] = levels.At(0);
      zs[1] = levels.At(levels.count - 1);
    }
    ExtendAutoScaleLimits(s, xs, ys, three_d ? zs : nullptr, 2);
  }

  bool filled = false;
  int rc = kOk;
  for (int32_t k = 0; k < levels.count && rc == kOk; ++k) {
    const double level = levels.At(k);
    const StyleRecord style = LevelStyle(styles, k);
    const bool close = (style.flags & StyleFlags::Fill) != 0;
    filled = filled || close;
    // Marks belong to one level; left over, they would affect the tracing of the next.
    std::memset(marks, 0, static_cast<size_t>(zm.count()));
    ForEachContourStart(g, level, marks, [&](ContourStart start) {
      // The walk over the starts goes on after a failure, so the remaining calls return at once.
      if (rc != kOk) return;
      // Splits the free cells between x and y: capacity 1000 and fill 100 give (1000 - 112 - 5) /
      // 2 = 441 points, with x from cell 113 and y from 554.
      const int64_t r64 = (int64_t{list->capacity} - (int64_t{list->fill} + 12) - 5) / 2;
      const int32_t r = r64 > INT32_MAX ? INT32_MAX : r64 < 0 ? 0 : static_cast<int32_t>(r64);
      double* x = list->base + list->fill + kCurveHead;
      int32_t points = 0;
      // A curve that does not fit makes the whole call fail, so that the
      // framework enlarges the list and draws the figure again.
      if (!TraceContour(g, level, close, start, marks, x, x + r, r, &points)) {
        rc = kErrPlotOverflow;
        return;
      }
      if (points == 0) return;
      // r allowed for x and y only. In the case above 400 points fit in 2-D, but with z they need
      // 100 + 13 + 1200 = 1313 cells.
      if (three_d && int64_t{list->fill} + kCurveHead + 3 * int64_t{points} > list->capacity) {
        rc = kErrPlotOverflow;
        return;
      }
      StoreContourElement(list, three_d ? kPolyline3Element : kPolylineElement, style, points, r,
                          three_d ? &level : nullptr);
    });
  }
  if (rc != kOk) {
    list->fill = start_fill;
    return rc;
  }

  if (filled && !three_d && have_range) {
    // A filled level below every value fills the whole grid.
    int32_t chosen = -1;
    for (int32_t k = 0; k < levels.count; ++k) {
      const double level = levels.At(k);
      if (!(level < levels.zmin) || (styles.At(k).flags & StyleFlags::Fill) == 0) continue;
      // Each such level would cover the same grid, so only the highest is kept: of -1, 0 and 1
      // below data starting at 2, level 1 wins.
      if (chosen < 0 || level > levels.At(chosen)) chosen = k;
    }
    // The rectangle takes 13 cells before its points and 8 for its corners, 21 in all.
    if (chosen >= 0 && int64_t{list->fill} + 21 < list->capacity) {
      double* x = list->base + list->fill + kCurveHead;
      const double corners[8] = {g.x0, g.x0, g.x1, g.x1, g.y0, g.y1, g.y1, g.y0};
      std::memcpy(x, corners, sizeof corners);
      // With points and r both 4, y already lies right behind x and the move changes nothing.
      StoreContourElement(list, kPolylineElement, LevelStyle(styles, chosen), 4, 4, nullptr);
    }
    SortByArea(ctx, list, start_fill);
  }
  DropValues(ctx, 0, n);
  return kOk;
}

int AppendContour(DrawContract* c) { return ContourLines(c, false); }
int AppendContour3(DrawContract* c) { return ContourLines(c, true); }

// ---- erlocus ------------------------------------------------------------------

int AppendErlocusObject(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  const int n = c->nargin;
  // Levels and colours come together or not at all.
  if (n == 3) return kErrTooManyArgin;
  RealMatrix colours, levels, rm, pm;
  int32_t L = 0;
  if (n == 4) {
    if (const int rc = ReadRealMatrix(ctx, 0, &colours); rc != kOk) return rc;
    if (colours.cols != 3 || colours.rows < 1) return kErrBadSize;
    if (const int rc = ReadRealMatrix(ctx, 1, &levels); rc != kOk) return rc;
    if (levels.rows != 1 && levels.cols != 1) return kErrNonVector;
    if (levels.count() != colours.rows) return kErrIncompSize;
    L = colours.rows;
  }
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &rm); rc != kOk) return rc;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 0), &pm); rc != kOk) return rc;
  if (rm.rows == 0) {
    if (pm.cols > 1) return kErrIncompSize;
    DropValues(ctx, 0, n);
    return kOk;
  }
  if (rm.rows != rm.cols) return kErrIncompSize;
  const int32_t deg = rm.rows;
  if (pm.rows != 1) return kErrNonRowVector;
  // A polynomial of degree deg has deg + 1 coefficients: a 3 by 3 matrix needs four.
  if (pm.cols != deg + 1) return kErrIncompSize;

  const int64_t nn = int64_t{deg} * deg;
  // Asks for more than the element takes: deg = 3 and L = 2 need 32 cells here, while the element
  // has 22.
  if (int64_t{c->list.fill} + HeaderCellsNeeded(*c) + 3 * int64_t{deg} + nn + 6 + 4 * int64_t{L} >=
      c->list.capacity)
    return kErrPlotOverflow;
  // The roots are found in the free data stack: a copy of p, their real and
  // imaginary parts and the root finder's work.
  const int64_t root_words = (deg + 1) + 2 * int64_t{deg} + nn + deg;
  int64_t free_bytes = 0;
  uint64_t* top = nullptr;
  GetFreeDataSpace(ctx, &free_bytes, &top);
  // Tested before the element is begun, so a full data stack leaves the list untouched.
  if (free_bytes < root_words * 8) return kErrDataOverflow;

  // Colour bytes are packed eight to a cell, rounded up: 3 levels have 9 bytes and take 2 cells.
  const int64_t colour_cells = (3 * int64_t{L} + 7) / 8;
  ElementCursor cur;
  if (const int rc = BeginCommandElement(c, kErlocusElement, -1, 1,
                                         deg + 3 + nn + L + colour_cells, &cur);
      rc != kOk)
    return rc;
  PutNumber(&cur, deg);
  PutNumbers(&cur, pm.re, deg + 1);
  PutNumbers(&cur, rm.re, nn);
  PutNumber(&cur, L);
  for (int32_t k = 0; k < L; ++k) PutNumber(&cur, levels.re[k] * levels.re[k]);
  // Each colour part is scaled by 255 and cut to its low byte, so 0.5 becomes 127.
  if (unsigned char* out = PutByteCells(&cur, colour_cells)) {
    for (int64_t k = 0; k < 3 * int64_t{L}; ++k)
      out[k] = static_cast<unsigned char>(
          static_cast<uint64_t>(TruncateToInt64(255 * colours.re[k])) & 0xFF);
  }
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;

  double* a = reinterpret_cast<double*>(top);
  double* re = a + deg + 1;
  double* im = re + deg;
  double* work = im + deg;
  std::memcpy(a, pm.re, static_cast<size_t>(deg + 1) * 8);
  // With a zero leading coefficient or one that is not finite, the root finder is skipped: the
  // element stays, but the limits are not extended to the roots.
  bool finite = pm.re[0] != 0;
  for (int32_t k = 0; k <= deg; ++k) finite = finite && std::isfinite(a[k]);
  if (finite) {
    (void)FindPolyRoots(a, deg, re, im, work);
    ExtendAutoScaleLimits(&c->subplot->scale, re, im, nullptr, deg);
  }
  DropValues(ctx, 0, n);
  return kOk;
}

int ErlocusCommand(DrawContract* c) {
  const int32_t fill = c->list.fill;
  const int rc = AppendErlocusObject(c);
  // An overflow is passed on so that the list can be enlarged and the figure drawn again.
  if (rc == kOk || rc == kErrPlotOverflow) return rc;
  // Bad arguments draw nothing and are not reported.
  c->list.fill = fill;
  // AppendErlocusObject drops the inputs only when it succeeds, so after an error they are still
  // on the stack.
  DropValues(c->ctx, 0, c->nargin);
  // Keeps RunDrawEntry from marking the figure changed.
  c->unchanged = true;
  return kOk;
}

}  // namespace kvx
