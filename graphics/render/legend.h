// The legend box of a subplot: where the drawn box lies, as the hit test
// asks it.
#pragma once

namespace kvx {

// True when (px, py) lies strictly inside the box of centre (cx, cy) and
// half sizes hw, hh (the legend element's cells 6 to 9).
bool PointInLegendBox(double cx, double cy, double hw, double hh, double px, double py);

}  // namespace kvx
