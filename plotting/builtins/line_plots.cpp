// The line commands (line_plots.h): plot and plot3 (PlotCommon), area, polar,
// fplot (its samples taken through calls that resume the command), line and
// line3, circle and activeregion, each appending its elements to the open
// display list. Entry points: the Append* functions, rows of the graphics
// tables (plotting/builtins/graphics_tables.cpp).
#include "plotting/builtins/line_plots.h"

#include <cmath>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/named_args.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/name_resolution.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/commands/style_properties.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"

namespace kvx {

namespace {

// Cell counts of the two style forms. Each BeginElement size below that includes kLineStyle8 is
// paired with PutStyle(..., false), and each with kLineStyle4 with PutStyle(..., true); change
// both together or the announced size no longer fits.
constexpr int64_t kLineStyle8 = kStyleAllCells;
constexpr int64_t kLineStyle4 = kStyleLinePartCells;

// What every line plot does first: checks the inputs, takes the id, gathers
// the style options into one structure and refuses other named arguments.
int CommonSteps(DrawContract* c, const char* signature, int* n, double* id, bool* id_given) {
  // The order matters: CheckArgs sees the inputs as passed, then TakeIdArgument and
  // GatherStyleOptions may change n. RefuseNamedArguments comes last so that it meets only named
  // arguments the two before it did not take. Callers must compute every InputDepth from the
  // updated n.
  if (const int rc = CheckArgs(c->ctx, *n, signature); rc != kOk) return rc;
  if (const int rc = TakeIdArgument(c->ctx, n, id, id_given); rc != kOk) return rc;
  if (const int rc = GatherStyleOptions(c->ctx, n); rc != kOk) return rc;
  return RefuseNamedArguments(c->ctx, *n);
}

// The first input that is a style argument (-1 none); it must be the last
// or the second-to-last input, and an input after it is the id.
int FindTrailingStyle(EngineContext* ctx, int n, int* style_index, double* id) {
  *style_index = -1;
  for (int i = 0; i < n; ++i) {
    if (IsStyleArgument(ctx, InputDepth(n, i))) {
      *style_index = i;
      break;
    }
  }
  if (*style_index < 0) return kOk;
  // For n = 5 a style at input 2 is refused, one at input 3 makes input 4 the id, and one at input
  // 4 leaves `id` as the caller or the named argument set it.
  if (*style_index < n - 2) return kErrWrongType;
  if (*style_index == n - 2) return ReadRealScalarArg(ctx, 0, id);
  return kOk;
}

// The shared steps, then the trailing style; `data` is the count of inputs
// before the style (all of them without one).
int StepsWithTrailingStyle(DrawContract* c, int* n, double* id, int* style_index, int* data) {
  if (const int rc = CommonSteps(c, nullptr, n, id, nullptr); rc != kOk) return rc;
  if (const int rc = FindTrailingStyle(c->ctx, *n, style_index, id); rc != kOk) return rc;
  *data = *style_index >= 0 ? *style_index : *n;
  return kOk;
}

// An index outside 0..n-1 means that no style was passed; callers use -1 for that. `start` is the
// record the style builds on in both cases.
int ReadStyleAt(DrawContract* c, int n, int index, const StyleRecord* start, StyleRecords* out) {
  if (index < 0 || index >= n) {
    DefaultStyle(start, out);
    return kOk;
  }
  return ReadStyleArgument(c->ctx, InputDepth(n, index), start, out);
}

// The shared steps, then the style at input `style_index` when there are
// more inputs, and the id after it: when there are exactly `id_count`
// inputs, or (id_count 0) whenever an input follows the style.
int ReadPositionalStyle(DrawContract* c, const char* signature, int style_index, int id_count,
                        int* n, double* id, StyleRecords* styles) {
  if (const int rc = CommonSteps(c, signature, n, id, nullptr); rc != kOk) return rc;
  // With style_index 2 and id_count 4 (line, line3) only a call with exactly four inputs has a
  // positional id. With id_count 0 (polar) any input after the style is enough, so input 3 is read
  // whenever n > 3.
  const bool has_id = id_count > 0 ? *n == id_count : *n > style_index + 1;
  if (has_id) {
    if (const int rc = ReadRealScalarArg(c->ctx, InputDepth(*n, style_index + 1), id); rc != kOk)
      return rc;
  }
  return ReadStyleAt(c, *n, *n > style_index ? style_index : -1, c->style, styles);
}

// Value (row k, column j) with rows and columns of one broadcast.
double Broadcast(const RealMatrix& m, int64_t k, int64_t j) {
  // No bounds are checked here. Callers must have shown that each dimension is 1 or reaches past
  // the index, as FitsBroadcast does for the plots.
  return m.at(m.rows == 1 ? 0 : k, m.cols == 1 ? 0 : j);
}

// Writes row k of m as `count` values (column j of a one-column matrix
// repeats); an absent matrix gives 1, 2, 3, ...
void PutRow(ElementCursor* cur, const RealMatrix* m, int64_t k, int64_t count) {
  // Writes straight into the element at the cursor and moves the cursor afterwards; the caller
  // must have reserved `count` cells. Rows lie one after another in memory, so a full-width row is
  // copied in one block from offset k * cols.
  double* out = cur->element + cur->at;
  if (m == nullptr) {
    for (int64_t j = 0; j < count; ++j) out[j] = static_cast<double>(j + 1);
  } else if (m->cols == count && count > 0) {
    std::memcpy(out, m->re + (m->rows == 1 ? 0 : k) * m->cols, static_cast<size_t>(count) * 8);
  } else {
    for (int64_t j = 0; j < count; ++j) out[j] = Broadcast(*m, k, j);
  }
  cur->at += static_cast<int32_t>(count);
}

// The staircase of C points: x0, x1, x1, x2, x2, ... and y0, y0, y1, y1, ...
void PutStairs(ElementCursor* cur, const RealMatrix* m, int64_t k, int64_t columns, bool is_x) {
  double* out = cur->element + cur->at;
  // For columns = 3 there are 5 points: t = 0..4 gives j = 0, 1, 1, 2, 2 for x and 0, 0, 1, 1, 2
  // for y. With columns = 0 this would be -1, so the caller must rule that out.
  const int64_t points = 2 * columns - 1;
  for (int64_t t = 0; t < points; ++t) {
    const int64_t j = is_x ? (t + 1) / 2 : t / 2;
    out[t] = m == nullptr ? static_cast<double>(j + 1) : Broadcast(*m, k, j);
  }
  cur->at += static_cast<int32_t>(points);
}

// `rows` and `cols` are the largest sizes among the inputs. A matrix with 0 rows therefore fails
// as soon as another has a row, and passes only when all have none.
bool FitsBroadcast(const RealMatrix& m, int32_t rows, int32_t cols) {
  return (m.rows == 1 || m.rows == rows) && (m.cols == 1 || m.cols == cols);
}

// Header and limits for a command that appends nothing.
int FinishEmpty(DrawContract* c, int n) {
  // Room is checked before the section is opened, so an overflow leaves the list as it was.
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c)); rc != kOk) return rc;
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  DropValues(c->ctx, 0, n);
  return kOk;
}

