/*
 * Reads ZV source text through a cursor that carries a position and a line number. The cursor
 * crosses line breaks in SkipLineBreak, which keeps the two in step, and longer scans run on a
 * copy that replaces the cursor only on success. Identifiers and integers must start on the
 * current line, while quoted strings and text blocks may start on a later one. The readers hand
 * back offsets into the source. The two store functions pass the text found there to a record
 * writer, help and version texts after a reflow that works on plain characters without a cursor.
 */
#include "app/language/zv_tokens.h"

#include <cstring>

#include "app/store/framework_errors.h"
#include "engine/core/error_codes.h"

namespace kvx {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }
bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Skips one line break at the position (CR LF counts once).
void SkipLineBreak(ZvText& t) {
  if (t.Peek() == '\r' && t.Peek(1) == '\n') ++t.pos;
  ++t.pos;
  ++t.line;
}

void SkipToLineEnd(ZvText& t) {
  while (!t.AtEnd() && !IsLineBreak(t.Peek())) ++t.pos;
}

// Blanks before a token that must stay on the current line: false (and the
// position back where it was) when a line break or the end comes first.
bool SkipBlanksOnLine(ZvText& t, bool comma_allowed) {
  // The whole cursor is saved, because skipping blanks can move the line counter as well as the
  // position.
  const ZvText saved = t;
  if (SkipZvBlanks(t)) {
    t = saved;
    return false;
  }
  if (comma_allowed && t.Peek() == ',') {
    ++t.pos;
    if (SkipZvBlanks(t)) {
      // A line break after the comma fails as well, and the restore then gives back the comma too.
      t = saved;
      return false;
    }
  }
  return true;
}

}  // namespace

bool SkipZvBlanks(ZvText& t) {
  // Set only by a plain line break. Breaks after "..." or inside a block comment move the line
  // counter but leave this false, so a token behind them still counts as being on the current
  // line.
  bool crossed = false;
  for (;;) {
    if (t.AtEnd()) return true;
    const char c = t.Peek();
    if (IsSpace(c)) {
      ++t.pos;
    } else if (c == '.' && t.Peek(1) == '.' && t.Peek(2) == '.') {
      // The whole run of adjacent line breaks after the dots belongs to the continuation. Dots
      // with no line break after them act as blanks.
      t.pos += 3;
      while (IsSpace(t.Peek()) && !t.AtEnd()) ++t.pos;
      if (t.Peek() == '%' || (t.Peek() == '/' && t.Peek(1) == '/')) SkipToLineEnd(t);
      while (!t.AtEnd() && IsLineBreak(t.Peek())) SkipLineBreak(t);
    } else if (IsLineBreak(c)) {
      SkipLineBreak(t);
      crossed = true;
    } else if (c == '%' || (c == '/' && t.Peek(1) == '/')) {
      SkipToLineEnd(t);
    } else if (c == '/' && t.Peek(1) == '*') {
      t.pos += 2;
      while (!t.AtEnd() && !(t.Peek() == '*' && t.Peek(1) == '/')) {
        if (IsLineBreak(t.Peek())) SkipLineBreak(t);
        else ++t.pos;
      }
      // An unclosed comment runs to the end of the text, where the next turn of the loop returns
      // true.
      if (!t.AtEnd()) t.pos += 2;
    } else {
      return crossed;
    }
  }
}

bool MatchZvKeyword(ZvText& t, const char* keyword) {
  const int32_t n = static_cast<int32_t>(std::strlen(keyword));
  if (n > t.length - t.pos || std::memcmp(t.text + t.pos, keyword, static_cast<size_t>(n)) != 0)
    return false;
  // At gives NUL past the end, so a keyword that closes the text matches. An underscore does not
  // prevent a match: "ab_c" matches the keyword "ab" and leaves the position at "_".
  const char after = t.At(t.pos + n);
  if (IsLetter(after) || IsDigit(after)) return false;
  t.pos += n;
  return true;
}

bool ParseIdentifier(ZvText& t, bool comma_allowed, int32_t* out_start, int32_t* out_length) {
  if (!SkipBlanksOnLine(t, comma_allowed)) return false;
  const char c = t.Peek();
  if (t.AtEnd() || !(IsLetter(c) || c == '_')) return false;
  const int32_t start = t.pos;
  while (!t.AtEnd() && (IsLetter(t.Peek()) || IsDigit(t.Peek()) || t.Peek() == '_')) ++t.pos;
  *out_start = start;
  *out_length = t.pos - start;
  return true;
}

