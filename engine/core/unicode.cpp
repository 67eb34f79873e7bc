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
  int i = static_cast<int>(std::upper_bound(first, last, static_cast<uint16_t>(unit)) - first) - 1;
  const UnicodeRun& run = kUnicodeRuns[i];
  if (run.kind == kUnicodeKindLong) {
    const UnicodeRun& next = kUnicodeRuns[i + 1];
    return {next.kind, next.delta};
  }
  if (run.kind == kUnicodeKindAlternating) {
    bool odd = ((unit - kUnicodeRunStarts[i]) & 1) != 0;
    return odd ? UnitClass{kCatLl, -run.delta} : UnitClass{kCatLu, run.delta};
  }
  return {run.kind, run.delta};
}

constexpr const char* kCategoryNames[kUnicodeCategoryCount] = {
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
    "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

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
    return static_cast<char16_t>(static_cast<uint32_t>(unit) + static_cast<uint32_t>(c.delta));
  }
  return unit;
}

void ConvertTextCase(char16_t* units, size_t count, bool upper) {
  for (size_t i = 0; i < count; ++i) units[i] = CaseConvert(units[i], upper);
}

int AppendUtf8Char(char* buffer, int* position, char32_t codePoint, int capacity) {
  int p = *position;
  unsigned char bytes[4];
  int n;
  if (codePoint < 0x80) {
    bytes[0] = static_cast<unsigned char>(codePoint);
    n = 1;
  } else if (codePoint < 0x800) {
    bytes[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
    bytes[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    n = 2;
  } else if (codePoint < 0x10000) {
    bytes[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
    bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    n = 3;
  } else if (codePoint <= 0x10FFFF) {
    bytes[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
    bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    n = 4;
  } else {
    return 0;
  }
  // Room for the longest 16-bit character is required even for ASCII.
  if (p < 0 || capacity - p < std::max(n, 3)) return 0;
  std::memcpy(buffer + p, bytes, static_cast<size_t>(n));
  *position = p + n;
  return n;
}

bool DecodeUtf8Char(const char* bytes, int length, int* position, char32_t* codePoint) {
  int zero = 0;
  int* pos = position ? position : &zero;
  int p = *pos;
  if (p < 0 || p >= length) return false;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes) + p;
  int avail = length - p;
  unsigned char b0 = b[0];
  if (b0 < 0x80) {
    *codePoint = b0;
    *pos = p + 1;
    return true;
  }
  if ((b0 & 0xE0) == 0xC0 && avail >= 2 && IsContinuation(b[1])) {
    *codePoint = (static_cast<char32_t>(b0 & 0x1F) << 6) | (b[1] & 0x3F);
    *pos = p + 2;
    return true;
  }
  if ((b0 & 0xF0) == 0xE0 && avail >= 3 && IsContinuation(b[1]) && IsContinuation(b[2])) {
    *codePoint = (static_cast<char32_t>(b0 & 0x0F) << 12) |
                 (static_cast<char32_t>(b[1] & 0x3F) << 6) | (b[2] & 0x3F);
    *pos = p + 3;
    return true;
  }
  if ((b0 & 0xF8) == 0xF0 && avail >= 4 && IsContinuation(b[1]) && IsContinuation(b[2]) &&
      IsContinuation(b[3])) {
    char32_t cp = (static_cast<char32_t>(b0 & 0x07) << 18) |
                  (static_cast<char32_t>(b[1] & 0x3F) << 12) |
                  (static_cast<char32_t>(b[2] & 0x3F) << 6) | (b[3] & 0x3F);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      *codePoint = cp;
      *pos = p + 4;
      return true;
    }
  }
  *pos = p + 1;
  return false;
}

namespace {

// The code point starting at units[*i]: a surrogate pair is joined and *i
// moves past its first unit.
char32_t NextCodePoint(const char16_t* units, int64_t count, int64_t* i) {
  char32_t cp = units[*i];
  if (cp >= 0xD800 && cp <= 0xDBFF && *i + 1 < count && units[*i + 1] >= 0xDC00 &&
      units[*i + 1] <= 0xDFFF) {
    cp = 0x10000 + ((cp - 0xD800) << 10) + (units[*i + 1] - 0xDC00);
    ++*i;
  }
  return cp;
}

int Utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

}  // namespace

int Utf8EncodeUnits(const char16_t* units, int count, char* out, int capacity, int* outLength) {
  int pos = 0;
  for (int64_t i = 0; i < count; ++i) {
    char32_t cp = NextCodePoint(units, count, &i);
    if (capacity - pos < Utf8Length(cp)) {
      *outLength = pos;
      return kErrDataOverflow;
    }
    // A scratch of 4 bytes satisfies the appender's room rule exactly.
    char bytes[4];
    int n = 0;
    AppendUtf8Char(bytes, &n, cp, 4);
    std::memcpy(out + pos, bytes, static_cast<size_t>(n));
    pos += n;
  }
  *outLength = pos;
  return kOk;
}

int64_t Utf8EncodedLength(const char16_t* units, int64_t count) {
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

int Utf8DecodeUnits(const char* bytes, int length, char16_t* out, int capacity, int* outCount) {
  int pos = 0;
  int n = 0;
  while (pos < length) {
    char32_t cp;
    if (!DecodeUtf8Char(bytes, length, &pos, &cp)) continue;
    if (cp > 0xFFFF) {
      if (capacity - n < 2) {
        *outCount = n;
        return kErrDataOverflow;
      }
      cp -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      if (n >= capacity) {
        *outCount = n;
        return kErrDataOverflow;
      }
      out[n++] = static_cast<char16_t>(cp);
    }
  }
  *outCount = n;
  return kOk;
}

void CopyText(char* destination, int capacity, const char* source, int length) {
  if (capacity <= 0) return;
  if (length < 0) length = TextLength(source);
  int n = std::min(length, capacity);
  std::memmove(destination, source, static_cast<size_t>(n));
  if (n < capacity) destination[n] = '\0';
}

bool TextEqual(const char* a, int lengthA, const char* b, int lengthB, bool ignoreCase) {
  if (lengthA >= 0 && lengthB >= 0 && lengthA != lengthB) return false;
  for (int i = 0;; ++i) {
    bool endA = lengthA < 0 ? a[i] == '\0' : i >= lengthA;
    bool endB = lengthB < 0 ? b[i] == '\0' : i >= lengthB;
    if (endA || endB) return endA && endB;
    char ca = a[i], cb = b[i];
    if (ignoreCase) {
      ca = FoldAscii(ca);
      cb = FoldAscii(cb);
    }
    if (ca != cb) return false;
  }
}

bool MatchExtension(const char* name, int length, const char* suffixes, bool ignoreCase) {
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
  for (const char* entry = suffixes; *entry != '\0'; entry += TextLength(entry) + 1) {
    if (TextEqual(suffix, suffixLength, entry, -1, ignoreCase)) return true;
  }
  return false;
}

int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }

int FindSubstring(const char* text, int length, const char* pattern, int patternLength) {
  if (length < 0) length = TextLength(text);
  if (patternLength < 0) patternLength = TextLength(pattern);
  if (patternLength == 0) return 0;
  for (int i = 0; i + patternLength <= length; ++i) {
    if (std::memcmp(text + i, pattern, static_cast<size_t>(patternLength)) == 0) return i;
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
  return n;
}

void AppendRepeatedChar(char* buffer, int* position, char c, int count, int capacity) {
  int p = *position;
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
