// Formatting of numbers into bounded byte buffers and parsing of decimal
// numbers. Every routine appends at *position, advances it and never writes
// at or beyond the capacity; all settings come in as arguments, and the
// digits come from the engine's own arithmetic, so the text is the same on
// every machine and in every locale.
#pragma once

#include <cstdint>

namespace kvx {

// Real number. conversion: 'e', 'f', 'g', 'n' (engineering), 'P' (SI prefix),
// 'k' and 'K' (shortest of fixed, d.ddde±x and integer-mantissa forms).
void FormatDouble(char* buffer, int* position, double value, int precision, char conversion,
                  int width, bool left_align, bool upper_case, bool plus_flag, bool space_flag,
                  bool zero_pad, bool alternate, int capacity);

// Complex number "re + imi"; an imaginary part too small to change the real
// part is not shown.
void FormatComplex(char* buffer, int* position, double re, double im, int width, int precision,
                   char conversion, bool left_align, bool upper_case, char imaginary_unit,
                   bool plus_flag, bool space_flag, bool alternate, int capacity);

void FormatDecimal(char* buffer, int* position, int32_t value, bool is_unsigned, int width,
                   bool left_align, bool plus_flag, bool space_flag, int min_digits, int capacity);
void FormatDecimal64(char* buffer, int* position, int64_t value, bool is_unsigned, int width,
                     bool left_align, bool plus_flag, bool space_flag, int min_digits, int capacity);
void FormatHex(char* buffer, int* position, uint32_t value, int width, bool left_align,
               bool upper_case, bool alternate, int min_digits, int capacity);
void FormatHex64(char* buffer, int* position, uint64_t value, int width, bool left_align,
                 bool upper_case, bool alternate, int min_digits, int capacity);
void FormatOctal(char* buffer, int* position, uint32_t value, int width, bool left_align,
                 bool alternate, int min_digits, int capacity);
void FormatOctal64(char* buffer, int* position, uint64_t value, int width, bool left_align,
                   bool alternate, int min_digits, int capacity);
void FormatBinary(char* buffer, int* position, uint32_t value, int width, bool left_align,
                  bool alternate, int min_digits, int capacity);
void FormatBinary64(char* buffer, int* position, uint64_t value, int width, bool left_align,
                    bool alternate, int min_digits, int capacity);

// Reads a decimal number (blanks, sign, digits, ".", exponent) at *position
// (position may be null: 0) of text of length bytes (-1: NUL-terminated).
// True and the value when a number was read; position is left after it.
bool ParseNumber(const char* text, int length, int* position, double* value);

}  // namespace kvx
