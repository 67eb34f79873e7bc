// Hit testing (hit_test.h): a subplot's section of the display list walked
// element by element (points, lines, circles, bars, images, regions, grids,
// Bode curves, controls) for the nearest element with an id
// (HitTestDisplayList), and the picks of the figure controls (SliderPick,
// ButtonRowPick, PopupMenuPick). Callers: the mouse press, drag and hover,
// cursor keys, interaction modes and pointer tracking of plotting/interaction,
// and zvrun's mouse commands (tools/zvrun_mouse.cpp).
#include "plotting/interaction/hit_test.h"

#include <algorithm>
#include <cmath>

#include "app/store/instances.h"
#include "app/figures/subplot_sections.h"
#include "graphics/commands/display_list.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/commands/plot_cells.h"
#include "graphics/render/device.h"
#include "graphics/render/legend.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"
#include "numeric/control/kernels/model_evaluation.h"

namespace kvx {

namespace {

// The best candidate so far and the state the walk carries.
struct Walk {
  // A lower class wins over a higher one. Points are tested against any class, curves need at
  // least 1 and areas need exactly 2.
  int klass = 2;  // 2 nothing or an area, 1 curve-like, 0 point-like
  // Pixel distance of the candidate held. It is 0 after an area, which keeps later curves and bars
  // from taking over.
  double best = 0;
  double pick = 0;
  // The column edges and the two settings below come from elements met earlier in the section and
  // hold for those after them.
  const double* tabs = nullptr;
  int32_t tab_count = 0;
  bool vertical = false;
  uint8_t axis = 0;
  // Free plot space borrowed for pixel coordinates. Each test overwrites it from the start and
  // must first check that its columns fit into scratch_cells.
  double* scratch = nullptr;
  int64_t scratch_cells = 0;
};

// The bounds may come in either order and both count as inside: v = 5 between 10 and 0 gives -5 *
// 5, which is not positive.
bool Between(double v, double a, double b) { return (v - a) * (v - b) <= 0; }

// Records the element's id and number and the axis in force.
void RecordElement(HitRecord* hit, const ElementView& e, const Walk& w, uint32_t bits) {
  // Bits are only added here. A caller must clear those which an earlier candidate set and its own
  // kind does not report.
  hit->id = static_cast<int32_t>(e.id);
  hit->nb = e.number;
  hit->altAxis = w.axis;
  hit->flags |= bits;
}

// Points of curves: kinds 1, 2, 4, 15.
void TestPoints(const ElementView& e, const ScaleObject* s, double px, double py, Walk* w,
                HitRecord* hit) {
  int32_t n = 0;
  // Columns per point. The third one is z for kPolyline3Element and the curve's parameter for
  // kParametricPolylineElement; the parameter is reported but takes no part in the projection.
  const int64_t per = e.kind == kPolyline3Element || e.kind == kParametricPolylineElement ? 3 : 2;
  if (!e.Count(12, per, &n) || n <= 0 || 2 * int64_t{n} > w->scratch_cells) return;
  const double* xs = e.Cells(13, n);
  const double* ys = e.Cells(13 + n, n);
  const double* third = per == 3 ? e.Cells(13 + 2 * int64_t{n}, n) : nullptr;
  if (xs == nullptr || ys == nullptr) return;
  double* ex = w->scratch;
  double* ey = w->scratch + n;
  DataToPixel(s, xs, ys, e.kind == kPolyline3Element ? third : nullptr, n, ex, ey, nullptr);
  // The last two points of an area element cannot be picked.
  const int32_t last = e.kind == kAreaElement ? n - 2 : n;
  for (int32_t i = 0; i < last; ++i) {
    const double d = std::fabs(px - ex[i]) + std::fabs(py - ey[i]);
    // Any point within the pick distance replaces a curve or an area, even a nearer one: with a
    // pick of 20, a point at 5 beats a curve at 2. Between points the nearer wins and a tie keeps
    // the first. The negated tests also turn away a NaN distance.
    if (!(d < w->pick) || !(w->klass > 0 || d < w->best)) continue;
    // An earlier candidate may have set q or z0, which this element may not have.
    hit->flags &= ~(kHitQ | kHitZ0);
    RecordElement(hit, e, *w, kHitX0 | kHitY0 | kHitId | kHitNb | kHitIx);
    hit->ix = i + 1;
    hit->x0 = xs[i];
    hit->y0 = ys[i];
    if (e.kind == kParametricPolylineElement) {
      hit->q[0] = third[i];
      hit->flags |= kHitQ;
    } else if (e.kind == kPolyline3Element) {
      hit->z0 = third[i];
      hit->flags |= kHitZ0;
    }
    w->klass = 0;
    w->best = d;
  }
}

// Takes a curve-like candidate at distance d.
bool TakeCurve(double d, Walk* w) {
  // Curves compete by distance alone. After an area best is 0, so a later curve is refused here;
  // callers must already have ruled out a class 0 candidate.
  if (!(d < w->pick) || !(d < w->best)) return false;
  w->klass = 1;
  w->best = d;
  return true;
}

void TestLine(const ElementView& e, const ScaleObject* s, double px, double py, Walk* w,
              HitRecord* hit) {
  const double* c = e.Cells(8, 3);
  // A point, bar end or control already found keeps the hit.
  if (c == nullptr || w->klass < 1) return;
  const double a = c[0], b = c[1], cc = c[2];
  // The line is a * x + b * y = c; with both factors 0 there is no line, and the divisions below
  // would be by 0.
  if (a == 0 && b == 0) return;
  double pa, pb, pc;
  LineToPixel(s, a, b, cc, &pa, &pb, &pc);
  // The line's equation is converted to pixels first, so this perpendicular distance can be
  // compared with those of other elements.
  const double d = std::fabs(pa * px + pb * py - pc) / std::sqrt(pa * pa + pb * pb);
  if (!TakeCurve(d, w)) return;
  RecordElement(hit, e, *w, kHitX0 | kHitY0 | kHitId | kHitNb);
  // A line has no point number, so one left by an earlier candidate must not be reported.
  hit->flags &= ~kHitIx;
  // The point reported is the foot of the perpendicular in data units. For x + y = 2 and the
  // pointer at (2, 2), r = (4 - 2) / 2 = 1 and the foot is (1, 1).
  const double r = (a * hit->x + b * hit->y - cc) / (a * a + b * b);
  hit->x0 = hit->x - a * r;
  hit->y0 = hit->y - b * r;
}

void TestCircles(const ElementView& e, const ScaleObject* s, double px, double py, Walk* w,
                 HitRecord* hit) {
  int32_t n = 0;
  // Four scratch columns are needed: both centre coordinates and both radii in pixels, since a
  // circle may be an ellipse on the screen.
  if (w->klass < 1 || !e.Count(8, 3, &n) || n <= 0 || 4 * int64_t{n} > w->scratch_cells) return;
  const double* cx = e.Cells(9, n);
  const double* cy = e.Cells(9 + n, n);
  const double* rad = e.Cells(9 + 2 * int64_t{n}, n);
  if (cx == nullptr || cy == nullptr || rad == nullptr) return;
  double* pcx = w->scratch;
  double* pcy = pcx + n;
  double* rx = pcy + n;
  double* ry = rx + n;
  DataToPixel(s, cx, cy, nullptr, n, pcx, pcy, nullptr);
  DataLengthToPixel(s, rad, rad, nullptr, n, rx, ry);
  for (int32_t i = 0; i < n; ++i) {
    // The pointer is measured in radii, so rho is 1 on the rim, and dividing by it gives the rim
    // point on the ray from the centre. Centre (100, 100), radii 50 and pointer (160, 180) give
    // rho = 2, rim point (130, 140) and distance 30 + 40 = 70. At the centre itself 0 / 0 gives
    // NaN, which TakeCurve refuses.
    const double ux = (px - pcx[i]) / rx[i], uy = (py - pcy[i]) / ry[i];
    const double rho = std::sqrt(ux * ux + uy * uy);
    const double ex = pcx[i] + (px - pcx[i]) / rho, ey = pcy[i] + (py - pcy[i]) / rho;
    const double d = std::fabs(px - ex) + std::fabs(py - ey);
    if (!TakeCurve(d, w)) continue;
    RecordElement(hit, e, *w, kHitX0 | kHitY0 | kHitId | kHitNb);
    hit->flags &= ~kHitIx;
    // The circle's place in the element replaces the element's own number that RecordElement has
    // just stored.
    hit->nb = i + 1;
    hit->ix = 1;
    PixelToData(s, ex, ey, &hit->x0, &hit->y0);
  }
}

void TestBars(const ElementView& e, const ScaleObject* s, double px, double py, Walk* w,
              HitRecord* hit) {
  int32_t flags = 0, n = 0;
  double width = 0;
  if (!e.Int(8, &flags) || !e.Number(9, &width)) return;
  // Bit 1 means bars along x, and bit 2 a third column with a base for each bar, whose end can be
  // picked as well.
  const bool horizontal = (flags & 1) != 0, based = (flags & 2) != 0;
  if (!e.Count(10, based ? 3 : 2, &n) || n <= 0 || 3 * int64_t{n} > w->scratch_cells) return;
  const double* pos = e.Cells(11, n);
  const double* val = e.Cells(11 + n, n);
  const double* base = based ? e.Cells(11 + 2 * int64_t{n}, n) : nullptr;
  if (pos == nullptr || val == nullptr) return;
  double* pp = w->scratch;
  double* pv = pp + n;
  double* pb = pv + n;
  const double half = width / 2;
  double hw = 0;
  if (horizontal) {
    // The positions go to pp and the values to pv for both directions, so the loop below does not
    // need to know which axis is which.
    DataToPixel(s, val, pos, nullptr, n, pv, pp, nullptr);
    if (based) DataToPixel(s, base, nullptr, nullptr, n, pb, nullptr, nullptr);
    DataLengthToPixel(s, nullptr, &half, nullptr, 1, nullptr, &hw);
  } else {
    DataToPixel(s, pos, val, nullptr, n, pp, pv, nullptr);
    if (based) DataToPixel(s, nullptr, base, nullptr, n, nullptr, pb, nullptr);
    DataLengthToPixel(s, &half, nullptr, nullptr, 1, &hw, nullptr);
  }
  // A length on a reversed axis may come out negative in pixels, and the test against pp needs a
  // plain half width.
  hw = std::fabs(hw);
  // Along is the axis on which the bars stand side by side, across the axis of their values.
  const double along = horizontal ? py : px, across = horizontal ? px : py;
  // An area candidate counts as distance 0 against a bar.
  for (int32_t i = 0; i < n; ++i) {
    // The pointer must be strictly within the width of the bar; only the distance to its end is
    // then weighed.
    if (!(pp[i] - hw < along && along < pp[i] + hw)) continue;
    const double best = w->klass == 2 && w->best == 0 ? 0 : w->best;
    const double d1 = std::fabs(across - pv[i]);
    const double d2 = based ? std::fabs(across - pb[i]) : INFINITY;
    // A bar end must beat the best distance whatever class holds it, so a nearer curve keeps the
    // hit, unlike with points.
    const bool q1 = d1 < w->pick && d1 < best, q2 = based && d2 < w->pick && d2 < best;
    if (!q1 && !q2) continue;
    hit->flags &= ~(kHitQ | kHitZ0);
    RecordElement(hit, e, *w, kHitX0 | kHitY0 | kHitId | kHitNb | kHitIx);
    hit->ix = i + 1;
    // The nearer end is taken, and the base on a tie. For a bar with a base, number stands for the
    // base and number + 1 for the value; a bar without one reports number.
    const bool value_end = !based || d1 < d2;
    const double end = value_end ? val[i] : base[i];
    hit->nb = e.number + (based && value_end ? 1 : 0);
    if (horizontal) {
      hit->y0 = pos[i];
      hit->x0 = end;
    } else {
      hit->x0 = pos[i];
      hit->y0 = end;
    }
    w->klass = 0;
    w->best = value_end ? d1 : d2;
  }
}

// Takes an area candidate.
void TakeArea(HitRecord* hit, const ElementView& e, Walk* w, uint32_t bits) {
  // An area replaces the whole earlier candidate, so all position and index bits are cleared. As
  // the class stays 2, a later area that holds the pointer replaces this one.
  hit->flags &= ~(kHitX0 | kHitY0 | kHitNb | kHitIx | kHitQ | kHitZ0);
  RecordElement(hit, e, *w, bits);
  w->klass = 2;
  w->best = 0;
}

void TestImage(const ElementView& e, const ScaleObject* s, double px, double py, Walk* w,
               HitRecord* hit) {
  // Two cells for a corner and two for the extents, which are converted as lengths.
  const double* c = e.Cells(7, 4);
  if (c == nullptr || w->klass != 2) return;
  double cx, cy, lx, ly;
  DataToPixel(s, &c[0], &c[1], nullptr, 1, &cx, &cy, nullptr);
  DataLengthToPixel(s, &c[2], &c[3], nullptr, 1, &lx, &ly);
  // An extent may be negative in pixels, so the test accepts either order; a pointer exactly on
  // the border is outside.
  const auto strictly = [](double v, double a, double b) {
    return (a < v && v < b) || (b < v && v < a);
  };
  if (!strictly(px, cx, cx + lx) || !strictly(py, cy, cy + ly)) return;
  TakeArea(hit, e, w, kHitX0 | kHitY0 | kHitId | kHitNb);
  // No single pixel of the image is picked: the point reported is the pointer's own data position.
  hit->x0 = hit->x;
  hit->y0 = hit->y;
}

// The crossing rule over n vertices (the last edge closes the polygon).
bool InsidePolygon(const double* xs, const double* ys, int32_t n, double px, double py) {
  bool inside = false;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = i + 1 == n ? 0 : i + 1;
    const double xa = xs[i], ya = ys[i], xb = xs[j], yb = ys[j];
    // A level edge is skipped, which also keeps the division below from being by 0.
    if (ya == yb) continue;
    // One end of each edge counts and the other does not, so a ray through a vertex shared by a
    // rising pair of edges is counted once.
    const bool spans = ya < yb ? (ya <= py && py < yb) : (yb <= py && py < ya);
    // Counts the edges to the left of the point. In the square from (0, 0) to (10, 10), the point
    // (5, 5) has only the edge x = 0 to its left: one crossing, so inside.
    if (spans && xa + (xb - xa) * (py - ya) / (yb - ya) < px) inside = !inside;
  }
  return inside;
}

void TestRegion(const ElementView& e, const ScaleObject* s, double px, double py, Walk* w,
                HitRecord* hit) {
  int32_t n = 0;
  // Only an area may be replaced by a region, so any curve or point found before keeps the hit.
  if (w->klass != 2 || !e.Count(4, 2, &n) || n <= 0 || 2 * int64_t{n} > w->scratch_cells) return;
  const double* xs = e.Cells(5, n);
  const double* ys = e.Cells(5 + n, n);
  if (xs == nullptr || ys == nullptr) return;
  // The vertices are tested in pixels, with straight edges between them on the screen.
  DataToPixel(s, xs, ys, nullptr, n, w->scratch, w->scratch + n, nullptr);
  if (InsidePolygon(w->scratch, w->scratch + n, n, px, py)) TakeArea(hit, e, w, kHitId);
}

void TestGrid(const ElementView& e, const ScaleObject* s, double px, double py, Walk* w,
              HitRecord* hit) {
  int32_t flags = 0, m = 0, n = 0;
  if (w->klass != 2 || !e.Int(8, &flags) || !e.Int(9, &m) || !e.Int(10, &n) || m < 1 || n < 1)
    return;
  // Bits 1 and 2 describe x and bits 4 and 8 describe y: a full m by n matrix for 2 or 8, one
  // vector for 1 or 4, and nothing stored otherwise. With m = 3, n = 4 and flags 5 there are 4 x
  // values from cell 11 and 3 y values from cell 15.
  const int64_t nx = (flags & 2) ? int64_t{m} * n : (flags & 1) ? n : 0;
  const int64_t ny = (flags & 8) ? int64_t{m} * n : (flags & 4) ? m : 0;
  const int64_t cx = nx > 0 ? nx : n, cy = ny > 0 ? ny : m;
  if (cx + cy > w->scratch_cells) return;
  const double* xs = nx > 0 ? e.Cells(11, nx) : nullptr;
  const double* ys = ny > 0 ? e.Cells(11 + nx, ny) : nullptr;
  if ((nx > 0 && xs == nullptr) || (ny > 0 && ys == nullptr)) return;
  double* gx = w->scratch;
  double* gy = w->scratch + cx;
  // A coordinate that is not stored is the column or row number, counted from 1.
  for (int64_t i = 0; i < cx; ++i) gx[i] = xs ? xs[i] : static_cast<double>(i + 1);
  for (int64_t i = 0; i < cy; ++i) gy[i] = ys ? ys[i] : static_cast<double>(i + 1);
  // Source and target are the same array: the pixels replace the data values in place.
  DataToPixel(s, gx, nullptr, nullptr, static_cast<int>(cx), gx, nullptr, nullptr);
  DataToPixel(s, nullptr, gy, nullptr, static_cast<int>(cy), nullptr, gy, nullptr);
  int32_t row = -1, col = -1;
  if ((flags & 2) == 0 && (flags & 8) == 0) {
    // With vectors for both axes the grid is made of rectangles, so column and row are searched
    // apart, once the pointer is known to be within the grid.
    if (!Between(px, gx[0], gx[n - 1]) || !Between(py, gy[0], gy[m - 1])) return;
    col = n;
    // Column j lies between gx[j - 1] and gx[j], so numbers start at 1. A pointer on a shared
    // border gets the lower one because the search stops at the first match.
    for (int32_t j = 1; j < n; ++j)
      if (Between(px, gx[j - 1], gx[j])) { col = j; break; }
    row = m;
    for (int32_t i = 1; i < m; ++i)
      if (Between(py, gy[i - 1], gy[i])) { row = i; break; }
  } else {
    // One matrix axis bends the cells. These read a corner from a matrix stored row by row or from
    // a vector, so that mixed grids take the same path.
    const auto X = [&](int32_t r, int32_t c) { return (flags & 2) ? gx[int64_t{r} * n + c] : gx[c]; };
    const auto Y = [&](int32_t r, int32_t c) { return (flags & 8) ? gy[int64_t{r} * n + c] : gy[r]; };
    for (int32_t i = 1; i < m && row < 0; ++i)
      for (int32_t j = 1; j < n; ++j) {
        // The corners go round the cell; in row order the sides would cross and InsidePolygon
        // would see two triangles.
        const double qx[4] = {X(i - 1, j - 1), X(i - 1, j), X(i, j), X(i, j - 1)};
        const double qy[4] = {Y(i - 1, j - 1), Y(i - 1, j), Y(i, j), Y(i, j - 1)};
        if (InsidePolygon(qx, qy, 4, px, py)) {
          row = i;
          col = j;
          break;
        }
      }
    if (row < 0) return;
  }
  TakeArea(hit, e, w, kHitId | kHitIx);
  // Cells are numbered row by row from 1: with n = 4, row 2 and column 3 give 4 * 1 + 3 = 7.
  hit->ix = n * (row - 1) + col;
}

void TestBode(const ElementView& e, const ScaleObject* s, double py, Walk* w, HitRecord* hit) {
  if (w->klass == 0) return;
  const bool discrete = e.kind == kTfDBodeMagElement || e.kind == kTfDBodePhaseElement;
  // The discrete kinds store their sampling period in cell 4, which moves the rest one cell on.
  const int64_t at = discrete ? 5 : 4;
  int32_t nn = 0, nd = 0;
  double period = 0;
  if ((discrete && !e.Number(4, &period)) || !e.Int(at, &nn) || !e.Int(at + 1, &nd) || nn < 0 ||
      nd < 0)
    return;
  // nn and nd are degrees, so there is one coefficient more than each, and the denominator follows
  // the numerator directly.
  const double* num = e.Cells(at + 2, int64_t{nn} + 1);
  const double* den = e.Cells(at + 3 + nn, int64_t{nd} + 1);
  if (num == nullptr || den == nullptr) return;
  const double X = hit->x;
  // The curve is not stored but evaluated at the frequency X under the pointer: at i * X for a
  // continuous system, and at exp(i * X * period) on the unit circle for a discrete one.
  const double sr = discrete ? std::cos(X * period) : 0, si = discrete ? std::sin(X * period) : X;
  double gr, gi;
  EvalTransferFunction(num, nn, den, nd, sr, si, &gr, &gi);
  const bool magnitude = e.kind == kTfBodeMagElement || e.kind == kTfDBodeMagElement;
  // The phase is in radians from atan2, so it stays between -pi and pi and is not unwrapped.
  const double v = magnitude ? std::hypot(gr, gi) : std::atan2(gi, gr);
  double pv = 0;
  DataToPixel(s, nullptr, &v, nullptr, 1, nullptr, &pv, nullptr);
  // The curve value belongs to the pointer's own x, so the vertical distance is all that counts.
  if (!TakeCurve(std::fabs(py - pv), w)) return;
  RecordElement(hit, e, *w, kHitX0 | kHitY0 | kHitId | kHitNb);
  hit->flags &= ~kHitIx;
  hit->x0 = X;
  hit->y0 = v;
}

// A control hit: it replaces whatever was found; the best distance stays.
void TakeControl(Walk* w) { w->klass = 0; }

// The press keeps the columns of the button row it hit for the tracking
// of the gesture (see PressedColumns).
void KeepPressedColumns(PressedColumns* kept, const HitRecord& hit, int32_t n, const Walk& w) {
  // Null unless this is a press with a host record; a hover must not disturb the columns kept for
  // a gesture.
  if (kept == nullptr) return;
  kept->valid = true;
  kept->subplot = hit.subplotIndex;
  kept->id = hit.id;
  kept->nb = hit.nb;
  kept->n = n;
  // The edges are copied because w.tabs points into the display list, which can move or change
  // before the gesture ends.
  kept->tabs.assign(w.tabs, w.tabs + w.tab_count);
}

// The control of element e becomes the scale's active control; a slider
// also gives its value range, other controls keep the one saved before.
void TakeActiveControl(ScaleObject* s, const ElementView& e, bool with_number,
                       const double* range = nullptr) {
  // Starts from the saved control, so whatever is not given here keeps its value.
  ActiveControl c = GetActiveControl(*s);
  // An id that does not fit an int32 is stored as -1.
  if (!CellToInt32(e.id, &c.id)) c.id = -1;
  if (with_number) c.number = e.number;
  if (range != nullptr) {
    c.low = range[0];
    c.high = range[1];
  }
  SetActiveControl(s, c);
}

}  // namespace

