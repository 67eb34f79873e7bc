#include "host/text_conversion.h"

namespace kvx {

void Utf16ToUtf8(const char16_t* text, int32_t count, char* output) {
  unsigned char* o = reinterpret_cast<unsigned char*>(output);
  for (int32_t i = 0; i < count; ++i) {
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

}  // namespace kvx
