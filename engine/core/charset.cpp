/*
 * Converts text between ASCII, UTF-8, the UTF-16 forms, Latin-1 and Mac Roman, and finds the
 * encoding that source text declares for itself. ConvertCharset decodes each source character to
 * UTF-16 units and encodes those again, so no pair of encodings needs its own routine.
 * ConvertedSize gives the room this takes, and a conversion in place depends on its worst-case
 * figure. For source text, ConvertSourceCharset prefers a registered hook and otherwise uses
 * ConvertDeclaredCharset, which reads the declaration and rewrites the buffer as UTF-8. The
 * functions keep no state between calls.
 */
#include "engine/core/charset.h"

#include "engine/core/unicode.h"

#include <bit>
#include <cstring>

#include "engine/core/registry.h"
#include "engine/core/error_codes.h"

namespace kvx {

namespace {

// Units of the bytes 0x80 to 0xFF: Latin-1 with the Windows-1252 block at
// 0x80..0x9F (its undefined positions give U+F702).
constexpr char16_t kLatin1High[128] = {
    0x20AC, 0xF702, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xF702, 0x017D, 0xF702, 0xF702, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xF702, 0x017E, 0x0178, 0x00A0,
    0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6,
    0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1,
    0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC,
    0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2,
    0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED,
    0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8,
    0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Units of the bytes 0x80 to 0xFF in Mac OS Roman.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4,
    0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF,
    0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020,
    0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
    0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202,
    0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1,
    0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3,
    0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A,
    0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC,
    0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Turns the native UTF-16 code into the explicit byte order of this machine, so that the switches
// on a resolved code need no native case.
int ResolveCode(int code) {
  if (code != kCharsetUtf16Native) return code;
  return std::endian::native == std::endian::little ? kCharsetUtf16Le : kCharsetUtf16Be;
}

// Relies on the UTF-16 codes being numbered without a gap from the BOM form to the native form.
// The native code is included, so callers need not resolve it first.
bool Is16BitCode(int code) { return code >= kCharsetUtf16BeBom && code <= kCharsetUtf16Native; }

// Null for encodings without a table; the table is read only on the Latin-1 and Mac Roman paths.
const char16_t* HighTable(int code) {
  return code == kCharsetLatin1 ? kLatin1High : code == kCharsetMacRoman ? kMacRomanHigh : nullptr;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Length (1 to 4) of the well-formed UTF-8 sequence at pos and its code
// point; 0 when the bytes there are not one. Overlong forms and code points
// above U+10FFFF are rejected; surrogates written as 3 bytes are accepted so
// that lone surrogates survive a round trip.
// Writes one unit in an encoding that keeps 1 or 2 bytes per unit (every
// destination except UTF-8); returns the bytes written or counted.
int EncodeSimpleUnit(char16_t u, int dst, const char16_t* table, char16_t replacement,
                     uint8_t* out) {
  uint8_t b[2];
  int n = 0;
  switch (dst) {
    case kCharsetAscii:
      // A replacement of 0 means that a unit the destination cannot hold is dropped and adds
      // nothing to the count.
      if (u < 0x80) b[n++] = static_cast<uint8_t>(u);
      else if (replacement != 0) b[n++] = static_cast<uint8_t>(replacement);
      break;
    // The BOM form differs from plain big-endian only in the mark at the start, which
    // ConvertCharset writes itself.
    case kCharsetUtf16BeBom:
    case kCharsetUtf16Be:
      b[0] = static_cast<uint8_t>(u >> 8), b[1] = static_cast<uint8_t>(u), n = 2;
      break;
    case kCharsetUtf16Le:
      b[0] = static_cast<uint8_t>(u), b[1] = static_cast<uint8_t>(u >> 8), n = 2;
      break;
    case kCharsetLatin1:
    case kCharsetMacRoman: {
      if (u < 0x80) {
        b[n++] = static_cast<uint8_t>(u);
        break;
      }
      // The byte is found by searching the decoding table backwards: U+20AC is entry 0 of the
      // Latin-1 table and gives 0x80, but entry 91 of the Mac Roman table and gives 0xDB. The
      // first match wins, so U+F702, which stands for several undefined Latin-1 bytes, comes back
      // as 0x81.
      int i = 0;
      while (i < 128 && table[i] != u) ++i;
      if (i < 128) b[n++] = static_cast<uint8_t>(0x80 + i);
      else if (replacement != 0) b[n++] = static_cast<uint8_t>(replacement);
      break;
    }
    default:
      break;
  }
  // With a null out the bytes are only counted, which lets ConvertCharset measure a result without
  // a buffer.
  if (out != nullptr) std::memcpy(out, b, static_cast<size_t>(n));
  return n;
}

// The first byte outside this set ends a declared charset name.
bool IsNameByte(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-';
}

// Only the declared name is folded to lower case, so word must already be in lower case.
bool NameEquals(const uint8_t* name, int length, const char* word) {
  const int n = static_cast<int>(std::strlen(word));
  if (n != length) return false;
  for (int i = 0; i < n; ++i) {
    uint8_t c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
    if (c != static_cast<uint8_t>(word[i])) return false;
  }
  return true;
}

}  // namespace

// Moves past one whole sequence. On malformed input or at the end the position stays where it was,
// unlike DecodeUtf8Unit, so a loop must stop on false.
bool Utf8Step(const uint8_t* bytes, int length, int* position) {
  const int p = *position;
  if (p < 0 || p >= length) return false;
  uint32_t cp;
  const int n = ScanUtf8(bytes, length, p, &cp);
  if (n == 0) return false;
  *position = p + n;
  return true;
}

// Gives one UTF-16 unit per call, so a 4-byte sequence takes two calls. No state is needed in
// between: the position is left on the second byte, and the next call recognises that place by
// looking one byte back. For F0 9F 98 80 (U+1F600) the first call gives 0xD83D and moves 1 byte,
// the second gives 0xDE00 and moves 3.
bool DecodeUtf8Unit(const uint8_t* bytes, int length, int* position, char16_t* unit) {
  const int p = *position;
  if (p < 0 || p >= length) {
    *unit = 0;
    return false;
  }
  uint32_t cp;
  const uint8_t b0 = bytes[p];
  // Second half of a 4-byte sequence whose high surrogate was given last time.
  if ((b0 & 0xC0) == 0x80 && p >= 1 && bytes[p - 1] >= 0xF0 && bytes[p - 1] <= 0xF4 &&
      ScanUtf8(bytes, length, p - 1, &cp) == 4) {
    *unit = static_cast<char16_t>(0xDC00 | ((cp - 0x10000) & 0x3FF));
    *position = p + 3;
    return true;
  }
  const int n = ScanUtf8(bytes, length, p, &cp);
  // A malformed byte yields unit 0 and is stepped over, so callers that ignore the result still
  // reach the end of the text.
  if (n == 0) {
    *unit = 0;
    *position = p + 1;
    return false;
  }
  if (n == 4) {
    *unit = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    *position = p + 1;
    return true;
  }
  *unit = static_cast<char16_t>(cp);
  *position = p + n;
  return true;
}

int EncodeUtf8Unit(char16_t unit, uint8_t* buffer) { return EncodeUtf8CodePoint(unit, buffer); }

// The arguments must be a real high and low surrogate, as nothing is checked here. 0xD83D and
// 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
int EncodeUtf8Pair(char16_t high, char16_t low, uint8_t* buffer) {
  const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(high) - 0xD800) << 10) +
                      (static_cast<uint32_t>(low) - 0xDC00);
  return EncodeUtf8CodePoint(cp, buffer);
}

// Upper bound in bytes for converting n bytes, not the exact size. It is computed in 64 bits so
// that tripling a large int length cannot overflow.
int64_t ConvertedSize(int64_t n, int src_code, int dst_code, bool worst_case) {
  const bool src16 = Is16BitCode(src_code);
  if (dst_code == kCharsetAscii) return src16 ? (n + 1) / 2 : n;
  if (dst_code == kCharsetUtf8) {
    // Each 16-bit unit needs at most 3 UTF-8 bytes, and the extra unit covers rounding. For n = 4
    // this is 9, or 15 in the worst case, where the surplus keeps the shifted source ahead of the
    // output.
    if (src16) return (n / 2 + 1) * (worst_case ? 5 : 3);
    // A single high byte can need 3 bytes: Latin-1 0x80 is U+20AC, which is E2 82 AC.
    return src_code == kCharsetUtf8 ? n : 3 * n;
  }
  if (Is16BitCode(dst_code)) {
    const int64_t b = dst_code == kCharsetUtf16BeBom ? 2 : 0;
    // A UTF-8 byte never yields more than one 16-bit unit, malformed bytes included, so 2 * n is
    // enough for the output itself.
    if (src_code == kCharsetUtf8) return (worst_case ? 3 * n : 2 * n) + b;
    if (src16) return n + b;
    return 2 * n + b;
  }
  return src16 ? n / 2 + 1 : n;
}

// With a null dst nothing is written and out_length receives the exact size. Otherwise dst must
// have room for ConvertedSize bytes, and for its worst-case figure when dst equals src. No
// terminator is added.
void ConvertCharset(const uint8_t* src, int length, int src_code, uint8_t* dst,
                    int* out_length, int dst_code, char16_t replacement) {
  const int from = ResolveCode(src_code);
  const int to = ResolveCode(dst_code);
  int pos = 0;
  // The ranges end at little-endian because ResolveCode has already replaced the native code.
  const bool knownSource = from == kCharsetAscii || from == kCharsetUtf8 ||
                           (from >= kCharsetUtf16BeBom && from <= kCharsetUtf16Le) ||
                           from == kCharsetLatin1 || from == kCharsetMacRoman;
  const bool knownDest = to == kCharsetAscii || to == kCharsetUtf8 ||
                         (to >= kCharsetUtf16BeBom && to <= kCharsetUtf16Le) ||
                         to == kCharsetLatin1 || to == kCharsetMacRoman;
  if (!knownSource || !knownDest || length < 0 || (src == nullptr && length > 0)) {
    if (out_length) *out_length = 0;
    return;
  }
  const uint8_t* in = src;
  // In place, the source is first moved to the end of the worst-case area so that writing never
  // overtakes reading. Latin-1 41 80 has a worst case of 6, so it moves up by 4; the output 41 E2
  // 82 AC then fills bytes 0 to 3 while the source is read from 4 and 5. When the result cannot
  // grow, no move is needed.
  if (dst != nullptr && dst == src) {
    const int64_t shift = ConvertedSize(length, src_code, dst_code, true) - length;
    if (shift > 0) {
      std::memmove(dst + shift, dst, static_cast<size_t>(length));
      in = dst + shift;
    }
  }
  // The mark must be written after the move above, since in place it would otherwise overwrite the
  // first source bytes.
  if (to == kCharsetUtf16BeBom) {
    if (dst) dst[0] = 0xFE, dst[1] = 0xFF;
    pos = 2;
  }
  const char16_t* srcTable = HighTable(from);
  const char16_t* dstTable = HighTable(to);
  // A high surrogate waits here for its low half when the destination is UTF-8.
  char16_t pending = 0;
  bool hasPending = false;

  int i = 0;
  // A leading mark is skipped only for the BOM form; in the other UTF-16 forms it is converted
  // like any other unit.
  if (from == kCharsetUtf16BeBom && length >= 2 && in[0] == 0xFE && in[1] == 0xFF) i = 2;
  while (i < length) {
    char16_t u;
    switch (from) {
      case kCharsetAscii:
        u = in[i++] & 0x7F;
        break;
      case kCharsetUtf8:
        // The result is ignored on purpose of the loop: a malformed byte passes on as U+0000.
        DecodeUtf8Unit(in, length, &i, &u);
        break;
      case kCharsetUtf16BeBom:
      case kCharsetUtf16Be:
        // An odd last byte is dropped. Setting i to length ends the loop normally, so a waiting
        // high surrogate is still written below.
        if (i + 1 >= length) { i = length; continue; }
        u = static_cast<char16_t>((in[i] << 8) | in[i + 1]);
        i += 2;
        break;
      case kCharsetUtf16Le:
        if (i + 1 >= length) { i = length; continue; }
        u = static_cast<char16_t>(in[i] | (in[i + 1] << 8));
        i += 2;
        break;
      default: {  // Latin-1, Mac Roman
        const uint8_t b = in[i++];
        u = b < 0x80 ? b : srcTable[b - 0x80];
        break;
      }
    }
    uint8_t* out = dst ? dst + pos : nullptr;
    if (to != kCharsetUtf8) {
      pos += EncodeSimpleUnit(u, to, dstTable, replacement, out);
      continue;
    }
    // The two halves must be joined before encoding, because a pair is a single 4-byte sequence in
    // UTF-8. A high surrogate not followed by a low one is written by itself, and u is then
    // handled as a fresh unit, possibly a new high surrogate.
    if (hasPending) {
      hasPending = false;
      if (IsLowSurrogate(u)) {
        pos += EncodeUtf8Pair(pending, u, out);
        continue;
      }
      pos += EncodeUtf8Unit(pending, out);
      // The position has moved past the lone surrogate, so the output pointer must be taken again.
      out = dst ? dst + pos : nullptr;
    }
    if (IsHighSurrogate(u)) {
      pending = u;
      hasPending = true;
      continue;
    }
    pos += EncodeUtf8Unit(u, out);
  }
  // Text that ends in a high surrogate would lose it without this.
  if (hasPending) pos += EncodeUtf8Unit(pending, dst ? dst + pos : nullptr);
  if (out_length) *out_length = pos;
}

bool IsValidInCharset(const uint8_t* bytes, int length, int code) {
  code = ResolveCode(code);
  switch (code) {
    case kCharsetAscii:
      for (int i = 0; i < length; ++i)
        if (bytes[i] & 0x80) return false;
      return true;
    case kCharsetUtf8: {
      int p = 0;
      while (p < length)
        if (!Utf8Step(bytes, length, &p)) return false;
      return true;
    }
    // For the BOM form only the even length is checked, not the presence of a mark.
    case kCharsetUtf16BeBom:
      return length % 2 == 0;
    case kCharsetUtf16Be:
    case kCharsetUtf16Le: {
      if (length % 2 != 0) return false;
      // Looks for the unit U+FFFE, a byte order mark read in the wrong order: FF FE in big-endian,
      // FE FF in little-endian. It is rejected at any position, not just at the start.
      const uint8_t first = code == kCharsetUtf16Be ? 0xFF : 0xFE;
      for (int i = 0; i + 1 < length; i += 2)
        if (bytes[i] == first && bytes[i + 1] == (first ^ 0x01)) return false;
      return true;
    }
    case kCharsetLatin1:
    case kCharsetMacRoman:
      return true;
    default:
      return false;
  }
}

// Counts UTF-16 units rather than code points: a 4-byte UTF-8 sequence counts as 2 and a malformed
// byte as 1. An odd last byte of 16-bit text is not counted.
int CountCharsInCharset(const uint8_t* bytes, int length, int code) {
  if (length <= 0) return 0;
  switch (ResolveCode(code)) {
    case kCharsetAscii:
    case kCharsetLatin1:
    case kCharsetMacRoman:
      return length;
    case kCharsetUtf8: {
      int count = 0;
      char16_t u;
      for (int p = 0; p < length; ++count) DecodeUtf8Unit(bytes, length, &p, &u);
      return count;
    }
    case kCharsetUtf16BeBom:
    case kCharsetUtf16Be:
    case kCharsetUtf16Le:
      return length / 2;
    default:
      return 0;
  }
}

// Looks for a comment starting with % or // at the very beginning of either of the first two
// lines, after an optional UTF-8 mark. In "% charset=UTF-8" the keyword starts at 2 and the name
// runs from 10 to 15, so its length is 5. The name points into text and is not terminated.
bool FindCharsetDeclaration(const uint8_t* text, int length, const uint8_t** name,
                            int* name_length) {
  static constexpr char kKeyword[] = "charset=";
  int p = 0;
  if (length >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) p = 3;
  for (int line = 0; line < 2 && p < length; ++line) {
    int q = -1;
    if (text[p] == '%') q = p + 1;
    else if (p + 1 < length && text[p] == '/' && text[p + 1] == '/') q = p + 2;
    if (q >= 0) {
      while (q < length && (text[q] == ' ' || text[q] == '\t')) ++q;
      // Needs the 8 keyword bytes and at least one more. The keyword must be in lower case, though
      // the name may be in any case. If the next byte is not a name byte, the name is empty and
      // DetectCharset answers kErrCharset.
      if (length - q >= 9 && std::memcmp(text + q, kKeyword, 8) == 0) {
        const int start = q + 8;
        int end = start;
        while (end < length && IsNameByte(text[end])) ++end;
        if (name) *name = text + start;
        if (name_length) *name_length = end - start;
        return true;
      }
    }
    while (p < length && text[p] != '\r' && text[p] != '\n') ++p;
    // CR LF counts as one line end; otherwise its LF would use up the second line.
    if (p < length && text[p] == '\r') {
      ++p;
      if (p < length && text[p] == '\n') ++p;
    } else if (p < length && text[p] == '\n') {
      ++p;
    }
  }
  return false;
}

// ASCII names give the UTF-8 code, since ASCII text is already valid UTF-8. A declared but
// unrecognised name gives an error code in place of a charset, so callers must test for it before
// converting.
int DetectCharset(const uint8_t* text, int length) {
  const uint8_t* name = nullptr;
  int n = 0;
  if (!FindCharsetDeclaration(text, length, &name, &n)) return kCharsetNone;
  if (NameEquals(name, n, "ascii") || NameEquals(name, n, "usascii") ||
      NameEquals(name, n, "utf-8") || NameEquals(name, n, "utf8"))
    return kCharsetUtf8;
  if (NameEquals(name, n, "iso-8859-1") || NameEquals(name, n, "iso-latin-1"))
    return kCharsetLatin1;
  if (NameEquals(name, n, "macintosh") || NameEquals(name, n, "macosroman"))
    return kCharsetMacRoman;
  return kErrCharset;
}

// Also true for an unrecognised name, so that the caller goes on to the conversion and gets its
// error.
bool NeedsCharsetConversion(const uint8_t* text, int length) {
  const int code = DetectCharset(text, length);
  return code != kCharsetNone && code != kCharsetUtf8;
}

// Uses the same worst-case figure that ConvertDeclaredCharset compares with its capacity, so a
// buffer of this size passes that check.
int64_t GetCharsetConvertedSize(const uint8_t* text, int length) {
  return ConvertedSize(length, DetectCharset(text, length), kCharsetUtf8, true);
}

// Takes the same arguments as a hook, two of them unused. On an error both the buffer and *length
// are left unchanged.
int ConvertDeclaredCharset(EngineContext* /*ctx*/, uint8_t* buffer, int capacity, int* length,
                           uintptr_t /*selector*/) {
  if (buffer == nullptr || length == nullptr || *length <= 0) return kOk;
  const int code = DetectCharset(buffer, *length);
  if (code == kErrCharset) return kErrCharset;
  if (code == kCharsetNone || code == kCharsetAscii || code == kCharsetUtf8) return kOk;
  // Capacity is tested against the worst case, not the final size, because the conversion in place
  // moves the text that far up. 100 bytes of Latin-1 need 300 even if all of them are ASCII.
  if (ConvertedSize(*length, code, kCharsetUtf8, true) > capacity) return kErrDataOverflow;
  int n = 0;
  ConvertCharset(buffer, *length, code, buffer, &n, kCharsetUtf8, 0);
  *length = n;
  return kOk;
}

// Returns the first registered entry that has a function, passing each entry back to FindBuiltin
// to continue the search after it. The selector belongs to that entry and must be handed to the
// hook; it is 0 when none is found.
ConvertCharsetHook FindConvertCharsetHook(EngineContext* ctx, uintptr_t* selector) {
  if (selector) *selector = 0;
  if (ctx == nullptr) return nullptr;
  for (const LibraryEntry* e = FindBuiltin(ctx, "+convertcharset", nullptr, 0, nullptr);
       e != nullptr; e = FindBuiltin(ctx, "+convertcharset", e, 0, nullptr)) {
    if (e->function == nullptr) continue;
    if (selector) *selector = EntrySelector(ctx, *e);
    // The cast checks nothing, so a function registered under this name must really have the
    // ConvertCharsetHook signature.
    return reinterpret_cast<ConvertCharsetHook>(reinterpret_cast<void (*)()>(e->function));
  }
  return nullptr;
}

// A hook replaces the built-in conversion completely: its result is returned as it is, with no
// fallback if it fails.
int ConvertSourceCharset(EngineContext* ctx, uint8_t* buffer, int capacity, int* length) {
  uintptr_t selector = 0;
  if (ConvertCharsetHook hook = FindConvertCharsetHook(ctx, &selector))
    return hook(ctx, buffer, capacity, length, selector);
  return ConvertDeclaredCharset(ctx, buffer, capacity, length, 0);
}

}  // namespace kvx
