#include "host/platform/figure_painting.h"

#include <QGuiApplication>
#include <QPalette>

#include "app/host_interface.h"

namespace kvx {

void PrepareScreenDevice(DrawingHost* host, ZvMemoryBlock* block) {
  SetScreenDeviceMetrics(&host->screen_table);
  if (block != nullptr) SetDeviceCallbacks(block, &host->screen_table);
}

void AttachDevice(DrawingHost* host, ZvMemoryBlock* block, PaintDevice* device) {
  PrepareScreenDevice(host, block);
  if (block != nullptr) SetDeviceContext(block, device);
}

void DetachDevice(ZvMemoryBlock* block) {
  if (block != nullptr) SetDeviceContext(block, nullptr);
}

void PrepareDeviceContext(PaintDevice* device) {
  QPainter* p = device->painter;
  const QRect box = p->hasClipping() ? p->clipBoundingRect().toAlignedRect()
                                     : QRect(0, 0, p->device()->width(), p->device()->height());
  if (!box.isEmpty()) p->fillRect(box, QGuiApplication::palette().color(QPalette::Base));
}

}  // namespace kvx
