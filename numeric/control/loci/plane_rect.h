// An axis-parallel rectangle of the plane by its x and y bounds, in the
// order the display-list cells and the drawing slots give them: a plotted
// region in data units, or a control's box in device pixels. The bounds are
// kept as given (x0 may lie right of x1 and y0 below y1 on a device whose y
// grows upward).
#pragma once

namespace kvx {

struct PlaneRect {
  double x0 = 0, x1 = 0;
  double y0 = 0, y1 = 0;
};

}  // namespace kvx
