// The commands with which draw handlers set up the axes of the subplot being
// drawn: scale types and limits, the alternate y axis, the data aspect, the
// figure options, scale factors, axis labels, the title, custom ticks and
// the legend. Once the subplot's draw handler has run successfully the
// user's own choices prevail: plotoption changes nothing and scale does not
// lock any more.
#pragma once

#include <cstdint>

#include "plotting/builtins/command_entry.h"

namespace kvx {

// scale([types | "lock"] [, flags] [, limits]) and [limits, types] = scale.
[[nodiscard]] int ScaleCommand(DrawContract* c);
// altscale(on): the following commands use the alternate y axis.
[[nodiscard]] int AltScaleCommand(DrawContract* c);
// daspect([aspect]) and aspect = daspect.
[[nodiscard]] int DataAspectCommand(DrawContract* c);
// plotoption(keyword, ...): figure options, "no" before a keyword clears.
[[nodiscard]] int PlotOptionCommand(DrawContract* c);
// scalefactor([factors]) and factors = scalefactor.
[[nodiscard]] int ScaleFactorCommand(DrawContract* c);
// label(x [, y [, z]]) and title(text).
[[nodiscard]] int LabelCommand(DrawContract* c);
[[nodiscard]] int TitleCommand(DrawContract* c);
// ticks(axis, major [, minor] [, labels]).
[[nodiscard]] int TicksCommand(DrawContract* c);
// legend(entries [, styles]): one entry a line.
[[nodiscard]] int LegendCommand(DrawContract* c);

// The type word of a numeric scale flags value.
uint32_t ScaleTypeOfFlags(uint32_t flags);

}  // namespace kvx
