// The scanf engine: parses text under a format into numbers or characters.
// The format is recycled while text remains; results are a column of
// doubles, or a char row when only %c and %s conversions stored values.
#pragma once

#include <cstdint>

namespace kvx {

struct EngineContext;

// Scans `length` 16-bit characters of text with the format on top of the
// stack (a char array, else 107) and pushes the results above it: the
// values on top, then the count and the position for two or three outputs.
[[nodiscard]] int ScanEngine(EngineContext* ctx, const char16_t* text, int32_t length,
                             int nargout);

// sscanf(text, format) -> values [, count [, position]].
[[nodiscard]] int BuiltinSscanf(EngineContext* ctx, int nargout);

}  // namespace kvx