// Works in two passes. The first reads and checks the inputs and adds up the cells of every row;
// the second appends one element per row. Errors in the inputs or lack of room are thus found
// before the first element is begun.
int PlotCommon(DrawContract* c, bool three_d) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  int style_index = -1, data = 0;
  if (const int rc = StepsWithTrailingStyle(c, &n, &id, &style_index, &data); rc != kOk) return rc;
  // Counts only the inputs before the style. Without a style string a trailing id would count as
  // data, so plot(y, 5) takes 5 as the y matrix.
  if (three_d ? data != 3 : (data < 1 || data > 2)) return kErrWrongType;
  StyleRecords styles;
  if (const int rc = ReadStyleAt(c, n, style_index, c->style, &styles); rc != kOk) return rc;

  RealMatrix m[3];
  for (int i = 0; i < data; ++i)
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, i), &m[i]); rc != kOk) return rc;
  // With one input x stays null, and PutRow and PutStairs then count 1, 2, 3, ... in its place.
  const RealMatrix* x = data >= 2 ? &m[0] : nullptr;
  const RealMatrix* y = data >= 2 ? &m[1] : &m[0];
  const RealMatrix* z = three_d ? &m[2] : nullptr;
  int32_t rows = 0, cols = 0;
  for (int i = 0; i < data; ++i) {
    if (m[i].rows > rows) rows = m[i].rows;
    if (m[i].cols > cols) cols = m[i].cols;
  }
  for (int i = 0; i < data; ++i)
    if (!FitsBroadcast(m[i], rows, cols)) return kErrIncompSize;
  if ((x != nullptr && x->rows == 0) || y->rows == 0 || (z != nullptr && z->rows == 0))
    return FinishEmpty(c, n);

  // Decided per row, since each row can have its own style. The cols > 0 test keeps the point
  // count 2 * cols - 1 from becoming -1 for empty rows; plot3 ignores the flag.
  auto stairs = [&](int64_t k) {
    return !three_d && cols > 0 && (styles.At(k).flags & StyleFlags::Stairs) != 0;
  };
  const int64_t coords = three_d ? 3 : 2;
  // Must add up the same sizes that the second loop passes to BeginElement. A row of 3 columns
  // takes 6 coordinate cells in plot, 9 in plot3, and 10 as a staircase of 5 points.
  int64_t total = HeaderCellsNeeded(*c);
  for (int64_t k = 0; k < rows; ++k) {
    const int64_t points = stairs(k) ? 2 * int64_t{cols} - 1 : cols;
    total += kElementHeaderCells + kLineStyle8 + 1 + coords * points;
  }
  if (const int rc = CheckRoom(*c, total); rc != kOk) return rc;
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;

  ScaleObject* s = &c->subplot->scale;
  // Switched before the loop, so the limits below are extended with z values on a scale that is
  // already three-dimensional.
  if (three_d) SetScale3D(s, 1);
  for (int64_t k = 0; k < rows; ++k) {
    const StyleRecord& style = styles.At(k);
    const bool steps = stairs(k);
    const int64_t points = steps ? 2 * int64_t{cols} - 1 : cols;
    ElementCursor cur;
    if (const int rc = BeginElement(&c->list, three_d ? kPolyline3Element : kPolylineElement, id,
                                    static_cast<int32_t>(k + 1), kLineStyle8 + 1 + coords * points, &cur);
        rc != kOk)
      return rc;
    PutStyle(&cur, &style, false);
    PutNumber(&cur, static_cast<double>(points));
    // Remembered because the cursor moves on: the coordinates begin here, all x first, then all y,
    // then all z.
    const int32_t first = cur.at;
    if (steps) {
      PutStairs(&cur, x, k, cols, true);
      PutStairs(&cur, y, k, cols, false);
    } else {
      PutRow(&cur, x, k, cols);
      PutRow(&cur, y, k, cols);
      if (z != nullptr) PutRow(&cur, z, k, cols);
    }
    // The limits are taken from the values just written, not from the inputs, so broadcast and
    // staircase points are included: y starts at px + points and z at px + 2 * points.
    const double* px = cur.element + first;
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
    ExtendAutoScaleLimits(s, px, px + points, three_d ? px + 2 * points : nullptr,
                          static_cast<int>(points));
    // Stems reach down to zero, so zero must be inside the limits of the value axis: y for plot, z
    // for plot3.
    if ((style.flags & StyleFlags::Stems) != 0)
      IncludeOriginInScale(s, 0, three_d ? 0 : 1, three_d ? 1 : 0);
  }
  // Done last, because the matrices m describe inputs on the stack and are in use until the final
  // row is written.
  DropValues(ctx, 0, n);
  return kOk;
}

}  // namespace

