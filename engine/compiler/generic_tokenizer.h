// A small configurable scanner for texts in languages other than KVX. The
// caller gives it a memory block, fills its word lists (symbols, keywords,
// number prefixes, string delimiters, comment markers, extra identifier
// characters), sets a text and pulls tokens one by one. It keeps nothing
// outside the block, which holds a header and the list entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx {

// Codes of the tokenizer's own (0 success).
enum TokenizerCode : int {
  kTokOk = 0,
  kTokNoRoom = 1,        // block too small, or an entry does not fit
  kTokBadRadix = 2,      // number prefix with a radix above 36
  kTokNoText = 3,        // no text has been set
  kTokEnd = 4,           // end of the text: no further token
  kTokBadChar = 5,       // a character that starts no token, or a bad number
  kTokOpenString = 6,    // string not closed, or a forbidden line break in it
  kTokNothingBack = 7,   // nothing to take back
  kTokRejectedString = 8,
};

enum TokenizerTokenKind : int32_t {
  kTokenInteger = 1,      // decimal integer that fits in 31 bits
  kTokenPrefixed = 2,     // integer written with a number prefix
  kTokenReal = 3,         // decimal with fraction or exponent, or too large
  kTokenString = 5,       // text after the opening delimiter, raw
  kTokenSymbol = 6,       // id of the symbol
  kTokenKeyword = 7,      // id of the keyword
  kTokenIdentifier = 8,   // text and length
};

// String delimiter modes and flags (the id word of a delimiter entry).
inline constexpr uint32_t kStringDoubledClose = 1;   // a doubled closing character stands for itself
inline constexpr uint32_t kStringBackslash = 2;      // a backslash protects the next character
inline constexpr uint32_t kStringMultiLine = 256;    // line breaks allowed inside
inline constexpr uint32_t kStringRejected = 512;     // such a string is an error

struct TokenizerToken {
  int32_t kind = 0;
  int64_t integer = 0;        // kinds 1, 2, 6, 7
  double real = 0;            // kind 3
  const char* text = nullptr; // kinds 5, 8
  int32_t length = 0;
};

// The block's header; list entries follow it. Offsets are bytes from the
// block's start, 0 for an empty list.
struct TokenizerHeader {
  uint32_t free_offset;
  uint32_t usable_size;
  uint32_t case_sensitive;
  uint32_t identifier_chars;
  uint32_t number_prefixes;
  uint32_t symbols;
  uint32_t keywords;
  uint32_t string_delimiters;
  uint32_t line_comments;
  uint32_t block_comments;
  uintptr_t text;        // the text being scanned
  int32_t text_length;
  int32_t position;
  int32_t line;          // current line, 1 at the start
  int32_t back_position; // position before the last token, -1 none
  int32_t back_line;     // line before the last token
  int32_t token_line;    // line at which the last token started
};
inline constexpr size_t kTokenizerHeaderBytes = 72;
static_assert(sizeof(TokenizerHeader) <= kTokenizerHeaderBytes);
inline constexpr size_t kTokenizerMinBlock = kTokenizerHeaderBytes;

// Bytes an entry of a text of that length takes.
constexpr uint32_t TokenizerEntryBytes(uint32_t length) { return 4 * ((length + 19) / 4); }

// The block must be 8-byte aligned. 1 when size is below the header.
[[nodiscard]] int TokenizerInit(void* block, size_t size);
void TokenizerSetCaseSensitive(void* block, bool on);
// Lengths of -1 mean NUL-terminated texts.
[[nodiscard]] int TokenizerSetIdentifierChars(void* block, const char* chars, int32_t length);
[[nodiscard]] int TokenizerAddSymbol(void* block, int32_t id, const char* text, int32_t length);
[[nodiscard]] int TokenizerAddKeyword(void* block, int32_t id, const char* text, int32_t length);
// Splits at blanks: each word's id is its field index, counted from 0.
[[nodiscard]] int TokenizerAddSymbols(void* block, const char* text, int32_t length);
[[nodiscard]] int TokenizerAddKeywords(void* block, const char* text, int32_t length);
[[nodiscard]] int TokenizerAddLineComment(void* block, const char* marker, int32_t length);
// "open close": the part before the first blank opens, the rest closes.
[[nodiscard]] int TokenizerAddBlockComment(void* block, const char* text, int32_t length);
[[nodiscard]] int TokenizerAddNumberPrefix(void* block, int32_t radix, const char* prefix,
                                           int32_t length);
// chars: the opening and the closing character (one character for both).
[[nodiscard]] int TokenizerAddStringDelimiter(void* block, uint32_t mode, bool multi_line,
                                              bool rejected, const char* chars, int32_t count);
void TokenizerSetText(void* block, const char* text, int32_t length);
[[nodiscard]] int TokenizerNextToken(void* block, TokenizerToken* token);
// Back to where the last token's scan started; one step only.
[[nodiscard]] int TokenizerUnread(void* block);
int32_t TokenizerLastLine(const void* block);

}  // namespace kvx
