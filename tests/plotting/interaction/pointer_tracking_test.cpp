#include "plotting/interaction/pointer_tracking.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plotting/interaction/hit_test.h"
#include "tests/plotting/interaction/interaction_fixture.h"

namespace kvx {
namespace {

using testing::InteractionFixture;

struct Tracking : ::testing::Test, InteractionFixture {
  HitRecord hit{};
  void Press(double x, double y) {
    ASSERT_TRUE(HitTestDisplayList(block(), Record(), 0, Scale(), x, y, 20, false, true, &hit));
  }
  void Move(double x, double y, bool modifier = false, bool* clamped = nullptr) {
    TrackPointer(block(), instance, 0, Scale(), x, y, modifier, &hit, clamped);
  }
};

TEST_F(Tracking, PointerIsClampedIntoThePlotRectangle) {
  Header(0);
  Points(1, 1, {50}, {50});
  Commit();
  Press(50, 50);
  bool clamped = false;
  Move(150, 40, false, &clamped);
  EXPECT_TRUE(clamped);
  EXPECT_EQ(hit.trackPixelX, 100);
  EXPECT_EQ(hit.x1, 100);
  EXPECT_EQ(hit.y1, 40);
  Move(60, 40, false, &clamped);
  EXPECT_FALSE(clamped);
}

TEST_F(Tracking, PushButtonFollowsThePointerInPlace) {
  // Three push buttons (columns of 80 over a 100-wide rectangle are too
  // wide: use tab stops 10, 20, 30, 40).
  Header(0);
  Add(kTabsElement, -1, 0, {4, 10, 20, 30, 40});
  const int32_t button = static_cast<int32_t>(cells.size());
  Add(kPushButtonElement, 5, 1, {0, 3, 10, 20});
  Commit();
  Press(25, 15);  // column 2: button 2
  EXPECT_EQ(hit.ix, 2);
  EXPECT_EQ(hit.x, 2);
  Move(25, 15);
  EXPECT_EQ(ListCell(button + 4), 2);
  EXPECT_TRUE(hit.flags & kHitListChanged);
  Move(25, 50);  // off the row
  EXPECT_EQ(hit.x, 0);
  EXPECT_FALSE(hit.flags & kHitIx);
  EXPECT_EQ(ListCell(button + 4), 0);
  Move(35, 15);  // another button
  EXPECT_EQ(hit.x, 0);
  Move(26, 12);  // back on it
  EXPECT_EQ(hit.x, 2);
  EXPECT_TRUE(hit.flags & kHitIx);
}

TEST_F(Tracking, ButtonRowsAreTrackedInTheColumnsOfThePress) {
  // A handler run by the press redraws the figure: the new list's layout
  // cells (tab stops, column count, row bounds) are 0 until it is painted.
  // The tracking keeps the columns the press found.
  int32_t button = 0;
  const auto list = [&](bool painted) {
    const double p = painted ? 1 : 0;
    cells.clear();
    Header(0);
    Add(kTabsElement, -1, 0, {4, 10 * p, 20 * p, 30 * p, 40 * p});
    button = static_cast<int32_t>(cells.size());
    Add(kPushButtonElement, 5, 1, {0, 3 * p, 10 * p, 20 * p});
    Add(kCheckBoxElement, 6, 1, {0, 4 * p, 30 * p, 40 * p});
    Commit();
  };
  list(true);
  Press(25, 15);  // push button 2
  list(false);
  Move(25, 15);
  EXPECT_EQ(hit.x, 2);
  EXPECT_TRUE(hit.flags & kHitIx);
  EXPECT_EQ(ListCell(button + 4), 2);
  Move(35, 15);  // another button of the press's row
  EXPECT_EQ(hit.x, 0);
  // Check box 3 (bit 2) toggles while the pointer stays on it.
  list(true);
  Press(35, 35);
  EXPECT_EQ(hit.x, 4);
  list(false);
  Move(35, 35);
  EXPECT_EQ(hit.x1, 4);
  Move(35, 60);  // off the row: the value at the press
  EXPECT_EQ(hit.x1, 0);
}

TEST_F(Tracking, PopupMenuItemsInTheListDirection) {
  // Current item 3 of 5; the box 10..90 x 40..50 (y grows downward: the
  // list runs down from the box).
  Header(0);
  const int32_t popup = static_cast<int32_t>(cells.size());
  Add(kPopupMenuElement, 6, 1, {3, 3, 5, 0, 0, 10, 90, 40, 50});
  Commit();
  Press(50, 45);
  EXPECT_EQ(hit.x, 1);  // the label column is column 0: the box counts as item 1
  EXPECT_EQ(hit.x0, 3);
  struct Case { double y, item; } cases[] = {{45, 3}, {55, 4}, {500, 5}, {-500, 1}};
  for (const Case& c : cases) {
    Move(50, c.y);
    EXPECT_EQ(hit.x1, c.item) << c.y;
    EXPECT_EQ(ListCell(popup + 5), c.item);
  }
}

TEST_F(Tracking, SensorsAndTheirButtonMask) {
  // Orthographic identity view: view = data, pixel x = 0 - x / w with w = -1.
  ScaleObject* s = Scale();
  for (int i = 0; i < 16; ++i) s->viewMatrix[i] = i % 5 == 0 ? 1 : 0;
  for (double& a : s->aspectScale) a = 1;
  s->orthographic = 1;
  Header(0);
  // A plane sensor spanned by x and y acting only with the modifier.
  Add(kSensorElement, 3, 1, {'p', 2, 1, 0, 0, 0, 1, 0});
  Commit();
  hit.id = 3;
  hit.x0 = 1, hit.y0 = 2, hit.z0 = 5;
  Move(10, 20);
  EXPECT_FALSE(hit.flags & kHitQ2);
  Move(10, 20, true);
  ASSERT_TRUE(hit.flags & kHitQ2);
  EXPECT_NEAR(hit.q[0], 9, 1e-12);
  EXPECT_NEAR(hit.q[1], 18, 1e-12);
  EXPECT_NEAR(hit.x1, 10, 1e-12);
  EXPECT_NEAR(hit.y1, 20, 1e-12);
  EXPECT_NEAR(hit.z1, 5, 1e-12);
}

TEST_F(Tracking, SphereSensorOfItsOwnLength) {
  // A sphere sensor holds its centre only: five cells after the header.
  ScaleObject* s = Scale();
  for (int i = 0; i < 16; ++i) s->viewMatrix[i] = i % 5 == 0 ? 1 : 0;
  for (double& a : s->aspectScale) a = 1;
  s->orthographic = 1;
  s->cameraPosition[0] = 0, s->cameraPosition[1] = 0, s->cameraPosition[2] = 1;
  Header(0);
  Add(kSensorElement, 4, 0, {'s', 3, 0, 0, 0});
  Commit();
  hit.id = 4;
  hit.x0 = 0, hit.y0 = 0, hit.z0 = 2;
  Move(0, 0);
  ASSERT_TRUE(hit.flags & kHitQ2);
  // Wherever the pointer goes the tracked point stays on the sphere.
  EXPECT_NEAR(std::hypot(hit.x1, hit.y1, hit.z1), 2, 1e-12);
}

TEST(SensorGeometry, RaySphereAndPlaneSolve) {
  double az = 0, el = 0;
  const double p[3] = {-5, 0, 0}, d[3] = {1, 0, 0};
  IntersectRaySphere(p, d, 1, &az, &el);  // enters at (-1, 0, 0)
  EXPECT_NEAR(az, M_PI, 1e-12);
  EXPECT_NEAR(el, 0, 1e-12);
  const double miss[3] = {-5, 3, 0};
  IntersectRaySphere(miss, d, 1, &az, &el);  // closest approach (0, 3, 0)
  EXPECT_NEAR(az, M_PI / 2, 1e-12);
  const double r[3] = {1, 2, 3}, c[3] = {0, 0, 1}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  double a = 0, b = 0;
  SolveSensorPlane(r, c, u, v, &a, &b);
  EXPECT_NEAR(a, 1, 1e-12);
  EXPECT_NEAR(b, 2, 1e-12);
}

}  // namespace
}  // namespace kvx
