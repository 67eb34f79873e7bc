// Blocks of the value types that libraries define (PushBlock and GetBlock
// are in values.h), and serialised values: an element header with name
// id 0 followed by the value's data, which carries a value outside the stacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/values.h"

namespace kvx {

// Bytes of the header in front of a serialised value's data.
inline constexpr size_t kSerializedHeaderBytes = sizeof(ElementHeader);

// PushBlock / GetBlock with the running library's type id as the kind.
[[nodiscard]] int PushLibraryBlock(EngineContext* ctx, int64_t length, uint8_t** out_data);
[[nodiscard]] int GetLibraryBlock(EngineContext* ctx, int32_t depth, int64_t* out_length,
                                  uint8_t** out_data);

// Words of the serialised form of the value at depth: its size + 2.
[[nodiscard]] int GetSerializedSize(EngineContext* ctx, int32_t depth, int32_t* out_words);

// Writes the serialised form of the value at depth into `buffer`, which holds
// (size + 2) x 8 bytes.
[[nodiscard]] int SerializeValue(EngineContext* ctx, int32_t depth, void* buffer);

// Pushes the value held in serialised form (the fourth header word is
// ignored). 1 or 3 when it does not fit; nothing is pushed then.
[[nodiscard]] int PushSerializedValue(EngineContext* ctx, const void* buffer);

// Parts of the inline-function block at depth: the header words (after their
// count), the source text and its length, and what follows the padded text
// (null when nothing does). 45 for any other value or a malformed block.
[[nodiscard]] int GetInlineFunction(EngineContext* ctx, int32_t depth, const int16_t** out_header,
                                    int* out_header_count, const char** out_text,
                                    int* out_text_length, const void** out_rest);

}  // namespace kvx
