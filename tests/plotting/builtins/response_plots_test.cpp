#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plotting/builtins/response_plots.h"
#include "graphics/commands/style_record.h"
#include "graphics/render/scale_transforms.h"
#include "graphics_fixture.h"

namespace kvx {
namespace {

using testing::GraphicsFixture;
using Cells = std::vector<double>;

// The elements of the figure's list after its header, style cells left
// out; of each polyline only its header and point count.
std::vector<Cells> Elements(GraphicsFixture& f) {
  const Cells all = f.DataCells();
  std::vector<Cells> out;
  for (size_t pos = 0; pos + 4 <= all.size();) {
    const int32_t kind = static_cast<int32_t>(all[pos]);
    const size_t data = static_cast<size_t>(all[pos + 3]) - static_cast<size_t>(ElementStyleCells(kind));
    const size_t shown = kind == 1 ? 5 : 4 + data;
    out.emplace_back(all.begin() + static_cast<ptrdiff_t>(pos),
                     all.begin() + static_cast<ptrdiff_t>(pos + shown));
    pos += 4 + data;
  }
  return out;
}

TEST(ResponsePlots, ModelElementsAndTheirCurves) {
  struct Case {
    const char* command;
    std::vector<Cells> elements;
  };
  const Case cases[] = {
      // Leading zeros of the numerator are removed.
      {"bodemag([0 0 1], [1 1])", {{21, -1, 1, 5, 0, 1, 1, 1, 1}, {1, -1, 1, 409, 200}}},
      {"bodephase([1; 2], [1 1; 1 2], 7)",
       {{22, 7, 1, 5, 0, 1, 1, 1, 1}, {1, 7, 1, 409, 200}, {22, 7, 2, 5, 0, 1, 2, 1, 2},
        {1, 7, 2, 409, 200}}},
      {"bodemag(1, [1 1], [0 1 2], id = 4)", {{21, 4, 1, 5, 0, 1, 1, 1, 1}, {1, 4, 1, 15, 3}}},
      // State space: n, p, A, B, C, D; one curve per output.
      {"bodemag(-1, 1, [1; 2], [0; 0])",
       {{29, -1, 1, 8, 1, 2, -1, 1, 1, 2, 0, 0}, {1, -1, 1, 409, 200}, {1, -1, 1, 409, 200}}},
      {"bodephase(-1, 1, 1, 0)", {{30, -1, 1, 6, 1, 1, -1, 1, 1, 0}, {1, -1, 1, 409, 200}}},
      // Without B and C the response is D alone.
      {"bodemag(-1, [], [], 2)", {{29, -1, 1, 4, 1, 1, -1, 2}, {1, -1, 1, 409, 200}}},
      // sigma stores m; one curve per input.
      {"sigma([-1 0; 0 -2], eye(2), [1 1], [0 0], [1 2])",
       {{33, -1, 1, 15, 2, 1, 2, -1, 0, 0, -2, 1, 0, 0, 1, 1, 1, 0, 0},
        {1, -1, 1, 13, 2},
        {1, -1, 1, 13, 2}}},
      // The discrete forms store Ts first.
      {"dbodemag(1, [1 -0.5], 0.1)", {{25, -1, 1, 6, 0.1, 0, 1, 1, 1, -0.5}, {1, -1, 1, 409, 200}}},
      {"dbodephase(0.5, 1, 1, 0, 0.2, 3)",
       {{32, 3, 1, 7, 0.2, 1, 1, 0.5, 1, 1, 0}, {1, 3, 1, 409, 200}}},
      {"dsigma(0.5, 1, 1, 0, 0.2)", {{34, -1, 1, 8, 0.2, 1, 1, 1, 0.5, 1, 1, 0}, {1, -1, 1, 409, 200}}},
      // An empty model draws nothing.
      {"bodemag(zeros(1, 0), [1 1])", {}},
  };
  for (const Case& c : cases) {
    GraphicsFixture f;
    ASSERT_EQ(f.Run(c.command), 0) << c.command;
    EXPECT_EQ(Elements(f), c.elements) << c.command;
    EXPECT_EQ((f.Figure()->flags & kInstanceFigureChanged), kInstanceFigureChanged) << c.command;
  }
}

TEST(ResponsePlots, StylesCycleOverTheRows) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("bodemag([1; 1; 1], [1 1; 1 2; 1 3], 'rb')"), 0);
  EXPECT_EQ(f.ElementColours(1), (std::vector<uint32_t>{0xFF0000FF, 0xFFFF0000, 0xFF0000FF}));
}