bool ParseInteger(ZvText& t, bool comma_allowed, int32_t* out_value) {
  if (!SkipBlanksOnLine(t, comma_allowed)) return false;
  // The digits are read with p, so a failure below leaves the cursor before the sign.
  int32_t p = t.pos;
  const bool negative = t.At(p) == '-';
  if (negative) ++p;
  if (p >= t.length || !IsDigit(t.At(p))) return false;
  int64_t value = 0;
  while (p < t.length && IsDigit(t.At(p))) {
    value = value * 10 + (t.At(p) - '0');
    // 2147483648 passes here for the sake of -2147483648; the range check after the sign is
    // applied refuses the positive one. Leaving the loop early also keeps the 64-bit value from
    // overflowing on a long row of digits.
    if (value > int64_t{INT32_MAX} + 1) return false;
    ++p;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  t.pos = p;
  *out_value = static_cast<int32_t>(value);
  return true;
}

bool ParseDefinedName(ZvMemoryBlock* block, int32_t header_offset, ZvText& t, bool comma_allowed,
                      int32_t* out_value) {
  // An identifier that names no define record is given back with its blanks and comma, so the
  // caller can still read it as something else.
  const ZvText saved = t;
  int32_t start = 0, length = 0;
  if (!ParseIdentifier(t, comma_allowed, &start, &length)) return false;
  const int32_t fill = RecordListFill(block);
  // The walk runs to the fill of the whole list, not to an end of the instance, and the first
  // matching name wins. A negative header_offset finds nothing.
  for (int32_t at = header_offset; at >= 0 && at < fill;) {
    const int32_t words = RecordLengthAt(block, at);
    // A record length of 0 would keep the walk on the same spot forever.
    if (words < 2) break;
    if (RecordKindAt(block, at) == kRecordDefine) {
      int32_t next = 0;
      // The value is read from the word position that RecordString reports in next after reading
      // the name.
      const RecordText name = RecordString(block, at, 2, &next);
      if (name.length == length && std::memcmp(name.text, t.text + start, size_t(length)) == 0) {
        *out_value = RecordWord(block, at, next);
        return true;
      }
    }
    at += words;
  }
  t = saved;
  return false;
}

int ParseQuotedString(ZvText& t, int32_t* out_start, int32_t* out_length) {
  SkipZvBlanks(t);
  if (t.AtEnd() || t.Peek() != '"') return kZvStringExpected;
  // There are no escapes: the next double quote ends the string. With "ab" opening at position 10,
  // p stops at 13, which gives start 11, length 2 and new position 14.
  int32_t p = t.pos + 1;
  while (p < t.length && t.At(p) != '"' && !IsLineBreak(t.At(p))) ++p;
  if (p >= t.length || t.At(p) != '"') return kZvUnterminatedString;
  *out_start = t.pos + 1;
  *out_length = p - t.pos - 1;
  t.pos = p + 1;
  return kOk;
}

int ParseTextBlock(ZvText& t, int32_t* out_start, int32_t* out_length, int32_t* out_first_line) {
  SkipZvBlanks(t);
  if (t.Peek() != '{' || t.Peek(1) != '@' || t.length - t.pos < 2) return kZvBlockExpected;
  // Only the copy moves during the search, so an unterminated block leaves the cursor at its "{@".
  ZvText scan = t;
  scan.pos += 2;
  if (scan.AtEnd()) return kZvUnterminatedBlock;
  const int32_t start = scan.pos;
  const int32_t first_line = scan.line;
  // True while only blanks have been seen on the line, so "@}" in the middle of a line is content.
  // It starts true, which makes "{@@}" an empty block. Blanks before the closing "@}" count as
  // content.
  bool line_start = true;
  while (!scan.AtEnd()) {
    const char c = scan.Peek();
    if (line_start && c == '@' && scan.Peek(1) == '}') {
      *out_start = start;
      *out_length = scan.pos - start;
      *out_first_line = first_line;
      scan.pos += 2;
      t = scan;
      return kOk;
    }
    if (IsLineBreak(c)) {
      SkipLineBreak(scan);
      line_start = true;
    } else {
      if (!IsSpace(c)) line_start = false;
      ++scan.pos;
    }
  }
  return kZvUnterminatedBlock;
}

int ScanExpressionExtent(ZvText& t, bool parenthesised, int32_t* out_start, int32_t* out_length) {
  if (parenthesised) {
    while (IsSpace(t.Peek()) && !t.AtEnd()) ++t.pos;
    if (t.Peek() != '(' || t.AtEnd()) return kZvSyntaxError;
  }
  ZvText scan = t;
  const int32_t start = scan.pos;
  int32_t depth = 0;
  // Tells a string's opening quote from a quote used as an operator. A quote opens a string at the
  // start and after an opening bracket, an operator, a comma or a semicolon; after a name, digit
  // or closing bracket it is an ordinary character. Blanks leave the flag as it was.
  bool string_may_start = true;
  for (;;) {
    if (scan.AtEnd()) {
      if (depth > 0) return kZvSyntaxError;
      break;
    }
    const char c = scan.Peek();
    // The ending character is neither consumed nor counted. A surplus closing bracket takes depth
    // below 0, which still counts as outside all brackets.
    if (depth <= 0 && !parenthesised && (c == ';' || IsLineBreak(c))) break;
    // Inside brackets an expression may span lines. Comments are skipped whole, so brackets and
    // quotes in them do not count, yet they remain part of the extent.
    if (depth > 0 && (IsSpace(c) || IsLineBreak(c) || c == '%' ||
                      (c == '/' && (scan.Peek(1) == '/' || scan.Peek(1) == '*')) ||
                      (c == '.' && scan.Peek(1) == '.' && scan.Peek(2) == '.'))) {
      SkipZvBlanks(scan);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
      ++scan.pos;
      string_may_start = true;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
      ++scan.pos;
      string_may_start = false;
      if (parenthesised && depth == 0) break;
    } else if (c == '\'' && string_may_start) {
      // Brackets in a string must not change the depth: in (x == 'a)') the first ")" is passed
      // over and the second closes the expression, giving length 11. A doubled quote or a
      // backslash before a quote does not end the string.
      ++scan.pos;
      while (!scan.AtEnd() && !IsLineBreak(scan.Peek())) {
        const char s = scan.Peek();
        if ((s == '\'' && scan.Peek(1) == '\'') || (s == '\\' && scan.Peek(1) == '\'')) {
          scan.pos += 2;
        } else if (s == '\'') {
          ++scan.pos;
          break;
        } else {
          ++scan.pos;
        }
      }
      string_may_start = false;
    } else {
      if (!IsSpace(c)) string_may_start = std::strchr("+-*/\\=<>~&|^:,;", c) != nullptr;
      ++scan.pos;
    }
  }
  *out_start = start;
  *out_length = scan.pos - start;
  t = scan;
  return kOk;
}

int StoreStringRecord(RecordWriter& record, ZvText& t, int32_t* out_start, int32_t* out_length) {
  int32_t start = 0, length = 0;
  if (const int rc = ParseQuotedString(t, &start, &length); rc != kOk) return rc;
  record.PutString(t.text + start, length);
  // The writer reports lack of room through this flag. By then the cursor is already past the
  // string.
  if (record.overflowed()) return kZvNotEnoughMemForZVFile;
  if (out_start != nullptr) *out_start = start;
  if (out_length != nullptr) *out_length = length;
  return kOk;
}

namespace {

// Where the line starting at k has its first character other than a space
// or tab.
int32_t LineContent(const char* text, int32_t length, int32_t k) {
  while (k < length && (text[k] == ' ' || text[k] == '\t')) ++k;
  return k;
}

// The length is compared first, so that a word is not matched beyond the end of the text.
bool StartsWith(const char* text, int32_t length, int32_t k, const char* word) {
  const int32_t n = static_cast<int32_t>(std::strlen(word));
  return length - k >= n && std::strncmp(text + k, word, static_cast<size_t>(n)) == 0;
}

// Whether only spaces and tabs follow k up to the line end.
bool BlankToLineEnd(const char* text, int32_t length, int32_t k) {
  k = LineContent(text, length, k);
  return k >= length || IsLineBreak(text[k]);
}

// A line that the help markup reads as a block of its own: a heading, a
// list or definition item, a table row, a rule, or a preformatted block's
// opening "{{{" alone on its line.
bool IsMarkupBlockLine(const char* text, int32_t length, int32_t k) {
  k = LineContent(text, length, k);
  if (k >= length) return false;
  const char c = text[k];
  if (c == '=' || c == '*' || c == '#' || c == ';' || c == ':' || c == '|') return true;
  if (StartsWith(text, length, k, "----")) return true;
  return StartsWith(text, length, k, "{{{") && BlankToLineEnd(text, length, k + 3);
}

// A line whose block ends with it, so that the next line must not join it:
// a heading, a table row, a rule or a preformatted block's closing "}}}".
bool EndsWithItsLine(const char* text, int32_t length, int32_t k) {
  // Tested before leading blanks are skipped: "}}}" counts only in the first column, as in the
  // reflow's own test for the end of a preformatted block.
  if (StartsWith(text, length, k, "}}}")) return true;
  k = LineContent(text, length, k);
  return k < length && (text[k] == '=' || text[k] == '|' || StartsWith(text, length, k, "----"));
}

}  // namespace

// With line_ending 1, "one\ntwo\n\n* x" becomes "one two\n\n* x". Inside preformatted sections the
// source's own line breaks are copied, not replaced by eol.
std::string ReflowTextBlock(const char* text, int32_t length, int32_t line_ending) {
  const char* eol = line_ending == 0 ? "\r" : line_ending == 1 ? "\n" : "\r\n";
  std::string out;
  out.reserve(static_cast<size_t>(length));
  int depth = 0;
  // Inside a markup "{{{" ... "}}}" block every line stays as written.
  bool markup_pre = false;
  int32_t line_start = 0;
  int32_t i = 0;
  auto at = [&](int32_t k) { return k < length ? text[k] : '\0'; };
  // Updates the state at the start of a line. An opening "{{{" line is thus already copied with
  // its own break, while a closing "}}}" line is handled as normal text again.
  auto begin_line = [&](int32_t k) {
    line_start = k;
    if (depth > 0) return;
    if (markup_pre)
      markup_pre = !StartsWith(text, length, k, "}}}");
    else
      markup_pre = StartsWith(text, length, LineContent(text, length, k), "{{{") &&
                   BlankToLineEnd(text, length, LineContent(text, length, k) + 3);
  };
  begin_line(0);
  while (i < length) {
    const char c = text[i];
    // The tags themselves are dropped from the output, and nested ones are counted. A "</pre>"
    // without an opening tag stays as text.
    if (length - i >= 5 && std::strncmp(text + i, "<pre>", 5) == 0) {
      ++depth;
      i += 5;
    } else if (depth > 0 && length - i >= 6 && std::strncmp(text + i, "</pre>", 6) == 0) {
      --depth;
      i += 6;
      // Removes one line break before the closing tag, be it CR LF, LF or CR.
      if (!out.empty() && out.back() == '\n') out.pop_back();
      if (!out.empty() && out.back() == '\r') out.pop_back();
    } else if (depth == 0 && !markup_pre && IsLineBreak(c)) {
      const bool paragraph = (c == '\r' && at(i + 1) == '\r') ||
                             (c == '\r' && at(i + 1) == '\n' && at(i + 2) == '\r') ||
                             (c == '\n' && at(i + 1) == '\n');
      // Judges the line that ends here by line_start, so it must come before begin_line moves on
      // to the next line.
      const bool ends_block = EndsWithItsLine(text, length, line_start);
      while (i < length && IsLineBreak(text[i])) ++i;
      // However long the run of line breaks was, exactly two are written.
      if (paragraph) {
        out += eol;
        out += eol;
      } else if (ends_block || IsMarkupBlockLine(text, length, i)) {
        // The markup reads the line as a block: it keeps its line break.
        out += eol;
      } else {
        out += ' ';
      }
      begin_line(i);
    } else {
      out += c;
      ++i;
      // For CR LF the new line begins only after the LF.
      if (depth == 0 && markup_pre && IsLineBreak(c) && !(c == '\r' && at(i) == '\n')) begin_line(i);
    }
  }
  return out;
}

int StoreTextBlockRecord(RecordWriter& record, ZvText& t, bool reflow, int32_t line_ending) {
  int32_t start = 0, length = 0, first_line = 0;
  if (const int rc = ParseTextBlock(t, &start, &length, &first_line); rc != kOk) return rc;
  const char* content = t.text + start;
  while (length > 0 && (IsSpace(*content) || IsLineBreak(*content))) ++content, --length;
  // Checked on the source length before any reflow work is done. The sum is 64-bit so that it
  // cannot wrap.
  if (int64_t{RecordListFill(record.block())} + record.words() + StringWords(length) >
      RecordListCapacity(record.block()))
    return kZvNotEnoughMemForZVFile;
  if (!reflow) {
    record.PutString(content, length);
  } else {
    // Otherwise the line break before "@}" would be reflowed into a trailing space.
    while (length > 0 && (IsSpace(content[length - 1]) || IsLineBreak(content[length - 1])))
      --length;
    const std::string flowed = ReflowTextBlock(content, length, line_ending);
    record.PutString(flowed.data(), static_cast<int32_t>(flowed.size()));
  }
  // Still needed after the check above, since reflow can lengthen the text: in CR LF mode a kept
  // single LF becomes two characters.
  return record.overflowed() ? kZvNotEnoughMemForZVFile : kOk;
}

}  // namespace kvx
