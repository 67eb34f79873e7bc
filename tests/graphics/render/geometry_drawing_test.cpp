#include "graphics/render/geometry_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render_test_support.h"

namespace kvx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpTestScale(s);
    r.scale = s;
    r.cb = dev.callbacks();
    r.device = dev.device();
    r.scratch = scratch.data();
    r.capacity = static_cast<int32_t>(scratch.size());
    r.clampLimit = ClampLimitOf(s);
  }
  // The last element added to the list.
  ElementView Last() {
    ElementView e, last;
    ElementReader reader({list.data(), list.fill()}, 0, false);
    while (reader.Next(&e)) last = e;
    return last;
  }
  template <typename Draw>
  std::vector<std::string> Run(Draw draw) {
    dev.Clear();
    draw(r, Last());
    return Shapes(dev);
  }

  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
  TestList list;
  std::vector<double> scratch = std::vector<double>(256);
  RecordingDevice dev;
  RenderState r;
};

TEST_F(GeometryTest, PolylineRunsSplitAtNonFinitePoints) {
  StyleRecord st = LineStyle(kLineSolid, 0, StyleFlags::DefaultColors | StyleFlags::ArrowStart);
  list.Polyline(&st, {0, 1, kNaN, 3, 4}, {0, 0.5, 0.5, 0.5, 1});
  std::vector<std::string> got = Run(DrawPolylineElement);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "polyline 2 (100,250) (140,150)");
  EXPECT_EQ(got[1], "polyline 2 (220,150) (260,50)");
  EXPECT_EQ(got[2].substr(0, 10), "polyline 4");  // the arrow head at point 0
  // With the second point missing there is no direction for the arrow.
  list.Polyline(&st, {0, kNaN, 2}, {0, 0.5, 1});
  got = Run(DrawPolylineElement);
  EXPECT_EQ(got, (std::vector<std::string>{"polyline 1 (100,250)", "polyline 1 (180,50)"}));
  // Scratch for fewer than all points (3n cells): the line goes in pieces
  // that share their end points, with the same runs and the arrow head.
  const std::vector<std::string> whole = got;
  r.capacity = 8;
  EXPECT_EQ(Run(DrawPolylineElement), whole);
  list.Polyline(&st, {0, 1, kNaN, 3, 4}, {0, 0.5, 0.5, 0.5, 1});
  for (const int32_t capacity : {6, 8, 9, 12}) {
    r.capacity = capacity;
    got = Run(DrawPolylineElement);
    ASSERT_GE(got.size(), 3u) << capacity;
    EXPECT_EQ(got[0], "polyline 2 (100,250) (140,150)") << capacity;
    EXPECT_EQ(got[1], "polyline 2 (220,150) (260,50)") << capacity;
    EXPECT_EQ(got[2].substr(0, 10), "polyline 4") << capacity;
    EXPECT_EQ(got.size(), 3u) << capacity;
  }
  // A long run drawn in pieces joins at their shared points.
  list.Polyline(&st, {0, 1, 2, 3, 4}, {0, 0.25, 0.5, 0.75, 1});
  r.capacity = 9;
  got = Run(DrawPolylineElement);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "polyline 3 (100,250) (140,200) (180,150)");
  EXPECT_EQ(got[1], "polyline 3 (180,150) (220,100) (260,50)");
  // Room for one point only: nothing.
  r.capacity = 5;
  EXPECT_TRUE(Run(DrawPolylineElement).empty());
}

TEST_F(GeometryTest, FarPointsAreClampedToTheLimit) {
  EXPECT_EQ(r.clampLimit, 60000);
  list.Polyline(nullptr, {0, 1e8, 1e8, 0}, {0, 0.5, -1e8, 1e9});
  const std::vector<std::string> got = Run(DrawPolylineElement);
  ASSERT_EQ(got.size(), 1u);
  // (4e9 + 100, 150) -> x = L; (4e9 + 100, 2e10 + 250) scaled by L / (|x| + |y|);
  // (100, -2e11 + 250) -> y = -L.
  const double k = 60000 / (4e9 + 100 + 2e10 + 250);
  char want[160];
  std::snprintf(want, sizeof want, "polyline 4 (100,250) (60000,150) (%.9g,%.9g) (100,-60000)",
                (4e9 + 100) * k, (2e10 + 250) * k);
  EXPECT_EQ(got[0], want);
}