int AppendPlot(DrawContract* c) { return PlotCommon(c, false); }
int AppendPlot3(DrawContract* c) { return PlotCommon(c, true); }

// ---- area -------------------------------------------------------------------

int AppendArea(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  int style_index = -1, data = 0;
  if (const int rc = StepsWithTrailingStyle(c, &n, &id, &style_index, &data); rc != kOk) return rc;
  // With a style the data are y, x and y, or x, y and base. The style position, not the total
  // count, tells them apart.
  if (style_index >= 0 ? (data < 1 || data > 3) : data > 4) return kErrBadArg;
  StyleRecord start;
  InitStyleRecord(&start);
  // A style that is read here starts out filled, so a style text need not ask for the fill itself.
  start.flags |= StyleFlags::Fill;
  StyleRecords styles;
  if (const int rc = ReadStyleAt(c, n, style_index, &start, &styles); rc != kOk) return rc;
  // Without any style record the fallback is set up afresh, without the Fill bit added to `start`
  // and without an outline. The loop below can then choose a colour per column.
  if (styles.count == 0) {
    InitStyleRecord(&styles.fallback);
    styles.fallback.lineStyle = kLineNone;
  }

  double base = 0;
  // Inputs are located from the end. For area(x, y, base) data is 3, so base is input 2, y input 1
  // and x input 0; for area(y) y is input 0 and has_x is false.
  int y_index = data - 1;
  if (data >= 3) {
    if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, data - 1), &base); rc != kOk) return rc;
    y_index = data - 2;
  }
  RealMatrix xm, y;
  const bool has_x = y_index >= 1;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, y_index), &y); rc != kOk) return rc;
  if (has_x) {
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, y_index - 1), &xm); rc != kOk) return rc;
  }
  const RealMatrix* x = has_x ? &xm : nullptr;
  // An absent x counts as one column, which selects stacking below just as a real one-column x
  // does.
  const int32_t x_cols = x != nullptr ? x->cols : 1;
  if (x != nullptr && x->count() != 0 && y.count() != 0) {
    if (x->rows != y.rows) return kErrIncompSize;
    // A single-row y may have fewer columns than x; the surplus x columns are not used. So x of 1
    // by 5 with y of 1 by 3 passes here, while x of 1 by 2 fails the test below.
    if (x->cols != y.cols && x->cols != 1 && y.rows != 1) return kErrIncompSize;
  }
  // A column of y past the columns of x would read outside x.
  if (x != nullptr && x_cols != 1 && x_cols < y.cols) return kErrIncompSize;
  const int64_t rows = y.rows;
  const int64_t cols = y.cols;
  if (x_cols == 0 || cols == 0 || rows == 0) return FinishEmpty(c, n);

  // Two more points than rows: they close the polygon along the base.
  const int64_t points = rows + 2;
  const int64_t each = kElementHeaderCells + kLineStyle8 + 1 + 2 * points;
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c) + each * cols); rc != kOk) return rc;

  // Without x columns the areas stack: column c holds the sums of columns
  // 1 to c, kept in a scratch matrix so the input stays as it was.
  const bool stacked = x_cols == 1;
  double* heights = nullptr;
  if (stacked) {
    // Pushing the scratch matrix puts every input one place deeper, hence the + 1 below. y and xm
    // are read again so that no pointer taken before the push is used after it.
    if (const int rc = PushMatrix(ctx, static_cast<int32_t>(rows), static_cast<int32_t>(cols),
                                  &heights, nullptr);
        rc != kOk)
      return rc;
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, y_index) + 1, &y); rc != kOk) return rc;
    if (x != nullptr) {
      if (const int rc = ReadRealMatrix(ctx, InputDepth(n, y_index - 1) + 1, &xm); rc != kOk)
        return rc;
    }
    // Running sums along each row: a row 1 2 3 of y becomes 1 3 6.
    for (int64_t j = 0; j < rows; ++j) {
      double sum = 0;
      for (int64_t k = 0; k < cols; ++k) {
        sum += y.at(j, k);
        heights[j * cols + k] = sum;
      }
    }
  }
  auto height = [&](int64_t j, int64_t k) { return stacked ? heights[j * cols + k] : y.at(j, k); };
  auto xat = [&](int64_t j, int64_t k) {
    return x == nullptr ? static_cast<double>(j + 1) : x->at(j, x_cols == 1 ? 0 : k);
  };

  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  ScaleObject* s = &c->subplot->scale;
  // Runs backwards so that the highest sum is appended first. For a row 1 2 3 and base 0 the tops
  // are 6, 3 and 1, each area lying inside the one before it as long as y is not negative.
  for (int64_t k = cols - 1; k >= 0; --k) {
    StyleRecord style = styles.At(k);
    if ((style.flags & StyleFlags::Fill) == 0) {
      // `style` is a copy, so the change stays with this column. The colour depends on k and not
      // on the order of appending: column 0 gets the first entry of the cycle and column 7 gets it
      // again.
      style.flags = static_cast<uint8_t>((style.flags | StyleFlags::Fill) & ~StyleFlags::DefaultColors);
      style.fillColor = kDefaultColorCycle[k % 7];
    }
    ElementCursor cur;
    if (const int rc = BeginElement(&c->list, kAreaElement, id, static_cast<int32_t>(k + 1),
                                    kLineStyle8 + 1 + 2 * points, &cur);
        rc != kOk)
      return rc;
    PutStyle(&cur, &style, false);
    PutNumber(&cur, static_cast<double>(points));
    const int32_t first = cur.at;
    // The outline runs along the heights, then back along the base. For x 1 2 3, heights 4 5 6 and
    // base 0 the points are (1,4), (2,5), (3,6), (3,0), (1,0). The base points go into the limits
    // too, so the base is always in view.
    for (int64_t j = 0; j < rows; ++j) PutNumber(&cur, xat(j, k));
    PutNumber(&cur, xat(rows - 1, k));
    PutNumber(&cur, xat(0, k));
    for (int64_t j = 0; j < rows; ++j) PutNumber(&cur, height(j, k));
    PutNumber(&cur, base);
    PutNumber(&cur, base);
    const double* px = cur.element + first;
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
    ExtendAutoScaleLimits(s, px, px + points, nullptr, static_cast<int>(points));
  }
  // When stacked, the scratch matrix lies above the inputs and is dropped with them.
  DropValues(ctx, 0, n + (stacked ? 1 : 0));
  return kOk;
}

