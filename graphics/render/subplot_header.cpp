/*
 * Fills in a scale's character size and margins from a device's callbacks; the table and its
 * measuring slot are tested separately, so a device that cannot measure text still supplies its
 * own margins.
 */
#include "graphics/render/subplot_header.h"

#include "graphics/commands/display_list.h"
#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"

namespace kvx {

void ApplyDeviceTextMetrics(ScaleObject* s, const DeviceCallbacks* device, void* device_arg) {
  if (device && device->measureText) {
    double width = 0, height = 0;
    device->measureText("0", 1, &width, &height, nullptr, nullptr, device_arg);
    SetTextMetrics(s, width, height);
  } else {
    SetTextMetrics(s, 10, 12);
  }
  if (device) {
    SetPlotMargins(s, device->marginLeft, device->marginRight, device->marginTop,
                   device->marginBottom);
  } else {
    SetPlotMargins(s, 5, 0.5, 1.5, 1.5);
  }
}

}  // namespace kvx
