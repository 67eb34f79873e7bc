// The implementations behind contour and contour3 (level curves of a grid
// as polylines, closed along the border into polygons for filled styles)
// and erlocus (the root-perturbation map object the renderer draws).
#pragma once

#include "plotting/builtins/command_entry.h"

namespace kvx {

// contour(z [, limits [, levels [, style]]]) and contour3 (each curve at
// the height of its level, in a 3-D subplot).
[[nodiscard]] int ContourLines(DrawContract* c, bool three_d);
[[nodiscard]] int AppendContour(DrawContract* c);
[[nodiscard]] int AppendContour3(DrawContract* c);

// erlocus(p, R) or erlocus(p, R, levels, colors): one kind-48 element and
// the roots of p in the automatic limits.
[[nodiscard]] int AppendErlocusObject(DrawContract* c);
// The erlocus entry: an implementation error leaves the list as it was and
// is not reported.
[[nodiscard]] int ErlocusCommand(DrawContract* c);

}  // namespace kvx