// ---- polar ------------------------------------------------------------------

int AppendPolar(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  StyleRecords styles;
  if (const int rc = ReadPositionalStyle(c, "$CC*", 2, 0, &n, &id, &styles); rc != kOk) return rc;
  RealMatrix angle, radius;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 0), &angle); rc != kOk) return rc;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &radius); rc != kOk) return rc;
  if (angle.rows != radius.rows && angle.rows != 1 && radius.rows != 1) return kErrIncompSize;
  // Columns do not broadcast: they must agree unless one side has none, which is handled below as
  // nothing to draw. Rows do, so one row of angles can serve several rows of radii.
  if (angle.cols != radius.cols && angle.cols != 0 && radius.cols != 0) return kErrIncompSize;
  ScaleObject* s = &c->subplot->scale;
  // Set before the empty test, so a call without data still turns the subplot into a polar one.
  SetScaleType(s, kScaleEqualAspect, kScaleEqualAspect);
  s->polarAxes = 1;
  // A matrix without rows, or without columns while the other has some,
  // leaves nothing to draw.
  if (angle.rows == 0 || radius.rows == 0 || angle.cols != radius.cols) {
    DropValues(ctx, 0, n);
    return kOk;
  }
  // Reached only with equal column counts. If both are 0 while there are rows, each row still
  // appends a curve of 0 points.
  const int64_t curves = angle.rows > radius.rows ? angle.rows : radius.rows;
  const int64_t points = angle.cols;
  const int64_t each = kElementHeaderCells + kLineStyle8 + 1 + 2 * points;
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c) + each * curves); rc != kOk) return rc;
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  for (int64_t k = 0; k < curves; ++k) {
    const StyleRecord& style = styles.At(k);
    ElementCursor cur;
    if (const int rc = BeginElement(&c->list, kPolylineElement, id, static_cast<int32_t>(k + 1),
                                    kLineStyle8 + 1 + 2 * points, &cur);
        rc != kOk)
      return rc;
    PutStyle(&cur, &style, false);
    PutNumber(&cur, static_cast<double>(points));
    // Both coordinates are written in one pass, y `points` cells after x, so the cursor is not
    // used and has to be moved by hand afterwards. Angle 0 with radius 2 gives the point (2, 0).
    double* px = cur.element + cur.at;
    double* py = px + points;
    for (int64_t j = 0; j < points; ++j) {
      const double a = Broadcast(angle, k, j), r = Broadcast(radius, k, j);
      px[j] = r * std::cos(a);
      py[j] = r * std::sin(a);
    }
    cur.at += static_cast<int32_t>(2 * points);
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
    ExtendAutoScaleLimits(s, px, py, nullptr, static_cast<int>(points));
    // Both axes, unlike plot, because a polar stem starts at the origin.
    if ((style.flags & StyleFlags::Stems) != 0) IncludeOriginInScale(s, 1, 1, 0);
  }
  DropValues(ctx, 0, n);
  return kOk;
}

// ---- fplot ------------------------------------------------------------------

