// Installing the host's tables and devices around painting and mouse
// processing, and painting an instance's figure through a kept back buffer.
#pragma once

#include <QFont>
#include <QImage>
#include <QPaintDevice>
#include <QRect>

#include <cstdint>
#include <memory>

#include "app/zv_memory.h"
#include "host/platform/drawing_device.h"

namespace kvx {

// Writes the screen metrics into the host's screen table and installs it.
void PrepareScreenDevice(DrawingHost* host, ZvMemoryBlock* block);
// Installs the screen table and makes the device the device argument, for
// work that measures text outside painting (mouse handling).
void AttachDevice(DrawingHost* host, ZvMemoryBlock* block, PaintDevice* device);
// Clears the device argument, so that no destroyed device stays in the
// framework.
void DetachDevice(ZvMemoryBlock* block);
// Fills the painter's clip box (the whole device without a clip) with the
// system window colour before a figure is drawn.
void PrepareDeviceContext(PaintDevice* device);

}  // namespace kvx