double PickDistance(const ZvMemoryBlock* block) {
  return block->device != nullptr ? block->device->pickDistance : 20.0;
}

double ColumnEdge(double left, double right, int32_t n, const double* t, int32_t nt, int32_t k) {
  if (t == nullptr || nt < 1) {
    // Without tabs the columns share the width evenly but are at least 80 wide. Over 600 pixels, 4
    // columns get 150 each, while 10 stay at 80 and run past the right edge.
    const double w = right - left <= 80.0 * n ? 80.0 : (right - left) / n;
    return left + k * w;
  }
  if (k == 0) return left;
  // A single tab is the width of every column.
  if (nt == 1) return left + k * t[0];
  // Past the last tab its spacing is repeated: with left = 0 and tabs 100 and 180, edge 3 is 180 +
  // 80 = 260.
  if (k > nt) return left + t[nt - 1] + (k - nt) * (t[nt - 1] - t[nt - 2]);
  return left + t[k - 1];
}

// Returns the first column, from 0, whose right edge lies beyond u, so a border belongs to the
// column on its right: with columns 80 wide from 0, u = 80 gives 1. Left of the row or past the
// last column it is -1.
int32_t ColumnAt(double left, double right, int32_t n, const double* t, int32_t nt, double u) {
  if (u < left) return -1;
  for (int32_t k = 0; k < n; ++k)
    if (ColumnEdge(left, right, n, t, nt, k + 1) > u) return k;
  return -1;
}

