// zvrun's ":paint W H": the current figure laid out in a W x H pixel
// rectangle as a window's paint lays it out (redrawn by its draw handlers
// at a size other than the last paint's) and painted through a recording
// device whose log is printed, one drawing call a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/store/instance_handle.h"
#include "app/store/zv_memory.h"

namespace kvx {

struct DriverPaintSize;

// The size of a new window's figure.
inline constexpr double kDefaultFigureWidth = 640;
inline constexpr double kDefaultFigureHeight = 480;

// Whether the instance's figure has no rectangle yet: a new instance's is
// 1 x 1 until it is laid out or painted.
bool LacksFigureRect(const InstanceRecord* record);

// 0, the redraw's error, or 10042 without a current figure; 107 for sizes
// that are not two positive numbers.
[[nodiscard]] int CommandPaint(ZvMemoryBlock** block_ref, DriverPaintSize* last,
                               std::string_view arguments);

// The instance's figure laid out in width x height pixels as a window's
// paint lays it out (LayOutWindowFigure: a new size against *last, which
// keeps this paint's size and instance, runs the draw handlers) and painted
// through the recording device; the drawing calls go to *log when it is
// given. 0, the redraw's error, or 10042 without the instance.
[[nodiscard]] int PaintFigure(InstanceHandle& instance, double width, double height,
                              DriverPaintSize* last, std::string* log);

// The instance's display list painted as it stands through the recording
// device, the drawing calls dropped: the renderer measures the texts and
// gives the controls their places, as a paint does, without a redraw.
void PaintDisplayList(ZvMemoryBlock* block, InstanceRecord* record);

}  // namespace kvx
