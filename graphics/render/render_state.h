// What the renderer's drawing routines share while one subplot is drawn:
// the scale, the device, the scratch cells lent by the caller and the
// values derived once per subplot.
#pragma once

#include <cstdint>

#include "graphics/render/device.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

struct DepthSortList;

struct RenderState {
  ScaleObject* scale = nullptr;
  const DeviceCallbacks* cb = nullptr;
  void* device = nullptr;
  double* scratch = nullptr;  // free cells behind the display list
  int32_t capacity = 0;       // scratch cells an element may use
  double clampLimit = 0;      // L = 100 x (plot width + plot height)
  bool is3D = false;
  int32_t material = -1;      // cell index of the current material element
  const double* materialCells = nullptr;  // its ambient and diffuse values, or null
  DepthSortList* depth = nullptr;         // a 3-D subplot's depth sort, or null
  // Set by a routine that left its element out because the scratch was too
  // small: the subplot then says so instead of showing less than it holds.
  mutable bool shortOfRoom = false;
};

// L of a subplot: 100 times the sum of the plot rectangle's width and height.
double ClampLimitOf(const ScaleObject* s);

}  // namespace kvx
