#include "graphics/render/legend.h"

#include <cmath>

namespace kvx {

bool PointInLegendBox(double cx, double cy, double hw, double hh, double px, double py) {
  return std::fabs(px - cx) < hw && std::fabs(py - cy) < hh;
}

}  // namespace kvx
