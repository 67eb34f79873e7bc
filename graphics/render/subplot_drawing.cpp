#include "graphics/render/subplot_drawing.h"

#include "graphics/commands/display_list.h"

namespace kvx {

bool DrawSubplot(const InstanceDrawing& instance, SubplotCursor* cursor, bool renderer_flag,
                 const DeviceCallbacks* callbacks, void* device) {
  (void)renderer_flag, (void)device;
  if (callbacks == nullptr || instance.list == nullptr || cursor == nullptr) return false;
  const DisplayListView list{instance.list, instance.list_cells};
  ElementView header;
  if (cursor->position < 0 || !ReadElement(list, cursor->position, &header) ||
      header.kind != kSubplotHeaderElement)
    return false;
  ElementReader reader(list, cursor->position, true);
  for (ElementView element; reader.Next(&element);) {
  }
  cursor->position = reader.position();
  return true;
}

void ClearFigureBackground(double x0, double x1, double y0, double y1,
                           const DeviceCallbacks* callbacks, void* device) {
  if (callbacks == nullptr || callbacks->fillRect == nullptr) return;
  if (callbacks->clip != nullptr) callbacks->clip(x0, x1, y0, y1, device);
  callbacks->fillRect(x0, y0, x1, y1, kFillFigure, device);
  if (callbacks->restore != nullptr) callbacks->restore(device);
}

}  // namespace kvx