bool SliderPick(double u, double v, const SliderControl& slider, bool at_mousedown,
                HitRecord* hit) {
  const double start = slider.start, end = slider.end, a0 = slider.a0, a1 = slider.a1;
  const double lo = slider.lo, hi = slider.hi;
  const double* thumbs = slider.thumbs;
  const int32_t thumb_count = slider.thumbCount;
  const bool logarithmic = slider.logarithmic;
  // Turns a position along the slider into a value. From 100 to 300 with values 0 to 10, position
  // 150 gives 2.5; on a logarithmic slider from 1 to 100, position 200 gives 10. The latter needs
  // lo and hi other than 0 and of one sign.
  const auto under = [&](double p) {
    return logarithmic ? lo * std::exp(std::log(hi / lo) * (p - start) / (end - start))
                       : lo + (p - start) * (hi - lo) / (end - start);
  };
  // During a drag the pointer may leave the slider, so the value is held within the range and the
  // pick succeeds.
  if (!at_mousedown) {
    double value = under(u);
    if (value > hi) value = hi;
    else if (value < lo) value = lo;
    hit->x1 = value;
    hit->flags |= kHitX1;
    return true;
  }
  if (thumb_count <= 0 || !Between(v, a0, a1) || !Between(u, start, end)) return false;
  // The first thumb is the default, which keeps the index valid below even if no thumb has a
  // usable position.
  hit->ix = 1;
  double nearest = 1e30;
  for (int32_t i = 0; i < thumb_count; ++i) {
    const double p = logarithmic
                         ? start + std::log(thumbs[i] / lo) * (end - start) / std::log(hi / lo)
                         : start + (thumbs[i] - lo) * (end - start) / (hi - lo);
    // A press anywhere on the slider takes the nearest thumb, and the first of two at the same
    // distance.
    if (std::fabs(u - p) < nearest) {
      nearest = std::fabs(u - p);
      hit->ix = i + 1;
      hit->x = logarithmic ? under(u) : lo + (p - start) * (hi - lo) / (end - start);
    }
  }
  // Assigned, not added: a control drops the bits of whatever the walk found before it.
  hit->flags = kHitX | kHitX0 | kHitId | kHitNb | kHitIx;
  hit->x0 = thumbs[hit->ix - 1];
  hit->id = slider.id;
  hit->nb = slider.nb;
  return true;
}

