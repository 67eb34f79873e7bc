/*
 * Checks how a subplot header is appended to a cell array and how a scale takes its text size and
 * margins from a drawing device. The second part also covers what is used when the device lacks
 * the measuring slot or there is no device at all.
 */
#include "graphics/render/subplot_header.h"

#include <gtest/gtest.h>

#include "graphics/render/recording_device.h"
#include "graphics/render/scale_record.h"
#include "scale_test_fixture.h"

namespace kvx {
namespace {

TEST(SubplotHeader, WritesFiveCellsOrNothing) {
  double cells[10];
  for (double& c : cells) c = 99;
  // A header needs five cells: from 5 it exactly fills the ten, while from 6 only four remain and
  // neither cells nor fill may change.
  int32_t fill = 5;
  EXPECT_TRUE(AppendSubplotHeader(cells, 10, &fill, 3));
  EXPECT_EQ(fill, 10);
  const double want[10] = {99, 99, 99, 99, 99, 76, -1, -1, 1, 3};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(cells[k], want[k]) << k;

  for (double& c : cells) c = 99;
  fill = 6;
  EXPECT_FALSE(AppendSubplotHeader(cells, 10, &fill, 0));
  EXPECT_EQ(fill, 6);
  for (double c : cells) EXPECT_EQ(c, 99);
}

using DeviceTextMetrics = ScaleFixture;

TEST_F(DeviceTextMetrics, MeasuresZeroAndTakesTheDeviceMargins) {
  Layout(0, 400, 0, 300);
  SetAutoMargins(s);
  RecordingDevice dev;
  dev.mutable_callbacks()->marginLeft = 7;
  ApplyDeviceTextMetrics(s, dev.callbacks(), dev.device());
  EXPECT_EQ(dev.Log(), "measureText \"0\" -> 6 11 -2 3.2\n");
  EXPECT_EQ(s->charWidth, 6);
  EXPECT_EQ(s->lineHeight, 11);
  EXPECT_EQ(s->margins[0], 7);
  EXPECT_EQ(s->margins[1], 0.5);
  EXPECT_EQ(s->margins[2], 2);
  EXPECT_EQ(s->margins[3], 2);
  // Margins taken from the device count as explicit, although they were automatic before.
  EXPECT_TRUE(HasExplicitMargins(s));
}

TEST_F(DeviceTextMetrics, Fallbacks) {
  Layout(0, 400, 300, 0);  // a y-up plot area gives a negative line height
  RecordingDevice dev;
  // Only the measurement is replaced here, by 10 and 12; the margins still come from the device.
  dev.SetSlot(kSlotMeasureText, false);
  ApplyDeviceTextMetrics(s, dev.callbacks(), dev.device());
  EXPECT_EQ(s->charWidth, 10);
  EXPECT_EQ(s->lineHeight, -12);
  EXPECT_EQ(s->margins[2], 2);

  ApplyDeviceTextMetrics(s, nullptr, nullptr);
  EXPECT_EQ(s->charWidth, 10);
  const double want[4] = {5, 0.5, 1.5, 1.5};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s->margins[k], want[k]);
  EXPECT_TRUE(HasExplicitMargins(s));
}

}  // namespace
}  // namespace kvx
