// Searches of the instance records (the block's search count) made by the
// events of a window, driven as the headless driver drives them: a press
// on a draggable point, the drag, and the paint that follows. The instance
// is named once at the event's entry and handed down; a search again is
// due only after something that may have moved the records.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/figures/figure_layout.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"
#include "engine/core/error_codes.h"
#include "graphics/render/recording_device.h"
#include "plotting/interaction/mouse_drag.h"
#include "plotting/interaction/mouse_press.h"
#include "tools/driver_block.h"

namespace kvx {
namespace {

// A point the mouse drags; its drag handler stores the pointer's position.
constexpr const char* kDragApplication =
    "title \"Drag\"\nvariables p\nfunction {@\n"
    "function drawPoint(p)\n  plot([0 4], [0 4], 'b');\n  plot(p(1), p(2), 'ro', 1);\nendfunction\n"
    "function p = movePoint(x1, y1)\n  p = [round(x1 * 10) / 10, round(y1 * 10) / 10];\nendfunction\n"
    "@}\ninit p = [1, 2]\nfigure \"Point\"\ndraw drawPoint(p)\n"
    "mousedrag 1 p = movePoint(_x1, _y1)\n";

struct SearchFixture : ::testing::Test {
  DriverHost host;
  ZvMemoryBlock** block_ref = nullptr;
  int32_t id = -1;

  void SetUp() override {
    // Named for this process: the test program's shards run side by side.
    const std::string path =
        ::testing::TempDir() + "instance_search_" + std::to_string(getpid()) + ".zv";
    {
      std::ofstream out(path, std::ios::binary);
      out << kDragApplication;
    }
    ASSERT_EQ(SetUpDriverHost(&host, DriverHostOptions()), kOk);
    ASSERT_EQ(LoadDriverApplication(&host, path), kOk);
    std::remove(path.c_str());
    block_ref = host.app->block_ref();
    id = (*block_ref)->current_figure;
    ASSERT_EQ(SetFigureRect(block_ref, id, 0, 400, 0, 300), kOk);
    ASSERT_EQ(DispatchDraw(block_ref, id), kOk);
  }

  // The searches `event` makes.
  template <typename Event>
  uint64_t Searches(Event event) {
    const uint64_t before = InstanceSearchCount(*block_ref);
    event();
    return InstanceSearchCount(*block_ref) - before;
  }

  // A window's paint at the size the figure has: the layout, then the
  // display list drawn on a recording device, the instance named once.
  void Paint() {
    InstanceHandle h(block_ref, id);
    ASSERT_EQ(LayOutWindowFigure(h, 400, 300, PaintSize::kSame), kOk);
    RecordingDevice device;
    ZvMemoryBlock* block = *block_ref;
    const DeviceCallbacks* saved = block->device;
    void* saved_argument = block->device_argument;
    block->device = device.callbacks();
    block->device_argument = device.device();
    ASSERT_NE(h.record(), nullptr);
    DrawFigure(block, h.record());
    block->device = saved;
    block->device_argument = saved_argument;
    EXPECT_FALSE(device.lines().empty());
  }
};

// The press runs the point's mousedrag handler and redraws; the paint lays
// out and draws; the drag runs the handler again and redraws. Each names its
// instance once, at its entry: a search of the records, and none after
// (before the handle travelled, 28, 5 and 21).
TEST_F(SearchFixture, PressPaintAndDragFindTheInstanceOnce) {
  InstanceHandle press(block_ref, id);
  EXPECT_EQ(Searches([&] { EXPECT_EQ(OnMouseDown(press, 105, 151, false), kOk); }), 1u) << "press";
  EXPECT_EQ(Searches([&] { Paint(); }), 1u) << "paint";
  EXPECT_EQ(Searches([&] { EXPECT_EQ(OnMouseDrag(block_ref, id, 200, 78, false), kOk); }), 1u)
      << "drag";
}

}  // namespace
}  // namespace kvx
