#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "graphics/commands/display_list.h"
#include "graphics/commands/style_record.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/subplot_record.h"
#include "engine/core/value_access.h"
#include "plotting/builtins/contour_commands.h"
#include "graphics_fixture.h"

namespace kvx {
namespace {

using testing::ExpectCells;
using testing::GraphicsFixture;
using Cells = std::vector<double>;

// Kinds and point counts of the elements after the subplot header.
std::vector<std::pair<int, int>> Curves(GraphicsFixture& f) {
  const Cells all = f.Cells();
  std::vector<std::pair<int, int>> out;
  for (size_t pos = 5; pos + 13 <= all.size(); pos += 4 + static_cast<size_t>(all[pos + 3]))
    out.emplace_back(static_cast<int>(all[pos]), static_cast<int>(all[pos + 12]));
  return out;
}

TEST(ContourCommand, CurvesOfKnownGrids) {
  ExpectCells({
      // The level on two grid points: a curve of the two corners.
      {"contour([0 1; 1 2], [], [1 1])", {1, -1, -1, 13, 2, 2, 1, 1, 2}},
      // The bump: the interior start, the loop run twice.
      {"contour([0 0 0; 0 1 0; 0 0 0], [], [0.5 0.5])",
       {1, -1, -1, 27, 9, 2, 2.5, 2, 1.5, 2, 2.5, 2, 1.5, 2, 2.5, 2, 1.5, 2, 2.5, 2, 1.5, 2,
        2.5}},
      // Limits place the grid.
      {"contour([0 1; 1 2], [10 20 0 -4], [1 1])", {1, -1, -1, 13, 2, 20, 10, 0, -4}},
      // Degenerate limits fall back to 1..n and 1..m.
      {"contour([0 1; 1 2], [5 5 0 1], [1 1])", {1, -1, -1, 13, 2, 2, 1, 1, 2}},
      {"contour([1 2 3])", {}},
  });
}

TEST(ContourCommand, LevelChoiceAndContour3) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("[x, y] = meshgrid(-2:0.25:2); contour3(x .^ 2 + y .^ 2)"), 0);
  const Cells all = f.Cells();
  std::set<double> levels;
  for (size_t pos = 5; pos + 13 <= all.size(); pos += 4 + static_cast<size_t>(all[pos + 3])) {
    ASSERT_EQ(all[pos], 15);
    const size_t k = static_cast<size_t>(all[pos + 12]);
    for (size_t p = 0; p < k; ++p) levels.insert(all[pos + 13 + 2 * k + p]);
  }
  // Seven levels strictly between 0 and 8.
  ASSERT_EQ(levels.size(), 7u);
  EXPECT_NEAR(*levels.begin(), 1, 1e-12);
  EXPECT_NEAR(*levels.rbegin(), 7, 1e-12);
  EXPECT_TRUE(IsScale3D(&f.Figure()->subplots[0].scale));

  GraphicsFixture g;
  ASSERT_EQ(g.Run("[x, y] = meshgrid(-2:0.25:2); contour3(x .^ 2 + y .^ 2, [], 3)"), 0);
  std::set<double> three;
  const Cells cells = g.Cells();
  for (size_t pos = 5; pos + 13 <= cells.size(); pos += 4 + static_cast<size_t>(cells[pos + 3])) {
    const size_t k = static_cast<size_t>(cells[pos + 12]);
    three.insert(cells[pos + 13 + 2 * k]);
  }
  EXPECT_EQ(three, (std::set<double>{2, 4, 6}));
}

TEST(ContourCommand, FilledLevelsCloseSortAndAddTheBackground) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("contour([0 0 0; 0 1 0; 0 0 0], [], [-1 0.5], 'kf')"), 0);
  // The rectangle below every value (area 4) first, then the loop.
  const std::vector<std::pair<int, int>> curves = Curves(f);
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0], (std::pair<int, int>{1, 4}));
  EXPECT_EQ(curves[1], (std::pair<int, int>{1, 9}));
  const Cells cells = f.Cells();
  EXPECT_EQ(Cells(cells.begin() + 5 + 12, cells.begin() + 5 + 21),
            (Cells{4, 1, 1, 3, 3, 1, 3, 3, 1}));
  StyleRecord s;
  LoadElementStyle(cells.data(), 5, false, nullptr, &s);
  EXPECT_NE(s.flags & StyleFlags::Fill, 0);

  // Default colours follow the level cycle: black, blue, red, ...
  GraphicsFixture g;
  ASSERT_EQ(g.Run("contour([0 1; 2 3], [], [0.5 1.5 2.5])"), 0);
  EXPECT_EQ(g.ElementColours(), (std::vector<uint32_t>{0xFF000000u, 0xFFFF0000u, 0xFF0000FFu}));
}

TEST(ContourCommand, Errors) {
  GraphicsFixture f;
  EXPECT_EQ(f.Run("contour([0 1; 1 2], [1 2 3])"), 21);
  EXPECT_EQ(f.Run("contour('ab')"), 45);
  EXPECT_EQ(f.Run("contour([0 1; 1 2], [], [1 1], 'q')"), 108);
  EXPECT_TRUE(f.DataCells().empty());
}

