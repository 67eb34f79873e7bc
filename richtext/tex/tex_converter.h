// TeX-like math notation to MathML. ConvertTexToMathML reads characters
// through a reader, builds a tree of node records inside the caller's work
// buffer and walks it, handing every node to a writer in four phases; the
// MathML (16-bit units) stays in the buffer behind the tree until
// GetMathMLOutputUtf8 turns it into UTF-8 in the same buffer. Nothing is
// allocated and nothing is kept between calls.
#pragma once

#include <cstdint>

namespace kvx {

// Units of the buffer's header and the least buffer size.
inline constexpr int32_t kTexHeaderUnits = 36;
inline constexpr int32_t kTexMinBufferUnits = 256;

// Flags of a conversion; both callers pass all three.
inline constexpr uint32_t kTexDollarDelimits = 1;   // "$" opens and ends the formula
inline constexpr uint32_t kTexRootRadicandFirst = 2;  // a root hands over radicand, index
inline constexpr uint32_t kTexSubBeforeSup = 4;     // both scripts: base, subscript, superscript
inline constexpr uint32_t kTexDefaultFlags = 7;

// Error codes (texts from MathErrorText).
enum TexError : int {
  kTexOk = 0,
  kTexErrInit = 1,
  kTexErrEnd = 2,
  kTexErrTrailingBackslash = 3,
  kTexErrTokenTooLarge = 4,
  kTexErrUnknownControl = 5,
  kTexErrStackOverflow = 6,
  kTexErrInvalidToken = 7,
  kTexErrInvalidParenthesis = 8,
  kTexErrMultipleOver = 9,
  kTexErrMissingArgument = 10,
  kTexErrInvalidArgument = 11,
  kTexErrRootWithoutOf = 12,
  kTexErrInvalidNot = 13,
  kTexErrEmptyMath = 14,
  kTexErrUnclosedGroup = 15,
  kTexErrUnexpectedBrace = 16,
  kTexErrMultipleSuperscripts = 17,
  kTexErrMultipleSubscripts = 18,
  kTexErrIllegalParameter = 19,
  kTexErrUnexpectedAmpersand = 20,
  kTexErrUnexpectedCr = 21,
  kTexErrUnexpectedDollar = 22,
  kTexErrUnexpectedRight = 23,
  kTexErrUnexpectedOf = 24,
  kTexErrUnknownColor = 25,
  kTexErrMissingRight = 26,
  kTexErrGarbageAfterDollar = 27,
  kTexErrWrite = 28,
  kTexErrInternal = 29,
  kTexErrNotImplemented = 30,
};

// Gives the next character and returns 1, or returns 0 at the end (position
// at the length, or at a NUL when the length is negative).
using TexReader = int (*)(const void* text, int32_t length, int32_t* position, char16_t* out);
int ReadTex8(const void* text, int32_t length, int32_t* position, char16_t* out);
int ReadTex16(const void* text, int32_t length, int32_t* position, char16_t* out);

// One call of the writer: a node of the finished tree in one phase.
// Phases: 0 before the children, 1 before child child_index, 2 after it, 3
// after the children; an empty slot comes as type 14, phase 5.
struct TexWriteCall {
  int type;
  int phase;
  int child_count;
  int child_index;  // -1 in phases 0 and 3
  const char16_t* data;
  int data_count;
  int style;         // 0 none, 1 upright, 2 bold, 3 italic
  bool same_colour;  // the node's colour equals its parent's
  uint32_t colour;   // 0xRRGGBBAA
  char16_t* out;     // where the text goes
  int32_t room;      // units that fit there
};

// Writes the node's text for the phase and its unit count through
// *written; returns 0 on a failure, which stops the conversion with 28.
using TexWriter = int (*)(const TexWriteCall& call, int32_t* written, void* data);

// Converts `length` characters (-1: up to a NUL) of text; 0 with the MathML
// in the buffer of `units` 16-bit units, or a TexError.
[[nodiscard]] int ConvertTexToMathML(const void* text, int32_t length, TexReader reader,
                                     TexWriter writer, void* writer_data, uint32_t flags,
                                     char16_t* buffer, int32_t units);

// The MathML of the last conversion in the buffer, as units.
void GetMathMLOutputUnits(const char16_t* buffer, const char16_t** units, int32_t* count);

// Converts the output to UTF-8 (each unit by itself), NUL-terminated right
// after the units in the buffer; 6 when a unit does not fit with 3 bytes
// to spare.
[[nodiscard]] int GetMathMLOutputUtf8(char16_t* buffer, const char** text, int32_t* length);

// The text of an error code; "???" for codes not in the table.
const char* MathErrorText(int code);

}  // namespace kvx
