// Large plots in the headless driver's block: a draw handler that outgrows
// the block is run again after the block grew, and its line reaches the
// device whole at the first paint.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/figures/figure_layout.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "engine/core/error_codes.h"
#include "graphics/render/recording_device.h"
#include "tools/driver_block.h"

namespace kvx {
namespace {

// The points of the polylines a paint draws, the longest one's own count.
struct PointCount {
  int64_t points = 0;
  int32_t longest = 0;
};

// Draws and paints an application whose draw handler plots `points`
// points, in a driver block that starts at `block_bytes`.
PointCount PaintLargePlot(size_t block_bytes, int points) {
  const std::string path = ::testing::TempDir() + "large_plot.zv";
  {
    std::ofstream out(path, std::ios::binary);
    out << "title \"Large\"\nvariables a\nfigure \"Points\"\ndraw drawPoints\nfunction {@\n"
           "function drawPoints\n  x = 1:" << points << ";\n  plot(x, sin(x / 1000));\n"
           "endfunction\n@}\n";
  }
  DriverHost host;
  ApplicationHostOptions options = DriverHostOptions();
  if (block_bytes != 0) options.block_bytes = block_bytes;
  PointCount count;
  EXPECT_EQ(SetUpDriverHost(&host, options), kOk);
  EXPECT_EQ(LoadDriverApplication(&host, path), kOk);
  std::remove(path.c_str());
  ZvMemoryBlock** block_ref = host.app->block_ref();
  const int32_t id = (*block_ref)->current_figure;
  // The handler's overflows go to channel 2 with the growth messages.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(SetFigureRect(block_ref, id, 0, 320, 0, 240), kOk);
  EXPECT_EQ(DispatchDraw(block_ref, id), kOk);
  (void)::testing::internal::GetCapturedStderr();
  RecordingDevice device;
  ZvMemoryBlock* block = *block_ref;
  block->device = device.callbacks();
  block->device_argument = device.device();
  DrawFigure(block, id);
  for (const std::string& line : device.lines()) {
    int32_t n = 0;
    if (std::sscanf(line.c_str(), "polyline %d", &n) != 1) continue;
    count.points += n;
    if (n > count.longest) count.longest = n;
  }
  return count;
}

// 10^5 points in the default block (the list fills most of the arena and
// leaves too little room to map the whole line at once), and in a small
// block whose display list must take the room of the grown arena.
TEST(DriverDrawGrowth, LargePlotsDrawAtTheFirstPaint) {
  for (const size_t block_bytes : {size_t{0}, size_t{1} << 20}) {
    const PointCount count = PaintLargePlot(block_bytes, 100000);
    // The axes' frame and ticks come with the line: at least every point once.
    EXPECT_GE(count.points, 100000) << block_bytes;
    EXPECT_GT(count.longest, 1000) << block_bytes;
  }
}

}  // namespace
}  // namespace kvx
