#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/handlers/draw_dispatch.h"
#include "app/figures/figure_layout.h"
#include "app/store/framework_errors.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/store/instances.h"
#include "app/figures/subplot_sections.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/commands/style_record.h"
#include "graphics/render/recording_device.h"
#include "tests/support/handler_fixture.h"
#include "tests/support/call_handle.h"

namespace kvx {
namespace {

int Count(const RecordingDevice& dev, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : dev.lines()) n += l.rfind(prefix, 0) == 0;
  return n;
}

// A figure drawn from inside its draw handler reads the open list.
TEST(SubplotPainting, DrawsFromTheOpenListWhileTheHandlerRuns) {
  testing::HandlerFixture f;
  f.NewInstance({}, "");
  ASSERT_EQ(InitializeInstance(f.block_ref(), f.instance), kOk);
  ASSERT_EQ(SetSubplotGrid(testing::CallHandle(f.block_ref(), f.instance), 1, 1), kOk);
  RecordingDevice dev;
  SubplotCursor cursor;
  EXPECT_FALSE(DrawInstanceSubplot(testing::CallHandle(f.block_ref(), f.instance), &cursor, false, dev.callbacks(),
                                   dev.device()));  // no list at all

  BeginDisplayList(f.block(), f.instance, true);
  SetCurrentSubplot(f.block(), 0);
  ZvMemoryBlock* b = f.block();
  double* cells = PlotArenaCell(BlockPlotArena(b), b->open_list.start);
  // A header and a one-point polyline whose style cells are all zero.
  const double list[] = {76, -1, -1, 1, 0, 1, -1, 1, 11, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
  std::copy(std::begin(list), std::end(list), cells);
  b->open_list.fill = static_cast<int32_t>(std::size(list));
  EXPECT_FALSE(DrawInstanceSubplot(testing::CallHandle(f.block_ref(), f.instance), &cursor, false, dev.callbacks(), dev.device()));
  EXPECT_EQ(cursor.position, b->open_list.fill);
  EXPECT_EQ(Count(dev, "fillRect"), 1);
  EXPECT_EQ(Count(dev, "polyline 1"), 1);

  // Once the list is committed the block is drawn instead.
  EndDisplayList(b);
  SetCurrentSubplot(b, -1);
  dev.Clear();
  cursor = SubplotCursor{};
  EXPECT_FALSE(DrawInstanceSubplot(testing::CallHandle(f.block_ref(), f.instance), &cursor, false, dev.callbacks(), dev.device()));
  EXPECT_EQ(Count(dev, "fillRect"), 1);
  // An open list of another instance, or one no subplot is drawn into, is not used.
  FreeDisplayList(b, f.instance);
  BeginDisplayList(b, f.instance, true);
  b->open_list.fill = 5;
  dev.Clear();
  cursor = SubplotCursor{};
  EXPECT_FALSE(DrawInstanceSubplot(testing::CallHandle(f.block_ref(), f.instance), &cursor, false, dev.callbacks(), dev.device()));
  EXPECT_TRUE(dev.lines().empty());
  EndDisplayList(b);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

TEST(SubplotSections, FindAndTruncateTheCommittedList) {
  testing::HandlerFixture f;
  f.NewInstance({}, "");
  ZvMemoryBlock* b = f.block();
  int32_t position = -1;
  EXPECT_FALSE(FindSubplotSection(b, f.instance, 0, &position));  // no list
  BeginDisplayList(b, f.instance, true);
  SetCurrentSubplot(b, 0);
  double* cells = PlotArenaCell(BlockPlotArena(b), b->open_list.start);
  // Header 0, a 2-cell element, header 1, a 2-cell element.
  const double list[] = {76, -1, -1, 1, 0, 3, -1, 1, 0, 76, -1, -1, 1, 1, 3, -1, 1, 0};
  std::copy(std::begin(list), std::end(list), cells);
  b->open_list.fill = static_cast<int32_t>(std::size(list));
  EndDisplayList(b);
  SetCurrentSubplot(b, -1);
  EXPECT_TRUE(FindSubplotSection(b, f.instance, 1, &position));
  EXPECT_EQ(position, 9);
  EXPECT_FALSE(FindSubplotSection(b, f.instance, 2, &position));
  EXPECT_TRUE(FindSubplotSection(b, f.instance, -1, &position));
  EXPECT_EQ(position, 14);

  auto length = [&] {
    double* data = nullptr;
    int32_t n = 0;
    return FindPlotBlock(BlockPlotArena(b), f.instance, &data, &n) ? n : 0;
  };
  TruncateDisplayListAtSection(b, f.instance, 5);  // no such section: kept
  EXPECT_EQ(length(), 18);
  TruncateDisplayListAtSection(b, f.instance, -1);  // the last header stays
  EXPECT_EQ(length(), 14);
  TruncateDisplayListAtSection(b, f.instance, 1);
  EXPECT_EQ(length(), 9);
  TruncateDisplayListAtSection(b, f.instance, 0);  // the whole list goes
  EXPECT_EQ(length(), 0);
}

}  // namespace
}  // namespace kvx
