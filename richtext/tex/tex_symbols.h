// The tables of the TeX converter: control sequences with their own meaning
// (private codes from U+E000), the symbol table with the operator class of
// each character, the delimiter lists, the negations of "\not" and the colour
// names of "\color".
#pragma once

#include <cstdint>

namespace kvx {

// Private codes of the structure commands, in the order of their names.
enum TexCode : char16_t {
  kTexAtop = 0xE000,
  kTexBf,
  kTexBmatrixLower,  // "bmatrix"
  kTexBmatrixUpper,  // "Bmatrix"
  kTexColor,
  kTexCr,
  kTexFrac,
  kTexHbox,
  kTexLeft,
  kTexMatrix,
  kTexMit,
  kTexNot,
  kTexOf,
  kTexOver,  // 0xE00D, also the data of a fraction
  kTexPmatrix,
  kTexRight,
  kTexRm,
  kTexRoot,  // 0xE011
  kTexVmatrixLower,
  kTexVmatrixUpper,
  // Escaped characters that keep their own code.
  kTexLbraceEscape,
  kTexRbraceEscape,
  kTexBackslash,
  // Function names and accents follow (TexFunctionName, kTexFirstAccent).
  kTexFirstFunction,
  // Codes of the tree's own nodes.
  kTexPlaceholder = 0xE04A,
  kTexBraceGroup = 0xE04B,
  kTexArgumentGroup = 0xE04C,
  kTexImplicitTimes = 0xE04D,
  kTexApply = 0xE04E,
  kTexRow = 0xE04F,
  kTexCell = 0xE050,
  kTexSuperscript = 0xE051,
  kTexSubscript = 0xE052,
  kTexSubSup = 0xE053,
};

inline constexpr int kTexFunctionCount = 33;
inline constexpr char16_t kTexFirstAccent = kTexFirstFunction + kTexFunctionCount;
inline constexpr int kTexAccentCount = 16;
inline constexpr char16_t kTexSqrt = kTexFirstAccent + 10;  // "sqrt" among the accents

// Operator classes of the symbol table.
enum TexClass : uint8_t {
  kClassOrdinary = 0,
  kClassLargeOperator = 1,
  kClassMultiplicative = 2,
  kClassAdditive = 3,
  kClassSlash = 4,  // "/", "\" and the vertical bar: infix without joining
  kClassRelation = 5,
  kClassOpening = 6,
  kClassClosing = 7,
  kClassPunctuation = 8,
  kClassCapitalGreek = 9,
  kClassNone = 255,  // not in the table
};

// The code of a control-sequence name (structure, escape, function name or
// accent, script aliases as "_" and "^", the escaped vertical bar as U+2016),
// else the character of the symbol of that name; 0 when the name is in no
// table.
char16_t LookupTexName(const char16_t* name, int length);

// The class of a character: its first row in the symbol table decides.
TexClass TexCharClass(char16_t c);

// The letters of a function-name code (NUL-terminated ASCII), null for
// other codes.
const char* TexFunctionName(char16_t code);

bool IsTexOpeningDelimiter(char16_t c);
bool IsTexClosingDelimiter(char16_t c);
// A delimiter of "\left" and "\right": either list, the either-side list or ".".
bool IsTexStretchyDelimiter(char16_t c);

// The negated relation of "\not", 0 when the character has none.
char16_t TexNegation(char16_t c);

// The colour of a "\color" name as 0xRRGGBBAA; false when unknown.
bool TexColorByName(const char16_t* name, int length, uint32_t* rgba);

// The name of a colour that MathML knows by name, null for others.
const char* MathColorName(uint32_t rgba);

}  // namespace kvx
