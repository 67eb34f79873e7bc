/*
 * Splits text into tokens according to symbols, keywords, comments, number prefixes and string
 * delimiters that the caller registers at run time. All state lives in one block supplied by the
 * caller: a header, then entries appended one after another and linked into lists by offsets.
 * TokenizerInit must come first, then the registrations and TokenizerSetText, after which
 * TokenizerNextToken is called repeatedly. Each call copies the position from the header into a
 * Scan, reads one token and writes the position back. Lists are searched in the order of
 * registration, so that order decides which entry wins.
 */
#include "engine/compiler/generic_tokenizer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace kvx {
namespace {

// A list entry: its text follows the three words, NUL-terminated.
struct TokenizerEntry {
  uint32_t length;
  // Offset from the start of the block; 0 ends the list, which is unambiguous because the header
  // lies there.
  uint32_t next;
  // The meaning depends on the list: the reported id for symbols and keywords, the radix for
  // number prefixes, mode and flags for string delimiters.
  uint32_t id;
};
inline constexpr size_t kEntryHeaderBytes = sizeof(TokenizerEntry);
static_assert(kEntryHeaderBytes == 12);

TokenizerHeader* Header(void* block) { return static_cast<TokenizerHeader*>(block); }
const TokenizerHeader* Header(const void* block) {
  return static_cast<const TokenizerHeader*>(block);
}
uint8_t* Bytes(void* block) { return static_cast<uint8_t*>(block); }
TokenizerEntry* EntryAt(void* block, uint32_t offset) {
  return reinterpret_cast<TokenizerEntry*>(Bytes(block) + offset);
}
const char* EntryText(void* block, uint32_t offset) {
  return reinterpret_cast<const char*>(Bytes(block) + offset + kEntryHeaderBytes);
}

int32_t TextLength(const char* text, int32_t length) {
  return length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
}

// Appends an entry at the free offset and links it at the end of the list
// whose head is *head.
int AddEntry(void* block, uint32_t* head, uint32_t id, const char* text, int32_t length) {
  TokenizerHeader* h = Header(block);
  const uint32_t len = static_cast<uint32_t>(TextLength(text, length));
  // Computed in 64 bits so that the sum in the room test cannot wrap. When the entry does not fit,
  // the block is left as it was.
  const uint64_t need = TokenizerEntryBytes(len);
  if (h->free_offset + need > h->usable_size) return kTokNoRoom;
  const uint32_t at = h->free_offset;
  TokenizerEntry* e = EntryAt(block, at);
  e->length = len;
  e->next = 0;
  e->id = id;
  char* dst = reinterpret_cast<char*>(Bytes(block) + at + kEntryHeaderBytes);
  std::memcpy(dst, text, len);
  dst[len] = 0;
  h->free_offset = at + static_cast<uint32_t>(need);
  if (*head == 0) {
    *head = at;
  } else {
    // Appending at the tail keeps the registration order, and the first match wins. A symbol such
    // as <= must therefore be added before <, or the shorter one is always taken.
    uint32_t o = *head;
    while (EntryAt(block, o)->next != 0) o = EntryAt(block, o)->next;
    EntryAt(block, o)->next = at;
  }
  return kTokOk;
}

// Each word's id is its field number from 0, and an empty field between two blanks uses up a
// number as well: "+ -  *" gives + the id 0, - the id 1 and * the id 3. If room runs out, the
// words already added stay.
int AddWords(void* block, uint32_t* head, const char* text, int32_t length) {
  const int32_t n = TextLength(text, length);
  uint32_t field = 0;
  int32_t start = 0;
  for (int32_t i = 0; i <= n; ++i) {
    if (i < n && text[i] != ' ') continue;
    if (i > start)
      if (const int rc = AddEntry(block, head, field, text + start, i - start); rc != kTokOk)
        return rc;
    ++field;
    start = i + 1;
  }
  return kTokOk;
}

// The scanning state, read from the header and written back at the end.
struct Scan {
  TokenizerHeader* h;
  const char* text;
  int32_t len;
  int32_t pos;
  int32_t line;