bool ButtonRowPick(double x, double y, const ButtonRowControl& row, bool at_mousedown,
                   HitRecord* hit) {
  const PanelColumns& c = row.columns;
  const int32_t n = c.n;
  const double top = row.top, bottom = row.bottom, value = row.value;
  const char type = row.type;
  const int32_t k = ColumnAt(c.left, c.right, n, c.tabs, c.tabCount, x);
  // The buttons begin at column 1, so column 0 and a miss both give a negative b and are not
  // inside.
  const int32_t b = k - 1;
  const bool inside = top <= y && y <= bottom && 0 <= b && b < n;
  // Reads a value as 32 bits. Values that are not finite or too large count as 0, because casting
  // them would be undefined; going through int64 gives a negative value its two's complement bits.
  const auto bits = [](double v) {
    return std::isfinite(v) && std::fabs(v) < 2147483648.0 ? static_cast<uint32_t>(static_cast<int64_t>(v)) : 0u;
  };
  // A check box row keeps one bit per box: value 5 with box 1 pressed becomes 7, and with box 0
  // pressed becomes 4.
  const auto toggled = [&](double v) { return static_cast<double>(bits(v) ^ (1u << (b & 31))); };
  if (at_mousedown) {
    if (!inside) return false;
    hit->flags = kHitId | kHitNb;
    if (type == 'b') {
      hit->ix = k;
      hit->x = k;
      hit->flags |= kHitIx;
    } else {
      // The press reports the new value in x and the old one in x0; a radio row's value is the
      // number of the button.
      hit->x = type == 'r' ? k : toggled(value);
      hit->x0 = value;
      hit->flags |= kHitX | kHitX0;
    }
    hit->id = row.id;
    hit->nb = row.nb;
    return true;
  }
  if (type == 'b') {
    // A push button counts only while the pointer is on the button that was pressed, whose number
    // the press left in ix. So hit must be the same record as at the press.
    hit->x = inside && k == hit->ix ? k : 0;
    if (hit->x != 0) hit->flags |= kHitIx;
    else hit->flags &= ~kHitIx;
  } else {
    // Both choices start from the value before the press, so moving out of the row brings the old
    // value back and moving in again does not toggle twice.
    hit->x1 = !inside ? hit->x0 : type == 'r' ? k : toggled(hit->x0);
    hit->flags |= kHitX1;
  }
  return true;
}