TEST(ResponsePlots, ArgumentErrors) {
  struct Case {
    const char* command;
    int rc;
  };
  const Case cases[] = {
      {"bodemag([1; 1], [1 1])", 20},                    // rows differ
      {"bodemag(-1, [1 2], 1, 0)", 20},                  // B has two inputs, D one
      {"bodemag([1 2; 3 4], 1, [1 1], 0)", 20},          // B is not 2 x 1
      {"m = bodemag([1; 1], [1 1; 1 2])", 21},           // several systems with outputs
      {"bodemag(-1, [1 1], 1, [0 0])", 47},              // two inputs to a single-input plot
      {"sigma(1, [1 1], 'r', 5)", 107},                  // no transfer-function form
      {"bodemag(1, [1 1], 'r', 'b')", 107},              // leftover input
      {"bodemag(1, [1 1], foo = 1)", 130},
      {"bodemag(1, [1 1], responseset('Range', [1 2 3]))", 21},
      {"bodemag(1i, [1 1])", 45},
      {"dbodemag(1, [1 1], [1 2])", 45},                 // Ts not a scalar
  };
  for (const Case& c : cases) {
    GraphicsFixture f;
    EXPECT_EQ(f.Run(c.command), c.rc) << c.command;
  }
}

TEST(ResponsePlots, OutputsAreComputedWithoutDrawing) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("[m, w] = bodemag(1, [1 1]);"
                  "if any(size(m) ~= [200 1]) || w(end) ~= 10 || m(1) ~= 1, error('bad'), end;"
                  "s = sigma([-1 0; 0 -2], eye(2), eye(2), zeros(2), [0 1]);"
                  "if any(size(s) ~= [2 2]) || abs(s(1, 2) - 0.5) > 1e-15, error('bad'), end;"
                  "m = bodemag(-1, [], [], 2, [1 2]); if any(m ~= 2), error('bad'), end;"
                  "m = bodemag(1, [1 1], []); if size(m, 1) ~= 200, error('bad'), end;"
                  "p = dbodephase(1, [1 -0.5], 0.1, [1 2], Delay = 0.5);"
                  "if abs(p(1) + atan2(sin(0.1), cos(0.1) - 0.5)) > 1e-14, error('bad'), end"),
            0);
  EXPECT_EQ(Elements(f), std::vector<Cells>{});
  EXPECT_EQ(f.captured.out[2], "Delay option is ignored for discrete-time responses.\n");
}

// The automatic grid follows the subplot's visible x range once the
// limits are fixed, and the logarithmic x axis.
TEST(ResponsePlots, GridFollowsTheSubplotScale) {
  GraphicsFixture f;
  ASSERT_EQ(f.Run("scale([0 5 0 2]); bodemag(1, [1 1])"), 0);
  const Cells all = f.DataCells();
  double lo = 0, hi = 0;
  GetVisibleXRange(&f.Figure()->subplots[0].scale, &lo, &hi);
  ASSERT_GE(all.size(), 9u + 13u);
  const size_t curve = 9;  // after the model element
  EXPECT_EQ(all[curve + 4], 200);
  EXPECT_EQ(all[curve + 5], lo < 0 && -10 * lo < hi ? 0 : lo);
  EXPECT_EQ(all[curve + 5 + 199], hi);

  GraphicsFixture g;
  ASSERT_EQ(g.Run("scale('loglin'); bodemag(1, [1 1])"), 0);
  const Cells log = g.DataCells();
  EXPECT_DOUBLE_EQ(log[curve + 5], 0.1);
  EXPECT_EQ(log[curve + 5 + 199], 10);
  EXPECT_NEAR(log[curve + 6] / log[curve + 5], std::pow(100.0, 1.0 / 199), 1e-12);
}

}  // namespace
}  // namespace kvx
