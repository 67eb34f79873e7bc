// The window string (UTF-16) of the engine's UTF-8 text, converted by the
// host's one converter: null bytes or a negative length give the empty text.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "host/text_conversion.h"

namespace kvx {

inline QString WindowStringFromUtf8(const char* text, int32_t length) {
  std::u16string units;
  Utf8ToUtf16(text, length, &units);
  return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

}  // namespace kvx
