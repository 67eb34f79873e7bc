/*
 * Paints a figure with no window: a recording device stands in for the block's own during one
 * draw, and its log is the result. A sized paint lays the figure out first and then draws, while a
 * display-list paint only draws. The size and instance kept in the caller's last-paint record
 * decide whether a layout counts as a new size.
 */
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
  // The recording device is a local, so the block's own device and argument must be put back
  // before returning, or the block would keep dangling pointers.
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

int PaintFigure(InstanceHandle& h, double width, double height, DriverPaintSize* last,
                std::string* log) {
  ZvMemoryBlock** const block_ref = h.block_ref();
  const int32_t instance = h.id();
  if (h.record() == nullptr) return kZvNonexistentInstance;
  // Compared before *last is overwritten: 640 x 480 twice on one instance gives kSame, but on
  // another instance kNew.
  const bool same = last->instance == instance && last->width == width && last->height == height;
  *last = {instance, width, height};
  if (const int rc = LayOutWindowFigure(h, width, height, same ? PaintSize::kSame : PaintSize::kNew);
      rc != kOk)
    return rc;
  // Block and record are fetched again here, because a draw handler run by the layout may have
  // moved the block.
  std::string drawn = DrawRecorded(*block_ref, h.record());
  if (log != nullptr) *log = std::move(drawn);
  return kOk;
}

bool LacksFigureRect(const InstanceRecord* record) {
  if (record == nullptr) return false;
  const double* r = record->figure_rect;
  // Both extents must be at most 1, so a 1 x 200 figure counts as having a rectangle.
  return std::fabs(r[1] - r[0]) <= 1 && std::fabs(r[3] - r[2]) <= 1;
}

void PaintDisplayList(ZvMemoryBlock* block, InstanceRecord* record) {
  if (record != nullptr) (void)DrawRecorded(block, record);
}

int CommandPaint(ZvMemoryBlock** block_ref, DriverPaintSize* last, std::string_view arguments) {
  const std::string text(arguments);
  int position = 0;
  double width = 0, height = 0;
  // position carries over, so the second number is read where the first ended; "640" alone fails.
  // The negated tests also reject NaN.
  if (!ParseNumber(text.c_str(), static_cast<int>(text.size()), &position, &width) ||
      !ParseNumber(text.c_str(), static_cast<int>(text.size()), &position, &height) ||
      !(width > 0) || !(height > 0))
    return kErrBadArg;
  std::string log;
  InstanceHandle h(block_ref, (*block_ref)->current_figure);
  const int rc = PaintFigure(h, width, height, last, &log);
  std::fputs(log.c_str(), stdout);
  return rc;
}

}  // namespace kvx