namespace {

// The sampling state, one row on the value stack above the inputs. The
// samples themselves lie in the free cells of the open list, after the
// room of the element's header, style and count: x values from there, y
// values `capacity` cells further.
enum FplotState : int32_t {
  // The values are stored as doubles in a 1 by kFpStateSize matrix. The inputs stay below it
  // untouched until the sampling ends, so each resumed call finds them at a known depth.
  kFpCapacity,   // samples that fit
  kFpCount,      // samples taken
  kFpHigh,       // end of the range
  kFpNextX,      // x of the call in progress
  kFpMinStep,
  kFpMaxStep,
  kFpStep,
  kFpInputs,     // inputs of the first entry
  kFpNamed,      // 1 when an input was a named argument
  kFpFill,       // fill of the open list when sampling began
  kFpStateSize,
};

// The cells that come before the coordinates in a kPolylineElement. The samples are stored that
// far past the fill, so x is already in its final place when the element is begun.
constexpr int64_t kFplotElementCells = kElementHeaderCells + kLineStyle8 + 1;

// Depends on the current fill, so it has to be taken before BeginElement and FinishElement work on
// the list.
double* SampleBase(DrawContract* c) { return c->list.base + c->list.fill + kFplotElementCells; }

// Calls the function (deepest input) at x with the extra arguments.
int CallAt(EngineContext* ctx, double* state, double x) {
  // The state is written and read completely before the first push; `state` is not used after it.
  state[kFpNextX] = x;
  const int inputs = static_cast<int>(state[kFpInputs]);
  // The first four inputs are function, limits, style and id; any beyond them are passed on to the
  // function after x. With a named argument among the inputs the positions no longer tell, so
  // nothing is passed on.
  const int extra = inputs > 4 && state[kFpNamed] == 0 ? inputs - 4 : 0;
  if (const int rc = PushReal(ctx, x); rc != kOk) return rc;
  if (extra > 0) {
    // x is now at depth 0 and the state at 1, so the last input is at depth 2 and the extra
    // arguments end there.
    if (const int rc = CopyValues(ctx, 2, extra); rc != kOk) return rc;
  }
  // Depth of the function below its arguments and the state.
  const int32_t f = 1 + extra + 1 + (inputs - 1);
  return CallFunctionValue(ctx, f, 1 + extra, 1, true);
}

// Turns the samples into one polyline. Style and id are read only now, so a mistake in them is
// reported after the function has been sampled. The counts are copied out first because the state
// is popped.
int FinishFunctionPlot(DrawContract* c, double* state) {
  EngineContext* ctx = c->ctx;
  const int64_t count = static_cast<int64_t>(state[kFpCount]);
  const int64_t capacity = static_cast<int64_t>(state[kFpCapacity]);
  int n = static_cast<int>(state[kFpInputs]);
  PopValue(ctx);  // the state
  double id = -1;
  bool id_given = false;
  if (const int rc = TakeIdArgument(ctx, &n, &id, &id_given); rc != kOk) return rc;
  // A named id wins over the fourth input, and a fourth input that begins the named arguments is
  // not an id.
  if (!id_given && n >= 4 && !IsNamedArgMarker(ctx, InputDepth(n, 3))) {
    if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, 3), &id); rc != kOk) return rc;
  }
  if (const int rc = GatherStyleOptions(ctx, &n); rc != kOk) return rc;
  if (const int rc = RefuseNamedArguments(ctx, n); rc != kOk) return rc;
  StyleRecords styles;
  if (const int rc = ReadStyleAt(c, n, n >= 3 ? 2 : -1, c->style, &styles); rc != kOk) return rc;
  const StyleRecord& style = styles.At(0);
  // Taken while the fill is still that of the sampling. The y block can overlap its new place,
  // which is why memmove is used: with capacity 100 and count 60 the cells 100 to 159 move to 60
  // to 119.
  double* samples = SampleBase(c);
  // The y values move down behind the x values.
  std::memmove(samples + count, samples + capacity, static_cast<size_t>(count) * 8);
  ElementCursor cur;
  if (const int rc = BeginElement(&c->list, kPolylineElement, id, 1, kLineStyle8 + 1 + 2 * count, &cur);
      rc != kOk)
    return rc;
  PutStyle(&cur, &style, false);
  PutNumber(&cur, static_cast<double>(count));
  // The coordinates already lie here, so the cursor only steps over them.
  cur.at += static_cast<int32_t>(2 * count);
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  ScaleObject* s = &c->subplot->scale;
  ExtendAutoScaleLimits(s, samples, samples + count, nullptr, static_cast<int>(count));
  if ((style.flags & StyleFlags::Stems) != 0) IncludeOriginInScale(s, 0, 1, 0);
  DropValues(ctx, 0, n);
  return kOk;
}

// Handles one function result: it checks the new sample against a straight line through the last
// two, then either rejects it and retries closer, or stores it and calls for the next x. Each path
// ends in another call, in FinishFunctionPlot or in an error.
int ResumeFunctionPlot(DrawContract* c, int results) {
  EngineContext* ctx = c->ctx;
  if (results < 1) return kErrWrongType;
  RealMatrix r;
  double* re = nullptr;
  double* im = nullptr;
  int32_t rows = 0, cols = 0;
  if (GetMatrix(ctx, 0, &rows, &cols, &re, &im) != kOk) return kErrWrongType;
  if (int64_t{rows} * cols != 1) return kErrNonScalarArg;
  // Copied out before the results are dropped, which brings the state back to the top of the
  // stack. An imaginary part is not used.
  const double y = re[0];
  DropValues(ctx, 0, results);
  double* state = nullptr;
  int32_t srows = 0, scols = 0;
  if (GetMatrix(ctx, 0, &srows, &scols, &state, nullptr) != kOk || scols != kFpStateSize)
    return kErrBadContext;
  // The samples live in the list's free cells: a list that changed under
  // the calls no longer holds them.
  if (state[kFpFill] != c->list.fill) return kErrBadContext;
  const int64_t capacity = static_cast<int64_t>(state[kFpCapacity]);
  int64_t count = static_cast<int64_t>(state[kFpCount]);
  double* xs = SampleBase(c);
  double* ys = xs + capacity;
  const double x = state[kFpNextX];
  const double high = state[kFpHigh];
  double step = state[kFpStep];
  bool measured = false;
  double e = 0;
  // The first two samples have nothing to be compared with and are stored unmeasured.
  if (count >= 2) {
    const double x1 = xs[count - 1], y1 = ys[count - 1];
    const double x0 = xs[count - 2], y0 = ys[count - 2];
    // Extends the line through the last two samples to x. From (0,0) and (1,2) the prediction at x
    // = 2 is 4, so y = 5 is off by 1, which is then converted to pixels so that the precision
    // follows the scale on screen.
    const double predicted = y1 + (y1 - y0) / (x1 - x0) * (x - x1);
    const double diff = y - predicted;
    double pixels = 0;
    DataLengthToPixel(&c->subplot->scale, nullptr, &diff, nullptr, 1, nullptr, &pixels);
    e = std::fabs(pixels);
    measured = true;
  }
  // Half a pixel or more off: the sample is not stored and the step is halved from the last stored
  // x. At the smallest step it is accepted anyway, which ends the halving at jumps. A NaN error
  // fails this test and the one for growing, so the sample is kept with the step unchanged.
  if (measured && step > state[kFpMinStep] && e >= 0.5) {
    // For a range of 10 the steps are at most 0.1 and at least 0.01, so repeated halving gives
    // 0.05, 0.025, 0.0125 and then 0.01.
    step = step / 2 < state[kFpMinStep] ? state[kFpMinStep] : step / 2;
    state[kFpStep] = step;
    const double next = xs[count - 1] + step;
    return CallAt(ctx, state, next < high ? next : high);
  }
  if (count >= capacity) return kErrPlotOverflow;
  xs[count] = x;
  ys[count] = y;
  state[kFpCount] = static_cast<double>(++count);
  // The next x is capped at `high` itself, so the last sample falls exactly on the end and this
  // test is met without a rounding margin.
  if (x >= high) return FinishFunctionPlot(c, state);
  // Below 0.2 pixel the step doubles up to the largest. Errors between 0.2 and 0.5 leave it alone,
  // so it does not swing between two sizes.
  if (measured && step < state[kFpMaxStep] && e < 0.2) {
    step = 2 * step > state[kFpMaxStep] ? state[kFpMaxStep] : 2 * step;
    state[kFpStep] = step;
  }
  const double next = x + step;
  return CallAt(ctx, state, next < high ? next : high);
}

}  // namespace

