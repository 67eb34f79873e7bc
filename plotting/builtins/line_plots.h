// The implementations behind plot, plot3, area, polar, fplot, line, line3,
// circle and activeregion: each reads its inputs from the value stack,
// appends all its elements to the open display list or none (10001), and
// widens the subplot's automatic limits.
#pragma once

#include "plotting/builtins/command_entry.h"

namespace kvx {

// plot(y) / plot(x, y) and plot3(x, y, z), then an optional style and id:
// one polyline per row, rows and columns broadcast.
[[nodiscard]] int AppendPlot(DrawContract* c);
[[nodiscard]] int AppendPlot3(DrawContract* c);
// area(y) / area(x, y) / area(x, y, base): stacked filled polygons, one
// per column, the last column first.
[[nodiscard]] int AppendArea(DrawContract* c);
// polar(angle, radius [, style [, id]]).
[[nodiscard]] int AppendPolar(DrawContract* c);
// fplot(f [, limits [, style [, id [, extra arguments...]]]]): samples the
// function adaptively; re-entered after each call of it.
[[nodiscard]] int AppendFunctionPlot(DrawContract* c);
// line(A, B) and line3(A, B): lines a x + b y = c (or through points) and
// pairs of planes.
[[nodiscard]] int AppendLines(DrawContract* c);
[[nodiscard]] int AppendLines3(DrawContract* c);
// circle(x, y, r [, style [, id]]).
[[nodiscard]] int AppendCircles(DrawContract* c);
// activeregion(x, y, id) or activeregion(x0, x1, y0, y1, id).
[[nodiscard]] int AppendActiveRegion(DrawContract* c);

// The fill colours of areas whose style gives none, in order.
inline constexpr uint32_t kDefaultColorCycle[7] = {0xFFFF0000u, 0xFF0000FFu, 0xFF008000u,
                                                   0xFF00FFFFu, 0xFF000000u, 0xFFFFFF00u,
                                                   0xFFFF00FFu};

}  // namespace kvx
