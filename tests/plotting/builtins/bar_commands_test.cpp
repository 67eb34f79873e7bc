/*
 * Runs bar, barh and quiver commands as script text and checks what they leave in the figure: the
 * data cells of the drawn elements, the automatic limits of the first subplot, the colours, and
 * the code of a failed command. Each table case gets its own fixture, so its cells and limits come
 * from one command alone. A command has to run before the cells or limits are read, since it is
 * the command that creates the figure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/commands/display_list.h"
#include "graphics/commands/style_record.h"
#include "graphics/render/subplot_record.h"
#include "plotting/builtins/line_plots.h"
#include "graphics_fixture.h"

namespace kvx {
namespace {

using testing::GraphicsFixture;
using Cells = std::vector<double>;

// Compares data cells to within rounding.
void ExpectNear(const Cells& got, const Cells& want, const std::string& what) {
  // Stops here on a different length, because the loop indexes both lists by the size of got. Only
  // this helper returns; the caller goes on to its next check.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k)
    EXPECT_NEAR(got[k], want[k], 1e-12) << what << " cell " << k;
}

struct Limits {
  double x0, x1, y0, y1;
};
// Compares the automatic limits of the first subplot.
void ExpectLimits(GraphicsFixture& f, const Limits& want, const std::string& what) {
  // Index 0 of the limit arrays is x and index 1 is y. The figure must exist already, so a plot
  // command has to have succeeded first.
  const ScaleObject& s = f.Figure()->subplots[0].scale;
  EXPECT_NEAR(s.lowerLimit[0], want.x0, 1e-12) << what;
  EXPECT_NEAR(s.upperLimit[0], want.x1, 1e-12) << what;
  EXPECT_NEAR(s.lowerLimit[1], want.y0, 1e-12) << what;
  EXPECT_NEAR(s.upperLimit[1], want.y1, 1e-12) << what;
}

TEST(BarCommand, LayoutsOfGroupsStacksAndIntervals) {
  // Two bars share a group 0.8 wide: the centres are one step = 0.444 apart and each bar is 0.8 *
  // step = 0.356 wide. Around x = 1 the centres are 0.778 and 1.222, and the outer edges are 0.6
  // and 1.4.
  const double step = 0.8 / 1.8, width2 = 0.8 * step, half = step / 2;
  struct Case {
    const char* command;
    Cells cells;
    Limits limits;
  };
  // After the four leading cells come the layout (0 upright, 1 horizontal, 2 intervals), the
  // width, the number of bars, the positions and the values. Limits reach half a width past the
  // outer bars, as in 1 - 0.4 = 0.6 and 3 + 0.4 = 3.4. In the stack the rows [1 2] and [3 4] add
  // up to [4 6], written first. With x spacing 2 a width of 0.5 is stored as 1.
  const Case cases[] = {
      {"bar([1 2 3])", {8, -1, 1, 13, 0, 0.8, 3, 1, 2, 3, 1, 2, 3}, {0.6, 3.4, 0, 3}},
      // Two series share each group, offset by half a step either way.
      {"bar([1 2; 3 4])",
       {8, -1, 1, 11, 0, width2, 2, 1 - half, 2 - half, 1, 2,
        8, -1, 2, 11, 0, width2, 2, 1 + half, 2 + half, 3, 4},
       {1 - half - width2 / 2, 2 + half + width2 / 2, 0, 4}},
      // Stacks: the sums, the last series first, width not scaled.
      {"bar([10 20], [1 2; 3 4], 's')",
       {8, -1, 2, 11, 0, 0.8, 2, 10, 20, 4, 6, 8, -1, 1, 11, 0, 0.8, 2, 10, 20, 1, 2},
       {9.6, 20.4, 0, 6}},
      // Intervals: the ends, then the bases; 0 is not included.
      {"bar([1 2; 3 5], 'i')", {8, -1, 1, 13, 2, 0.8, 2, 1, 2, 3, 5, 1, 2}, {0.6, 2.4, 1, 5}},
      {"barh([2 -1])", {8, -1, 1, 11, 1, 0.8, 2, 1, 2, 2, -1}, {-1, 2, 0.6, 2.4}},
      // Widths scale by the x spacing; the fourth numeric input is the id.
      {"bar([0 2], [1 1], 0.5, 7)", {8, 7, 1, 11, 0, 1, 2, 0, 2, 1, 1}, {-0.5, 2.5, 0, 1}},
      {"bar([1 1], 'G', id = 3)", {8, 3, 1, 11, 0, 0.8, 2, 1, 2, 1, 1}, {0.6, 2.4, 0, 1}},
      {"bar([1 1], '')", {8, -1, 1, 11, 0, 0.8, 2, 1, 2, 1, 1}, {0.6, 2.4, 0, 1}},
  };
  for (const Case& c : cases) {
    GraphicsFixture f;
    ASSERT_EQ(f.Run(c.command), 0) << c.command;
    ExpectNear(f.DataCells(), c.cells, c.command);
    ExpectLimits(f, c.limits, c.command);
  }
}

TEST(BarCommand, SeriesColoursAndFills) {
  GraphicsFixture f;
  // Three rows make three series, and each series is one element with its own colour from the
  // cycle.
  ASSERT_EQ(f.Run("bar([1 2; 3 4; 5 6])"), 0);
  EXPECT_EQ(f.ElementColours(), (std::vector<uint32_t>{kDefaultColorCycle[0], kDefaultColorCycle[1],
                                                       kDefaultColorCycle[2]}));
  StyleRecord s;
  // Offset 5 is the first element, just behind the five header cells of the section.
  LoadElementStyle(f.Cells().data(), 5, true, nullptr, &s);
  EXPECT_NE(s.flags & StyleFlags::Fill, 0);
  EXPECT_EQ(s.fillColor, kDefaultColorCycle[0]);
  EXPECT_EQ(s.lineStyle, kLineNone);

  // Stacks count the colours from the last series: written last first.
  GraphicsFixture g;
  ASSERT_EQ(g.Run("bar([1 2; 3 4; 5 6], 's')"), 0);
  EXPECT_EQ(g.ElementColours(), (std::vector<uint32_t>{kDefaultColorCycle[0], kDefaultColorCycle[1],
                                                       kDefaultColorCycle[2]}));

  // A colour without a line fills with that colour.
  GraphicsFixture h;
  // Colours hold red in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF. It
  // is used for both series, in place of the colour cycle.
  ASSERT_EQ(h.Run("bar([1 2; 3 4], 'g', 'r')"), 0);
  LoadElementStyle(h.Cells().data(), 5, true, nullptr, &s);
  EXPECT_EQ(s.color, 0xFF0000FFu);
  EXPECT_EQ(s.fillColor, 0xFF0000FFu);
  EXPECT_NE(s.flags & StyleFlags::Fill, 0);
  EXPECT_EQ(h.ElementColours(), (std::vector<uint32_t>{0xFF0000FFu, 0xFF0000FFu}));
}

TEST(BarCommand, Errors) {
  struct Case {
    const char* command;
    int code;
  };
  const Case cases[] = {
      {"bar([1 2; 3 4; 5 6], 'i')", 21},
      {"bar(1, 2, 3, 4, 's')", 107},
      {"bar('s')", 107},
      {"bar([1 2], 'q')", 108},
      {"bar([1 2], [1 2], [0.5 0.5 0.5])", 21},
      {"bar([1 2 3], [1 2])", 20},
      {"bar([1 2], color = 1)", 130},
  };
  for (const Case& c : cases) {
    GraphicsFixture f;
    EXPECT_EQ(f.Run(c.command), c.code) << c.command;
    // A refused command must leave nothing behind, so the inputs have to be checked before the
    // first element is appended.
    EXPECT_TRUE(f.DataCells().empty()) << c.command;
  }
}

TEST(QuiverCommand, ArrowsAreShaftAndHead) {
  struct Case {
    const char* command;
    Cells cells;  // the first arrow's two elements
    Limits limits;
  };
  // In the first case the shaft runs from 1 to 1.9 and the head starts 0.3 back at 1.6, 0.15 to
  // each side. In the last, x step 2 times scale 2 gives 0.9 * 4 = 3.6 for the shaft and 0.3 * 4 =
  // 1.2 for the head, so it starts at 2.4 and spreads 0.6 around y = 5. The limits leave one grid
  // step around the points: 0 - 2 = -2 and 2 + 2 = 4.
  const Case cases[] = {
      // Unit grid, longest arrow 1: 0.9 of a cell, head 0.3.
      {"quiver([1 0; 0 1], [0 1; 1 0])",
       {1, -1, -1, 13, 2, 1, 1.9, 1, 1, 1, -1, -1, 15, 3, 1.6, 1.9, 1.6, 1.15, 1, 0.85},
       {0, 3, 0, 3}},
      // s = 0: unscaled arrows, heads as for s = 1.
      {"quiver([2 0], [0 0], 0)",
       {1, -1, -1, 13, 2, 1, 3, 1, 1, 1, -1, -1, 15, 3, 2.7, 3, 2.7, 1.15, 1, 0.85},
       {0, 3, 0, 2}},
      // X per column, Y per row; a single row takes the x step.
      {"quiver([0 2], 5, [1 1], [0 0], 2)",
       {1, -1, -1, 13, 2, 0, 3.6, 5, 5, 1, -1, -1, 15, 3, 2.4, 3.6, 2.4, 5.6, 5, 4.4},
       {-2, 4, 3, 7}},
  };
  for (const Case& c : cases) {
    GraphicsFixture f;
    ASSERT_EQ(f.Run(c.command), 0) << c.command;
    Cells cells = f.DataCells();
    // Later arrows follow in the same list, so only its beginning is compared, and the size check
    // keeps the iterator range valid.
    ASSERT_GE(cells.size(), c.cells.size()) << c.command;
    ExpectNear(Cells(cells.begin(), cells.begin() + static_cast<long>(c.cells.size())), c.cells,
               c.command);
    ExpectLimits(f, c.limits, c.command);
  }
}

TEST(QuiverCommand, ZeroArrowsStylesAndErrors) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("quiver(zeros(2), zeros(2))"), 0);
  const Cells cells = f.DataCells();
  // Each of the four arrows has a shaft of 4 + 1 + 2 * 2 = 9 cells and a head of 4 + 1 + 2 * 3 =
  // 11. Arrows of length zero are still written, and scaling by the longest one must not divide by
  // zero.
  EXPECT_EQ(cells.size(), 4u * (9 + 11));
  for (double v : cells) EXPECT_TRUE(std::isfinite(v));

  GraphicsFixture g;
  ASSERT_EQ(g.Run("quiver([1 1], [1 1], 1, 'r')"), 0);
  // Two arrows give four elements, and the colour has to reach the heads as well as the shafts.
  EXPECT_EQ(g.ElementColours(), (std::vector<uint32_t>(4, 0xFF0000FFu)));

  GraphicsFixture e;
  // Empty input is no error: the command succeeds and draws nothing.
  ASSERT_EQ(e.Run("quiver([], [])"), 0);
  EXPECT_TRUE(e.DataCells().empty());

  struct Case {
    const char* command;
    int code;
  };
  const Case cases[] = {
      {"quiver([1 2], [1 2 3])", 20},
      {"quiver([1 2], [3 4 5], [1 0], [0 1])", 20},
      {"quiver([1 2 3], 1, [1 0], [0 1])", 20},
      {"quiver([1 2], [1 2], [1 2])", 45},
  };
  for (const Case& c : cases) {
    GraphicsFixture h;
    EXPECT_EQ(h.Run(c.command), c.code) << c.command;
  }
}

}  // namespace
}  // namespace kvx
