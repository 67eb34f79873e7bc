/*
 * Runs the line, area, polar, circle, region and function plotting commands as text and checks the
 * display list they build. Curves are stored as four leading cells, a point count, and then all x
 * values before all y values, which is what the index arithmetic in these tests relies on. Most
 * expected cells leave out the style cells, although the count in the fourth cell still includes
 * them. Styles, axis limits and scale flags are read separately from the raw list or the figure.
 * Failing and overflowing commands must leave the list as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plotting/builtins/line_plots.h"
#include "graphics/commands/style_record.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics_fixture.h"

namespace kvx {
namespace {

using testing::ExpectCells;
using testing::GraphicsFixture;
using Cells = std::vector<double>;

TEST(LinePlots, PlotRowsAreCurvesAndBroadcast) {
  // The third cell numbers the curves of one command from 1, and the second holds the id, or -1
  // without one. Two points give a count of 13: the point count, 4 coordinates and 8 style cells.
  // A column such as [4; 5] is therefore two curves of one point each, not one curve of two.
  ExpectCells({
      {"plot([4 5 6 7 8])", {1, -1, 1, 19, 5, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8}},
      {"plot([4; 5])", {1, -1, 1, 11, 1, 1, 4, 1, -1, 2, 11, 1, 1, 5}},
      {"plot([1 2], [3 4; 5 6])", {1, -1, 1, 13, 2, 1, 2, 3, 4, 1, -1, 2, 13, 2, 1, 2, 5, 6}},
      // A one-column x repeats along the points.
      {"plot([9; 8], [1 2; 3 4])", {1, -1, 1, 13, 2, 9, 9, 1, 2, 1, -1, 2, 13, 2, 8, 8, 3, 4}},
      {"plot(1:2, 3:4, 'r', 7)", {1, 7, 1, 13, 2, 1, 2, 3, 4}},
      {"plot(1:2, 3:4, id = 6)", {1, 6, 1, 13, 2, 1, 2, 3, 4}},
      {"plot(zeros(0, 3))", {}},
      {"plot3(1, 2, [3 4])", {15, -1, 1, 15, 2, 1, 1, 2, 2, 3, 4}},
  });
}

TEST(LinePlots, StairsAndStems) {
  // Three points become 2 * 3 - 1 = 5: each added corner has the next x and the previous y, as in
  // (2, 4) between (1, 4) and (2, 5).
  ExpectCells({
      {"plot([1 2 3], [4 5 6], plotset('Stairs', true))",
       {1, -1, 1, 19, 5, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6}},
  });
  GraphicsFixture f;
  ASSERT_EQ(f.Run("plot([1 2], [3 4], plotset('Stems', true))"), 0);
  // The data start at y = 3, so a lower limit of 0 or less shows that the stems' base was taken
  // into the limits.
  EXPECT_LE(f.Figure()->subplots[0].scale.lowerLimit[1], 0);
}

TEST(LinePlots, EmptyListGetsTheHeaderAndExactlyTheElement) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("plot([1 2 3], [4 5 6])"), 0);
  const Cells all = f.Cells();
  // 5 header cells, 4 leading cells and a count of 15 (the point count, 6 coordinates and 8 style
  // cells) make 24.
  ASSERT_EQ(all.size(), 24u);
  EXPECT_EQ(Cells(all.begin(), all.begin() + 5), (Cells{76, -1, -1, 1, 0}));
  EXPECT_EQ((f.Figure()->flags & kInstanceFigureChanged), kInstanceFigureChanged);
}

TEST(LinePlots, StylesCycleOverCurves) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("plot([1 2; 3 4; 5 6], 'rb')"), 0);
  // Red is in the low byte and blue in the third, below a top byte of FF. The third curve starts
  // the two styles again.
  EXPECT_EQ(f.ElementColours(), (std::vector<uint32_t>{0xFF0000FF, 0xFFFF0000, 0xFF0000FF}));
}

TEST(LinePlots, AreaStacksColumnsLastFirst) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("area([1 2; 3 4; 5 6])"), 0);
  // Column 2 is stacked on column 1, so its heights are 1 + 2 = 3, 3 + 4 = 7 and 5 + 6 = 11. Two
  // more points, (3, 0) and (1, 0), bring each outline back along the base, giving 5 points for 3
  // rows.
  EXPECT_EQ(f.DataCells(), (Cells{4, -1, 2, 19, 5, 1, 2, 3, 3, 1, 3, 7, 11, 0, 0,
                                  4, -1, 1, 19, 5, 1, 2, 3, 3, 1, 1, 3, 5, 0, 0}));
  const Cells all = f.Cells();
  StyleRecord first, second;
  LoadElementStyle(all.data(), 5, false, nullptr, &first);
  // The first polygon takes 4 + 19 = 23 cells. Its colour goes by the column number, not by its
  // place in the list.
  LoadElementStyle(all.data(), 5 + 23, false, nullptr, &second);
  EXPECT_EQ(first.fillColor, kDefaultColorCycle[1]);   // red for column 2
  EXPECT_EQ(second.fillColor, kDefaultColorCycle[0]);  // blue for column 1
  EXPECT_EQ(first.lineStyle, kLineNone);
  // The input itself keeps its values.
  ASSERT_EQ(f.Run("y = [1 2; 3 4]; area(y); assert(isequal(y, [1 2; 3 4]))"), 0);
}

TEST(LinePlots, AreaWithXAndBase) {
  // The base of 5 takes the place of 0 in the two closing points. Here the second column keeps its
  // own height of 2 and is not raised to 1 + 2 = 3.
  ExpectCells({
      // One row: each column is a polygon of three points.
      {"area([10 20], [1 2], 5)", {4, -1, 2, 15, 3, 20, 20, 20, 2, 5, 5,
                                   4, -1, 1, 15, 3, 10, 10, 10, 1, 5, 5}},
  });
}

TEST(LinePlots, PolarLinesCirclesRegions) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("polar([0 pi/2], [1 2])"), 0);
  const Cells p = f.DataCells();
  ASSERT_EQ(p.size(), 9u);
  EXPECT_EQ(p[5], 1);
  EXPECT_EQ(p[7], 0);
  // The cosine of pi/2 is not exactly 0 in floating point, so this x needs a tolerance while the
  // others compare exactly.
  EXPECT_NEAR(p[6], 0, 1e-15);
  EXPECT_EQ(p[8], 2);
  EXPECT_EQ(f.Figure()->subplots[0].scale.scaleType & kScaleEqualAspect, kScaleEqualAspect);
  // A line is stored as a normal and an offset: [1 0], 2 is x = 2, and the points (1, 1) and (0,
  // 0) give x - y = 0. In 3D it is two planes, so direction [0 0 1] through (1, 2, 3) becomes y =
  // 2 and -x = -1. Circles share one element until several styles split them. A region given by
  // four limits is written as its four corners and has no style cells.
  ExpectCells({
      {"line([1 0], 2)", {5, -1, 1, 7, 1, 0, 2}},
      {"line([1 1], [0 0])", {5, -1, 1, 7, 1, -1, 0}},
      {"line([1 0; 0 1], [2; 3], 'r', 4)", {5, 4, 1, 7, 1, 0, 2, 5, 4, 2, 7, 0, 1, 3}},
      {"line3([1 0 0; 0 1 0], [2; 3])", {16, -1, 1, 12, 1, 0, 0, 2, 0, 1, 0, 3}},
      {"line3([0 0 1], [1 2 3])", {16, -1, 1, 12, 0, 1, 0, 2, -1, 0, 0, -1}},
      {"circle(0, 0, [1 2 3])", {6, -1, -1, 14, 3, 0, 0, 0, 0, 0, 0, 1, 2, 3}},
      {"circle(0, 0, [1 2 3], 'r,b')",
       {6, -1, 1, 8, 1, 0, 0, 1, 6, -1, 2, 8, 1, 0, 0, 2, 6, -1, 3, 8, 1, 0, 0, 3}},
      {"circle([], 0, 1)", {}},
      {"activeregion(0, 1, 2, 3, 7)", {14, 7, -1, 9, 4, 0, 1, 1, 0, 2, 2, 3, 3}},
      {"activeregion([0 1 2], [3 4 5], 2)", {14, 2, -1, 7, 3, 0, 1, 2, 3, 4, 5}},
  });
  // DataCells skips the header and so could not tell an untouched list from one holding just a
  // header; Cells can.
  GraphicsFixture g;
  ASSERT_EQ(g.Run("circle(0, 0, [])"), 0);
  EXPECT_TRUE(g.Cells().empty());  // not even a subplot header
}

TEST(LinePlots, Errors) {
  struct Error {
    const char* command;
    int code;
  } cases[] = {
      {"plot([1 2 3 4], [1 2 3 4; 5 6 7 8; 1 2 3 4])", 0},
      {"plot([1 2 3 4; 5 6 7 8], [1 2 3 4; 5 6 7 8; 1 2 3 4])", 20},
      {"plot(1, 2, 3)", 45},
      {"plot('r', 1, 2)", 45},
      {"plot(1, 2, 'r', 3, 4)", 45},
      {"plot(1 + 2i)", 45},
      {"plot(1, 2, colour = 3)", 130},
      {"plot3(1, 2, 3, 4)", 45},
      {"area(1, 2, 3, 'r')", 0},
      {"area(1, 2, 3, 4, 5)", 107},
      {"area([1 2; 3 4], [1 2 3; 4 5 6])", 20},
      {"area([1; 2], [1 2; 3 4; 5 6])", 20},
      {"polar([1 2; 3 4], [1 2; 3 4; 5 6])", 20},
      {"polar([1 2], [1 2 3])", 20},
      {"fplot(@sin, [1 2 3])", 21},
      {"line([1 2 3], 1)", 21},
      {"line([1 2], [1 2 3])", 21},
      {"line([1 2; 3 4; 5 6], [1; 2])", 20},
      {"line3([1 2 3; 4 5 6; 7 8 9], [1; 2; 3])", 21},
      {"line3([1 2 3; 4 5 6], [1 2 3; 4 5 6])", 21},
      {"circle([1 2], [1 2 3], 1)", 20},
      {"activeregion(1, 2, 3, 4)", 125},
      {"activeregion(1, 2, 3, 4, 5, 6)", 12},
      {"activeregion([1 2], [1 2 3], 4)", 20},
      {"activeregion(1, 2, 3, id = 4, other = 5)", 130},
  };
  for (const Error& e : cases) {
    GraphicsFixture f;
    EXPECT_EQ(f.Run(e.command), e.code) << e.command;
    // Rows with code 0 are accepted neighbours of failing calls and may draw; a failing call must
    // not leave even the header.
    if (e.code != 0) {
      EXPECT_TRUE(f.Cells().empty()) << e.command;
    }
  }
}

// Elements that do not fit leave the list as it was.
TEST(LinePlots, OverflowWritesNothing) {
  // The small block makes the second plot fail: 20 curves of 4 + 1 + 600 + 8 = 613 cells need
  // about 98 kB of its 128 KiB. None of the 20 may remain, not even those that would have fitted.
  GraphicsFixture f(size_t{1} << 17);
  ASSERT_EQ(f.Run("plot(1:3)"), 0);
  const Cells before = f.Cells();
  EXPECT_EQ(f.Run("plot(1:300, zeros(20, 1))"), 10001);
  EXPECT_EQ(f.Cells(), before);
}

TEST(LinePlots, TwoPlotsShareOneList) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("plot(1:2)"), 0);
  ASSERT_EQ(f.Run("plot(3:4)"), 0);
  // The second command appends without another header, and its curve number starts again at 1.
  EXPECT_EQ(f.DataCells(), (Cells{1, -1, 1, 13, 2, 1, 2, 1, 2, 1, -1, 1, 13, 2, 1, 2, 3, 4}));
}

TEST(FunctionPlot, LinearFunctionKeepsTheLargestStep) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("fplot(@(x) 3 * x + 1, [0 1], 'r', 5)"), 0);
  const Cells d = f.DataCells();
  ASSERT_GE(d.size(), 5u);
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(d[1], 5);
  const size_t n = static_cast<size_t>(d[4]);
  ASSERT_EQ(d.size(), 5 + 2 * n);
  // The largest step is a hundredth of the range, so [0 1] gives 101 points when nothing needs
  // refining.
  EXPECT_EQ(n, 101u);
  for (size_t k = 1; k < n; ++k) EXPECT_NEAR(d[5 + k] - d[5 + k - 1], 0.01, 1e-12) << k;
  EXPECT_EQ(d[5 + n - 1], 1);
  EXPECT_DOUBLE_EQ(d[5 + n + n - 1], 4);
}

TEST(FunctionPlot, RefinesWhereTheCurveBends) {
  GraphicsFixture f;
  // A plot area of 400 x 300 pixels with fixed limits makes pixel errors count.
  ASSERT_EQ(f.Run("plot(0, 0)"), 0);
  ScaleObject* s = &f.Figure()->subplots[0].scale;
  SetSubplotRect(s, 0, 400, 0, 300);
  // The limits must be set before fplot runs, because its empty range argument takes -5 to 5 from
  // them.
  SetExactScaleLimits(s, -5, 5, -1, 1);
  ASSERT_EQ(f.Run("fplot(@(x) sin(3 * x), [], 'b', 1)"), 0);
  const Cells d = f.DataCells();
  // The second element is the function's polyline over the visible x range.
  const size_t at = 4 + 1 + 2;
  ASSERT_GT(d.size(), at + 5);
  const size_t n = static_cast<size_t>(d[at + 4]);
  EXPECT_GT(n, 101u);
  EXPECT_EQ(d[at + 5], -5);
  EXPECT_EQ(d[at + 5 + n - 1], 5);
  double smallest = 1;
  // The last step may be cut short by the end of the range.
  for (size_t k = 1; k + 1 < n; ++k)
    smallest = std::fmin(smallest, d[at + 5 + k] - d[at + 5 + k - 1]);
  // Over a range of 10 the largest step is 0.1, and refinement may go down to a tenth of that,
  // 0.01. The 1e-9 allows for rounding in the differences.
  EXPECT_LT(smallest, 0.1 - 1e-9);
  EXPECT_GE(smallest, 0.01 - 1e-9);
}

TEST(FunctionPlot, ExtraArgumentsAndEmptyRange) {
  GraphicsFixture f;
  // Arguments after the id go on to the function, so a is 10 and the last y is 10 * 1.
  ASSERT_EQ(f.Run("fplot(@(x, a) a * x, [0 1], 'r', 2, 10)"), 0);
  const Cells d = f.DataCells();
  ASSERT_GE(d.size(), 5u);
  const size_t n = static_cast<size_t>(d[4]);
  EXPECT_DOUBLE_EQ(d[5 + 2 * n - 1], 10);
  GraphicsFixture g;
  // A reversed range is not an error, but it writes nothing.
  ASSERT_EQ(g.Run("fplot(@sin, [2 1])"), 0);
  EXPECT_TRUE(g.Cells().empty());
  GraphicsFixture h;
  EXPECT_EQ(h.Run("fplot(@(x) [x x])"), 104);
  EXPECT_EQ(h.Run("fplot(@(x) 'ab')"), 45);
}

}  // namespace
}  // namespace kvx