TEST_F(GeometryTest, LongLinesSplitAndClampAcrossMappingBlocks) {
  list.cells.resize(8192);
  list.w.base = list.cells.data();
  list.w.capacity = 8192;
  std::vector<double> big(20000);
  r.scratch = big.data();
  r.capacity = static_cast<int32_t>(big.size());
  std::vector<double> x(3000), y(3000, 0.5);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i) / 300;
  x[2500] = kNaN;
  x[2999] = (60000.0 - 100) / 40;      // exactly L: kept
  y[1500] = (250 - 60000.5) / 200;     // just above L: clamped to L
  list.Polyline(nullptr, x, y);
  dev.Clear();
  DrawPolylineElement(r, Last());
  ASSERT_EQ(dev.lines().size(), 2u);
  EXPECT_EQ(dev.lines()[0].rfind("polyline 2500 ", 0), 0u);
  EXPECT_NE(dev.lines()[0].find(" (300,60000) "), std::string::npos);
  EXPECT_EQ(dev.lines()[1].rfind("polyline 499 ", 0), 0u);
  EXPECT_NE(dev.lines()[1].find(" (60000,150) style"), std::string::npos);
}

TEST_F(GeometryTest, StemsDrawStemsAndMarkersButNoCurve) {
  StyleRecord st = LineStyle(kLineSolid, '[', StyleFlags::DefaultColors | StyleFlags::Stems);
  st.markerSize = 2000000;
  list.Polyline(&st, {2, 4}, {0.5, 1});
  dev.Clear();
  DrawPolylineElement(r, Last());
  const std::vector<std::string>& l = dev.lines();
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0].substr(0, l[0].find(" style")), "polyline 2 (180,250) (180,150)");
  EXPECT_NE(l[0].find("ls=_ mk=0"), std::string::npos);  // the stem has no marker
  EXPECT_EQ(l[1].substr(0, l[1].find(" style")), "polyline 2 (260,250) (260,50)");
  EXPECT_NE(l[2].find("polyline 2 (180,150) (260,50) style{w=0 s=2000000 ls=0 mk=["),
            std::string::npos);  // the curve with no line: markers only
  EXPECT_EQ(l[3].substr(0, 10), "polyline 5");
  // Polar: stems are radial, from the origin's pixel.
  s->polarAxes = 1;
  const std::vector<std::string> got = Run(DrawPolylineElement);
  EXPECT_EQ(got[0], "polyline 2 (100,250) (180,150)");
}