int AppendFunctionPlot(DrawContract* c) {
  // A negative nargin marks a return from a called function; its complement is the number of
  // results, so -2 means one result. The rest of this function runs only on the first entry.
  if (c->nargin < 0) return ResumeFunctionPlot(c, ~c->nargin);
  EngineContext* ctx = c->ctx;
  const int n = c->nargin;
  if (const int rc = CheckArgs(ctx, n, "$f*"); rc != kOk) return rc;
  ScaleObject* s = &c->subplot->scale;
  double lo = 0, hi = 0;
  bool have_range = false;
  // The frozen bit is masked out so that only the kind of x axis counts. A visible range that is
  // infinite, NaN or empty is not used.
  if ((s->axisState[0] & ~kAxisFrozen) >= kAxisGiven) {
    GetVisibleXRange(s, &lo, &hi);
    have_range = std::isfinite(lo) && std::isfinite(hi) && lo < hi;
  }
  bool limits_given = false;
  if (n >= 2 && !IsNamedArgMarker(ctx, InputDepth(n, 1))) {
    RealMatrix limits;
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &limits); rc != kOk) return rc;
    if (limits.count() != 0 && limits.count() != 2) return kErrBadSize;
    if (limits.count() == 2) {
      limits_given = true;
      const double l0 = limits.re[0], l1 = limits.re[1];
      // Only the part of the limits that can be seen is sampled: limits -5 to 3 on a visible range
      // 0 to 10 give 0 to 3.
      if (have_range) {
        if (l0 > lo) lo = l0;
        if (l1 < hi) hi = l1;
      } else {
        lo = l0;
        hi = l1;
      }
      // Limits outside the visible range, or given in reverse, leave nothing to sample; the
      // function is not called at all. Equal ends go on and give a single sample.
      if (lo > hi) {
        DropValues(ctx, 0, n);
        return kOk;
      }
    }
  }
  // An empty limits matrix counts as not given and also leads here when the axis has no range.
  if (!limits_given && !have_range) {
    lo = -5;
    hi = 5;
  }
  const int64_t header = HeaderCellsNeeded(*c);
  if (int64_t{c->list.fill} + header + 22 >= c->list.capacity) return kErrPlotOverflow;
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  // Measured after the section is opened, because the header may have taken cells. Half of the
  // rest is for x and half for y.
  const int64_t free_cells = int64_t{c->list.capacity} - c->list.fill - kFplotElementCells;
  double* state = nullptr;
  if (const int rc = PushMatrix(ctx, 1, kFpStateSize, &state, nullptr); rc != kOk) return rc;
  state[kFpCapacity] = static_cast<double>(free_cells / 2);
  state[kFpCount] = 0;
  state[kFpHigh] = hi;
  state[kFpMinStep] = (hi - lo) / 1000;
  state[kFpMaxStep] = (hi - lo) / 100;
  // Starts with the largest step, a hundredth of the range; a function that follows its prediction
  // is sampled about 101 times.
  state[kFpStep] = state[kFpMaxStep];
  state[kFpInputs] = n;
  // n + 1 because the state matrix now lies above the inputs.
  state[kFpNamed] = HasNamedArgs(ctx, n + 1) ? 1 : 0;
  state[kFpFill] = c->list.fill;
  return CallAt(ctx, state, lo);
}

// ---- line and line3 ---------------------------------------------------------

