#include "engine/core/text_codec.h"

#include <cstring>

#include "engine/core/charset.h"

namespace kvx {

namespace {

int Utf8BomLength(const uint8_t* bytes, int length) {
  return length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
}

// One UTF-8 character; an invalid byte is skipped and no unit is written.
bool DecodeUtf8CodecChar(const uint8_t* bytes, char16_t* unit, int* position, int length) {
  char16_t u;
  if (!DecodeUtf8Unit(bytes, length, position, &u)) return false;
  *unit = u;
  return true;
}

// One unit as UTF-8, written only when 3 bytes of room remain. A low
// surrogate that follows the 3 bytes of its high surrogate turns them into
// the pair's single 4-byte sequence.
bool EncodeUtf8CodecChar(char16_t unit, uint8_t* buffer, int* position, int capacity) {
  const int p = *position;
  if (p < 0 || p + 3 > capacity) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF && p >= 3 && buffer[p - 3] == 0xED &&
      (buffer[p - 2] & 0xF0) == 0xA0 && (buffer[p - 1] & 0xC0) == 0x80) {
    const char16_t high = static_cast<char16_t>(0xD000 | ((buffer[p - 2] & 0x3F) << 6) |
                                                (buffer[p - 1] & 0x3F));
    *position = p - 3 + EncodeUtf8Pair(high, unit, buffer + p - 3);
    return true;
  }
  *position = p + EncodeUtf8Unit(unit, buffer + p);
  return true;
}

bool DecodeDoubleByte(const uint8_t* bytes, char16_t* unit, int* position, int length) {
  const int p = *position;
  if (p < 0 || p >= length) return false;
  if (bytes[p] < 0x80) {
    *unit = bytes[p];
    *position = p + 1;
    return true;
  }
  if (p + 1 >= length) {
    *position = p + 1;
    return false;
  }
  *unit = static_cast<char16_t>((bytes[p] << 8) | bytes[p + 1]);
  *position = p + 2;
  return true;
}

// The 's' and 'G' codecs share the decoding; each has its own entry so the
// letter in use can be told from the hook.
bool DecodeDoubleByteS(const uint8_t* bytes, char16_t* unit, int* position, int length) {
  return DecodeDoubleByte(bytes, unit, position, length);
}

bool DecodeDoubleByteG(const uint8_t* bytes, char16_t* unit, int* position, int length) {
  const bool ok = DecodeDoubleByte(bytes, unit, position, length);
  return ok;
}

bool EncodeDoubleByte(char16_t unit, uint8_t* buffer, int* position, int capacity) {
  const int p = *position;
  if (unit >= 0x80) {
    if (p < 0 || capacity - p < 2) return false;
    buffer[p] = static_cast<uint8_t>(unit >> 8);
    buffer[p + 1] = static_cast<uint8_t>(unit);
    *position = p + 2;
    return true;
  }
  if (p < 0 || p >= capacity) return false;
  buffer[p] = static_cast<uint8_t>(unit);
  *position = p + 1;
  return true;
}

int WriteEndOfLine(int eol_mode, uint8_t* out) {
  if (eol_mode == kEolCr) {
    out[0] = '\r';
    return 1;
  }
  if (eol_mode == kEolCrLf) {
    out[0] = '\r';
    out[1] = '\n';
    return 2;
  }
  out[0] = '\n';
  return 1;
}

}  // namespace

void SelectTextCodec(EngineContext* ctx, char letter) {
  ctx->codec_bom = nullptr;
  ctx->codec_decode = nullptr;
  ctx->codec_encode = nullptr;
  if (letter == 'u') {
    ctx->codec_bom = Utf8BomLength;
    ctx->codec_decode = DecodeUtf8CodecChar;
    ctx->codec_encode = EncodeUtf8CodecChar;
  } else if (letter == 's' || letter == 'G') {
    ctx->codec_decode = letter == 's' ? DecodeDoubleByteS : DecodeDoubleByteG;
    ctx->codec_encode = EncodeDoubleByte;
  }
}

char GetTextCodec(const EngineContext* ctx) {
  if (ctx->codec_decode == DecodeUtf8CodecChar) return 'u';
  if (ctx->codec_decode == DecodeDoubleByteS) return 's';
  if (ctx->codec_decode == DecodeDoubleByteG) return 'G';
  return '8';
}

int SkipByteOrderMark(const EngineContext* ctx, const uint8_t* text, int length) {
  return ctx->codec_bom ? ctx->codec_bom(text, length) : 0;
}

bool EncodeText(const EngineContext* ctx, int eol_mode, const char16_t* units, int count,
                uint8_t* out, int capacity, int* out_length) {
  const TextEncoder encoder = ctx->codec_encode;
  int pos = 0;
  bool complete = true;
  if (count < 0) count = 0;
  if (capacity <= 0) {
    if (out_length) *out_length = 0;
    return count == 0;
  }
  const uint8_t* unitBytes = reinterpret_cast<const uint8_t*>(units);
  const bool inPlace = unitBytes == out;
  if (encoder == nullptr) {
    // One byte per unit, reading each unit before its byte is written.
    for (int i = 0; i < count; ++i) {
      if (capacity - pos <= 2) {
        complete = false;
        break;
      }
      char16_t u;
      std::memcpy(&u, unitBytes + 2 * i, 2);
      if (u == '\n') pos += WriteEndOfLine(eol_mode, out + pos);
      else out[pos++] = static_cast<uint8_t>(u);
    }
  } else if (!inPlace) {
    for (int i = 0; i < count; ++i) {
      if (capacity - pos < 5) {
        complete = false;
        break;
      }
      const char16_t u = units[i];
      if (u == '\n') {
        pos += WriteEndOfLine(eol_mode, out + pos);
      } else if (!encoder(u, out, &pos, capacity - 1)) {
        complete = false;
        break;
      }
    }
  } else {
    // In place: the units move to the end of the buffer and are encoded from
    // the start, the output staying 4 bytes behind the unread units. A
    // buffer too small for even one unit gives a count of 0, not a negative one.
    if (2 * static_cast<int64_t>(count) + 5 >= capacity) {
      const int cut = capacity / 2 - 5;
      count = cut > 0 ? cut : 0;
      complete = false;
    }
    int read = capacity - 2 * count;
    std::memmove(out + read, out, 2 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i, read += 2) {
      if (read - pos < 4) {
        complete = false;
        break;
      }
      char16_t u;
      std::memcpy(&u, out + read, 2);
      if (u == '\n') {
        pos += WriteEndOfLine(eol_mode, out + pos);
      } else if (!encoder(u, out, &pos, capacity - 1)) {
        complete = false;
        break;
      }
    }
  }
  out[pos] = 0;
  if (out_length) *out_length = pos;
  return complete;
}

}  // namespace kvx