TEST_F(GeometryTest, InfiniteLinesAndHalfPlanes) {
  struct Case {
    double a, b, c;
    bool fill;
    const char* want;
  };
  const Case cases[] = {
      {0, 1, 0.5, false, "polyline 2 (100,150) (500,150)"},
      {0, 1, 0.5, true, "polyline 4 (100,150) (500,150) (500,250) (100,250)"},     // b > 0: bottom
      {0, -1, -0.5, true, "polyline 4 (100,150) (500,150) (500,50) (100,50)"},     // up to the top
      {1, 0, 5, false, "polyline 2 (300,250) (300,50)"},
      {1, 0, 5, true, "polyline 4 (300,250) (300,50) (100,50) (100,250)"},         // a > 0: left
      {-1, 0, -5, true, "polyline 4 (300,250) (300,50) (500,50) (500,250)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    StyleRecord st = LineStyle(kLineSolid, 0, c.fill ? StyleFlags::Fill : 0);
    list.Add(kLineEquationElement, &st, {c.a, c.b, c.c});
    EXPECT_EQ(Run(DrawInfiniteLine), std::vector<std::string>{c.want});
  }
  // A line reaching x <= 0 on a log x axis is not drawn; nor is 0 x + 0 y = 1.
  list.Add(kLineEquationElement, nullptr, {1, 1, 0});
  s->scaleType = kScaleLogX;
  EXPECT_TRUE(Run(DrawInfiniteLine).empty());
  s->scaleType = 0;
  list.Add(kLineEquationElement, nullptr, {0, 0, 1});
  EXPECT_TRUE(Run(DrawInfiniteLine).empty());
}

TEST_F(GeometryTest, CirclesOnLinearAxesOnly) {
  list.Add(kCircleElement, nullptr, {1, 5, 0.5, 1});
  EXPECT_EQ(Run(DrawCircleElement), std::vector<std::string>{"ellipse 300 150 40 200"});
  list.Add(kEllipseElement, nullptr, {1, 5, 0.5, 1, 0.25});
  EXPECT_EQ(Run(DrawCircleElement), std::vector<std::string>{"ellipse 300 150 40 50"});
  s->scaleType = kScaleLogY;
  EXPECT_TRUE(Run(DrawCircleElement).empty());
  s->scaleType = 0;
  dev.SetSlot(kSlotEllipse, false);
  EXPECT_TRUE(Run(DrawCircleElement).empty());
  // A count that does not fit the element draws nothing.
  dev.SetSlot(kSlotEllipse, true);
  list.Add(kCircleElement, nullptr, {3, 5, 0.5, 1});
  EXPECT_TRUE(Run(DrawCircleElement).empty());
}

TEST_F(GeometryTest, BarsPullFarPointsIn) {
  // Bar at 5, width 2, up to 100: its top is drawn one plot height above.
  list.Add(kBarElement, nullptr, {0, 2, 2, 5, 8, 100, 0.5});
  EXPECT_EQ(Run(DrawBarElement),
            (std::vector<std::string>{"polyline 5 (260,250) (340,250) (340,-150) (260,-150) (260,250)",
                                      "polyline 5 (380,250) (460,250) (460,150) (380,150) (380,250)"}));
  // Horizontal bars with base values; a NaN value skips its bar.
  list.Add(kBarElement, nullptr, {3, 0.2, 2, 0.5, 0.25, 4, kNaN, 1, 1});
  EXPECT_EQ(Run(DrawBarElement),
            (std::vector<std::string>{"polyline 5 (140,170) (140,130) (260,130) (260,170) (140,170)"}));
}

TEST_F(GeometryTest, PolylineSetStopsAtNegativeCountOrElementEnd) {
  list.Add(kPolylineSetElement, nullptr, {2, 0, 10, 0, 1, 1, 5, 0.5, -1, 2, 0, 0, 0, 0});
  EXPECT_EQ(Run(DrawPolylineSet),
            (std::vector<std::string>{"polyline 2 (100,250) (500,50)", "polyline 1 (300,150)"}));
  // No terminator: the set ends with the element instead of reading on.
  list.Add(kPolylineSetElement, nullptr, {2, 0, 10, 0, 1});
  list.Add(kPolylineSetElement, nullptr, {2, 0, 10, 0, 1, 5, 1});
  EXPECT_EQ(Run(DrawPolylineSet), (std::vector<std::string>{"polyline 2 (100,250) (500,50)"}));
}

TEST_F(GeometryTest, LineOfTwoPlanes) {
  s->lowerLimit[kAxisZ] = -1;
  s->upperLimit[kAxisZ] = 1;
  // y = 0.5 and z = 0 meet along x.
  list.Add(kPlanePairElement, nullptr, {0, 1, 0, 0.5, 0, 0, 1, 0});
  EXPECT_EQ(Run(DrawPlanePairLine), std::vector<std::string>{"polyline 2 (100,150) (500,150)"});
  // x = 2 y and z = 0: direction (-2, -1, 0), main axis x from 0 to 10.
  double x[2], y[2], z[2];
  const double p1[4] = {1, -2, 0, 0}, p2[4] = {0, 0, 1, 0};
  ASSERT_TRUE(PlanePairEndPoints(s, p1, p2, x, y, z));
  EXPECT_DOUBLE_EQ(x[0], 0);
  EXPECT_DOUBLE_EQ(y[0], 0);
  EXPECT_DOUBLE_EQ(x[1], 10);
  EXPECT_DOUBLE_EQ(y[1], 5);
  EXPECT_DOUBLE_EQ(z[1], 0);
  // x = 5 and y = 0.5 meet along z; z limits without data (empty) give the
  // line the box's -1 to 1 instead of ends at -1e30 and 1e30.
  s->lowerLimit[kAxisZ] = 1e30;
  s->upperLimit[kAxisZ] = -1e30;
  const double v1[4] = {1, 0, 0, 5}, v2[4] = {0, 1, 0, 0.5};
  ASSERT_TRUE(PlanePairEndPoints(s, v1, v2, x, y, z));
  EXPECT_EQ((std::vector<double>{x[0], y[0], z[0], x[1], y[1], z[1]}),
            (std::vector<double>{5, 0.5, -1, 5, 0.5, 1}));
  // Parallel planes have no line.
  const double q1[4] = {0, 0, 1, 0}, q2[4] = {0, 0, 2, 1};
  EXPECT_FALSE(PlanePairEndPoints(s, q1, q2, x, y, z));
}

struct Triangle {
  int32_t face, a, b, c, mask;
  bool operator==(const Triangle&) const = default;
};

void Collect(void* arg, int32_t face, int32_t a, int32_t b, int32_t c, uint8_t mask) {
  static_cast<std::vector<Triangle>*>(arg)->push_back({face, a, b, c, mask});
}

TEST(TriangulateFace, FanAndEarClippingMasks) {
  // A dart: A(0,0) B(4,2) C(0,4) D(1,2), D reflex.
  const double px[] = {0, 4, 0, 1, 9}, py[] = {0, 2, 4, 2, 9};
  double work[64];
  struct Case {
    std::vector<double> face;
    bool ears;
    std::vector<Triangle> want;
  };
  const std::vector<Case> cases = {
      {{0, 1, 2}, false, {{7, 0, 1, 2, 7}}},
      {{0, 1, 2, 3}, false, {{7, 0, 1, 2, 3}, {7, 0, 2, 3, 6}}},
      {{0, 1, 2, 3, 4}, false, {{7, 0, 1, 2, 3}, {7, 0, 2, 3, 2}, {7, 0, 3, 4, 6}}},
      {{0, 1, 2, 3}, true, {{7, 3, 0, 1, 3}, {7, 1, 2, 3, 3}}},
      {{3, 2, 1, 0}, true, {{7, 3, 2, 1, 3}, {7, 3, 1, 0, 6}}},  // the other sense
      {{0, 1, 2}, true, {{7, 0, 1, 2, 7}}},
  };
  for (const Case& c : cases) {
    std::vector<Triangle> got;
    EXPECT_TRUE(TriangulateFace(px, py, 5, c.face.data(), static_cast<int32_t>(c.face.size()), 7,
                                c.ears, work, 64, Collect, &got));
    EXPECT_EQ(got, c.want) << c.face.size() << (c.ears ? " ears" : " fan");
  }
  // An index out of range and a work area too small are refused.
  std::vector<Triangle> got;
  const double bad[] = {0, 1, 5};
  EXPECT_FALSE(TriangulateFace(px, py, 5, bad, 3, 0, false, work, 64, Collect, &got));
  const double quad[] = {0, 1, 2, 3};
  EXPECT_FALSE(TriangulateFace(px, py, 5, quad, 4, 0, true, work, 11, Collect, &got));
  EXPECT_TRUE(got.empty());
}

TEST_F(GeometryTest, PolygonSetFacesFromTheElement) {
  // Flags 0x04 (ear clipping), 4 vertices per face, 4 vertices, 2 faces.
  const double vx[] = {0, 4, 0, 1}, vy[] = {0, 0.2, 0.4, 0.2}, vz[] = {0, 0, 0, 0};
  const int32_t faces[] = {0, 1, 2, 3, 0, 1, 2, 3};
  ElementCursor c;
  ASSERT_EQ(BeginElement(&list.w, kPolygonSetElement, -1, 1, 8 + 3 + 12 + 1 + 4, &c), 0);
  StyleRecord st;
  InitStyleRecord(&st);
  PutStyle(&c, &st, false);
  for (double v : {4.0, 4.0, 4.0}) PutNumber(&c, v);
  PutNumbers(&c, vx, 4);
  PutNumbers(&c, vy, 4);
  PutNumbers(&c, vz, 4);
  PutNumber(&c, 2);
  PutFaceTable(&c, faces, 8);
  ASSERT_EQ(FinishElement(&list.w, &c), 0);
  std::vector<Triangle> got;
  TriangulatePolygonSet(r, Last(), Collect, &got);
  // Pixels: A(100,250) B(260,210) C(100,170) D(140,210).
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].face, 0);
  EXPECT_EQ(got[2].face, 1);
  // The sharpest turn is at B here: the ear (A, B, C), then (A, C, D)
  // whose first edge is the diagonal.
  EXPECT_EQ(got[0], (Triangle{0, 0, 1, 2, 3}));
  EXPECT_EQ(got[1], (Triangle{0, 0, 2, 3, 6}));
  EXPECT_EQ(got[3], (Triangle{1, 0, 2, 3, 6}));
  // Without scratch for ear clipping (3n + 6m cells) nothing is handed on.
  r.capacity = 3 * 4 + 6 * 4;
  got.clear();
  TriangulatePolygonSet(r, Last(), Collect, &got);
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace kvx
