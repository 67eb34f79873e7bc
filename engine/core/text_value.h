// Text values (char rows of 16-bit units) pushed from and read back into
// 8-bit, 16-bit, UTF-8 and native text, and the text-buffer protocol: a
// built-in reserves a char row on top of the stack, writes its output into
// the row's data and finishes it with the length written.
//
// Lengths are in characters for char values and 16-bit text, in bytes for
// 8-bit, UTF-8 and native text; -1 means NUL-terminated.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/context.h"

namespace kvx {

// Characters of the free data space a -1 reservation leaves unused.
inline constexpr int kTextReserveSlack = 24;
// Reservation capacities asking for the free data space.
inline constexpr int kReserveAllFree = -1;   // all of it but kTextReserveSlack characters
inline constexpr int kReserveHalfFree = -2;  // half of it

// The n bytes at bytes widened to n characters at chars (the two apart),
// one to one: four at a time, then a pair and the odd one.
inline void WidenBytes(const uint8_t* bytes, int32_t n, char16_t* chars) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t four;
    std::memcpy(&four, bytes + i, 4);
    uint64_t spread = four;
    spread = (spread | (spread << 16)) & 0x0000FFFF0000FFFFu;
    spread = (spread | (spread << 8)) & 0x00FF00FF00FF00FFu;
    std::memcpy(chars + i, &spread, 8);
  }
  if (i + 2 <= n) {
    const uint32_t pair = uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 16;
    std::memcpy(chars + i, &pair, 4);
    i += 2;
  }
  if (i < n) chars[i] = bytes[i];
}

// Push a char row: one character per byte, per unit, or decoded.
[[nodiscard]] int PushText(EngineContext* ctx, int length, const char* text);
[[nodiscard]] int PushWideText(EngineContext* ctx, int length, const char16_t* text);
[[nodiscard]] int PushUtf8Text(EngineContext* ctx, int length, const char* text);
[[nodiscard]] int PushNativeText(EngineContext* ctx, int length, const char* text);

// Reserve a char row of *capacity characters on top of the stack and give
// its data as a buffer; *capacity becomes the amount granted (characters,
// or bytes for the UTF-8 and native variants when -1 or -2 was asked).
[[nodiscard]] int ReserveTextBuffer(EngineContext* ctx, int* capacity, char** buffer);
[[nodiscard]] int ReserveWideTextBuffer(EngineContext* ctx, int* capacity, char16_t** buffer);
[[nodiscard]] int ReserveUtf8Buffer(EngineContext* ctx, int* capacity, char** buffer);
[[nodiscard]] int ReserveNativeTextBuffer(EngineContext* ctx, int* capacity, char** buffer);

// Turn the reservation on top into a char row of what was written: bytes
// widened one to one, units as they are, or bytes decoded (3 when the
// decoded text does not fit; the written bytes and the wide reservation are
// then left on the stack).
[[nodiscard]] int FinishTextBuffer(EngineContext* ctx, int length);
[[nodiscard]] int FinishWideTextBuffer(EngineContext* ctx, int length);
[[nodiscard]] int FinishUtf8Buffer(EngineContext* ctx, int length);
[[nodiscard]] int FinishNativeTextBuffer(EngineContext* ctx, int length);

// Copies the char array at depth as 8-bit text (low bytes). With a length
// output the whole capacity may hold text and no NUL is written; without one
// the text and a NUL must fit. 45 for a non-char value, 109 when too long.
[[nodiscard]] int CopyTextToBuffer(EngineContext* ctx, int depth, char* buffer, int capacity,
                                   int* length);
// CopyTextToBuffer of the top value, which is then removed.
[[nodiscard]] int PopTextToBuffer(EngineContext* ctx, char* buffer, int capacity, int* length);

// Narrows the char array at depth to 8-bit text in place (NUL-terminated
// when not empty); the value is no longer a valid char array afterwards.
[[nodiscard]] int GetText(EngineContext* ctx, int depth, char** text, int* length);

// Replaces the char array at depth by a uint8 row of its native encoding,
// with a NUL byte after it when nul is set (not counted in *length).
[[nodiscard]] int GetNativeText(EngineContext* ctx, int depth, bool nul, char** text,
                                int* length);

}  // namespace kvx
