// The name table: every name the engine keeps is stored once, growing down
// from the end of the code area, and referred to by its id, the negative byte
// offset of its length byte from the end of the code area. 0 means no name.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

inline constexpr int32_t kMaxNameTableBytes = 32766;
inline constexpr int32_t kMaxIdentifierLength = 32;       // function, variable, field, option names
inline constexpr int32_t kMaxErrorIdentifierLength = 127;  // error identifiers

// Id of the name equal to text (length < 0: NUL-terminated), or 0.
int32_t FindName(EngineContext* ctx, const char* text, int32_t length);

// 168 when the name text holds a NUL byte: looked up as a C string it would
// be cut there and find another name ("sin" for "sin\0x"). 0 otherwise.
[[nodiscard]] int CheckNoNulInName(const char* text, int32_t length);

// Id of the name, adding it when absent. 211 for an empty name, 212 when
// longer than max_length (checked before the search), 7 when the table would
// pass kMaxNameTableBytes, 6 when names would meet the code. out_id may be null.
[[nodiscard]] int InternName(EngineContext* ctx, const char* text, int32_t length,
                             int32_t max_length, int32_t* out_id);

// Text (not NUL-terminated) and length of a name id; 40 for id 0.
[[nodiscard]] int NameText(EngineContext* ctx, int32_t id, const char** out_text,
                           int32_t* out_length);

// Id of the n-th record counting from the newest (n = 0), 0 past the oldest.
int32_t NthNameId(EngineContext* ctx, int32_t n);

}  // namespace kvx
