/*
 * Follows one level curve through a sampled grid, cell by cell, writing an interpolated point for
 * each edge crossed. The state of a trace is an edge plus a direction: stepping through the cell
 * ahead picks the next edge, until the curve meets a marked edge, a NaN cell, the border or a
 * limit. In closing mode a curve that reaches the border is led along it to the next entry edge
 * and continues from there. The caller's marks persist between traces, which lets the start scan
 * skip interior edges already crossed. Helpers choose the levels and measure the resulting
 * polygons.
 */
#include "numeric/control/loci/contour_tracer.h"

#include <cmath>

namespace kvx {

// The first number that is not NaN sets both extremes, since !any is tested before *zmax or *zmin
// is read. When false is returned, neither output has been written.
bool ContourRange(const double* z, int64_t count, double* zmin, double* zmax) {
  bool any = false;
  for (int64_t k = 0; k < count; ++k) {
    const double v = z[k];
    if (std::isnan(v)) continue;
    if (!any || v > *zmax) *zmax = v;
    if (!any || v < *zmin) *zmin = v;
    any = true;
  }
  return any;
}

// Dividing by count + 1 keeps the levels off the extremes, where a curve would shrink to points or
// vanish. For 0 to 8 and 7 levels, k = 0 gives 1 and k = 6 gives 7.
double AutomaticContourLevel(double zmin, double zmax, int32_t k, int32_t count) {
  return zmin + (zmax - zmin) * static_cast<double>(k + 1) / static_cast<double>(count + 1);
}

// Sums trapezoids under the edges, with q wrapping to 0 to supply the closing edge. The absolute
// value makes the result independent of orientation: the unit square gives -1 either way round.
double NegativePolygonArea(const double* x, const double* y, int32_t n) {
  double sum = 0;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t q = p + 1 < n ? p + 1 : 0;
    sum += (y[p] + y[q]) * (x[q] - x[p]) / 2;
  }
  return -std::fabs(sum);
}

namespace {

// Top is row 0 (y0) and bottom is row m - 1 (y1), whichever way y grows. WalkBorder visits the
// sides in the order right, top, left, bottom.
enum Border { kNoBorder = -1, kRight = 0, kTop = 1, kLeft = 2, kBottom = 3 };

class Tracer {
 public:
  Tracer(const ContourGrid& g, double c, uint8_t* marks, double* x, double* y, int32_t r)
      : g_(g), c_(c), marks_(marks), x_(x), y_(y), r_(r) {
    // Needs at least two rows and two columns, or these divisors are 0; TraceContour returns early
    // for smaller grids.
    dx_ = (g.x1 - g.x0) / (g.n - 1);
    dy_ = (g.y1 - g.y0) / (g.m - 1);
    // No curve crosses an edge more than a few times; past this a damaged
    // grid could only repeat itself.
    limit_ = 4 * static_cast<int64_t>(g.m) * g.n + 4 * (static_cast<int64_t>(g.m) + g.n) + 16;
  }

  // 1: ended, 0: out of room.
  bool Run(ContourStart start, bool close, int32_t* count) {
    const bool ok = Trace(start, close);
    *count = count_;
    return ok;
  }

 private:
  double Z(int32_t i, int32_t j) const { return g_.z[static_cast<int64_t>(i) * g_.n + j]; }
  // A value equal to the level is low. NaN compares false and would pass for high, so Step checks
  // the cell for NaN first.
  bool Low(int32_t i, int32_t j) const { return Z(i, j) <= c_; }

  // Does no bounds check of its own; Trace and WalkBorder test the room before each append.
  void Append(double px, double py) {
    x_[count_] = px;
    y_[count_] = py;
    ++count_;
  }
  // The crossing on the edge of a direction: column edges for 0 and 2.
  void AppendCrossing(int32_t dir, int32_t i, int32_t j) {
    const bool column = dir == 0 || dir == 2;
    const double a = Z(i, j), b = column ? Z(i + 1, j) : Z(i, j + 1);
    // The test a == c_ avoids 0 / 0 on an edge whose two ends both equal the level. With a = 2, b
    // = 6 and level 3, t is 0.25, a quarter of the way along the edge.
    const double t = a == c_ ? 0 : (c_ - a) / (b - a);
    if (column) Append(g_.x0 + j * dx_, g_.y0 + (i + t) * dy_);
    else Append(g_.x0 + (j + t) * dx_, g_.y0 + i * dy_);
  }
  bool CellHasNaN(int32_t i, int32_t j) const {
    return std::isnan(Z(i, j)) || std::isnan(Z(i + 1, j)) || std::isnan(Z(i, j + 1)) ||
           std::isnan(Z(i + 1, j + 1));
  }

