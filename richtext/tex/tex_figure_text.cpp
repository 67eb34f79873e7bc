/*
 * Recognises figure text in TeX notation by its first non-blank character and converts it in two
 * steps: the converter fills the engine's free data space with 16-bit units, then
 * GetMathMLOutputUtf8 takes that same space and yields the text and its length.
 */
#include "richtext/tex/tex_figure_text.h"

#include <algorithm>

#include "engine/core/errors.h"
#include "engine/core/stack_ops.h"
#include "richtext/tex/mathml_writer.h"
#include "richtext/tex/tex_converter.h"

namespace kvx {

bool IsTexFigureText(const char* text, int32_t length) {
  for (int32_t i = 0; length < 0 ? text[i] != '\0' : i < length; ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '$';
  }
  return false;
}

int ConvertFigureTexToMathML(EngineContext* ctx, const char* text, int32_t length,
                             const char** mathml, int32_t* mathml_length) {
  int64_t free_bytes = 0;
  uint64_t* free_top = nullptr;
  GetFreeDataSpace(ctx, &free_bytes, &free_top);
  auto* work = reinterpret_cast<char16_t*>(free_top);
  // The space is counted in two-byte units and capped to fit an int32_t; 1001 free bytes give 500
  // units.
  const int32_t units = static_cast<int32_t>(std::min<int64_t>(free_bytes / 2, INT32_MAX));
  if (ConvertTexToMathML(text, length, &ReadTex8, &WriteMathML, nullptr, kTexDefaultFlags, work,
                         units) != kTexOk)
    return RaiseErrorById(ctx, "tex:mathml", -1, "Cannot convert from TeX to MathML", -1);
  if (GetMathMLOutputUtf8(work, mathml, mathml_length) != kTexOk)
    return RaiseErrorById(ctx, "tex:mathml", -1, "Cannot get MathML from TeX conversion", -1);
  return 0;
}

}  // namespace kvx
