// Conversions between the engine's text and the host's window strings
// (UTF-16). They never fail on bad input: bytes that do not decode are
// skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvx {

// Converts count UTF-16 units one by one (no surrogate pairing) to UTF-8 and
// writes a terminating zero; output must hold 3 * count + 1 bytes.
void Utf16ToUtf8(const char16_t* text, int32_t count, char* output);

// Decodes length bytes of UTF-8 into one unit per 1-, 2- or 3-byte sequence
// (overlong forms decode as they stand). A byte that does not start a
// complete such sequence within the length (a stray continuation byte, a
// 4-byte lead, a cut sequence) is skipped on its own, so a 4-byte sequence
// vanishes. A negative length or null bytes give the empty string.
void Utf8ToUtf16(const char* bytes, int32_t length, std::u16string* out);
// The same for NUL-terminated text (null: empty).
void Utf8ZToUtf16(const char* text, std::u16string* out);
// The window string of an engine text (NUL-terminated UTF-8).
void EngineToWindowString(std::u16string* out, const char* text);

// Longest message a message with arguments holds, in units.
inline constexpr size_t kMessageWithArgumentsUnits = 511;
// The text of a message with arguments: the template with "^0" replaced by
// text 0 and a caret followed by any other unit by text 1 (the unit after
// the caret goes; a caret that ends the template stays), cut at
// kMessageWithArgumentsUnits units.
std::u16string BuildMessageWithArguments(std::u16string_view pattern, std::u16string_view text0,
                                         std::u16string_view text1);

}  // namespace kvx