namespace {

int LinesCommon(DrawContract* c, bool three_d) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  StyleRecords styles;
  if (const int rc = ReadPositionalStyle(c, nullptr, 2, 4, &n, &id, &styles); rc != kOk) return rc;
  RealMatrix a, b;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &b); rc != kOk) return rc;
  if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 0), &a); rc != kOk) return rc;
  const int32_t width = three_d ? 3 : 2;
  // A without rows may have any number of columns, so an empty matrix is accepted.
  if (a.rows != 0 && a.cols != width) return kErrBadSize;
  if (b.cols != 1 && b.cols != width) return kErrBadSize;
  // The width of B chooses the form: one column holds right-hand sides of equations with
  // coefficients A, while 2 or 3 columns hold points, with A then giving directions.
  const bool points = b.cols == width;
  // An empty matrix against a single row draws nothing, as broadcasting to 0 rows would. Against
  // several rows it is a size error below.
  if ((a.rows == 0 && b.rows == 1) || (b.rows == 0 && a.rows == 1)) {
    DropValues(ctx, 0, n);
    return kOk;
  }
  if (a.rows != b.rows && a.rows != 1 && b.rows != 1) return kErrIncompSize;
  const int64_t rows = a.rows > b.rows ? a.rows : b.rows;
  if (rows == 0) {
    DropValues(ctx, 0, n);
    return kOk;
  }
  // In line3 with right-hand sides each two rows make one line, the intersection of two planes.
  // Only a single row may be odd, so 4 rows give 2 elements and 1 row gives 1.
  const bool pairs = three_d && !points;
  if (three_d && rows > 1) {
    if (b.cols != 1) return kErrBadSize;
    if (rows % 2 != 0) return kErrBadSize;
  }
  const int64_t elements = pairs ? (rows + 1) / 2 : rows;
  // Two planes of four coefficients, or the a, b and c of one line equation.
  const int64_t data = three_d ? 8 : 3;
  const int64_t each = kElementHeaderCells + kLineStyle4 + data;
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c) + each * elements); rc != kOk) return rc;
  auto A = [&](int64_t k, int i) { return a.at(a.rows > 1 ? k : 0, i); };
  auto B = [&](int64_t k, int i) { return b.at(b.rows > 1 ? k : 0, i); };
  // Lines have no end, so the loop below never extends the limits. The first line in an empty list
  // sets a starting extent here; otherwise the limits stay those of the existing elements.
  if (c->list.fill == 0) {
    if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
    if (!three_d) {
      // A starting extent around the first line.
      double px[2], py[2];
      if (points) {
        px[0] = B(0, 0) - 1, py[0] = B(0, 1) - 1;
        px[1] = B(0, 0) + 1, py[1] = B(0, 1) + 1;
      } else {
        const double a1 = A(0, 0), a2 = A(0, 1), rhs = B(0, 0);
        // Uses the crossing with the axis of the larger coefficient. For x + 2y = 4, h is 2,
        // giving x from -1 to 1 and y from 0 to 2. A right-hand side near zero takes h = 1, since
        // the extent would otherwise shrink to a point.
        if (std::fabs(a1) < std::fabs(a2)) {
          const double h = std::fabs(rhs) < 1e-6 ? 1 : rhs / a2;
          px[0] = h / 2, py[0] = 0, px[1] = -h / 2, py[1] = h;
        } else {
          const double h = std::fabs(rhs) < 1e-6 ? 1 : rhs / a1;
          px[0] = 0, py[0] = h / 2, px[1] = h, py[1] = -h / 2;
        }
      }
      ExtendAutoScaleLimits(&c->subplot->scale, px, py, nullptr, 2);
    }
  }
  // k counts rows and advances by two for plane pairs, while `number` counts elements and selects
  // their style and number.
  for (int64_t k = 0, number = 0; k < rows; k += pairs ? 2 : 1, ++number) {
    double cells[8] = {};
    if (!three_d) {
      const double a1 = A(k, 0), a2 = A(k, 1);
      if (points) {
        const double b1 = B(k, 0), b2 = B(k, 1);
        // The normal (a2, -a1) is perpendicular to the direction. Direction (1,2) through (3,4)
        // gives 2x - y = 2, which both (3,4) and (4,6) satisfy.
        cells[0] = a2, cells[1] = -a1, cells[2] = a2 * b1 - a1 * b2;
      } else {
        cells[0] = a1, cells[1] = a2, cells[2] = B(k, 0);
      }
    } else if (pairs) {
      cells[0] = A(k, 0), cells[1] = A(k, 1), cells[2] = A(k, 2), cells[3] = B(k, 0);
      // With a single row the second plane keeps the zeros that `cells` starts with.
      if (k + 1 < rows)
        cells[4] = A(k + 1, 0), cells[5] = A(k + 1, 1), cells[6] = A(k + 1, 2), cells[7] = B(k + 1, 0);
    } else {
      const double a1 = A(k, 0), a2 = A(k, 1), a3 = A(k, 2);
      const double b1 = B(k, 0), b2 = B(k, 1), b3 = B(k, 2);
      // m is the component of the direction with the largest size. Of the three planes that
      // contain the line, the two using that component are written, so they cannot coincide unless
      // the direction is zero. Direction (0,0,1) gives m = 3 and the planes y = b2 and -x = -b1.
      int m = std::fabs(a1) >= std::fabs(a2) ? 1 : 2;
      if (std::fabs(a3) > std::fabs(m == 1 ? a1 : a2)) m = 3;
      double* p = cells;
      if (m != 3) p[0] = a2, p[1] = -a1, p[2] = 0, p[3] = a2 * b1 - a1 * b2, p += 4;
      if (m != 1) p[0] = 0, p[1] = a3, p[2] = -a2, p[3] = a3 * b2 - a2 * b3, p += 4;
      if (m != 2) p[0] = -a3, p[1] = 0, p[2] = a1, p[3] = a1 * b3 - a3 * b1;
    }
    ElementCursor cur;
    if (const int rc = BeginElement(&c->list, three_d ? kPlanePairElement : kLineEquationElement, id,
                                    static_cast<int32_t>(number + 1), kLineStyle4 + data, &cur);
        rc != kOk)
      return rc;
    PutStyle(&cur, &styles.At(number), true);
    PutNumbers(&cur, cells, data);
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  }
  DropValues(ctx, 0, n);
  return kOk;
}

}  // namespace

