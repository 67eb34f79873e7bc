// Base64 text (the standard alphabet with "=" padding): the encoding and
// decoding kernels, which the framework's embedded files also decode with
// group by group, and the base64encode and base64decode built-ins.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Characters of one output line; an LF separates lines.
inline constexpr int32_t kBase64LineLength = 60;

// Encodes length bytes into output (capacity bytes, no NUL written); false
// when the output does not fit, each group needing 5 bytes of room.
bool Base64Encode(const uint8_t* bytes, int32_t length, char* output, int32_t capacity,
                  int32_t* out_length);

// Decodes the group of four characters at *position (bytes outside the
// alphabet skipped before each) into 1 to 3 bytes and leaves *position after
// it. Text that ends inside a group is read as padded there; text that ends
// before the group gives 0 bytes. A stream decoded group by group ends at the
// first group that yields fewer than 3 bytes.
void Base64DecodeGroup(const char* text, int32_t length, int32_t* position, uint8_t* output,
                       int32_t* out_count);

// Decodes text until it ends or a group yields fewer than 3 bytes; false
// when fewer than 3 bytes of room remain before a group.
bool Base64Decode(const char* text, int32_t length, uint8_t* output, int32_t capacity,
                  int32_t* out_length);

// base64encode(data) (selector 'e') and base64decode(text) (selector 'd'):
// data is a char array (low bytes) or an integer or logical array (all its
// data bytes); the result is a char row, one character per byte.
[[nodiscard]] int BuiltinBase64(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The bytes of a base64 or digest argument at depth: a char array narrowed to
// its low bytes in place, or the data bytes of an integer or logical array
// (element count x element size). 46 for other values.
[[nodiscard]] int GetByteArgument(EngineContext* ctx, int32_t depth, const uint8_t** out_bytes,
                                  int64_t* out_length);

}  // namespace kvx
