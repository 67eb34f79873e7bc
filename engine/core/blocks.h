// Block values (typed byte strings on the data stack), blocks of the types
// that libraries define, and serialised values: an element header with name
// id 0 followed by the value's data, which carries a value outside the stacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Bytes of the header in front of a serialised value's data.
inline constexpr size_t kSerializedHeaderBytes = sizeof(ElementHeader);

// Pushes an uninitialised block of `length` bytes; the bytes from `length` to
// the end of the last word are zero. 1 or 3 when there is no room.
[[nodiscard]] int PushBlock(EngineContext* ctx, uint32_t kind, size_t length, void** out_data);

// Kind, length (words x 8) and data of the block at depth; 45 for any other
// value. Every output may be null.
[[nodiscard]] int GetBlock(EngineContext* ctx, int depth, uint32_t* out_kind,
                           size_t* out_length, void** out_data);

// PushBlock / GetBlock with the running library's type id as the kind.
[[nodiscard]] int PushLibraryBlock(EngineContext* ctx, size_t length, void** out_data);
[[nodiscard]] int GetLibraryBlock(EngineContext* ctx, int depth, size_t* out_length,
                                  void** out_data);

// Words of the serialised form of the value at depth: its size + 2.
[[nodiscard]] int GetSerializedSize(EngineContext* ctx, int depth, int32_t* out_words);

// Writes the serialised form of the value at depth into `buffer`, which holds
// (size + 2) x 8 bytes.
[[nodiscard]] int SerializeValue(EngineContext* ctx, int depth, void* buffer);

// Pushes the value held in serialised form (the fourth header word is
// ignored). 1 or 3 when it does not fit; nothing is pushed then.
[[nodiscard]] int PushSerializedValue(EngineContext* ctx, const void* buffer);

// Parts of the inline-function block at depth: the header words (after their
// count), the source text and its length, and what follows the padded text
// (null when nothing does). 45 for any other value or a malformed block.
[[nodiscard]] int GetInlineFunction(EngineContext* ctx, int depth, const int16_t** out_header,
                                    int* out_header_count, const char** out_text,
                                    int* out_text_length, const void** out_rest);

}  // namespace kvx
