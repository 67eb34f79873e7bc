// Readable listing of bytecode, one instruction after another separated by
// "; ", e.g. "PushOne; PushSmallInt 2; horzcat 2; Return". Used by tests
// and tools to compare code shapes.
#pragma once

#include <cstdint>

namespace kvx {

struct EngineContext;

// Writes the listing of code[0, length) into out (NUL-terminated, cut at
// capacity); returns the length written.
int ListCode(EngineContext* ctx, const int16_t* code, int length, char* out, int capacity);

}  // namespace kvx