  // One step through the cell ahead of the edge; false when that cell has
  // a NaN corner. The first matching test wins, which settles saddle cells.
  bool Step(int32_t* dir, int32_t* i, int32_t* j) const {
    // Directions 0 and 1 enter cell (a, b), 2 enters (a, b - 1) and 3 enters (a - 1, b).
    const int32_t a = *i, b = *j;
    switch (*dir) {
      case 0:
        if (CellHasNaN(a, b)) return false;
        // At level 5, let the left corners be 8 above 2. Right corners 9 above 3 send the curve
        // straight on to column b + 1. Right corners 2 above 8 form a saddle, and this first test
        // turns it out through the row edge (a, b) in direction 3.
        if (Low(a, b + 1)) *dir = 3;
        else if (Low(a + 1, b + 1)) *dir = 0, *j = b + 1;
        else *dir = 1, *i = a + 1;
        return true;
      case 1:
        if (CellHasNaN(a, b)) return false;
        if (Low(a + 1, b + 1)) *dir = 0, *j = b + 1;
        else if (Low(a + 1, b)) *dir = 1, *i = a + 1;
        else *dir = 2;
        return true;
      case 2:
        if (CellHasNaN(a, b - 1)) return false;
        if (Low(a + 1, b - 1)) *dir = 1, *i = a + 1, *j = b - 1;
        else if (!Low(a, b - 1)) *dir = 3, *j = b - 1;
        else *dir = 2, *j = b - 1;
        return true;
      default:
        if (CellHasNaN(a - 1, b)) return false;
        if (Low(a - 1, b)) *dir = 2, *i = a - 1;
        else if (!Low(a - 1, b + 1)) *dir = 0, *i = a - 1, *j = b + 1;
        else *dir = 3, *i = a - 1;
        return true;
    }
  }

  // True when the edge lies on the border and the direction points outward. Step must not be
  // called from there, as the cell ahead would lie outside the grid.
  bool OnBorder(int32_t dir, int32_t i, int32_t j) const {
    switch (dir) {
      case 0: return j >= g_.n - 1;
      case 2: return j < 1;
      case 1: return i >= g_.m - 1;
      default: return i < 1;
    }
  }

  static Border StartBorder(const ContourStart& s) {
    switch (s.direction) {
      case 2: return kRight;
      case 1: return kTop;
      case 3: return kBottom;
      // Directions 1, 2 and 3 are taken as border starts without looking at the position;
      // ForEachContourStart issues them only there. Direction 0 also starts interior loops, so the
      // column decides.
      default: return s.col == 0 ? kLeft : kNoBorder;
    }
  }

  enum Walk { kResume, kClosed, kNoRoom };

