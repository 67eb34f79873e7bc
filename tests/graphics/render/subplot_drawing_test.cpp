#include <gtest/gtest.h>

#include <vector>

#include "graphics/render/recording_device.h"
#include "graphics/render/subplot_drawing.h"
#include "graphics/render/subplot_header.h"

namespace kvx {
namespace {

TEST(SubplotDrawing, OneSectionACallWithOneCursor) {
  // Section 0: header and a 4-cell element of an unknown kind; section 1:
  // a bare header.
  std::vector<double> cells(16, 0);
  int32_t fill = 0;
  ASSERT_TRUE(AppendSubplotHeader(cells.data(), 16, &fill, 0));
  const double odd[] = {200, -1, -1, 2, 7, 8};
  for (double c : odd) cells[fill++] = c;
  ASSERT_TRUE(AppendSubplotHeader(cells.data(), 16, &fill, 1));
  InstanceDrawing list;
  list.list = cells.data();
  list.list_cells = fill;
  RecordingDevice device;
  SubplotCursor cursor;
  EXPECT_TRUE(DrawSubplot(list, &cursor, false, device.callbacks(), device.device()));
  EXPECT_EQ(cursor.position, 11);
  EXPECT_TRUE(DrawSubplot(list, &cursor, false, device.callbacks(), device.device()));
  EXPECT_EQ(cursor.position, 16);
  EXPECT_FALSE(DrawSubplot(list, &cursor, false, device.callbacks(), device.device()));
  const int32_t not_headers[] = {5, -1, 100};
  for (int32_t at : not_headers) {
    cursor.position = at;
    EXPECT_FALSE(DrawSubplot(list, &cursor, false, device.callbacks(), device.device())) << at;
    EXPECT_EQ(cursor.position, at);
  }
  cursor.position = 0;
  EXPECT_FALSE(DrawSubplot(list, &cursor, false, nullptr, nullptr));
  // A length running past the list ends the section there.
  cells[8] = 1000;
  EXPECT_TRUE(DrawSubplot(list, &cursor, false, device.callbacks(), device.device()));
  EXPECT_EQ(cursor.position, 5);
  EXPECT_FALSE(DrawSubplot(list, &cursor, false, device.callbacks(), device.device()));
  EXPECT_EQ(device.Log(), "");
}

TEST(SubplotDrawing, ClearingTheBackgroundWithTheSlotsThereAre) {
  const struct {
    bool clip, fill;
    const char* log;
  } cases[] = {
      {true, true, "clip 1 2 3 4\nfillRect 1 3 2 4 0\nrestore\n"},
      {false, true, "fillRect 1 3 2 4 0\nrestore\n"},
      {true, false, ""},
  };
  for (const auto& c : cases) {
    RecordingDevice device;
    device.SetSlot(kSlotClip, c.clip);
    device.SetSlot(kSlotFillRect, c.fill);
    ClearFigureBackground(1, 2, 3, 4, device.callbacks(), device.device());
    EXPECT_EQ(device.Log(), c.log) << c.clip << c.fill;
  }
  ClearFigureBackground(1, 2, 3, 4, nullptr, nullptr);
}

}  // namespace
}  // namespace kvx
