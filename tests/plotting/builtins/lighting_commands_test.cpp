#include "plotting/builtins/lighting_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics_fixture.h"

namespace kvx {
namespace {

using testing::ExpectCells;
using testing::GraphicsFixture;
using Cells = std::vector<double>;

// The six cells of a light of azimuth a and elevation e in radians.
Cells Light(double a, double e, double r, double g, double b) {
  return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e), r, g, b};
}

Cells Join(std::initializer_list<Cells> parts) {
  Cells out;
  for (const Cells& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(LightingCommands, LightsTakeTheirDirectionAndColour) {
  const double half_pi = std::acos(-1.0) / 2;
  ExpectCells({
      // Along x and along y, one colour row for both.
      {"lightangle([0 pi/2], [0 0], [0.5 0.25 1])",
       Join({{19, -1, -1, 12}, Light(0, 0, 0.5, 0.25, 1), Light(half_pi, 0, 0.5, 0.25, 1)})},
      // A colour row per light.
      {"lightangle([0 1], [1 0], [1 0 0; 0 1 0])",
       Join({{19, -1, -1, 12}, Light(0, 1, 1, 0, 0), Light(1, 0, 0, 1, 0)})},
      // No colours, or an empty colour matrix: white.
      {"lightangle(2, -0.5)", Join({{19, -1, -1, 6}, Light(2, -0.5, 1, 1, 1)})},
      {"lightangle(2, -0.5, [])", Join({{19, -1, -1, 6}, Light(2, -0.5, 1, 1, 1)})},
      // Straight up.
      {"lightangle(0, pi/2)", Join({{19, -1, -1, 6}, Light(0, half_pi, 1, 1, 1)})},
      // Without angles, the one default light.
      {"lightangle([], [])", Join({{19, -1, -1, 6}, Light(4, 1, 1, 1, 1)})},
      {"lightangle([], [], [0 0 0.5])", Join({{19, -1, -1, 6}, Light(4, 1, 1, 1, 1)})},
  });
  // The direction is a unit vector.
  GraphicsFixture f;
  ASSERT_EQ(f.Run("lightangle(0.3, 0.7)"), 0);
  const Cells d = f.DataCells();
  ASSERT_EQ(d.size(), 10u);
  EXPECT_NEAR(d[4] * d[4] + d[5] * d[5] + d[6] * d[6], 1, 1e-15);
}

TEST(LightingCommands, MaterialFillsItsDefaults) {
  ExpectCells({
      {"material(0.2)", {18, -1, -1, 5, 0.2, 0.8, 1, 3, 1}},
      {"material([0.1 0.2])", {18, -1, -1, 5, 0.1, 0.2, 1, 3, 1}},
      {"material([0.1; 0.2; 0.3; 0.4; 0.5])", {18, -1, -1, 5, 0.1, 0.2, 0.3, 0.4, 0.5}},
  });
  // Exactly nine cells: the next element follows directly.
  GraphicsFixture f;
  ASSERT_EQ(f.Run("material(0.2); material(0.3)"), 0);
  const Cells all = f.Cells();
  ASSERT_EQ(all.size(), 5u + 9 + 9);
  EXPECT_EQ(all[14], 18);
  EXPECT_EQ(all[18], 0.3);
}

TEST(LightingCommands, SensorsByTypeLetter) {
  ExpectCells({
      {"sensor3('plane', [1 0 0 0 1 0], 4)", {20, 4, 0, 8, 'p', 3, 1, 0, 0, 0, 1, 0}},
      {"sensor3('s', [1; 2; 3], 5)", {20, 5, 0, 5, 's', 3, 1, 2, 3}},
      // Two pairs: the first serves drags without the modifier, the second with it.
      {"sensor3('p', [1 0 0 0 0 1], 'sphere', [0 0 0], 7)",
       {20, 7, 0, 8, 'p', 1, 1, 0, 0, 0, 0, 1, 20, 7, 0, 5, 's', 2, 0, 0, 0}},
  });
}

TEST(LightingCommands, Errors) {
  struct Error {
    const char* command;
    int code;
  } cases[] = {
      {"lightangle([0 1 2], [0 0 0], [1 0 0; 0 1 0])", 20},  // two colour rows, three lights
      {"lightangle([], [], [1 0 0; 0 1 0])", 20},
      {"lightangle([0 1], [0 0 0])", 20},
      {"lightangle(0, 0, [1 2 0])", 103},
      {"lightangle(0, 0, [1 -0.1 0])", 103},
      {"lightangle(0, 0, [1 NaN 0])", 103},
      {"lightangle(0, 0, [1 0])", 21},
      {"lightangle({1}, 0)", 46},
      {"lightangle(0, {0})", 46},
      // A text is taken by its character codes.
      {"lightangle(0, 0, 'rgb')", 103},
      {"material(1:6)", 21},
      {"material([])", 21},
      {"material({1})", 46},
      {"material(1 + 2i)", 46},
      {"sensor3('s', [1 2 3 4], 1)", 21},
      {"sensor3('p', [1 2 3], 1)", 21},
      {"sensor3('x', [1 2 3], 1)", 108},
      {"sensor3('', [1 2 3], 1)", 108},
      {"sensor3('s', [1 2 3], 's', 1)", 46},             // four inputs
      {"sensor3('s', [1 2 3], 1.5)", 46},                // the id is an integer
      {"sensor3('s', [1 2 3], 'p', [1 2 3], 1)", 21},    // the second pair fails: nothing written
      {"sensor3(1, [1 2 3], 1)", 46},
  };
  for (const Error& e : cases) {
    GraphicsFixture f;
    EXPECT_EQ(f.Run(e.command), e.code) << e.command;
    EXPECT_TRUE(f.DataCells().empty()) << e.command;
  }
}

TEST(LightingCommands, OverflowWritesNothing) {
  GraphicsFixture f(size_t{1} << 17);
  // Lights until the list is full; the one that does not fit writes nothing.
  ASSERT_EQ(f.Run("for k = 1:1000, lightangle(1:50, zeros(1, 50)); end"), 10001);
  const Cells all = f.Cells();
  ASSERT_GT(all.size(), 1000u);
  EXPECT_EQ((all.size() - 5) % 304, 0u);
  for (size_t pos = 5; pos < all.size(); pos += 304) {
    EXPECT_EQ(all[pos], 19);
    EXPECT_EQ(all[pos + 3], 300);
  }
}

TEST(LightingCommands, FigureChangedBit) {
  struct Flag {
    const char* command;
    bool changed;
  } cases[] = {
      {"lightangle(1, 1)", true},
      {"material(1)", true},
      {"sensor3('s', [1 2 3], 1)", false},
      {"material(1:6)", false},
  };
  for (const Flag& c : cases) {
    GraphicsFixture f;
    ASSERT_EQ(f.Run("plot3(1, 2, 3)"), 0);
    f.Figure()->flags &= ~kInstanceFigureChanged;
    (void)f.Run(c.command);
    EXPECT_EQ((f.Figure()->flags & kInstanceFigureChanged) != 0, c.changed) << c.command;
  }
}

}  // namespace
}  // namespace kvx
