#include "tools/zvrun_paint.h"

#include <cstdio>
#include <string>

#include "app/figures/figure_layout.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "engine/core/error_codes.h"
#include "engine/core/number_format.h"
#include "graphics/render/recording_device.h"
#include "richtext/mathml/mathml_typeset.h"

namespace kvx {

int CommandPaint(ZvMemoryBlock** block_ref, std::string_view arguments) {
  const std::string text(arguments);
  int position = 0;
  double width = 0, height = 0;
  if (!ParseNumber(text.c_str(), static_cast<int>(text.size()), &position, &width) ||
      !ParseNumber(text.c_str(), static_cast<int>(text.size()), &position, &height) ||
      !(width > 0) || !(height > 0))
    return kErrBadArg;
  const int32_t instance = (*block_ref)->current_figure;
  if (FindInstance(*block_ref, instance) == nullptr) return kZvNonexistentInstance;
  if (const int rc = SetFigureRect(block_ref, instance, 0, width, 0, height); rc != kOk) return rc;
  if (const int rc = DispatchDraw(block_ref, instance); rc != kOk) return rc;
  RecordingDevice device;
  device.mutable_callbacks()->typeset = TypesetMathText;
  ZvMemoryBlock* block = *block_ref;
  const DeviceCallbacks* saved = block->device;
  void* savedArgument = block->device_argument;
  block->device = device.callbacks();
  block->device_argument = device.device();
  DrawFigure(block, instance);
  block->device = saved;
  block->device_argument = savedArgument;
  // Line by line: a long polyline is not copied once more into one text.
  for (const std::string& line : device.lines()) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  return kOk;
}

}  // namespace kvx