// The press only finds the menu; later calls find the item under the pointer, and only they read
// scale, which may be null for a press.
bool PopupMenuPick(double x, double y, const PopupMenuControl& menu, bool at_mousedown,
                   HitRecord* hit, const ScaleObject* scale) {
  const PanelColumns& c = menu.columns;
  const int32_t n = c.n, current = menu.current, count = menu.count;
  const double bx0 = menu.box.x0, bx1 = menu.box.x1, by0 = menu.box.y0, by1 = menu.box.y1;
  int32_t k = ColumnAt(c.left, c.right, n, c.tabs, c.tabCount, x) - 1;
  // A pointer in the box itself counts as the first column, even where ColumnAt finds none there.
  if ((k < 0 || k >= n) && bx0 <= x && x < bx1) k = 0;
  if (at_mousedown) {
    if (!(by0 <= y && y <= by1 && 0 <= k && k < n)) return false;
    hit->flags = kHitId | kHitX | kHitX0;
    hit->x = k + 1;
    // The menu's current item counts from 0, while the items reported count from 1.
    hit->x0 = current + 1;
    hit->id = menu.id;
    return true;
  }
  // Each item of the open list is as high as the box.
  const double h = by1 - by0;
  double r, d;
  // The list is laid out so that the current item covers the box, and r is the outer edge of the
  // first item. With the box from 100 to 120 and current = 2, r is 160; at y = 110, d = 50 and 50
  // / 20 gives item 3, which is the current one. The other branch mirrors this for pixel y running
  // the other way.
  if (scale->plotRect[3] <= scale->plotRect[2]) {
    r = by1 + h * current;
    d = r - y;
  } else {
    r = by0 - h * current;
    d = y - r;
  }
  double item = std::floor(d / h) + 1;
  // Negated so that the NaN of a box without height also becomes item 1. A pointer beyond either
  // end of the list gives the first or the last item.
  if (!(item >= 1)) item = 1;
  if (item > count) item = count;
  hit->x1 = item;
  hit->flags |= kHitX1;
  return true;
}

