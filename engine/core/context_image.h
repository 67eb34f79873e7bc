// The context image: the engine's state (stacks, heap, function table, code
// and names) written to a stream and read back into a fresh context of the
// same or a larger size. Every word is 32-bit little-endian and the image
// holds no pointers, so it reads the same on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Answers success after taking `length` bytes.
using ImageWriteCallback = bool (*)(const void* bytes, size_t length, uintptr_t argument);
// Gives the trailer word (called with zero first); answers success.
using ImagePositionCallback = bool (*)(int zero, uint32_t* out_word, uintptr_t argument);
// Fills `length` bytes at destination; answers success.
using ImageReadCallback = bool (*)(void* destination, size_t length, uintptr_t argument);

inline constexpr int kContextImageHeaderWords = 21;
inline constexpr size_t kContextImageHeaderBytes = 4 * kContextImageHeaderWords;
static_assert(kContextImageHeaderBytes == 84);
inline constexpr size_t kContextImageEntryBytes = 16;  // one function-table entry
inline constexpr size_t kContextImageTrailerBytes = 4;
// Trailer written without a position callback.
inline constexpr uint32_t kContextImageNoPosition = 0xFFFFFFFFu;

// Writes the image through `write`. Switches to the base thread and merges
// free heap blocks first (the only changes to the context); the other
// threads are saved in their records and resume after a load. 302 when a
// write or the position callback fails.
[[nodiscard]] int SaveContext(EngineContext* ctx, ImageWriteCallback write,
                              ImagePositionCallback position, uintptr_t argument);

// Reads an image into ctx, a context created with the same libraries and at
// least the saved sizes. Everything read is checked before it is used: 305
// when the header is missing; 1, 3, 5 or 6 when the descriptor stack, data
// stack, heap or code does not fit; 600 when a later read fails or the image
// is inconsistent. A refused image leaves ctx emptied (ResetEngine), never
// half loaded. The base thread is current afterwards. Native pointers of ctx (callbacks, function vector) are bound
// again for this process.
[[nodiscard]] int LoadContext(EngineContext* ctx, ImageReadCallback read, uintptr_t argument);

// True when the serialised value (held in saved state outside the image:
// a 16-byte header {flags, size, aux, 0} and its data) of at most `words`
// 8-byte words is whole and sound as LoadContext checks the values it
// loads: its data inside, every inline function in it with its slots,
// names and code inside its block, every container's elements tiling its
// data. The free data stack serves as scratch.
[[nodiscard]] bool SerializedValueValid(EngineContext* ctx, const void* value, uint64_t words);

// Zeroes every unused part of the regions, so that saved blocks compare
// equal; switches to the base thread first.
void ClearFreeSpace(EngineContext* ctx);

}  // namespace kvx