int AppendLines(DrawContract* c) { return LinesCommon(c, false); }
int AppendLines3(DrawContract* c) { return LinesCommon(c, true); }

// ---- circle -----------------------------------------------------------------

int AppendCircles(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  StyleRecords styles;
  if (const int rc = ReadPositionalStyle(c, nullptr, 3, 0, &n, &id, &styles); rc != kOk) return rc;
  RealMatrix m[3];
  int64_t count = 1;
  int32_t rows = 1, cols = 1;
  for (int i = 0; i < 3; ++i) {
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, i), &m[i]); rc != kOk) return rc;
    // Single values fit any shape and are skipped, so rows, cols and count come from the first
    // input that is not scalar, and the others must match it exactly.
    if (m[i].count() == 1) continue;
    if (count != 1 && (m[i].rows != rows || m[i].cols != cols)) return kErrIncompSize;
    rows = m[i].rows, cols = m[i].cols, count = m[i].count();
  }
  if (count == 0) {
    DropValues(ctx, 0, n);
    return kOk;
  }
  auto v = [&](int i, int64_t k) { return m[i].count() == 1 ? m[i].re[0] : m[i].re[k]; };
  // With at most one style all circles share one element, numbered -1. With several styles each
  // circle gets its own element and number, so that each can have its own style.
  const bool one_element = styles.count <= 1;
  // Must agree with the sizes passed to BeginElement below; for a single circle both forms come to
  // 12 cells.
  const int64_t cells = one_element ? 9 + 3 * count : 12 * count;
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c) + cells); rc != kOk) return rc;
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  const int64_t groups = one_element ? 1 : count;
  const int64_t per = one_element ? count : 1;
  for (int64_t g = 0; g < groups; ++g) {
    ElementCursor cur;
    if (const int rc = BeginElement(&c->list, kCircleElement, id,
                                    one_element ? -1 : static_cast<int32_t>(g + 1),
                                    kLineStyle4 + 1 + 3 * per, &cur);
        rc != kOk)
      return rc;
    PutStyle(&cur, &styles.At(g), true);
    // The x values come first, then the y values, then the radii. One of g and k is always 0, so g
    // + k is the circle's index in either form.
    PutNumber(&cur, static_cast<double>(per));
    for (int i = 0; i < 3; ++i)
      for (int64_t k = 0; k < per; ++k) PutNumber(&cur, v(i, g + k));
    if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  }
  ScaleObject* s = &c->subplot->scale;
  for (int64_t k = 0; k < count; ++k) {
    const double x = v(0, k), y = v(1, k), r = v(2, k);
    // The box around the circle: x = 2 and r = 3 widen the x limits to -1 and 5.
    const double px[2] = {x - r, x + r}, py[2] = {y - r, y + r};
    ExtendAutoScaleLimits(s, px, py, nullptr, 2);
  }
  DropValues(ctx, 0, n);
  return kOk;
}

// ---- activeregion -----------------------------------------------------------

int AppendActiveRegion(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  int n = c->nargin;
  double id = -1;
  bool id_given = false;
  if (const int rc = CheckArgs(ctx, n, nullptr); rc != kOk) return rc;
  if (const int rc = TakeIdArgument(ctx, &n, &id, &id_given); rc != kOk) return rc;
  if (const int rc = RefuseNamedArguments(ctx, n); rc != kOk) return rc;
  int data = n;
  // Without a named id the last input is the id and does not count as data.
  if (!id_given) {
    if (n < 1) return kErrTooFewArgin;
    if (const int rc = ReadRealScalarArg(ctx, 0, &id); rc != kOk) return rc;
    data = n - 1;
  }
  if (data > 4) return kErrIllegal;
  if (data != 2 && data != 4) return kErrTooFewArgin;
  double xs[4], ys[4];
  const double* px = xs;
  const double* py = ys;
  int64_t count = 4;
  if (data == 2) {
    RealMatrix x, y;
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 0), &x); rc != kOk) return rc;
    if (const int rc = ReadRealMatrix(ctx, InputDepth(n, 1), &y); rc != kOk) return rc;
    if (x.count() != y.count()) return kErrIncompSize;
    count = x.count();
    // These point at the input values themselves, so the inputs may be dropped only after
    // PutNumbers has copied them.
    px = x.re;
    py = y.re;
  } else {
    double v[4];
    for (int i = 0; i < 4; ++i)
      if (const int rc = ReadRealScalarArg(ctx, InputDepth(n, i), &v[i]); rc != kOk) return rc;
    // Lists the corners in order around the rectangle: inputs 0, 4, 1, 3 give (0,1), (4,1), (4,3),
    // (0,3).
    xs[0] = v[0], xs[1] = v[1], xs[2] = v[1], xs[3] = v[0];
    ys[0] = v[2], ys[1] = v[2], ys[2] = v[3], ys[3] = v[3];
  }
  if (const int rc = CheckRoom(*c, HeaderCellsNeeded(*c) + kElementHeaderCells + 1 + 2 * count);
      rc != kOk)
    return rc;
  if (const int rc = OpenSectionIfEmpty(c); rc != kOk) return rc;
  ElementCursor cur;
  if (const int rc = BeginElement(&c->list, kActiveRegionElement, id, -1, 1 + 2 * count, &cur); rc != kOk)
    return rc;
  PutNumber(&cur, static_cast<double>(count));
  PutNumbers(&cur, px, count);
  PutNumbers(&cur, py, count);
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  DropValues(ctx, 0, n);
  return kOk;
}

}  // namespace kvx