TEST(ErlocusCommand, ElementRootsAndSilentErrors) {
  // erlocus makes no figure: it needs one being drawn.
  GraphicsFixture f;
  EXPECT_EQ(f.Run("erlocus([1 1], 1)"), 400);
  ASSERT_EQ(f.Run("plot(1)"), 0);
  ASSERT_EQ(f.Run("erlocus([1 3 2], [1 0; 0 2], [0.5 2], [1 0.5 0; 0 0 1])"), 0);
  const Cells cells = f.Cells();
  const size_t at = 5 + 15;  // after the header and the polyline
  ASSERT_EQ(cells.size(), at + 16);
  // [48, -1, 1, n + 3 + n^2 + L + ceil(3L / 8)], n, p, R, L, squares, bytes.
  EXPECT_EQ(Cells(cells.begin() + at, cells.begin() + at + 15),
            (Cells{48, -1, 1, 12, 2, 1, 3, 2, 1, 0, 0, 2, 2, 0.25, 4}));
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&cells[at + 15]);
  EXPECT_EQ((std::vector<int>(bytes, bytes + 6)), (std::vector<int>{255, 127, 0, 0, 0, 255}));
  // The roots -1 and -2 are inside the automatic limits.
  const ScaleObject& s = f.Figure()->subplots[0].scale;
  EXPECT_LE(s.lowerLimit[0], -2);
  EXPECT_GE(s.upperLimit[0], -1);

  struct Case {
    const char* command;
    bool success;  // a success without drawing still marks the figure
  };
  const Case cases[] = {
      {"erlocus(5, [])", true},                      // a constant: nothing, no error
      {"erlocus([1 2], [])", false},                 // not constant: an error, not reported
      {"erlocus([1 2 3], [1 2])", false},            // R not square
      {"erlocus([1; 2], 1)", false},                 // p not a row
      {"erlocus([1 2 3], 1)", false},                // p of the wrong length
      {"erlocus([1 2], 1, [1 2], [1 1 1])", false},  // levels and colours differ
      {"erlocus([1 2], 1, 1, [1 1])", false},        // colours without 3 columns
      {"erlocus([1 2], 1, ones(2), [1 1 1])", false},  // levels not a vector
      {"erlocus([1 2], 1, 3)", false},               // three inputs
  };
  for (const Case& c : cases) {
    GraphicsFixture g;
    ASSERT_EQ(g.Run("plot(1)"), 0);
    g.Figure()->flags &= ~kInstanceFigureChanged;
    const size_t before = g.Cells().size();
    EXPECT_EQ(g.Run(c.command), 0) << c.command;
    EXPECT_EQ(g.Cells().size(), before) << c.command;
    EXPECT_EQ(g.Figure()->flags & kInstanceFigureChanged, c.success ? 1u : 0u) << c.command;
  }
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// A list too small for every curve gets none of them: the call fails with
// 10001 (the memory then grows) instead of keeping curves cut short, and
// the same call then draws exactly what a large list holds.
TEST(ContourCommand, CurvesThatDoNotFitAreAllOrNothing) {
  const std::string field = "z = sin((1:60)' * (1:60) / 60); ";
  testing::GraphicsFixture big(size_t{32} << 20);
  ASSERT_EQ(big.Run(field + "contour(z, [], 100)"), 0);
  const Cells want = big.Cells();
  ASSERT_GT(want.size(), size_t{100000});

  testing::GraphicsFixture f;
  int rc = f.Run(field + "plot(1)");
  ASSERT_EQ(rc, 0);
  const Cells before = f.Cells();
  rc = f.Run(field + "contour(z, [], 100)");
  ASSERT_EQ(rc, 10001) << "the default list was expected to be too small";
  EXPECT_EQ(f.Cells(), before);
  for (int k = 0; k < 8 && rc == 10001; ++k) rc = f.Run(field + "clf; contour(z, [], 100)");
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(f.Cells(), want);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Bad arguments of erlocus are not reported, but a full list is: the
// framework must grow the memory and draw again rather than lose the map.
TEST(ErlocusCommand, AFullListIsReported) {
  testing::GraphicsFixture f;
  ASSERT_EQ(f.Run("plot(1)"), 0);
  EngineContext* ctx = f.ctx();
  double* v = nullptr;
  ASSERT_EQ(PushMatrix(ctx, 1, 3, &v, nullptr), 0);
  v[0] = 1, v[1] = 3, v[2] = 2;
  ASSERT_EQ(PushMatrix(ctx, 2, 2, &v, nullptr), 0);
  v[0] = 1, v[1] = 0, v[2] = 0, v[3] = 1;
  std::vector<double> cells(16, 0.0);
  DrawContract c;
  c.ctx = ctx;
  c.nargin = 2;
  c.subplot = &f.Figure()->subplots[0];
  c.list = {cells.data(), 5, static_cast<int32_t>(cells.size())};
  EXPECT_EQ(ErlocusCommand(&c), 10001);
  EXPECT_EQ(c.list.fill, 5);
  // With room the element is written and the inputs removed.
  std::vector<double> room(64, 0.0);
  c.list = {room.data(), 5, static_cast<int32_t>(room.size())};
  EXPECT_EQ(ErlocusCommand(&c), 0);
  EXPECT_EQ(room[5], 48);
  EXPECT_EQ(c.list.fill, 5 + 4 + 9);
}

}  // namespace
}  // namespace kvx