  // From the exit (dir, i, j) counterclockwise to the next entry.
  Walk WalkBorder(const ContourStart& start, int32_t* dir, int32_t* i, int32_t* j) {
    const int32_t m = g_.m, n = g_.n;
    const Border from = StartBorder(start);
    Border side = *dir == 0 ? kRight : *dir == 3 ? kTop : *dir == 2 ? kLeft : kBottom;
    // A full turn and a little more: then the walk can only repeat itself.
    for (int turn = 0; turn < 6; ++turn) {
      // Tested once per side, because a side adds at most one point: either an entry crossing or
      // the corner at its end.
      if (!(2 * count_ + 2 < r_)) return kNoRoom;
      switch (side) {
        case kRight:
          // After a corner *i is m - 1, which is no column edge's row, so the scan is clamped to m
          // - 2.
          for (int32_t k = *i < m - 2 ? *i : m - 2; k >= 0; --k) {
            // Closing appends nothing: the start crossing is already the first point, and the
            // polygon closes implicitly. A walk already past the start on this side closes at
            // once.
            if (from == kRight && k <= start.row) return kClosed;
            // The same low and high pattern as the right-column scan in ForEachContourStart, so
            // the curve re-enters with its high values on the same side as before.
            if (Z(k, n - 1) <= c_ && c_ < Z(k + 1, n - 1)) {
              AppendCrossing(2, k, n - 1);
              *dir = 2, *i = k, *j = n - 1;
              return kResume;
            }
          }
          // No entry was left on this side, so the corner becomes a vertex and the walk turns onto
          // the next side.
          Append(g_.x1, g_.y0);
          side = kTop, *i = 0, *j = n - 1;
          break;
        case kTop:
          for (int32_t k = *j < n - 2 ? *j : n - 2; k >= 0; --k) {
            if (from == kTop && k <= start.col) return kClosed;
            if (Z(0, k) <= c_ && c_ < Z(0, k + 1)) {
              AppendCrossing(1, 0, k);
              *dir = 1, *i = 0, *j = k;
              return kResume;
            }
          }
          Append(g_.x0, g_.y0);
          side = kLeft, *i = 0, *j = 0;
          break;
        case kLeft:
          for (int32_t k = *i; k <= m - 2; ++k) {
            if (from == kLeft && k >= start.row) return kClosed;
            if (Z(k + 1, 0) < c_ && c_ <= Z(k, 0)) {
              AppendCrossing(0, k, 0);
              *dir = 0, *i = k, *j = 0;
              return kResume;
            }
          }
          Append(g_.x0, g_.y1);
          side = kBottom, *i = m - 1, *j = 0;
          break;
        default:
          for (int32_t k = *j; k <= n - 2; ++k) {
            if (from == kBottom && k >= start.col) return kClosed;
            if (Z(m - 1, k + 1) < c_ && c_ <= Z(m - 1, k)) {
              AppendCrossing(3, m - 1, k);
              *dir = 3, *i = m - 1, *j = k;
              return kResume;
            }
          }
          Append(g_.x1, g_.y1);
          side = kRight, *i = m - 1, *j = n - 1;
          break;
      }
    }
    return kClosed;
  }

  bool Trace(const ContourStart& start, bool close) {
    // Even a single point needs r >= 3; with less room the trace fails with a count of 0.
    if (!(count_ + 2 < r_)) return false;
    int32_t dir = start.direction, i = start.row, j = start.col;
    AppendCrossing(dir, i, j);
    // A curve that did not start on the border is a closed loop; should it
    // meet the border anyway (cut off by NaN cells) it ends there.
    const bool walk = close && StartBorder(start) != kNoBorder;
    while (count_ < limit_) {
      // Points count twice against r_, so with r = 100 a trace stops once it holds 50 points.
      if (!(2 * count_ + 1 < r_)) return false;
      // A NaN cell ends the curve normally, with the points so far as the result.
      if (!Step(&dir, &i, &j)) return true;
      AppendCrossing(dir, i, j);
      if (dir == 0) {
        // Only crossings in direction 0 are marked, matching the interior scan, which starts
        // curves in that direction alone. The point is appended before the test, so a curve
        // stopped here ends with its crossing of the marked edge.
        uint8_t& mark = marks_[static_cast<int64_t>(i) * g_.n + j];
        if (mark != 0) return true;
        mark = 1;
      }
      if (!OnBorder(dir, i, j)) continue;
      if (!walk) return true;
      switch (WalkBorder(start, &dir, &i, &j)) {
        case kResume: break;
        case kClosed: return true;
        case kNoRoom: return false;
      }
    }
    return true;
  }

  // Held by reference, so the grid must outlive the tracer.
  const ContourGrid& g_;
  double c_;
  uint8_t* marks_;
  double* x_;
  double* y_;
  int32_t r_;
  // Never reset, so each Tracer serves a single curve.
  int32_t count_ = 0;
  int64_t limit_ = 0;
  double dx_ = 0, dy_ = 0;
};

}  // namespace

bool TraceContour(const ContourGrid& g, double c, bool close_along_border, ContourStart start,
                  uint8_t* marks, double* x, double* y, int32_t r, int32_t* count) {
  *count = 0;
  // A grid without cells counts as a finished curve of no points, not as lack of room.
  if (g.m < 2 || g.n < 2) return true;
  Tracer t(g, c, marks, x, y, r);
  return t.Run(start, close_along_border, count);
}

}  // namespace kvx
