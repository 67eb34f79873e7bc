// Numbered text encodings, conversion between them, and the "charset="
// declaration of source texts with its conversion to UTF-8.
#pragma once

#include <cstdint>

namespace kvx {

struct EngineContext;

// Encoding codes.
enum CharsetCode : int {
  kCharsetNone = 0,        // no declaration
  kCharsetAscii = 2,
  kCharsetUtf8 = 3,
  kCharsetUtf16BeBom = 4,  // big-endian, encoding writes FE FF first
  kCharsetUtf16Be = 5,
  kCharsetUtf16Le = 6,
  kCharsetUtf16Native = 7,  // the machine's own byte order
  kCharsetLatin1 = 8,
  kCharsetMacRoman = 9,
};

// Converts length bytes from src_code to dst_code. dst may be null (only the
// length is computed) or equal to src (in place: the buffer must hold
// ConvertedSize(length, src_code, dst_code, true) bytes). Units that the
// destination cannot hold become replacement, or are dropped when it is 0.
// A surrogate pair becomes one 4-byte UTF-8 sequence and back.
void ConvertCharset(const uint8_t* src, int length, int src_code, uint8_t* dst,
                    int* out_length, int dst_code, char16_t replacement);

// Bytes needed to convert n bytes from src_code to dst_code.
int64_t ConvertedSize(int64_t n, int src_code, int dst_code, bool worst_case);

bool IsValidInCharset(const uint8_t* bytes, int length, int code);

// Number of 16-bit units the bytes decode to (an invalid UTF-8 byte counts
// as one, a 4-byte UTF-8 sequence as two).
int CountCharsInCharset(const uint8_t* bytes, int length, int code);

// Steps over one valid UTF-8 sequence of 1 to 4 bytes.
bool Utf8Step(const uint8_t* bytes, int length, int* position);

// Decodes one 16-bit unit. A 4-byte sequence gives its high surrogate and
// leaves the position on its second byte; the next call there gives the low
// surrogate and steps over the rest. An invalid byte gives unit 0, advances
// one byte and returns false.
bool DecodeUtf8Unit(const uint8_t* bytes, int length, int* position, char16_t* unit);

// Writes the 1 to 3 UTF-8 bytes of one unit (buffer null: only counts).
int EncodeUtf8Unit(char16_t unit, uint8_t* buffer);

// Writes the 4-byte UTF-8 sequence of a surrogate pair (buffer null: only
// counts); returns 4.
int EncodeUtf8Pair(char16_t high, char16_t low, uint8_t* buffer);

// Finds "charset=NAME" in a "%" or "//" comment of the first two lines.
bool FindCharsetDeclaration(const uint8_t* text, int length, const uint8_t** name,
                            int* name_length);

// Encoding code of the declaration: 0 none, 3, 8, 9, or 307 for an unknown name.
int DetectCharset(const uint8_t* text, int length);

bool NeedsCharsetConversion(const uint8_t* text, int length);

int64_t GetCharsetConvertedSize(const uint8_t* text, int length);

// The "+convertcharset" hook: converts a source text in place from its
// declared charset to UTF-8. 0 (also when nothing was to be done), 307 for
// an unknown charset, 3 when the buffer is too small (text left unchanged).
[[nodiscard]] int ConvertDeclaredCharset(EngineContext* ctx, uint8_t* buffer, int capacity,
                                         int* length, uintptr_t selector);

// Signature of a "+convertcharset" hook entry.
using ConvertCharsetHook = int (*)(EngineContext* ctx, uint8_t* buffer, int capacity,
                                   int* length, uintptr_t selector);

// The first registered "+convertcharset" hook with a function, and the
// selector it is called with; null when no library provides one.
ConvertCharsetHook FindConvertCharsetHook(EngineContext* ctx, uintptr_t* selector);

// Converts a loaded source text to UTF-8 through the first "+convertcharset"
// hook, or through ConvertDeclaredCharset when no hook is registered.
[[nodiscard]] int ConvertSourceCharset(EngineContext* ctx, uint8_t* buffer, int capacity,
                                       int* length);

}  // namespace kvx
