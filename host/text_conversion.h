// Conversions between the engine's 16-bit text and the host's UTF-8 text.
#pragma once

#include <cstdint>

namespace kvx {

// Converts count UTF-16 units one by one (no surrogate pairing) to UTF-8 and
// writes a terminating zero; output must hold 3 * count + 1 bytes.
void Utf16ToUtf8(const char16_t* text, int32_t count, char* output);

}  // namespace kvx
