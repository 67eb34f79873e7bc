// Text and mathematical text in figures: `text` and `math` share one element
// writer; `fontset` builds the font description both accept.
#pragma once

#include <cstdint>

#include "engine/core/option_table.h"
#include "plotting/builtins/command_entry.h"

namespace kvx {

// The font options: Font, Size, Bold, Italic, Underline, Outline, Color.
extern const OptionEntry kFontOptionTable[];

// text(text), text(x, y, text [, justification] [, font]),
// text(x, y, z, text [, justification] [, font]).
[[nodiscard]] int TextCommand(DrawContract* c);
// math(x, y, mathml [, justification] [, font] [, debug=flag]) and the 3-D
// form; a text beginning with "$" is TeX notation.
[[nodiscard]] int MathCommand(DrawContract* c);
// fontset(), fontset(font, name, value, ...).
[[nodiscard]] int BuiltinFontset(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
