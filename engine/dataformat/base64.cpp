/*
 * Converts between bytes and base64 text through kernels that work on plain buffers, and wraps
 * them as a stack built-in. Encoding turns three bytes at a time into four characters; decoding
 * gathers four usable characters into 24 bits and keeps one to three bytes of them. The built-in
 * reads its input, reserves free stack space above it, runs a kernel into that space and finally
 * drops the input.
 */
#include "engine/dataformat/base64.h"

#include <climits>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Room one encoded group needs: a possible LF and four characters.
constexpr int32_t kGroupRoom = 5;

// Bytes the decoder reads: "+", "/", "=" and everything from "0" to "z".
bool IsBase64Byte(uint8_t c) { return c == '+' || c == '/' || c == '=' || (c >= '0' && c <= 'z'); }

// Six bits of a character; "/", "=" and the punctuation between "9" and "a"
// all give 63.
uint32_t SextetOf(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  return 63;
}

// Stops at the next usable byte or at the end, so callers must compare the position with the
// length before reading.
void SkipNonBase64(const char* text, int32_t length, int32_t* position) {
  while (*position < length && !IsBase64Byte(static_cast<uint8_t>(text[*position]))) ++*position;
}

}  // namespace

bool Base64Encode(const uint8_t* bytes, int32_t length, char* output, int32_t capacity,
                  int32_t* out_length) {
  int32_t out = 0;
  for (int32_t i = 0; i < length; i += 3) {
    // Tested before each group, for a line feed plus four characters, so no group is written in
    // part. On failure the length covers the complete groups.
    if (capacity - out < kGroupRoom) {
      *out_length = out;
      return false;
    }
    // A line and its LF take 61 positions, so the remainder is 60 exactly when a line is full,
    // after 15 groups or 45 input bytes. Writing the LF before the next group means the text never
    // ends with one.
    if (out % (kBase64LineLength + 1) == kBase64LineLength) output[out++] = '\n';
    const int32_t n = length - i < 3 ? length - i : 3;
    const uint32_t b0 = bytes[i];
    const uint32_t b1 = n > 1 ? bytes[i + 1] : 0;
    const uint32_t b2 = n > 2 ? bytes[i + 2] : 0;
    // Missing bytes count as zero bits and "=" marks them: the bytes 77 97 110 give "TWFu", while
    // 77 alone gives "TQ==".
    const uint32_t v = b0 << 16 | b1 << 8 | b2;
    output[out++] = kAlphabet[v >> 18 & 63];
    output[out++] = kAlphabet[v >> 12 & 63];
    output[out++] = n > 1 ? kAlphabet[v >> 6 & 63] : '=';
    output[out++] = n > 2 ? kAlphabet[v & 63] : '=';
  }
  *out_length = out;
  return true;
}

void Base64DecodeGroup(const char* text, int32_t length, int32_t* position, uint8_t* output,
                       int32_t* out_count) {
  uint32_t value = 0;
  bool padded[4] = {false, false, false, false};
  int32_t got = 0;
  for (int k = 0; k < 4; ++k) {
    SkipNonBase64(text, length, position);
    if (*position >= length) {
      // The text ends inside the group: the rest counts as padding.
      padded[k] = true;
      value <<= 6;
      continue;
    }
    const uint8_t c = static_cast<uint8_t>(text[(*position)++]);
    padded[k] = c == '=';
    value = value << 6 | SextetOf(c);
    ++got;
  }
  // Nothing but skipped bytes remained, which must yield no output rather than a byte made of
  // padding.
  if (got == 0) {
    *out_count = 0;
    return;
  }
  // Characters one and two hold the first byte, so it is written regardless of padding. For "TQ=="
  // the sextets 19 and 16 give 77, and the 63s from "=" fall only into bytes that are left out.
  int32_t n = 0;
  output[n++] = static_cast<uint8_t>(value >> 16);
  if (!padded[2]) {
    output[n++] = static_cast<uint8_t>(value >> 8);
    if (!padded[3]) output[n++] = static_cast<uint8_t>(value);
  }
  *out_count = n;
}

bool Base64Decode(const char* text, int32_t length, uint8_t* output, int32_t capacity,
                  int32_t* out_length) {
  int32_t position = 0, out = 0;
  while (position < length) {
    // A group may write three bytes and does not check for room itself, so the space is required
    // beforehand even if the last group needs less.
    if (capacity - out < 3) {
      *out_length = out;
      return false;
    }
    int32_t count = 0;
    Base64DecodeGroup(text, length, &position, output + out, &count);
    out += count;
    // A short group marks the end of the data; text after it is not read.
    if (count < 3) break;
    // Trailing line feeds are consumed here; otherwise the loop would demand three more bytes of
    // room for a group that does not exist.
    SkipNonBase64(text, length, &position);
  }
  *out_length = out;
  return true;
}

int GetByteArgument(EngineContext* ctx, int32_t depth, const uint8_t** out_bytes,
                    int64_t* out_length) {
  if (IsChar(ctx, depth)) {
    // The caller's value is changed here: its characters are narrowed in place, and the returned
    // pointer refers to that value.
    char* text = nullptr;
    int length = 0;
    if (int rc = GetText(ctx, depth, &text, &length)) return rc;
    *out_bytes = reinterpret_cast<const uint8_t*>(text);
    *out_length = length;
    return kOk;
  }
  int64_t count = 0;
  int32_t element_size = 0;
  bool is_unsigned = false;
  uint8_t* data = nullptr;
  DimsOut dims;
  dims.count = &count;
  if (GetIntArray(ctx, depth, dims, &element_size, &is_unsigned, &data) != kOk)
    return kErrWrongType46;
  *out_bytes = data;
  *out_length = count * element_size;
  return kOk;
}

int BuiltinBase64(EngineContext* ctx, int, int, uintptr_t selector) {
  const uint8_t* bytes = nullptr;
  int64_t length = 0;
  if (int rc = GetByteArgument(ctx, 0, &bytes, &length)) return rc;
  if (length > INT32_MAX) return kErrDataOverflow;
  int capacity = kReserveAllFree;
  char* buffer = nullptr;
  // The buffer lies above the input, which stays on the stack because the kernel still reads from
  // it.
  if (int rc = ReserveTextBuffer(ctx, &capacity, &buffer)) return rc;
  int32_t written = 0;
  const int32_t n = static_cast<int32_t>(length);
  const bool fits =
      selector == 'e'
          ? Base64Encode(bytes, n, buffer, capacity, &written)
          : Base64Decode(reinterpret_cast<const char*>(bytes), n,
                         reinterpret_cast<uint8_t*>(buffer), capacity, &written);
  if (!fits) {
    // Discards the reserved buffer, leaving the input on top again.
    PopValue(ctx);
    return kErrDataOverflow;
  }
  // The value must be finished with its real length before the input below it is dropped.
  if (int rc = FinishTextBuffer(ctx, written)) return rc;
  DropValues(ctx, 1, 1);
  return kOk;
}

}  // namespace kvx
