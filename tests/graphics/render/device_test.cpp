/*
 * Checks the device callback table in two states, empty and given screen metrics; both tests
 * gather its numeric fields into one Metrics value and compare that with a literal row.
 */
#include "graphics/render/device.h"

#include <gtest/gtest.h>

namespace kvx {
namespace {

struct Metrics {
  double left, right, top, bottom, fx, fy, ux, uy, pick;
  uint8_t y_up, lines_only;
};

// Fills Metrics by position, so this order must match the members above and the literal rows in
// the tests; two swapped doubles would still compile.
Metrics Of(const DeviceCallbacks& t) {
  return {t.marginLeft, t.marginRight, t.marginTop, t.marginBottom, t.sizeFactorX,
          t.sizeFactorY, t.unitStepX,  t.unitStepY, t.pickDistance, t.yAxisUp, t.linesOnly};
}

void ExpectMetrics(const DeviceCallbacks& t, const Metrics& want) {
  const Metrics got = Of(t);
  // Exact equality works for the doubles because each expected value, 0.5 included, has an exact
  // binary form.
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.right, want.right);
  EXPECT_EQ(got.top, want.top);
  EXPECT_EQ(got.bottom, want.bottom);
  EXPECT_EQ(got.fx, want.fx);
  EXPECT_EQ(got.fy, want.fy);
  EXPECT_EQ(got.ux, want.ux);
  EXPECT_EQ(got.uy, want.uy);
  EXPECT_EQ(got.pick, want.pick);
  EXPECT_EQ(got.y_up, want.y_up);
  EXPECT_EQ(got.lines_only, want.lines_only);
}

TEST(DeviceCallbacks, EmptyDefaultTableHasNoSlots) {
  const DeviceCallbacks& t = EmptyDeviceCallbacks();
  EXPECT_EQ(t.clip, nullptr);
  EXPECT_EQ(t.restore, nullptr);
  EXPECT_EQ(t.polyline, nullptr);
  EXPECT_EQ(t.ellipse, nullptr);
  EXPECT_EQ(t.reserved, nullptr);
  EXPECT_EQ(t.drawText, nullptr);
  EXPECT_EQ(t.measureText, nullptr);
  EXPECT_EQ(t.selectFont, nullptr);
  EXPECT_EQ(t.focusRect, nullptr);
  EXPECT_EQ(t.rgbImage, nullptr);
  EXPECT_EQ(t.scaleFactors, nullptr);
  EXPECT_EQ(t.fillRect, nullptr);
  ExpectMetrics(t, {0, 0, 0, 0, 1, 1, 8, 8, 20, 0, 0});
}

TEST(DeviceCallbacks, ScreenMetricsKeepSlots) {
  DeviceCallbacks t = EmptyDeviceCallbacks();
  t.restore = [](void*) {};
  // Both flags start at 1 so that the zeros expected below prove the call clears them; starting
  // from 0 would show nothing.
  t.yAxisUp = 1;
  t.linesOnly = 1;
  SetScreenDeviceMetrics(&t);
  ExpectMetrics(t, {5, 0.5, 2, 2, 1, 1, 8, 8, 20, 0, 0});
  EXPECT_NE(t.restore, nullptr);
}

}  // namespace
}  // namespace kvx
