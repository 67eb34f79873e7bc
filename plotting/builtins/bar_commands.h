// The implementations behind bar, barh and quiver: series of bars (kind 8,
// one element per series) grouped, stacked or as intervals, and fields of
// arrows drawn as two polylines each (a shaft and a head).
#pragma once

#include "plotting/builtins/command_entry.h"

namespace kvx {

// bar(y), bar(x, y), bar(x, y, widths), then an optional kind text ("g",
// "s", "i"), style and id; barh the same with horizontal bars.
[[nodiscard]] int AppendBars(DrawContract* c);
[[nodiscard]] int AppendHorizontalBars(DrawContract* c);
// quiver(U, V [, s [, style]]) or quiver(X, Y, U, V [, s [, style]]).
[[nodiscard]] int AppendQuiver(DrawContract* c);

}  // namespace kvx
