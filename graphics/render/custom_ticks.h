// Ticks given by the application for one axis (the ticks element, kind 63):
// grid lines at the major values before the data, and tick marks, labels
// and the axis label after the frame. Values are data values; only those
// strictly inside the visible range of their axis are drawn.
#pragma once

#include <cstdint>

#include "graphics/commands/style_record.h"
#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

// The ticks of one axis as the element holds them: the axis (0 x, 1 y),
// the major values, the minor values, and the major values' labels as
// newline-separated text.
struct CustomTicks {
  int32_t axis = 0;
  int32_t majorCount = 0;
  const double* majors = nullptr;
  int32_t minorCount = 0;
  const double* minors = nullptr;
  int32_t textLength = 0;
  const char* text = nullptr;
};

// Grid lines (slot 2) at the major values strictly inside the visible range
// of axis 0 (x) or 1 (y, the axis the mapping selector chooses).
void DrawCustomGridLines(const ScaleObject* s, const StyleRecord* style, int32_t axis,
                         int32_t major_count, const double* majors, const DeviceCallbacks* cb,
                         void* device);
// Minor then major ticks pointing into the plot rectangle, the major values'
// labels (newline-separated lines of text, reused from the first after the
// last) and the axis label with "[dB]" on a dB axis. Tick texts and labels
// in TeX notation are typeset with the scratch as memory.
void DrawCustomTicks(const ScaleObject* s, const StyleRecord* style, const CustomTicks& ticks,
                     const DeviceCallbacks* cb, void* device, void* scratch = nullptr,
                     int64_t scratch_bytes = 0);

}  // namespace kvx
