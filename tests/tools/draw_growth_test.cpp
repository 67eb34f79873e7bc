// Large plots in the headless driver's block: in the default block, laid
// over its whole reservation, a large draw handler runs once and a large
// surface draws whole; a small first block grows and runs the handler
// again (unless it printed), and its line still reaches the device whole
// at the first paint.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/figures/figure_layout.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "engine/core/error_codes.h"
#include "graphics/render/recording_device.h"
#include "tools/driver_block.h"

namespace kvx {
namespace {

// What a paint drew: the points of its polylines, the longest one's own
// count, the polylines themselves (a surface's facets are closed
// polylines), the drawing calls in order, what the handlers wrote and
// what the draw answered.
struct PaintCount {
  int draw_rc = kOk;
  int64_t points = 0;
  int32_t longest = 0;
  int64_t polylines = 0;
  std::string calls;
  std::string out, err;
};

// Draws and paints an application whose draw handler is `handler` (the
// body of drawIt), in a driver block that starts at `block_bytes` (0: the
// default) and grows to at most `max_bytes` (0: the default).
PaintCount PaintApplication(const std::string& handler, size_t block_bytes, size_t max_bytes = 0) {
  // Named for this process: the test program's shards run side by side.
  const std::string path =
      ::testing::TempDir() + "large_plot_" + std::to_string(getpid()) + ".zv";
  {
    std::ofstream out(path, std::ios::binary);
    out << "title \"Large\"\nvariables a\nfigure \"Points\"\ndraw drawIt\nfunction {@\n"
           "function drawIt\n" << handler << "endfunction\n@}\n";
  }
  DriverHost host;
  ApplicationHostOptions options = DriverHostOptions();
  if (block_bytes != 0) options.block_bytes = block_bytes;
  if (max_bytes != 0) options.max_bytes = max_bytes;
  PaintCount count;
  EXPECT_EQ(SetUpDriverHost(&host, options), kOk);
  EXPECT_EQ(LoadDriverApplication(&host, path), kOk);
  std::remove(path.c_str());
  ZvMemoryBlock** block_ref = host.app->block_ref();
  const int32_t id = (*block_ref)->current_figure;
  // The handler's overflows go to channel 2 with the growth messages.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(SetFigureRect(block_ref, id, 0, 320, 0, 240), kOk);
  count.draw_rc = DispatchDraw(block_ref, id);
  std::fflush(stdout);
  count.err = ::testing::internal::GetCapturedStderr();
  count.out = ::testing::internal::GetCapturedStdout();
  RecordingDevice device;
  ZvMemoryBlock* block = *block_ref;
  block->device = device.callbacks();
  block->device_argument = device.device();
  DrawFigure(block, id);
  for (const std::string& line : device.lines()) {
    count.calls += line;
    count.calls += '\n';
    int32_t n = 0;
    if (std::sscanf(line.c_str(), "polyline %d", &n) != 1) continue;
    ++count.polylines;
    count.points += n;
    if (n > count.longest) count.longest = n;
  }
  return count;
}

// A draw handler plotting `points` points that, with `say`, says each time
// it runs.
std::string PointsHandler(int points, bool say = true) {
  return std::string(say ? "  disp('drawn');\n" : "") + "  x = 1:" + std::to_string(points) +
         ";\n  plot(x, sin(x / 1000));\n";
}

// A surface over an n x n grid.
std::string SurfaceHandler(int n) {
  const std::string axis = "(0:" + std::to_string(n - 1) + ") / " + std::to_string(n - 1) + " * 4 - 2";
  return "  [x, y] = meshgrid(" + axis + ", " + axis + ");\n  surf(x, y, exp(-x .^ 2 - y .^ 2));\n";
}

// 10^5 points in the default block (the list fills much of the arena and
// leaves too little room to map the whole line at once), and in a small
// block whose display list must take the room of the grown arena.
TEST(DriverDrawGrowth, LargePlotsDrawAtTheFirstPaint) {
  for (const size_t block_bytes : {size_t{0}, size_t{1} << 20}) {
    const PaintCount count = PaintApplication(PointsHandler(100000, false), block_bytes);
    EXPECT_EQ(count.draw_rc, kOk) << block_bytes;
    // The axes' frame and ticks come with the line: at least every point once.
    EXPECT_GE(count.points, 100000) << block_bytes;
    EXPECT_GT(count.longest, 1000) << block_bytes;
    // The overflows of the attempts that ran again are not shown.
    EXPECT_EQ(count.err.find("in draw handler"), std::string::npos) << block_bytes;
  }
}

// The default block has its full room from the start: the handler runs
// once, with no overflow and no growth message.
TEST(DriverDrawGrowth, LargeDrawHandlerRunsOnceInTheDefaultBlock) {
  const PaintCount count = PaintApplication(PointsHandler(100000), 0);
  EXPECT_EQ(count.draw_rc, kOk);
  EXPECT_EQ(count.out, "drawn\n");
  EXPECT_EQ(count.err, "");
  // A small first block grows (its areas move), but a handler that printed
  // before it ran out is not run again: its output would show twice.
  const PaintCount small = PaintApplication(PointsHandler(100000), size_t{1} << 20);
  EXPECT_NE(small.draw_rc, kOk);
  EXPECT_EQ(small.out, "drawn\n");
  EXPECT_NE(small.err.find("in draw handler"), std::string::npos);
  EXPECT_NE(small.err.find("ZV memory expanded to "), std::string::npos);
}

// A 200 x 200 surface draws in the default block the same facets as in a
// 256 MB one; where the drawing's scratch cannot hold it, the plot says so
// instead of showing an empty box.
TEST(DriverDrawGrowth, LargeSurfaceDrawsWhole) {
  const std::string handler = SurfaceHandler(200);
  const PaintCount whole = PaintApplication(handler, 0);
  const PaintCount large = PaintApplication(handler, size_t{256} << 20, size_t{256} << 20);
  const PaintCount cramped = PaintApplication(handler, size_t{8} << 20, size_t{12} << 20);
  for (const PaintCount* c : {&whole, &large, &cramped}) EXPECT_EQ(c->draw_rc, kOk);
  EXPECT_GT(whole.polylines, 200 * 200);
  EXPECT_EQ(whole.polylines, large.polylines);
  EXPECT_TRUE(whole.calls == large.calls);
  EXPECT_EQ(whole.calls.find("Plot memory overflow"), std::string::npos);
  EXPECT_NE(cramped.calls.find("\"Plot memory overflow\""), std::string::npos);
  EXPECT_LT(cramped.polylines, 200);  // the box alone
}

}  // namespace
}  // namespace kvx
