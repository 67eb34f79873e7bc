/*
 * Stores names as records of a length byte followed by the text, packed downwards from the end of
 * the code area, with name_low_mark at the newest record and 0 while the table is empty.
 * InternName searches with FindName before adding, so equal names share one id. Searches walk from
 * the low mark up to offset 0, newest record first.
 */
#include "engine/core/name_table.h"

#include <cstring>

namespace kvx {

static int32_t NameTextLength(const char* text, int32_t length) {
  if (length >= 0) return length;
  return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

int32_t FindName(EngineContext* ctx, const char* text, int32_t length) {
  length = NameTextLength(text, length);
  const uint8_t* end = CodeAreaEnd(ctx);
  // Adding len + 1 steps to the next older record; reaching 0 means no match.
  for (int32_t at = ctx->name_low_mark; at < 0;) {
    const int32_t len = end[at];
    if (len == length && std::memcmp(end + at + 1, text, static_cast<size_t>(len)) == 0) {
      return at;
    }
    at += len + 1;
  }
  return 0;
}

int InternName(EngineContext* ctx, const char* text, int32_t length, int32_t max_length,
               int32_t* out_id) {
  length = NameTextLength(text, length);
  if (length < 1) return kErrNullName;
  // The length byte holds at most 255 whatever the caller allows.
  if (length > max_length || length > 255) return kErrNameTooLong;
  // Searched before the room checks, so a name already stored is found even when the table is
  // full.
  int32_t id = FindName(ctx, text, length);
  if (id == 0) {
    const int32_t low = ctx->name_low_mark;
    if (-low + length + 2 > kMaxNameTableBytes + 1) return kErrSymbTableTooLarge;
    const uint8_t* code_end = reinterpret_cast<const uint8_t*>(CodeBase(ctx) + ctx->code_used);
    uint8_t* end = CodeAreaEnd(ctx);
    if ((end + low) - code_end < length + 1) return kErrCodeOverflow;
    // In an empty table "sin" gets id -4, with its text at -3 to -1; "x" then gets -6.
    id = low - (length + 1);
    end[id] = static_cast<uint8_t>(length);
    std::memcpy(end + id + 1, text, static_cast<size_t>(length));
    ctx->name_low_mark = id;
  }
  if (out_id) *out_id = id;
  return kOk;
}

int NameText(EngineContext* ctx, int32_t id, const char** out_text, int32_t* out_length) {
  // Only 0 is rejected; other ids are used as offsets unchecked.
  if (id == 0) return kErrInvalidKey;
  const uint8_t* end = CodeAreaEnd(ctx);
  if (out_text) *out_text = reinterpret_cast<const char*>(end + id + 1);
  if (out_length) *out_length = end[id];
  return kOk;
}

int32_t NthNameId(EngineContext* ctx, int32_t n) {
  if (n < 0) return 0;
  const uint8_t* end = CodeAreaEnd(ctx);
  int32_t at = ctx->name_low_mark;
  for (int32_t k = 0; at < 0; ++k) {
    if (k == n) return at;
    at += end[at] + 1;
  }
  return 0;
}

int CheckNoNulInName(const char* text, int32_t length) {
  return length > 0 && std::memchr(text, 0, static_cast<size_t>(length)) != nullptr ? kErrBadVarName
                                                                                   : kOk;
}

}  // namespace kvx
