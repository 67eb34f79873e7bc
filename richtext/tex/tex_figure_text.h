// Figure text in TeX notation: a text whose first non-blank character is
// "$" is converted to UTF-8 MathML, which the graphics text command stores
// in the display list for the renderer to typeset.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// True when the first non-blank character of the 8-bit text (length -1:
// NUL-terminated) is "$".
bool IsTexFigureText(const char* text, int32_t length);

// Converts the 8-bit text with the default writer and flags 7, in the
// engine's free data space (its size in bytes halved, in units). The UTF-8
// MathML lies in that space and stays valid until the next push. Raises
// "tex:mathml" with "Cannot convert from TeX to MathML" or "Cannot get
// MathML from TeX conversion" on a failure.
[[nodiscard]] int ConvertFigureTexToMathML(EngineContext* ctx, const char* text, int32_t length,
                                           const char** mathml, int32_t* mathml_length);

}  // namespace kvx
