// The implementations behind image, pcolor and colormap: raster samples in
// a data rectangle (kinds 10 and 11), pseudocolour cells over an optional
// grid (kind 12) and the colour map the renderer colours them with (kind 13).
#pragma once

#include "plotting/builtins/command_entry.h"

namespace kvx {

// image(A [, rect] [, option [, id]]) or image(R, G, B [, rect] ...): grey
// or red, green and blue samples of 8 or 16 bits placed in the rectangle
// [x0 x1 y0 y1] (default [0 columns 0 rows]).
[[nodiscard]] int AppendImage(DrawContract* c);
// pcolor(C) or pcolor(X, Y, C), then an optional style and id.
[[nodiscard]] int AppendPcolor(DrawContract* c);
// colormap(map) sets the k x 3 map of the subplot being drawn (one map per
// subplot); colormap() returns that subplot's map, [] when it has none.
[[nodiscard]] int ColormapCommand(DrawContract* c);

}  // namespace kvx
