#include "graphics/render/response_grids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "render_test_support.h"

namespace kvx {
namespace response_grids_test {
namespace {

constexpr double kPi = std::numbers::pi;

// Plot rectangle x 100..500, y 50 (top) .. 250 over the limits each case
// maps.
class ResponseGridTest : public ::testing::Test {
 public:
  void SetUp() override {
    SetUpTestScale(s);
    InitStyleRecord(&style);
  }
  void Map(double x0, double x1, double y0, double y1) {
    s->lowerLimit[kAxisX] = x0;
    s->upperLimit[kAxisX] = x1;
    s->lowerLimit[kAxisY] = y0;
    s->upperLimit[kAxisY] = y1;
    MapTestX(s, x0, x1);
    MapTestY(s, y0, y1);
  }
  // Radii in data units of the logged ellipses (x radius over the x factor).
  std::vector<double> Radii() const {
    std::vector<double> r;
    for (const std::string& l : dev.lines()) {
      double cx = 0, cy = 0, rx = 0, ry = 0;
      if (std::sscanf(l.c_str(), "ellipse %lf %lf %lf %lf", &cx, &cy, &rx, &ry) == 4)
        r.push_back(rx / std::fabs(s->xFactor));
    }
    return r;
  }

  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  StyleRecord style;
  RecordingDevice dev;
};

TEST_F(ResponseGridTest, ZDampingCurves) {
  Map(-1.2, 1.2, -1.2, 1.2);
  struct Case {
    double zeta;
    int polylines;  // pairs of a batch and its mirror
  };
  // Outside [0, 1] nothing; 1 one segment; 0 the unit circle in batches of
  // 16 points (63 steps of 0.05 to pi), each with its mirror image.
  const Case cases[] = {{-0.1, 0}, {1.1, 0}, {std::nan(""), 0}, {1, 1}, {0, 10}, {0.5, 10}};
  for (const Case& c : cases) {
    dev.Clear();
    DrawZDampingCurve(s, c.zeta, &style, dev.callbacks(), dev.device());
    EXPECT_EQ(CountLines(dev, "polyline"), c.polylines) << c.zeta;
  }
  // The spiral of zeta 0.5 ends on the negative real axis.
  const std::string last = dev.lines().back();
  double x = 0, y = 0;
  const size_t at = last.rfind('(');
  ASSERT_EQ(std::sscanf(last.c_str() + at, "(%lf,%lf)", &x, &y), 2);
  EXPECT_NEAR(y, 150, 1e-6);  // pixel y of the real axis
  EXPECT_LT(x, 300);          // left of the origin's pixel x
}

TEST_F(ResponseGridTest, ZGridCountsItsCurves) {
  Map(-1.2, 1.2, -1.2, 1.2);
  dev.Clear();
  DrawZGrid(s, 10, 10, &style, false, dev.callbacks(), dev.device());
  EXPECT_EQ(CountLines(dev, "ellipse"), 1);
  EXPECT_EQ(CountLines(dev, "polyline"), 0);
  dev.Clear();
  DrawZGrid(s, 10, 10, &style, true, dev.callbacks(), dev.device());
  // Ten frequency curves pi/10 .. pi, each with its mirror.
  int frequency = 0;
  for (const std::string& l : dev.lines()) frequency += l.rfind("polyline 16 ", 0) == 0;
  EXPECT_GE(frequency, 20);
  // Without a polyline slot nothing at all.
  dev.Clear();
  dev.SetSlot(kSlotPolyline, false);
  DrawZGrid(s, 10, 10, &style, true, dev.callbacks(), dev.device());
  EXPECT_TRUE(dev.lines().empty());
}

TEST_F(ResponseGridTest, SFrequencyCirclesFollowTheVisibleRange) {
  struct Case {
    double left;
    double first, last;
  };
  // m is the smallest pi times a power of ten not below |left edge|.
  const Case cases[] = {{-2, 0.1 * kPi, kPi}, {-40, 10 * kPi, 100 * kPi}};
  for (const Case& c : cases) {
    Map(c.left, 1, -2, 2);
    dev.Clear();
    DrawSGrid(s, 10, 10, &style, true, dev.callbacks(), dev.device());
    const std::vector<double> r = Radii();
    ASSERT_EQ(r.size(), 10u) << c.left;
    EXPECT_NEAR(r.front(), c.first, 1e-7 * c.last) << c.left;
    EXPECT_NEAR(r.back(), c.last, 1e-7 * c.last) << c.left;
  }
  // The damping rays: nine 3-point polylines after the imaginary axis.
  EXPECT_EQ(CountLines(dev, "polyline 3 "), 9);
}

TEST_F(ResponseGridTest, HallChartKeepsCirclesOfSuitableSize) {
  // Spans 6 + 6: size 1.2, big 30: of the M circles only the pair of radius
  // 20/9 stays; of the N circles 0.5/sin(phi) the pairs of 20 and 10
  // degrees (1.46 and 2.88); the 90-degree circle always.
  Map(-3, 3, -3, 3);
  dev.Clear();
  DrawHGrid(s, &style, true, dev.callbacks(), dev.device());
  const std::vector<double> r = Radii();
  int kept_m = 0, kept_n = 0, half = 0;
  for (double x : r) {
    // The log keeps nine digits.
    if (std::fabs(x - 1) < 1e-6) continue;  // the unit circle
    if (std::fabs(x - 0.5) < 1e-6) ++half;
    if (std::fabs(x - 20.0 / 9) < 1e-6) ++kept_m;
    if (x > 1.2 && std::fabs(x - 20.0 / 9) > 1e-6) ++kept_n;
    EXPECT_TRUE(std::fabs(x - 0.5) < 1e-6 || (x > 1.2 && x < 30)) << x;
  }
  EXPECT_EQ(half, 1);
  EXPECT_EQ(kept_m, 2);
  EXPECT_EQ(kept_n, 4);
  // Without an ellipse slot the chart is not drawn.
  dev.Clear();
  dev.SetSlot(kSlotEllipse, false);
  DrawHGrid(s, &style, true, dev.callbacks(), dev.device());
  EXPECT_TRUE(dev.lines().empty());
}

TEST_F(ResponseGridTest, NicholsContours) {
  // Phase range [-7, 0]: periods 0 .. ceil(7 / 2 pi) = 2, so both pieces
  // and their mirrors in three copies.
  Map(-7, 0, 0, 3);
  dev.Clear();
  DrawNicholsMagnitudeContour(s, &style, 2, dev.callbacks(), dev.device());
  EXPECT_EQ(CountLines(dev, "polyline 16 "), 2 * 2 * 3);
  // More than five periods: five copies only.
  Map(-60, 0, 0, 3);
  dev.Clear();
  DrawNicholsMagnitudeContour(s, &style, 2, dev.callbacks(), dev.device());
  EXPECT_EQ(CountLines(dev, "polyline 16 "), 2 * 2 * 5);
  // M = 1 only when the magnitudes reach 0.5.
  Map(-7, 0, 0, 0.4);
  dev.Clear();
  DrawNicholsMagnitudeContour(s, &style, 1, dev.callbacks(), dev.device());
  EXPECT_EQ(CountLines(dev, "polyline"), 0);
  Map(-7, 0, 0, 3);
  dev.Clear();
  DrawNGrid(s, &style, false, dev.callbacks(), dev.device());
  EXPECT_EQ(CountLines(dev, "polyline 2 "), 6);  // five phase lines and |G| = 1
}

}  // namespace
}  // namespace response_grids_test
}  // namespace kvx
