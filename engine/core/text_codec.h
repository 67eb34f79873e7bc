// The engine's text codec: byte-order-mark detector, decoder and encoder
// hooks of the context, selected by letter, used to turn source bytes into
// 16-bit units and units back into bytes, with the end-of-line conventions
// of output.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// End-of-line modes of EncodeText.
enum EndOfLineMode : int { kEolCr = 0, kEolLf = 1, kEolCrLf = 2 };

// Sets the context's codec hooks for a letter: 'u' UTF-8, 's' and 'G'
// double-byte, anything else none (the 8-bit codec).
void SelectTextCodec(EngineContext* ctx, char letter);

// The letter of the codec in use: 'u', 's', 'G', or '8' for none.
char GetTextCodec(const EngineContext* ctx);

// Bytes to skip at the start of text (0 without a detector).
int SkipByteOrderMark(const EngineContext* ctx, const uint8_t* text, int length);

// Converts count units to bytes, each LF becoming the end-of-line bytes of
// eol_mode and other units going through the context's encoder (without one,
// their low byte). out may hold the units themselves (in place). The output
// is NUL-terminated; *out_length excludes the NUL. True when every unit was written.
bool EncodeText(const EngineContext* ctx, int eol_mode, const char16_t* units, int count,
                uint8_t* out, int capacity, int* out_length);

}  // namespace kvx