bool PointInControlRect(double x, double y, double x0, double x1, double y0, double y1) {
  // A pointer on y1 misses while one on x1 hits, and the bounds must come in ascending order.
  return y0 <= y && y < y1 && x0 <= x && x <= x1;
}

namespace {

// The cells in which the painting of a control writes its place; all zero
// until the first paint.
struct ControlPlaceCells {
  int32_t kind;
  int32_t first;
  int32_t count;
};
// First cell and number of cells, counted from the element's start. They must match what
// HitTestDisplayList reads: a slider's cells 7 to 10 are its c[3] to c[6], and a popup menu's 9 to
// 12 its c[5] to c[8].
constexpr ControlPlaceCells kControlPlaceCells[] = {
    {kSliderElement, 7, 4},      {kLogSliderElement, 7, 4},   {kPushButtonElement, 5, 3},
    {kCheckBoxElement, 5, 3},    {kRadioButtonElement, 5, 3}, {kPopupMenuElement, 9, 4},
    {kTextFieldElement, 4, 4},
};

// The place cells of a control kind; null for the other kinds.
const ControlPlaceCells* PlaceCellsOf(int32_t kind) {
  for (const ControlPlaceCells& place : kControlPlaceCells)
    if (place.kind == kind) return &place;
  return nullptr;
}

}  // namespace

// Walks the instance's list from its beginning, over all its subplots, and stops at the first
// control whose place cells are all zero. Without a list there is nothing to place and the answer
// is false.
bool HasUnplacedControls(ZvMemoryBlock* block, int32_t instance) {
  double* data = nullptr;
  int32_t cells = 0;
  if (!FindPlotBlock(BlockPlotArena(block), instance, &data, &cells)) return false;
  ElementReader reader(DisplayListView{data, cells}, 0, false);
  ElementView e;
  while (reader.Next(&e)) {
    const ControlPlaceCells* place = PlaceCellsOf(e.kind);
    // Null both for kinds that are not controls and for an element too short to hold its place;
    // either is passed over.
    const double* c = place != nullptr ? e.Cells(place->first, place->count) : nullptr;
    if (c != nullptr && std::all_of(c, c + place->count, [](double v) { return v == 0; }))
      return true;
  }
  return false;
}

