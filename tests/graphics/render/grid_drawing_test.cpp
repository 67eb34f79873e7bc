/*
 * Checks the drawing of grid lines, the polar frame, the overview rectangle and single lines and
 * circles by comparing the shapes a recording device logs with expected text. A shared fixture
 * holds one scale, one style and one device; a test sets the axis mapping and option bits on the
 * scale, calls a drawing function and reads the log back through Shapes or dev.lines(). The log
 * grows until it is cleared, so a test clears it before a call whose output is compared.
 */
#include "graphics/render/grid_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/render/scale_transforms.h"
#include "render_test_support.h"

namespace kvx {
namespace {

constexpr uint32_t kXGrid = 0x4, kYGrid = 0x80, kXCustom = 0x10, kYCustom = 0x200;
constexpr uint32_t kXTicks = 0x2, kYTicks = 0x40;

// Plot rectangle x 100..500, y 50 (top) .. 250; only the options a case
// names are on.
class GridTest : public ::testing::Test {
 public:
  // Turns every option off, so a test must set its options after this call. The table test also
  // calls it by hand to start each case afresh.
  void SetUp() override {
    SetUpTestScale(s);
    s->figureOptions = 0;
    InitStyleRecord(&style);
  }
  void MapX(double lo, double hi) { MapTestX(s, lo, hi); }
  void MapY(double lo, double hi) { MapTestY(s, lo, hi); }
  // Solves pixel = xOffset + xFactor * ln(x) for lo at 100 and hi at 500. The factor must be set
  // first because the offset uses it. The type bit is added to those already set, not put in their
  // place.
  void LogX(double lo, double hi) {
    s->scaleType |= kScaleLogX;
    s->xFactor = 400 / std::log(hi / lo);
    s->xOffset = 100 - s->xFactor * std::log(lo);
  }
  // The factor is negative because pixel rows grow downward: lo lands on row 250 and hi on row 50.
  // The caller's bit selects a log or a dB axis with the same mapping.
  void LogY(double lo, double hi, uint32_t bit) {
    s->scaleType |= bit;
    s->yFactor = -200 / std::log(hi / lo);
    s->yOffset = 250 - s->yFactor * std::log(lo);
  }
  // Clears the log first, so the result holds the shapes of this one DrawGrid call.
  std::vector<std::string> Grid() {
    dev.Clear();
    DrawGrid(s, &style, dev.callbacks(), dev.device());
    return Shapes(dev);
  }

  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  StyleRecord style;
  RecordingDevice dev;
};

// Takes a pixel column, not a data value. The points run from bottom to top, and that order counts
// because the coordinates are compared one by one.
std::string VLine(double px) {
  char b[96];
  std::snprintf(b, sizeof b, "polyline 2 (%.9g,250) (%.9g,50)", px, px);
  return b;
}
std::string HLine(double py) {
  char b[96];
  std::snprintf(b, sizeof b, "polyline 2 (100,%.9g) (500,%.9g)", py, py);
  return b;
}

TEST_F(GridTest, LinesAtTheMinorTicksOfEachAxisType) {
  struct Case {
    const char* name;
    uint32_t options;
    // A plain function pointer accepts only lambdas without captures, so the fixture is passed in.
    // Its helpers are public because a derived test class may not reach protected members through
    // a GridTest pointer.
    void (*set)(GridTest*);
    std::vector<double> x;  // data values of the vertical lines
    std::vector<double> y;  // pixel rows of the horizontal lines
  };
  std::vector<double> x20, logx, y10, dB, logy;
  // Stops at 0.95: no line is expected at the upper limit 1. The other lists leave out their upper
  // limit too.
  for (int k = 0; k < 20; ++k) x20.push_back(0.05 * k);
  for (double d : {1.0, 10.0, 100.0})
    for (double m : {1, 2, 4, 6, 8}) logx.push_back(d * m);
  for (int k = 0; k < 10; ++k) y10.push_back(250 - 20 * k);
  // 0.002 .. 0.9 is -53.98 .. -0.92 dB: lines at -50 .. -5 dB every 5.
  const double dBFactor = -200 / std::log(0.9 / 0.002);
  // Turns decibels back into a value by 10^(dB/20) and then maps it as LogY does: -50 dB is
  // 0.00316, which lies about 15 px above the bottom, near row 235.
  for (int k = 0; k < 10; ++k)
    dB.push_back(250 + dBFactor * std::log(std::pow(10.0, (-50 + 5 * k) / 20.0) / 0.002));
  // Three decades share 200 px, so 1 is at row 250 and 10 at 183.33. A y decade has lines at 1, 2
  // and 5, an x decade at 1, 2, 4, 6 and 8.
  for (double d : {1.0, 10.0, 100.0})
    for (double m : {1, 2, 5}) logy.push_back(250 - 200 * std::log10(d * m) / 3);
  const Case cases[] = {
      {"linear x 0..1", kXGrid, [](GridTest* t) { t->MapX(0, 1); }, x20, {}},
      {"log x 1..1000", kXGrid, [](GridTest* t) { t->LogX(1, 1000); }, logx, {}},
      {"custom x ticks: no x grid", kXGrid | kXCustom, [](GridTest* t) { t->MapX(0, 1); }, {}, {}},
      {"linear y 0..1", kYGrid, [](GridTest*) {}, {}, y10},
      {"dB y 0.002..0.9", kYGrid, [](GridTest* t) { t->LogY(0.002, 0.9, kScaleDbY); }, {}, dB},
      {"log y 1..1000", kYGrid, [](GridTest* t) { t->LogY(1, 1000, kScaleLogY); }, {}, logy},
      {"custom y ticks: no y grid", kYGrid | kYCustom, [](GridTest*) {}, {}, {}},
      {"no grid option", kXTicks | kYTicks, [](GridTest*) {}, {}, {}},
  };
  for (const Case& c : cases) {
    SetUp();
    s->figureOptions = c.options;
    c.set(this);
    std::vector<std::string> want;
    for (double v : c.x) {
      double px;
      DataToPixel(s, &v, nullptr, nullptr, 1, &px, nullptr, nullptr);
      want.push_back(VLine(px));
    }
    for (double py : c.y) want.push_back(HLine(py));
    const std::vector<std::string> got = Grid();
    // Stops the test on a wrong count, since the loop below indexes both lists by the same i.
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (size_t i = 0; i < want.size(); ++i) {
      // Compare the numbers, not their last printed digit.
      double a[4], b[4];
      ASSERT_EQ(std::sscanf(got[i].c_str(), "polyline 2 (%lf,%lf) (%lf,%lf)", a, a + 1, a + 2, a + 3), 4);
      ASSERT_EQ(std::sscanf(want[i].c_str(), "polyline 2 (%lf,%lf) (%lf,%lf)", b, b + 1, b + 2, b + 3), 4);
      // VLine and HLine print nine significant digits, which rounds a coordinate of 100 or more by
      // up to 5e-7; exact text comparison would be too strict.
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1e-6) << c.name << " line " << i;
    }
  }
}

TEST_F(GridTest, GridStyleAndRangeSelector) {
  s->figureOptions = kXGrid;
  s->altAxisSelected = 1;
  style.color = 0xFF123456;
  Grid();
  ASSERT_FALSE(dev.lines().empty());
  EXPECT_NE(dev.lines()[0].find("c=ff123456"), std::string::npos);
  // Drawing the grid must leave the caller's axis selection as it was.
  EXPECT_EQ(s->altAxisSelected, 1);
  dev.SetSlot(kSlotPolyline, false);
  EXPECT_TRUE(Grid().empty());
}

TEST_F(GridTest, PolarGridAndFrame) {
  s->polarAxes = 1;
  // Four x units on 400 px and two y units on 200 px both give 100 px per unit, so the circles
  // come out round.
  MapX(-2, 2);
  MapY(-1, 1);
  // Radial lines every 15 degrees through the origin (300, 150).
  s->figureOptions = kXGrid;
  std::vector<std::string> l = Grid();
  // Half a turn is enough, as each line runs both ways through the origin: 180 / 15 = 12.
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(l[0], "polyline 2 (300,250) (300,50)");  // angle 0: the line x = 0
  EXPECT_EQ(l[6], "polyline 2 (100,150) (500,150)"); // 90 degrees: y = 0
  // Circles at every minor radius (0.2) below the farthest corner sqrt(5).
  s->figureOptions = kYGrid;
  l = Grid();
  // sqrt(5) / 0.2 is 11.18, so 11 circles fit; the last has radius 2.2, or 220 px.
  ASSERT_EQ(l.size(), 11u);
  EXPECT_EQ(l[0], "ellipse 300 150 20 20");
  EXPECT_EQ(l[10], "ellipse 300 150 220 220");
  dev.SetSlot(kSlotEllipse, false);
  EXPECT_TRUE(Grid().empty());
  // The frame check below expects an ellipse, so the slot has to be back on.
  dev.SetSlot(kSlotEllipse, true);

  // The frame: axis lines and one circle at the largest labelled radius.
  s->figureOptions = kXTicks | kYTicks;
  dev.Clear();
  DrawPolarFrame(s, &style, dev.callbacks(), dev.device());
  EXPECT_EQ(Shapes(dev), (std::vector<std::string>{"polyline 2 (100,150) (500,150)",
                                                   "polyline 2 (300,250) (300,50)",
                                                   "ellipse 300 150 200 200"}));
  // With the y grid on the frame circle is left to the grid.
  s->figureOptions = kYTicks | kYGrid;
  dev.Clear();
  DrawPolarFrame(s, &style, dev.callbacks(), dev.device());
  EXPECT_TRUE(dev.lines().empty());
  // Not a polar plot: nothing.
  s->polarAxes = 0;
  s->figureOptions = kXTicks | kYTicks;
  // Needs no Clear: the log was just found empty, so a shape in it could come only from this call.
  DrawPolarFrame(s, &style, dev.callbacks(), dev.device());
  EXPECT_TRUE(dev.lines().empty());
}

TEST_F(GridTest, OverviewRectangle) {
  struct Case {
    double rect[4];
    const char* want;
  };
  // Each rect is x from, x to, y from, y to. At 40 px per x unit, 2..4 becomes columns 180..260;
  // at 200 px per y unit, 0.25..0.75 becomes rows 200..100. A pair with equal ends spans the whole
  // plot in that direction.
  const Case cases[] = {
      {{2, 4, 0.25, 0.75}, "polyline 5 (180,200) (260,200) (260,100) (180,100) (180,200)"},
      {{2, 4, 0.5, 0.5}, "polyline 5 (180,50) (260,50) (260,250) (180,250) (180,50)"},
      {{3, 3, 0.25, 0.75}, "polyline 5 (100,200) (500,200) (500,100) (100,100) (100,200)"},
  };
  for (const Case& c : cases) {
    std::copy(c.rect, c.rect + 4, s->overviewRect);
    s->overviewSet = 1;
    dev.Clear();
    DrawOverviewRect(s, &style, dev.callbacks(), dev.device());
    EXPECT_EQ(Shapes(dev), std::vector<std::string>{c.want});
  }
  // The two calls that follow share one check: first with no rectangle set, then with one set on a
  // 3D plot.
  s->overviewSet = 0;
  dev.Clear();
  DrawOverviewRect(s, &style, dev.callbacks(), dev.device());
  s->overviewSet = 1;
  s->is3D = 1;
  DrawOverviewRect(s, &style, dev.callbacks(), dev.device());
  EXPECT_TRUE(dev.lines().empty());
}

TEST_F(GridTest, DataPrimitives) {
  MapY(-5, 5);
  dev.Clear();
  // The three numbers are a, b and c of a x + b y = c. With y from -5 to 5 a unit is 20 px and
  // zero is row 150, so y = 2 is row 110.
  DrawDataLine(s, 0, 1, 2, &style, dev.callbacks(), dev.device());  // y = 2
  DrawDataLine(s, 1, 0, 5, &style, dev.callbacks(), dev.device());  // x = 5
  DrawDataLine(s, 0, 0, 1, &style, dev.callbacks(), dev.device());  // no line
  DrawUnitCircle(s, &style, dev.callbacks(), dev.device());
  DrawDataCircle(s, 5, 0, 2, &style, dev.callbacks(), dev.device());
  DrawHorizontalLine(s, -5, &style, dev.callbacks(), dev.device());
  DrawVerticalLine(s, 10, &style, dev.callbacks(), dev.device());
  EXPECT_EQ(Shapes(dev), (std::vector<std::string>{
                             "polyline 2 (100,110) (500,110)", "polyline 2 (300,250) (300,50)",
                             "ellipse 100 150 40 20", "ellipse 300 150 80 40",
                             "polyline 2 (100,250) (500,250)", "polyline 2 (500,250) (500,50)"}));
  // Logarithmic axes: no data lines and no unit circle.
  for (uint32_t type : {kScaleLogX, kScaleLogY, kScaleDbY, kScaleDbX}) {
    // Assigned rather than added, so that each pass tests one axis type alone.
    s->scaleType = type;
    dev.Clear();
    DrawDataLine(s, 0, 1, 2, &style, dev.callbacks(), dev.device());
    // On the dB types only the data line is tried.
    if (type != kScaleDbY && type != kScaleDbX)
      DrawUnitCircle(s, &style, dev.callbacks(), dev.device());
    EXPECT_TRUE(dev.lines().empty()) << type;
  }
}

}  // namespace
}  // namespace kvx