  // Reads 0 past the end, so callers may look ahead without testing the length; the text needs no
  // terminating NUL.
  char At(int32_t i) const { return i < len ? text[i] : 0; }
  char Folded(int32_t i) const {
    const char c = text[i];
    // Only the scanned text is folded, not the registered word. With case sensitivity off, words
    // must be registered in lower case, since a capital in them can never match.
    return (h->case_sensitive == 0 && c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // Whether word[0..n) stands at pos.
  bool WordAt(const char* word, int32_t n) const {
    // An empty word never matches, so a successful match always moves the scan forward.
    if (n <= 0 || pos + n > len) return false;
    for (int32_t i = 0; i < n; ++i)
      if (Folded(pos + i) != word[i]) return false;
    return true;
  }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether an alternative of the entry at offset o of at least min_len
// characters stands at the position, and its length. Alternatives are
// separated by single blanks; first_word_only looks only at the text before
// the first one.
bool MatchEntry(void* block, const Scan& s, uint32_t o, int32_t min_len, bool first_word_only,
                int32_t* match_len) {
  const char* t = EntryText(block, o);
  const int32_t n = static_cast<int32_t>(EntryAt(block, o)->length);
  int32_t start = 0;
  // Running to i == n closes the last alternative, which has no blank after it. The first one that
  // fits wins, not the longest; an entry "and &&" lets both spellings report the same id.
  for (int32_t i = 0; i <= n; ++i) {
    if (i < n && t[i] != ' ') continue;
    if (i - start >= min_len && s.WordAt(t + start, i - start)) {
      *match_len = i - start;
      return true;
    }
    if (first_word_only) break;
    start = i + 1;
  }
  return false;
}

// The first entry of the list that matches at the position (0 none), and
// the match length.
uint32_t MatchList(void* block, const Scan& s, uint32_t head, int32_t* match_len,
                   bool first_word_only = false, int32_t min_len = 1) {
  for (uint32_t o = head; o != 0; o = EntryAt(block, o)->next)
    if (MatchEntry(block, s, o, min_len, first_word_only, match_len)) return o;
  return 0;
}

// Skips blanks, counting lines (CR LF is one line end).
void SkipBlanks(Scan* s) {
  while (s->pos < s->len) {
    const char c = s->text[s->pos];
    if (c == '\r') {
      ++s->line;
    } else if (c == '\n') {
      // The line was already counted at the CR when this LF follows one.
      if (s->pos == 0 || s->text[s->pos - 1] != '\r') ++s->line;
    } else if (c != ' ' && c != '\t') {
      return;
    }
    ++s->pos;
  }
}

// Stops in front of the line end, leaving it for SkipBlanks to count.
void SkipToLineEnd(Scan* s) {
  while (s->pos < s->len && s->text[s->pos] != '\r' && s->text[s->pos] != '\n') ++s->pos;
}

// Skips comments and the blanks after them; false when none was found.
bool SkipComment(void* block, Scan* s) {
  int32_t n = 0;
  if (MatchList(block, *s, s->h->line_comments, &n) != 0) {
    SkipToLineEnd(s);
    return true;
  }
  // Only the first word may open a comment; otherwise the closing word, stored in the same entry,
  // would open one too.
  const uint32_t o = MatchList(block, *s, s->h->block_comments, &n, true);
  if (o == 0) return false;
  const char* t = EntryText(block, o);
  const int32_t total = static_cast<int32_t>(EntryAt(block, o)->length);
  const char* close = t + n + (n < total ? 1 : 0);
  const int32_t close_len = total - static_cast<int32_t>(close - t);
  s->pos += n;
  // The comment ends at its closing word, or at the line end when that word
  // does not stand on the same line.
  while (s->pos < s->len && s->text[s->pos] != '\r' && s->text[s->pos] != '\n') {
    if (s->WordAt(close, close_len)) {
      s->pos += close_len;
      return true;
    }
    ++s->pos;
  }
  return true;
}

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Above every radix that can be registered, so any other character ends the number.
  return 99;
}

// Digits below the radix after a prefix, accumulated in 64 bits; a value
// beyond 64 bits is a bad number rather than a silently wrapped one.
int ScanPrefixed(Scan* s, uint32_t radix, TokenizerToken* tok) {
  uint64_t v = 0;
  while (s->pos < s->len) {
    const int d = DigitValue(s->text[s->pos]);
    if (d >= static_cast<int>(radix)) break;
    // Tests before multiplying whether v * radix + d would pass the 64-bit maximum. In radix 16,
    // fifteen digits F may still take a sixteenth, but not a seventeenth.
    if (v > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / radix)
      return kTokBadChar;
    v = v * radix + static_cast<uint64_t>(d);
    ++s->pos;
  }
  tok->kind = kTokenPrefixed;
  // The full unsigned range is accepted and stored as signed, so sixteen hexadecimal digits F come
  // out as -1.
  tok->integer = static_cast<int64_t>(v);
  return kTokOk;
}

// A decimal number at the position (which holds a digit, or "-" or "."
// followed by a digit). The double is read from the whole spelling, so it
// is correctly rounded for any exponent; integers accumulate in 64 bits.
int ScanDecimal(void* block, Scan* s, TokenizerToken* tok) {
  bool negative = false;
  if (s->At(s->pos) == '-') {
    negative = true;
    ++s->pos;
  }
  const int32_t start = s->pos;
  uint64_t v = 0;
  bool too_large = false;
  while (IsDigit(s->At(s->pos))) {
    const uint64_t d = static_cast<uint64_t>(s->text[s->pos] - '0');
    // From here on v is meaningless; the flag sends the number to the real path, which reads the
    // spelling again.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) too_large = true;
    else v = v * 10 + d;
    ++s->pos;
  }
  bool real = false;
  // A point that begins a symbol of two or more characters is no fraction.
  int32_t n = 0;
  // With ".." registered as a symbol, "1..5" yields the integer 1 and leaves both points for the
  // next token. The minimum length of 2 keeps a plain "." symbol from splitting 1.5.
  if (s->At(s->pos) == '.' && MatchList(block, *s, s->h->symbols, &n, false, 2) == 0) {
    real = true;
    ++s->pos;
    while (IsDigit(s->At(s->pos))) ++s->pos;
  }
  bool negative_exponent = false;
  if (s->At(s->pos) == 'e' || s->At(s->pos) == 'E') {
    real = true;
    ++s->pos;
    if (s->At(s->pos) == '-') {
      negative_exponent = true;
      ++s->pos;
    }
    // An e directly after a number belongs to it, so "2e" without exponent digits is an error and
    // not a number followed by a name.
    if (!IsDigit(s->At(s->pos))) return kTokBadChar;
    while (IsDigit(s->At(s->pos))) ++s->pos;
  }
  // Integers are limited to the 32-bit range although the field is wider: 2147483647 stays an
  // integer, 2147483648 becomes a real. The sign is not part of the test, so -2147483648 is a real
  // as well.
  if (!real && !too_large && v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    tok->kind = kTokenInteger;
    tok->integer = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return kTokOk;
  }
  // from_chars wants a digit before the point.
  std::string spelling = s->text[start] == '.' ? "0" : "";
  spelling.append(s->text + start, static_cast<size_t>(s->pos - start));
  double d = 0;
  const auto r = std::from_chars(spelling.data(), spelling.data() + spelling.size(), d);
  // from_chars does not store a value when the result is out of range, so it is chosen here: 1e999
  // gives infinity and 1e-999 gives 0.
  if (r.ec == std::errc::result_out_of_range)
    d = negative_exponent ? 0.0 : std::numeric_limits<double>::infinity();
  else if (r.ec != std::errc() || r.ptr != spelling.data() + spelling.size())
    return kTokBadChar;
  tok->kind = kTokenReal;
  tok->real = negative ? -d : d;
  return kTokOk;
}

int ScanString(void* block, Scan* s, uint32_t entry, TokenizerToken* tok) {
  const TokenizerEntry* e = EntryAt(block, entry);
  const char* t = EntryText(block, entry);
  // A delimiter of two characters gives the opening and closing one, as in []; a single character
  // serves as both.
  const char close = e->length >= 2 ? t[1] : t[0];
  const uint32_t mode = e->id & 0xff;
  const bool multi_line = (e->id & kStringMultiLine) != 0;
  ++s->pos;
  const int32_t first = s->pos;
  for (;;) {
    if (s->pos >= s->len) return kTokOpenString;
    const char c = s->text[s->pos];
    if (c == '\r' || c == '\n') {
      if (!multi_line) return kTokOpenString;
      // Looking one back stays inside the text, because the opening delimiter has been passed.
      if (c == '\r' || s->text[s->pos - 1] != '\r') ++s->line;
    }
    // The escaped character is stepped over unseen, so an escaped closing delimiter does not end
    // the string.
    if (mode == kStringBackslash && c == '\\' && s->pos + 1 < s->len) {
      s->pos += 2;
      continue;
    }
    if (c == close) {
      // Two closing delimiters in a row stand for one inside the string.
      if (mode == kStringDoubledClose && s->At(s->pos + 1) == close && s->pos + 1 < s->len) {
        s->pos += 2;
        continue;
      }
      break;
    }
    ++s->pos;
  }
  tok->kind = kTokenString;
  // The token points into the scanned text and is not decoded: backslashes and doubled delimiters
  // are still in it, for the caller to resolve.
  tok->text = s->text + first;
  tok->length = s->pos - first;
  // The token is filled in before the rejection, so the caller can still see which string it was.
  if ((e->id & kStringRejected) != 0) return kTokRejectedString;
  ++s->pos;
  return kTokOk;
}

bool IsIdentifierChar(void* block, const Scan& s, char c) {
  // Digits are accepted at any place; a name still cannot begin with one, because NextToken tries
  // numbers first.
  if (IsLetter(c) || IsDigit(c)) return true;
  const uint32_t o = s.h->identifier_chars;
  if (o == 0 || c == 0) return false;
  return std::memchr(EntryText(block, o), c, EntryAt(block, o)->length) != nullptr;
}

int NextToken(void* block, Scan* s, TokenizerToken* tok) {
  SkipBlanks(s);
  if (s->pos >= s->len) return kTokEnd;
  while (SkipComment(block, s)) {
    SkipBlanks(s);
    if (s->pos >= s->len) return kTokEnd;
  }
  // Taken after blanks and comments, so it is the line where the token starts, even if a string
  // then runs over several lines.
  s->h->token_line = s->line;
  const char c = s->text[s->pos];
  int32_t n = 0;
  // The order of the attempts settles ambiguities. Symbols come first, so if - is registered, "-5"
  // is the symbol and then 5; otherwise it is one negative number.
  if (uint32_t o = MatchList(block, *s, s->h->symbols, &n); o != 0) {
    // A lone point before a digit is left for ScanDecimal, so .5 is a number even when "." is a
    // symbol.
    if (!(n == 1 && c == '.' && IsDigit(s->At(s->pos + 1)))) {
      s->pos += n;
      tok->kind = kTokenSymbol;
      tok->integer = EntryAt(block, o)->id;
      return kTokOk;
    }
  }
  if (uint32_t o = MatchList(block, *s, s->h->keywords, &n); o != 0) {
    s->pos += n;
    tok->kind = kTokenKeyword;
    tok->integer = EntryAt(block, o)->id;
    return kTokOk;
  }
  // Must come before decimal numbers, or the 0 of a prefix like 0x would be read as a number of
  // its own.
  if (uint32_t o = MatchList(block, *s, s->h->number_prefixes, &n); o != 0) {
    s->pos += n;
    return ScanPrefixed(s, EntryAt(block, o)->id, tok);
  }
  const char next = s->At(s->pos + 1);
  if (IsDigit(c) || ((c == '-' || c == '.') && IsDigit(next) && s->pos + 1 < s->len))
    return ScanDecimal(block, s, tok);
  for (uint32_t o = s->h->string_delimiters; o != 0; o = EntryAt(block, o)->next)
    if (EntryAt(block, o)->length > 0 && EntryText(block, o)[0] == c)
      return ScanString(block, s, o, tok);
  const int32_t start = s->pos;
  while (s->pos < s->len && IsIdentifierChar(block, *s, s->text[s->pos])) ++s->pos;
  // The position stays on the unknown character, so calling again reports the same error.
  if (s->pos == start) return kTokBadChar;
  tok->kind = kTokenIdentifier;
  tok->text = s->text + start;
  tok->length = s->pos - start;
  return kTokOk;
}

}  // namespace

int TokenizerInit(void* block, size_t size) {
  if (size < kTokenizerMinBlock) return kTokNoRoom;
  TokenizerHeader* h = Header(block);
  // Zeroing makes every list empty, since 0 is the end mark of the links.
  std::memset(h, 0, kTokenizerHeaderBytes);
  h->free_offset = kTokenizerHeaderBytes;
  // Offsets are 32 bits wide, so room beyond that range is not used. The size is then rounded down
  // to a multiple of four, for example 1027 to 1024.
  const size_t usable = size > UINT32_MAX ? UINT32_MAX : size;
  h->usable_size = static_cast<uint32_t>(usable & ~size_t{3});
  h->case_sensitive = 1;
  h->line = 1;
  h->back_position = -1;
  h->token_line = 1;
  return kTokOk;
}

void TokenizerSetCaseSensitive(void* block, bool on) { Header(block)->case_sensitive = on ? 1 : 0; }

int TokenizerSetIdentifierChars(void* block, const char* chars, int32_t length) {
  return AddEntry(block, &Header(block)->identifier_chars, 0, chars, length);
}
int TokenizerAddSymbol(void* block, int32_t id, const char* text, int32_t length) {
  return AddEntry(block, &Header(block)->symbols, static_cast<uint32_t>(id), text, length);
}
int TokenizerAddKeyword(void* block, int32_t id, const char* text, int32_t length) {
  return AddEntry(block, &Header(block)->keywords, static_cast<uint32_t>(id), text, length);
}
int TokenizerAddSymbols(void* block, const char* text, int32_t length) {
  return AddWords(block, &Header(block)->symbols, text, length);
}
int TokenizerAddKeywords(void* block, const char* text, int32_t length) {
  return AddWords(block, &Header(block)->keywords, text, length);
}
int TokenizerAddLineComment(void* block, const char* marker, int32_t length) {
  return AddEntry(block, &Header(block)->line_comments, 0, marker, length);
}
int TokenizerAddBlockComment(void* block, const char* text, int32_t length) {
  return AddEntry(block, &Header(block)->block_comments, 0, text, length);
}
int TokenizerAddNumberPrefix(void* block, int32_t radix, const char* prefix, int32_t length) {
  // DigitValue knows 36 digits, 0 to 9 and the letters, which sets the upper bound.
  if (radix > 36 || radix < 2) return kTokBadRadix;
  return AddEntry(block, &Header(block)->number_prefixes, static_cast<uint32_t>(radix), prefix,
                  length);
}
int TokenizerAddStringDelimiter(void* block, uint32_t mode, bool multi_line, bool rejected,
                                const char* chars, int32_t count) {
  // The mode takes the low byte, where ScanString reads it back, and the flags are added as
  // further bits.
  const uint32_t id = mode | (multi_line ? kStringMultiLine : 0) | (rejected ? kStringRejected : 0);
  return AddEntry(block, &Header(block)->string_delimiters, id, chars, count);
}

void TokenizerSetText(void* block, const char* text, int32_t length) {
  TokenizerHeader* h = Header(block);
  // Only the address is kept, so the text must outlive the scanning and the tokens that point into
  // it.
  h->text = reinterpret_cast<uintptr_t>(text);
  h->text_length = TextLength(text, length);
  h->position = 0;
  h->line = 1;
  // Prevents TokenizerUnread from returning to a position in the previous text.
  h->back_position = -1;
  h->back_line = 1;
  h->token_line = 1;
}

int TokenizerNextToken(void* block, TokenizerToken* token) {
  TokenizerHeader* h = Header(block);
  if (h->text == 0) return kTokNoText;
  *token = TokenizerToken{};
  // Saved before blanks and comments are skipped, and also when the call then fails, so
  // TokenizerUnread can undo any outcome.
  h->back_position = h->position;
  h->back_line = h->line;
  Scan s{h, reinterpret_cast<const char*>(h->text), h->text_length, h->position, h->line};
  const int rc = NextToken(block, &s, token);
  h->position = s.pos;
  h->line = s.line;
  return rc;
}

int TokenizerUnread(void* block) {
  TokenizerHeader* h = Header(block);
  if (h->back_position < 0) return kTokNothingBack;
  h->position = h->back_position;
  h->line = h->back_line;
  // Just one step can be taken back; a second call without a new token in between gives
  // kTokNothingBack.
  h->back_position = -1;
  return kTokOk;
}

int32_t TokenizerLastLine(const void* block) { return Header(block)->token_line; }

}  // namespace kvx
