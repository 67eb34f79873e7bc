/*
 * Classifies 16-bit units, converts their case, codes UTF-8 in both directions and builds 8-bit
 * text in bounded buffers. Category and case mapping both come from one binary search in the run
 * table. ScanUtf8 and EncodeUtf8CodePoint hold the byte rules; the converters of whole texts and
 * the functions that measure them step through the input with the same helpers, so a measured
 * length matches what the converter writes. The append functions advance a position owned by the
 * caller and write no terminator.
 */
#include "engine/core/unicode.h"

#include <algorithm>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/unicode_tables.h"

namespace kvx {

namespace {

struct UnitClass {
  int category;
  int32_t delta;
};

// Finds the run covering the unit (binary search over the run starts).
UnitClass ClassifyUnit(char16_t unit) {
  const uint16_t* first = kUnicodeRunStarts;
  const uint16_t* last = kUnicodeRunStarts + kUnicodeRunCount;
  // upper_bound gives the first run that starts after the unit, so the one before it covers the
  // unit. With starts 0, 65 and 91, unit 70 finds index 2 and uses run 1. The first start must be
  // 0, or a small unit would give index -1.
  int i = static_cast<int>(std::upper_bound(first, last, static_cast<uint16_t>(unit)) - first) - 1;
  const UnicodeRun& run = kUnicodeRuns[i];
  // Category and delta of a long run stand in the record after it, so the table must not end with
  // a long record.
  if (run.kind == kUnicodeKindLong) {
    const UnicodeRun& next = kUnicodeRuns[i + 1];
    return {next.kind, next.delta};
  }
  if (run.kind == kUnicodeKindAlternating) {
    // Parity is counted from the start of the run, not from the unit's own value, so a run may
    // begin at an odd unit: in one starting at 0x0139, that unit is upper case and 0x013A lower
    // case.
    bool odd = ((unit - kUnicodeRunStarts[i]) & 1) != 0;
    return odd ? UnitClass{kCatLl, -run.delta} : UnitClass{kCatLu, run.delta};
  }
  return {run.kind, run.delta};
}

constexpr const char* kCategoryNames[kUnicodeCategoryCount] = {
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
    "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};


char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

int UnicodeCategory(char16_t unit) { return ClassifyUnit(unit).category; }

const char* UnicodeCategoryName(int category) {
  if (category < 0 || category >= kUnicodeCategoryCount) return "";
  return kCategoryNames[category];
}

char16_t CaseConvert(char16_t unit, bool upper) {
  UnitClass c = ClassifyUnit(unit);
  if ((c.category == kCatLu && !upper) || (c.category == kCatLl && upper)) {
    // Unsigned addition lets a negative delta wrap to the right unit: 97 with delta -32 becomes
    // 65.
    return static_cast<char16_t>(static_cast<uint32_t>(unit) + static_cast<uint32_t>(c.delta));
  }
  return unit;
}

void ConvertTextCase(char16_t* units, size_t count, bool upper) {
  for (size_t i = 0; i < count; ++i) units[i] = CaseConvert(units[i], upper);
}

int ScanUtf8(const uint8_t* b, int length, int pos, uint32_t* code_point) {
  const uint8_t b0 = b[pos];
  if (b0 < 0x80) {
    *code_point = b0;
    return 1;
  }
  int need;
  uint32_t c;
  uint32_t minimum;
  // 0xC0 and 0xC1 could only begin overlong forms and 0xF5 upward would pass U+10FFFF, so these
  // bytes fall through to the 0 result together with stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, c = b0 & 0x1Fu, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, c = b0 & 0x0Fu, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, c = b0 & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  // Tested before the continuation bytes are read, so a sequence cut off by the end of the text is
  // refused without reading past it. The lead byte was read unchecked: callers must pass pos below
  // length.
  if (length - pos - 1 < need) return 0;
  for (int i = 1; i <= need; ++i) {
    const uint8_t t = b[pos + i];
    if ((t & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 130 and ends as 8364,
    // which is U+20AC.
    c = (c << 6) | (t & 0x3Fu);
  }
  // The minimum for the sequence length rejects overlong forms: E0 80 80 decodes to 0, below
  // 0x800. Encoded surrogates such as ED A0 80 are accepted, which lets the 3-byte form written
  // for a lone surrogate be read back.
  if (c < minimum || c > 0x10FFFF) return 0;
  *code_point = c;
  return need + 1;
}

int EncodeUtf8CodePoint(char32_t code_point, uint8_t* buffer) {
  const uint32_t cp = code_point;
  uint8_t bytes[4];
  int n;
  if (cp < 0x80) {
    bytes[0] = static_cast<uint8_t>(cp);
    n = 1;
  } else if (cp < 0x800) {
    bytes[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    bytes[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    bytes[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    bytes[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    n = 3;
  } else if (cp <= 0x10FFFF) {
    bytes[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    n = 4;
  } else {
    return 0;
  }
  // The bytes are built in a local array first, so a null buffer still yields the right count.
  if (buffer) std::memcpy(buffer, bytes, static_cast<size_t>(n));
  return n;
}

int AppendUtf8Char(char* buffer, int* position, char32_t code_point, int capacity) {
  const int p = *position;
  // This first call just counts, so nothing is written and the position stays put when the
  // character does not fit.
  const int n = EncodeUtf8CodePoint(code_point, nullptr);
  // Room for the longest 16-bit character is required even for ASCII.
  if (n == 0 || p < 0 || capacity - p < std::max(n, 3)) return 0;
  EncodeUtf8CodePoint(code_point, reinterpret_cast<uint8_t*>(buffer) + p);
  *position = p + n;
  return n;
}

bool DecodeUtf8Char(const char* bytes, int length, int* position, char32_t* code_point) {
  int zero = 0;
  int* pos = position ? position : &zero;
  const int p = *pos;
  // This is the one false result that leaves the position where it was. Loops that carry on after
  // false must therefore test pos < length themselves.
  if (p < 0 || p >= length) return false;
  uint32_t cp;
  const int n = ScanUtf8(reinterpret_cast<const uint8_t*>(bytes), length, p, &cp);
  if (n == 0) {
    *pos = p + 1;
    return false;
  }
  *code_point = cp;
  *pos = p + n;
  return true;
}

namespace {

// The code point starting at units[*i]: a surrogate pair is joined and *i
// moves past its first unit.
char32_t NextCodePoint(const char16_t* units, int64_t count, int64_t* i) {
  char32_t cp = units[*i];
  if (cp >= 0xD800 && cp <= 0xDBFF && *i + 1 < count && units[*i + 1] >= 0xDC00 &&
      units[*i + 1] <= 0xDFFF) {
    // Each half of the pair holds ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
    // surrogate without its partner skips this step and is returned as it is.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (units[*i + 1] - 0xDC00);
    ++*i;
  }
  return cp;
}

int Utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

}  // namespace

int Utf8EncodeUnits(const char16_t* units, int count, char* out, int capacity, int* out_length) {
  int pos = 0;
  for (int64_t i = 0; i < count; ++i) {
    char32_t cp = NextCodePoint(units, count, &i);
    // Room is tested for the whole character, so none is cut in half: two 3-byte characters with
    // capacity 4 give one character, length 3 and the overflow code.
    if (capacity - pos < Utf8Length(cp)) {
      *out_length = pos;
      return kErrDataOverflow;
    }
    // A scratch of 4 bytes satisfies the appender's room rule exactly.
    char bytes[4];
    int n = 0;
    AppendUtf8Char(bytes, &n, cp, 4);
    std::memcpy(out + pos, bytes, static_cast<size_t>(n));
    pos += n;
  }
  *out_length = pos;
  return kOk;
}

int64_t Utf8EncodedLength(const char16_t* units, int64_t count) {
  // The sum is 64-bit because a unit can take 3 bytes, so the total may pass 32 bits even when the
  // unit count does not.
  int64_t n = 0;
  for (int64_t i = 0; i < count; ++i) n += Utf8Length(NextCodePoint(units, count, &i));
  return n;
}

int64_t Utf8DecodedLength(const char* bytes, int length) {
  int pos = 0;
  int64_t n = 0;
  char32_t cp;
  while (pos < length) {
    if (DecodeUtf8Char(bytes, length, &pos, &cp)) n += cp > 0xFFFF ? 2 : 1;
  }
  return n;
}

int Utf8DecodeUnits(const char* bytes, int length, char16_t* out, int capacity, int* out_count) {
  int pos = 0;
  int n = 0;
  while (pos < length) {
    char32_t cp;
    // Skipping is enough here, since the decoder has already moved pos past the invalid byte.
    if (!DecodeUtf8Char(bytes, length, &pos, &cp)) continue;
    if (cp > 0xFFFF) {
      // Both halves must fit before either is written, so the output does not end in half a pair.
      if (capacity - n < 2) {
        *out_count = n;
        return kErrDataOverflow;
      }
      cp -= 0x10000;
      // Reverses the joining in NextCodePoint: 0x1F600 less 0x10000 is 0xF600, whose top bits give
      // D83D and low ten bits DE00.
      out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      if (n >= capacity) {
        *out_count = n;
        return kErrDataOverflow;
      }
      out[n++] = static_cast<char16_t>(cp);
    }
  }
  *out_count = n;
  return kOk;
}

void CopyText(char* destination, int capacity, const char* source, int length) {
  if (capacity <= 0) return;
  if (length < 0) length = TextLength(source);
  int n = std::min(length, capacity);
  std::memmove(destination, source, static_cast<size_t>(n));
  // A text that fills the buffer gets no terminator: four characters into capacity 4 leave no zero
  // byte, so the reader has to know the capacity.
  if (n < capacity) destination[n] = '\0';
}

bool TextEqual(const char* a, int length_a, const char* b, int length_b, bool ignore_case) {
  // Different lengths settle the answer early only when both are given; otherwise the ends are
  // found during the comparison.
  if (length_a >= 0 && length_b >= 0 && length_a != length_b) return false;
  for (int i = 0;; ++i) {
    bool endA = length_a < 0 ? a[i] == '\0' : i >= length_a;
    bool endB = length_b < 0 ? b[i] == '\0' : i >= length_b;
    // Texts are equal only if both end at the same index. In a text with a given length, a zero
    // byte is compared like other bytes.
    if (endA || endB) return endA && endB;
    char ca = a[i], cb = b[i];
    if (ignore_case) {
      ca = FoldAscii(ca);
      cb = FoldAscii(cb);
    }
    if (ca != cb) return false;
  }
}

bool MatchExtension(const char* name, int length, const char* suffixes, bool ignore_case) {
  if (length < 0) length = TextLength(name);
  int dot = -1;
  for (int i = length - 1; i >= 0; --i) {
    if (name[i] == '.') {
      dot = i;
      break;
    }
  }
  if (dot < 0) return false;
  const char* suffix = name + dot + 1;
  int suffixLength = length - dot - 1;
  // Steps over an entry and its terminator. Since the empty entry ends the list, a name that ends
  // in a dot matches nothing.
  for (const char* entry = suffixes; *entry != '\0'; entry += TextLength(entry) + 1) {
    if (TextEqual(suffix, suffixLength, entry, -1, ignore_case)) return true;
  }
  return false;
}

int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }

int FindSubstring(const char* text, int length, const char* pattern, int pattern_length) {
  if (length < 0) length = TextLength(text);
  if (pattern_length < 0) pattern_length = TextLength(pattern);
  // An empty pattern is found at position 0, even in an empty text.
  if (pattern_length == 0) return 0;
  for (int i = 0; i + pattern_length <= length; ++i) {
    if (std::memcmp(text + i, pattern, static_cast<size_t>(pattern_length)) == 0) return i;
  }
  return -1;
}

void AppendText(char* buffer, int* position, const char* text, int capacity) {
  int p = *position;
  while (*text != '\0' && p + 1 < capacity) buffer[p++] = *text++;
  *position = p;
}

int AppendChars(char* buffer, int* position, const char* bytes, int count, int capacity) {
  int p = *position;
  int n = 0;
  while (n < count && p + 1 < capacity) buffer[p++] = bytes[n++];
  *position = p;
  // A result below count tells the caller that the text was cut: with position 1 and capacity 4,
  // two of five bytes are copied.
  return n;
}

void AppendRepeatedChar(char* buffer, int* position, char c, int count, int capacity) {
  int p = *position;
  // Fills up to the capacity itself, one byte further than AppendText and AppendChars, so no place
  // is kept for a terminator. A count of zero or less appends nothing.
  for (int i = 0; i < count && p < capacity; ++i) buffer[p++] = c;
  *position = p;
}

void AppendRepeatedChar16(char16_t* buffer, int* position, char16_t unit, int count,
                          int capacity) {
  int p = *position;
  for (int i = 0; i < count && p < capacity; ++i) buffer[p++] = unit;
  *position = p;
}

}  // namespace kvx
