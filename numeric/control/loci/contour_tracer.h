// Level curves of a function sampled on a rectangular grid: the level
// choice and the tracer that follows one curve through the grid cells,
// optionally closing it along the grid border into a polygon (for filled
// levels). The tracer writes into caller-supplied arrays and allocates
// nothing.
//
// Grid point (i, j) (row i, column j, z[i n + j]) lies at x = x0 + j dx,
// y = y0 + i dy. The column edge C(i, j) joins (i, j) and (i + 1, j), the
// row edge R(i, j) joins (i, j) and (i, j + 1). A value is low when it is at
// most the level. A curve at an edge carries a direction: 0 crossing a
// column edge toward increasing j, 2 toward decreasing j, 1 crossing a row
// edge toward increasing i, 3 toward decreasing i; the values above the
// level stay on one fixed side of it.
#pragma once

#include <cstdint>

namespace kvx {

struct ContourGrid {
  const double* z = nullptr;  // m x n, row by row
  int32_t m = 0, n = 0;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The most automatic levels a count may ask for, and the default count.
inline constexpr int32_t kMaxContourLevels = 100;
inline constexpr int32_t kDefaultContourLevels = 7;

// Extremes of the grid values, NaN ignored; false when every value is NaN
// or there is none.
bool ContourRange(const double* z, int64_t count, double* zmin, double* zmax);

// Level k of `count` automatic levels strictly between the extremes:
// zmin + (zmax - zmin)(k + 1)/(count + 1).
double AutomaticContourLevel(double zmin, double zmax, int32_t k, int32_t count);

// The curve's start: the edge (row, column) and its direction.
struct ContourStart {
  int32_t row = 0, col = 0, direction = 0;
};

// Traces one curve of level c from its starting edge. Points go to x and y
// (room r each; the count written to *count). marks holds one byte per grid
// point and records the column edges crossed in direction 0; a curve stops
// when it comes back to a marked edge, leaves the grid, or enters a cell
// with a NaN corner. With close_along_border the curve follows the border
// counterclockwise (in index order) from where it leaves the grid to the
// next edge where a curve enters, through the corners, and goes on from
// there until it is back on the border it started from. Returns false when
// the room ran out before the curve ended (the points so far are kept).
bool TraceContour(const ContourGrid& g, double c, bool close_along_border, ContourStart start,
                  uint8_t* marks, double* x, double* y, int32_t r, int32_t* count);

// Calls visit(start) for every curve start of level c in scan order: the
// top row, the bottom row, the left and the right column (not checked
// against the marks), then the interior column edges whose mark is clear
// when their turn comes. visit traces the curve (and so sets marks).
template <typename Visit>
void ForEachContourStart(const ContourGrid& g, double c, const uint8_t* marks, Visit visit) {
  const int32_t m = g.m, n = g.n;
  auto z = [&](int32_t i, int32_t j) { return g.z[static_cast<int64_t>(i) * n + j]; };
  if (m < 2 || n < 2) return;
  for (int32_t j = 0; j + 1 < n; ++j)
    if (z(0, j) <= c && c < z(0, j + 1)) visit(ContourStart{0, j, 1});
  for (int32_t j = 0; j + 1 < n; ++j)
    if (z(m - 1, j + 1) < c && c <= z(m - 1, j)) visit(ContourStart{m - 1, j, 3});
  for (int32_t i = 0; i + 1 < m; ++i)
    if (z(i + 1, 0) < c && c <= z(i, 0)) visit(ContourStart{i, 0, 0});
  for (int32_t i = 0; i + 1 < m; ++i)
    if (z(i, n - 1) <= c && c < z(i + 1, n - 1)) visit(ContourStart{i, n - 1, 2});
  for (int32_t i = 0; i + 1 < m; ++i)
    for (int32_t j = 1; j + 1 < n; ++j)
      if (marks[static_cast<int64_t>(i) * n + j] == 0 && z(i + 1, j) < c && c <= z(i, j))
        visit(ContourStart{i, j, 0});
}

// The area of the closed polygon through the n points, negated:
// -|sum of (y[p] + y[p+1])(x[p+1] - x[p]) / 2|, so that an ascending sort
// puts the largest first.
double NegativePolygonArea(const double* x, const double* y, int32_t n);

}  // namespace kvx
