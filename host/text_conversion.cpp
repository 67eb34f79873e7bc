/*
 * Converts text between UTF-8 and UTF-16 and fills message templates. Both decoding entry points
 * end in Utf8ToUtf16, which walks the bytes twice with DecodeSequence, first to count units and
 * then to store them. Units are handled singly in both directions, so each half of a surrogate
 * pair becomes its own 3-byte sequence.
 */
#include "host/text_conversion.h"

#include <cstring>

namespace kvx {

void Utf16ToUtf8(const char16_t* text, int32_t count, char* output) {
  unsigned char* o = reinterpret_cast<unsigned char*>(output);
  for (int32_t i = 0; i < count; ++i) {
    // For example, 0x20AC gives E2 82 AC, and the lone half 0xD83D gives ED A0 BD.
    const unsigned u = text[i];
    if (u < 0x80) {
      *o++ = static_cast<unsigned char>(u);
    } else if (u < 0x800) {
      *o++ = static_cast<unsigned char>(0xC0 | (u >> 6));
      *o++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
      *o++ = static_cast<unsigned char>(0xE0 | (u >> 12));
      *o++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
  }
  *o = 0;
}

namespace {

// Bytes of the 1-, 2- or 3-byte sequence at b[i] that fits in n, with its
// unit; 0 when b[i] does not start one.
int DecodeSequence(const unsigned char* b, int32_t n, int32_t i, char16_t* unit) {
  const unsigned c = b[i];
  // The length test comes first, so a sequence cut off at the end is never read past n.
  const auto cont = [&](int32_t k) { return i + k < n && (b[i + k] & 0xC0) == 0x80; };
  if (c < 0x80) {
    *unit = static_cast<char16_t>(c);
    return 1;
  }
  if ((c & 0xE0) == 0xC0 && cont(1)) {
    *unit = static_cast<char16_t>((c & 0x1F) << 6 | (b[i + 1] & 0x3F));
    return 2;
  }
  if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    *unit = static_cast<char16_t>((c & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F));
    return 3;
  }
  return 0;
}

}  // namespace

void Utf8ToUtf16(const char* bytes, int32_t length, std::u16string* out) {
  out->clear();
  if (bytes == nullptr || length <= 0) return;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
  // Counting first sizes the string once.
  int32_t count = 0;
  char16_t unit = 0;
  for (int32_t i = 0; i < length;) {
    const int k = DecodeSequence(b, length, i, &unit);
    count += k > 0;
    // A rejected byte still advances by one, so the loop ends. The second pass must step the same
    // way, or the reserved count would not match.
    i += k > 0 ? k : 1;
  }
  out->reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < length;) {
    const int k = DecodeSequence(b, length, i, &unit);
    if (k > 0) out->push_back(unit);
    i += k > 0 ? k : 1;
  }
}

void Utf8ZToUtf16(const char* text, std::u16string* out) {
  const size_t n = text == nullptr ? 0 : std::strlen(text);
  // Clamped because the length parameter is 32-bit; longer text is cut at INT32_MAX bytes.
  Utf8ToUtf16(text, n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n), out);
}

void EngineToWindowString(std::u16string* out, const char* text) { Utf8ZToUtf16(text, out); }

std::u16string BuildMessageWithArguments(std::u16string_view pattern, std::u16string_view text0,
                                         std::u16string_view text1) {
  std::u16string out;
  const auto append = [&out](std::u16string_view text) {
    // The loop enters with out below the limit and appends once per turn, so this subtraction
    // cannot wrap.
    out.append(text.substr(0, kMessageWithArgumentsUnits - out.size()));
  };
  for (size_t i = 0; i < pattern.size() && out.size() < kMessageWithArgumentsUnits; ++i) {
    // With text0 "X", the pattern "a^0b^" gives "aXb^". Inserted text is not scanned again, so
    // carets inside an argument stay as they are.
    if (pattern[i] == u'^' && i + 1 < pattern.size()) {
      append(pattern[i + 1] == u'0' ? text0 : text1);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace kvx
