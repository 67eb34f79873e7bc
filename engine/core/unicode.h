// Unicode categories and case mapping of 16-bit code units, UTF-8 coding,
// and the bounded 8-bit text routines used to build names and messages in
// fixed buffers. Pure functions: none of them touches an engine context.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx {

// General categories, numbered as `unicodeclass` reports them.
enum UnicodeCategoryCode : int {
  kCatLu = 0, kCatLl, kCatLt, kCatLm, kCatLo, kCatMn, kCatMc, kCatMe, kCatNd,
  kCatNl, kCatNo, kCatPc, kCatPd, kCatPs, kCatPe, kCatPi, kCatPf, kCatPo,
  kCatSm, kCatSc, kCatSk, kCatSo, kCatZs, kCatZl, kCatZp, kCatCc, kCatCf,
  kCatCs, kCatCo, kCatCn,
  kUnicodeCategoryCount
};

// Category number 0..29 of a code unit.
int UnicodeCategory(char16_t unit);
// The two-letter name of a category ("Lu", ...); "" for a number out of range.
const char* UnicodeCategoryName(int category);
// An upper-case unit to lower case (upper false) or a lower-case unit to
// upper case (upper true); every other unit unchanged.
char16_t CaseConvert(char16_t unit, bool upper);
// CaseConvert of every unit in place (core of `lower` and `upper`).
void ConvertTextCase(char16_t* units, size_t count, bool upper);

// The one UTF-8 codec of the engine. ScanUtf8 reads the well-formed sequence
// at pos (no overlong forms, nothing above U+10FFFF) and returns its length,
// or 0 when the bytes there are not one. EncodeUtf8CodePoint writes the 1 to 4
// bytes of a code point (a lone surrogate takes 3) and returns their number;
// with a null buffer it only counts.
int ScanUtf8(const uint8_t* bytes, int length, int pos, uint32_t* code_point);
int EncodeUtf8CodePoint(char32_t code_point, uint8_t* buffer);

// Appends the UTF-8 bytes of a code point (1 to 4 bytes; a lone surrogate
// takes 3) when at least 3 bytes (4 for a 4-byte sequence) remain below the
// capacity; otherwise writes nothing. Returns the number of bytes written.
int AppendUtf8Char(char* buffer, int* position, char32_t code_point, int capacity);
// Reads one UTF-8 sequence at *position (position may be null: 0). A valid
// 1- to 3-byte sequence gives a unit, a valid 4-byte one a code point above
// 0xFFFF; an invalid byte is skipped (position + 1) and the result is false.
bool DecodeUtf8Char(const char* bytes, int length, int* position, char32_t* code_point);
// UTF-8 of 16-bit text; a surrogate pair becomes one 4-byte sequence, a lone
// surrogate 3 bytes. kErrDataOverflow when the next character's bytes do not
// fit in the capacity (what fitted is kept).
[[nodiscard]] int Utf8EncodeUnits(const char16_t* units, int count, char* out,
                                  int capacity, int* out_length);
// Number of bytes Utf8EncodeUnits produces for the text.
int64_t Utf8EncodedLength(const char16_t* units, int64_t count);
// Number of units Utf8DecodeUnits produces for the bytes.
int64_t Utf8DecodedLength(const char* bytes, int length);
// 16-bit text of UTF-8 bytes; 4-byte sequences become surrogate pairs,
// invalid bytes are skipped. kErrDataOverflow when the units do not fit.
[[nodiscard]] int Utf8DecodeUnits(const char* bytes, int length, char16_t* out,
                                  int capacity, int* out_count);

// Copies min(length, capacity) bytes (length -1: NUL-terminated source),
// overlap-safe, then a zero byte when there is room.
void CopyText(char* destination, int capacity, const char* source, int length);
// Byte-wise equality; lengths -1 mean NUL-terminated; ignore_case folds ASCII letters.
bool TextEqual(const char* a, int length_a, const char* b, int length_b, bool ignore_case);
// True when the text after the name's last "." equals one of the suffixes,
// a list of NUL-terminated entries ended by an empty one.
bool MatchExtension(const char* name, int length, const char* suffixes, bool ignore_case);
int TextLength(const char* text);
// Position of the first occurrence of the pattern, -1 when none.
int FindSubstring(const char* text, int length, const char* pattern, int pattern_length);
// Appends a NUL-terminated text while position + 1 < capacity; no terminator.
void AppendText(char* buffer, int* position, const char* text, int capacity);
// Appends up to count bytes while position + 1 < capacity; returns how many.
int AppendChars(char* buffer, int* position, const char* bytes, int count, int capacity);
// Appends up to count copies of a byte while position < capacity.
void AppendRepeatedChar(char* buffer, int* position, char c, int count, int capacity);
void AppendRepeatedChar16(char16_t* buffer, int* position, char16_t unit, int count,
                          int capacity);

}  // namespace kvx
