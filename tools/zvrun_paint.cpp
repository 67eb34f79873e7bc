#include "tools/zvrun_paint.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "app/figures/figure_layout.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_handle.h"
#include "app/store/instances.h"
#include "engine/core/error_codes.h"
#include "engine/core/number_format.h"
#include "graphics/render/recording_device.h"
#include "richtext/mathml/mathml_typeset.h"
#include "tools/driver_block.h"

namespace kvx {

namespace {

// The figure drawn through a recording device; its log (nothing drawn
// without a record).
std::string DrawRecorded(ZvMemoryBlock* block, InstanceRecord* record) {
  RecordingDevice device;
  device.mutable_callbacks()->typeset = TypesetMathText;
  const DeviceCallbacks* saved = block->device;
  void* savedArgument = block->device_argument;
  block->device = device.callbacks();
  block->device_argument = device.device();
  if (record != nullptr) DrawFigure(block, record);
  block->device = saved;
  block->device_argument = savedArgument;
  return device.Log();
}

}  // namespace

int PaintFigure(ZvMemoryBlock** block_ref, int32_t instance, double width, double height,
                DriverPaintSize* last, std::string* log) {
  InstanceHandle h(block_ref, instance);
  if (h.record() == nullptr) return kZvNonexistentInstance;
  const bool same = last->instance == instance && last->width == width && last->height == height;
  *last = {instance, width, height};
  if (const int rc = LayOutWindowFigure(h, width, height, same ? PaintSize::kSame : PaintSize::kNew);
      rc != kOk)
    return rc;
  std::string drawn = DrawRecorded(*block_ref, h.record());
  if (log != nullptr) *log = std::move(drawn);
  return kOk;
}

bool LacksFigureRect(ZvMemoryBlock* block, int32_t instance) {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (GetFigureRect(block, instance, &x0, &x1, &y0, &y1) != kOk) return false;
  return std::fabs(x1 - x0) <= 1 && std::fabs(y1 - y0) <= 1;
}

void PaintDisplayList(ZvMemoryBlock* block, int32_t instance) {
  if (InstanceRecord* record = FindInstance(block, instance)) (void)DrawRecorded(block, record);
}

int CommandPaint(ZvMemoryBlock** block_ref, DriverPaintSize* last, std::string_view arguments) {
  const std::string text(arguments);
  int position = 0;
  double width = 0, height = 0;
  if (!ParseNumber(text.c_str(), static_cast<int>(text.size()), &position, &width) ||
      !ParseNumber(text.c_str(), static_cast<int>(text.size()), &position, &height) ||
      !(width > 0) || !(height > 0))
    return kErrBadArg;
  std::string log;
  const int rc = PaintFigure(block_ref, (*block_ref)->current_figure, width, height, last, &log);
  std::fputs(log.c_str(), stdout);
  return rc;
}

}  // namespace kvx