// True means that the walk was completed or met the legend, not that an element was found: callers
// must look at id or the flags. False means no list, no section for the subplot, or a control with
// an empty place, and hit may then be partly filled.
bool HitTestDisplayList(ZvMemoryBlock* block, InstanceRecord* record, int32_t k, ScaleObject* scale,
                        double px, double py, double pick, bool modifier, bool at_mousedown,
                        HitRecord* hit) {
  const int32_t instance = record->id;
  hit->subplotIndex = k;
  hit->pixelX = px;
  hit->pixelY = py;
  // -1 stands for nothing found and stays if no candidate is taken.
  hit->id = hit->nb = hit->ix = -1;
  hit->flags = 0;
  hit->altAxis = 0;
  for (double& c : hit->controlRect) c = 0;
  PressedColumns* pressed = nullptr;
  // A press drops the columns of the previous one at once, so none are left over if it hits no
  // button row.
  if (InteractionHostRecord* host = at_mousedown ? BlockInteractionHost(block) : nullptr) {
    pressed = &host->pressed;
    pressed->valid = false;
  }
  double* arena = BlockPlotArena(block);
  double* data = nullptr;
  int32_t cells = 0;
  if (!FindPlotBlock(arena, instance, &data, &cells)) return false;
  Walk w;
  void* free_space = nullptr;
  size_t bytes = 0;
  // Taking the free space may compact the arena: find the list again.
  GetFreePlotSpace(arena, &free_space, &bytes);
  FindPlotBlock(arena, instance, &data, &cells);
  w.scratch = static_cast<double*>(free_space);
  w.scratch_cells = static_cast<int64_t>(bytes / sizeof(double));
  w.pick = pick;
  // Far above the pick distance, so the first candidate is limited by pick alone.
  w.best = 1000 * pick;

  // Without a valid mapping the pointer has no data position: the x and y bits stay unset. The
  // second point starts equal to the first.
  if (scale->mappingValid) {
    PixelToData(scale, px, py, &hit->x, &hit->y);
    hit->x1 = hit->x;
    hit->y1 = hit->y;
    hit->flags = kHitX | kHitX1 | kHitY | kHitY1;
  }
  int32_t start = 0;
  if (!FindSubplotSection(block, instance, k, &start)) return false;
  const DisplayListView list{data, cells};
  ElementReader reader(list, start, true);
  ElementView e;
  bool first = true;
  const double left = scale->plotRect[0], right = scale->plotRect[1];
  // The walk may have switched the scale to the alternate axis, so every way out once it has begun
  // has to switch it back.
  const auto stop = [&] {
    SetAltAxisDrawing(scale, 0);
    return false;
  };
  while (reader.Next(&e)) {
    if (e.kind == kSubplotHeaderElement) {
      // The section may start with the subplot's own header, which is skipped; a later header
      // belongs to the next subplot and ends the walk.
      if (first) {
        first = false;
        continue;
      }
      break;
    }
    first = false;
    // The view gives read access only, and a press on a popup menu has to write into its element.
    double* cell = data + e.position;  // the element, writable
    switch (e.kind) {
      case kLegendElement: {
        const double* c = e.Cells(6, 4);
        if ((scale->figureOptions & kOptionLegend) == 0 || c == nullptr) break;
        // A legend hit ends the walk at once, so elements later in the section are not tested.
        if (!PointInLegendBox(c[0], c[1], c[2], c[3], px, py)) break;
        hit->flags |= kHitX0 | kHitY0 | kHitLegend;
        hit->x0 = c[0] - c[2];
        // The sign follows the direction in which pixel y runs in the plot rectangle.
        const double sgn = scale->plotRect[2] < scale->plotRect[3] ? -1 : 1;
        hit->y0 = c[1] + sgn * c[3];
        // The offset from the pointer to the legend's anchor: adding it to a later pointer
        // position gives the anchor without a jump.
        hit->dx = c[0] - px;
        hit->dy = c[1] - py;
        SetAltAxisDrawing(scale, 0);
        return true;
      }
      case kAltScaleElement: {
        int32_t axis = 0;
        if (e.Int(4, &axis)) {
          // The elements that follow are drawn on this axis, so the scale must be switched before
          // their pixels are computed.
          w.axis = axis != 0 ? 1 : 0;
          SetAltAxisDrawing(scale, w.axis);
        }
        break;
      }
      case kTabsElement: {
        int32_t n = 0;
        if (e.Count(4, 1, &n)) {
          w.tabs = e.Cells(5, n);
          // A list of tabs that cannot be read counts as none, and ColumnEdge falls back to even
          // columns.
          w.tab_count = w.tabs ? n : 0;
        }
        break;
      }
      case kVertControlsElement: {
        double v = 0;
        if (e.Number(4, &v)) w.vertical = v != 0;
        break;
      }
      default: {
        // Elements without an id cannot be picked; the negated test also passes over a NaN id.
        if (!(e.id >= 0)) break;
        switch (e.kind) {
          case kPolylineElement:
          case kParametricPolylineElement:
          case kAreaElement:
          case kPolyline3Element: TestPoints(e, scale, px, py, &w, hit); break;
          case kLineEquationElement: TestLine(e, scale, px, py, &w, hit); break;
          case kCircleElement: TestCircles(e, scale, px, py, &w, hit); break;
          case kBarElement: TestBars(e, scale, px, py, &w, hit); break;
          case kImageElement8:
          case kImageElement16: TestImage(e, scale, px, py, &w, hit); break;
          case kPcolorElement: TestGrid(e, scale, px, py, &w, hit); break;
          case kActiveRegionElement: TestRegion(e, scale, px, py, &w, hit); break;
          case kTfBodeMagElement:
          case kTfBodePhaseElement:
          case kTfDBodeMagElement:
          case kTfDBodePhaseElement: TestBode(e, scale, py, &w, hit); break;
          case kSliderElement:
          case kLogSliderElement: {
            const double* c = e.Cells(4, 8);
            int32_t thumbs = 0;
            if (c == nullptr) break;
            // Equal ends mean that painting has not given the slider a place yet, so the whole
            // test is given up instead of missing a control that will be there.
            if (w.vertical ? c[5] == c[6] : c[3] == c[4]) return stop();
            if (!e.Count(11, 1, &thumbs)) break;
            // A vertical slider runs along y, so the two pointer coordinates change roles.
            const double u = w.vertical ? py : px, v = w.vertical ? px : py;
            const SliderControl slider{.start = c[3],
                                       .end = c[4],
                                       .a0 = c[5],
                                       .a1 = c[6],
                                       .id = static_cast<int32_t>(e.id),
                                       .nb = e.number,
                                       .thumbs = e.Cells(12, thumbs),
                                       .thumbCount = thumbs,
                                       .lo = c[0],
                                       .hi = c[1],
                                       .logarithmic = e.kind == kLogSliderElement};
            // Asked as a press even for a hover, since the other form of the pick skips the search
            // for the control and serves a gesture already begun.
            if (!SliderPick(u, v, slider, true, hit))
              break;
            // The first two cells are the slider's value range, which is saved with the control.
            TakeActiveControl(scale, e, true, c);
            for (int i = 0; i < 4; ++i) hit->controlRect[i] = c[3 + i];
            // Class 0 shuts out later curves and areas, while a later control that holds the
            // pointer still takes over.
            TakeControl(&w);
            break;
          }
          case kPushButtonElement:
          case kCheckBoxElement:
          case kRadioButtonElement: {
            const double* c = e.Cells(4, 4);
            int32_t columns = 0;
            // Button rows, popup menus and text fields are not picked while vertical controls are
            // in force.
            if (w.vertical || c == nullptr) break;
            if (c[2] == c[3]) return stop();
            if (!e.Int(5, &columns)) break;
            const char type = e.kind == kPushButtonElement ? 'b' : e.kind == kCheckBoxElement ? 'c' : 'r';
            const ButtonRowControl row{.columns = {left, right, columns, w.tabs, w.tab_count},
                                       .top = c[2],
                                       .bottom = c[3],
                                       .id = static_cast<int32_t>(e.id),
                                       .nb = e.number,
                                       .type = type,
                                       .value = c[0]};
            if (!ButtonRowPick(px, py, row, true, hit))
              break;
            TakeActiveControl(scale, e, true);
            // Only top and bottom are kept: the columns give the horizontal extent.
            hit->controlRect[0] = c[2];
            hit->controlRect[1] = c[3];
            KeepPressedColumns(pressed, *hit, columns, w);
            TakeControl(&w);
            break;
          }
          case kPopupMenuElement: {
            const double* c = e.Cells(4, 9);
            int32_t current = 0, count = 0;
            if (w.vertical || c == nullptr) break;
            if (c[5] == c[6]) return stop();
            if (!e.Int(4, &current) || !e.Int(6, &count)) break;
            // The element counts its current item from 1, the menu control from 0.
            const PopupMenuControl menu{.columns = {left, right, count, w.tabs, w.tab_count},
                                        .box = {c[5], c[6], c[7], c[8]},
                                        .id = static_cast<int32_t>(e.id),
                                        .current = current - 1,
                                        .count = count};
            if (!PopupMenuPick(px, py, menu, true, hit, scale))
              break;
            TakeActiveControl(scale, e, false);
            for (int i = 0; i < 4; ++i) hit->controlRect[i] = c[5 + i];
            if (at_mousedown) {
              // The press copies the current item into the next cell of the element in the list
              // itself, which is why a hover must not come here.
              cell[5] = cell[4];
              if (record->idle_state == kIdleOn) record->idle_state = 1;
            }
            TakeControl(&w);
            break;
          }
          case kTextFieldElement: {
            const double* c = e.Cells(4, 4);
            if (w.vertical || c == nullptr) break;
            if (!PointInControlRect(px, py, c[0], c[1], c[2], c[3])) break;
            hit->id = static_cast<int32_t>(e.id);
            hit->nb = e.number;
            hit->flags |= kHitId | kHitNb;
            if (at_mousedown) {
              // Starts the edit that OnTextFieldKey carries on: the subplot, the element's cell
              // position and a selection from 0 to 32000, which is cut to the text's length at the
              // first key.
              record->text_field[0] = k;
              record->text_field[1] = e.position;
              record->text_field[2] = 0;
              record->text_field[3] = 32000;
              // The idle state is parked at 1 during the edit, and Enter in OnTextFieldKey sets it
              // back to kIdleOn.
              if (record->idle_state == kIdleOn) record->idle_state = 1;
            }
            TakeControl(&w);
            break;
          }
          default: break;
        }
      }
    }
  }
  // Added last because the control picks assign the flags and would wipe it out.
  if (modifier) hit->flags |= kHitModifier;
  SetAltAxisDrawing(scale, 0);
  return true;
}

}  // namespace kvx
