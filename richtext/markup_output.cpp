// Output side of the markup engine: templates and their expressions, line
// wrapping, the services callbacks use, and the character writers of the
// built-in formats.
#include <climits>
#include <initializer_list>
#include <cstring>

#include "richtext/markup.h"

namespace kvx {
namespace {

// One character per byte except UTF-8 continuation bytes and four-byte leads.
inline int32_t CharCount(unsigned char c) {
  if (c < 0x80) return 1;
  // For example "é" is the bytes C3 A9: the lead C3 counts 1 and A9 counts 0, so output_chars
  // grows by one while output_length grows by two.
  return (c & 0xE0) == 0xC0 || (c & 0xF0) == 0xE0 ? 1 : 0;
}

// The strict "<" keeps one byte of the output free after each checked write; MarkupProcess needs
// it for the closing zero. The sum is taken in 64 bits, so a large request cannot wrap round and
// seem to fit.
inline bool HasRoom(const MarkupContext* ctx, int64_t bytes) {
  return int64_t{ctx->output_length} + bytes < ctx->capacity;
}

// Does not test the room: callers ask HasRoom first for all the bytes they are about to write. The
// column counts bytes, output_chars counts characters, so the two drift apart on UTF-8 text.
inline void PutByte(MarkupContext* ctx, char c) {
  ctx->output[ctx->output_length++] = c;
  ctx->output_chars += CharCount(static_cast<unsigned char>(c));
  ++ctx->column;
}

// Writes the newline text; the column becomes the indentation.
inline void PutNewline(MarkupContext* ctx) {
  // Each newline byte counts as one character, so a CR LF newline adds two to output_chars.
  for (int32_t k = 0; k < ctx->newline_length; ++k) {
    ctx->output[ctx->output_length++] = ctx->newline[k];
    ++ctx->output_chars;
  }
  ctx->column = ctx->indentation;
}

// Asks for 12 bytes before writing anything; the longest result, a minus sign and ten digits,
// takes 11. On false the output is unchanged.
bool WriteNumber(MarkupContext* ctx, int32_t value) {
  if (!HasRoom(ctx, 12)) return false;
  char digits[12];
  int n = 0;
  // Negating in unsigned arithmetic also works for INT32_MIN, whose magnitude 2147483648 does not
  // fit an int32_t.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // The digits come out lowest first and are written back to front: 305 is stored as 5, 0, 3. The
  // loop runs at least once, so zero writes "0".
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) PutByte(ctx, '-');
  while (n > 0) PutByte(ctx, digits[--n]);
  return true;
}

// Writes text that holds no template markup, with line feeds as newlines.
bool CopyTemplateBytes(MarkupContext* ctx, const char* text, int32_t length) {
  for (int32_t k = 0; k < length; ++k) {
    if (text[k] == '\n') {
      // The room asked for covers the indentation as well as the newline bytes, since PutNewline
      // moves the column by that much.
      if (!HasRoom(ctx, ctx->newline_length + ctx->indentation)) return false;
      PutNewline(ctx);
    } else {
      if (!HasRoom(ctx, 1)) return false;
      PutByte(ctx, text[k]);
    }
  }
  return true;
}

// Expands [from, to) of a template; repetitions allowed when `outer`.
bool ExpandRange(const char* t, int32_t from, int32_t to, char e, MarkupContext* ctx, bool outer,
                 bool* stopped) {
  int32_t k = from;
  while (k < to) {
    const char c = t[k];
    // A repetition is two escapes, a braced count, the body and two closing escapes. With "%" as
    // escape, "%%{3}ab%%" writes "ababab". Inside a body `outer` is false, so repetitions do not
    // nest.
    if (c == e && outer && k + 2 < to && t[k + 1] == e && t[k + 2] == '{') {
      int32_t close = k + 3;
      while (close < to && t[close] != '}') ++close;
      if (close >= to) {
        *stopped = true;
        return true;
      }
      // The count is worked out before the body is expanded, so "p" in it gives the output length
      // in front of the repetition.
      int32_t count = EvalTemplateExpr(t + k + 3, close - k - 3, ctx);
      const int32_t body = close + 1;
      int32_t body_end = body;
      while (body_end + 1 < to && !(t[body_end] == e && t[body_end + 1] == e)) ++body_end;
      const bool closed = body_end + 1 < to;
      if (!closed) body_end = to - 1 > body ? to - 1 : body;
      // Remembered so that the body can be taken back, either because the count is zero or less or
      // because its copies do not fit.
      const int32_t start = ctx->output_length;
      const int32_t start_chars = ctx->output_chars;
      const int32_t start_column = ctx->column;
      bool inner_stop = false;
      // The body is expanded once whatever the count, so even a repetition of count 0 needs room
      // for one body for a moment.
      if (!ExpandRange(t, body, body_end, e, ctx, false, &inner_stop)) return false;
      // Bounds the output that one repetition can make from a large or wrapped count.
      if (count > 100) count = 100;
      if (count <= 0) {
        ctx->output_length = start;
        ctx->output_chars = start_chars;
        ctx->column = start_column;
      } else if (count > 1) {
        const int32_t piece = ctx->output_length - start;
        const int32_t piece_chars = ctx->output_chars - start_chars;
        // One copy is already written, so count - 1 more are needed: a piece of 5 bytes with count
        // 3 asks for 10. The product is formed in 64 bits.
        if (!HasRoom(ctx, int64_t{piece} * (count - 1))) {
          ctx->output_length = start;
          ctx->output_chars = start_chars;
          ctx->column = start_column;
          return false;
        }
        for (int32_t r = 1; r < count; ++r) {
          // Copies the expanded first piece, not the template, so expressions in the body are
          // evaluated once and every copy shows the same values.
          std::memmove(ctx->output + ctx->output_length, ctx->output + start,
                       static_cast<size_t>(piece));
          ctx->output_length += piece;
          ctx->output_chars += piece_chars;
        }
        // The column depends on the last line end in the piece. Without one it grows by all added
        // bytes. With one, just the bytes behind it count: "ab", LF, "cd" is 5 bytes with the line
        // end at offset 2, so 5 - 1 - 2 = 2 columns past the indentation.
        int32_t last_end = -1;
        for (int32_t q = start; q < start + piece; ++q)
          if (ctx->output[q] == '\n' || ctx->output[q] == '\r') last_end = q;
        if (last_end < 0)
          ctx->column += (count - 1) * piece;
        else
          ctx->column = ctx->indentation + (start + piece - 1 - last_end);
      }
      // An unclosed "{" in the body ends the whole template, not just the repetition. This is
      // reported through `stopped`, while a false return means that the output is full.
      if (inner_stop) {
        *stopped = true;
        return true;
      }
      k = closed ? body_end + 2 : to;
      continue;
    }
    // A single escape with a braced expression writes its value: with "%" as escape and level 2,
    // "h%{l+1}" writes "h3". An escape that starts none of the known forms falls through and is
    // copied as a plain byte.
    if (c == e && k + 1 < to && t[k + 1] == '{' && to - k >= 3) {
      int32_t close = k + 2;
      while (close < to && t[close] != '}') ++close;
      if (close >= to) {
        *stopped = true;
        return true;
      }
      if (!WriteNumber(ctx, EvalTemplateExpr(t + k + 2, close - k - 2, ctx))) return false;
      k = close + 1;
      continue;
    }
    if (c == e && k + 2 < to && t[k + 1] == 'L') {
      // GetListPrefix gives at most eight markers, so one test covers the whole loop.
      if (!HasRoom(ctx, 8)) return false;
      const char* prefix = GetListPrefix(ctx);
      for (; *prefix != 0; ++prefix) PutByte(ctx, *prefix);
      k += 2;
      continue;
    }
    // A run of plain bytes is copied at once when it fits.
    int32_t r = k + 1;
    while (r < to && t[r] != e && t[r] != '\n') ++r;
    // A run that does not fit as a whole goes byte by byte through CopyTemplateBytes, which then
    // reports the full output. Line feeds take that path too, because they must become the
    // context's newline.
    if (c != '\n' && HasRoom(ctx, r - k)) {
      for (; k < r; ++k) PutByte(ctx, t[k]);
      continue;
    }
    if (!CopyTemplateBytes(ctx, t + k, 1)) return false;
    ++k;
  }
  return true;
}

// --- Expressions -------------------------------------------------------------

// Precedence: ":" 1 (groups to the right), "?" 2, "|" 3, "&" 4,
// comparisons 5, "+" "-" 6, "*" "/" 7.
int Precedence(char op) {
  // Zero means "not an operator"; EvalTemplateExpr gives up on it. Parentheses are handled there
  // and do not come here.
  switch (op) {
    case ':': return 1;
    case '?': return 2;
    case '|': return 3;
    case '&': return 4;
    case '=': case '!': case '<': case '>': return 5;
    case '+': case '-': return 6;
    case '*': case '/': return 7;
    default: return 0;
  }
}

// Both operands are already evaluated. "?" and ":" are two separate operators that work as a pair:
// "l=2?7:9" at level 2 becomes 1?7, which is 7, then 7:9, which is 7; at level 1 it becomes 0:9,
// which is 9. A chosen value of 0 therefore falls through to the part behind ":".
int32_t Apply(char op, int32_t a, int32_t b) {
  // Sums, differences and products are formed unsigned so that an overflow wraps instead of being
  // undefined.
  const auto ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op) {
    case '?': return a != 0 ? b : 0;
    case '&': return a != 0 ? b : 0;
    case ':': return a != 0 ? a : b;
    case '|': return a != 0 ? a : b;
    case '=': return a == b;
    case '!': return a != b;
    case '<': return a < b;
    case '>': return a > b;
    case '+': return static_cast<int32_t>(ua + ub);
    case '-': return static_cast<int32_t>(ua - ub);
    case '*': return static_cast<int32_t>(ua * ub);
    case '/':
      // Both cases would be undefined in C++: a zero divisor gives 0, and INT32_MIN / -1, whose
      // result does not fit, gives INT32_MIN.
      if (b == 0) return 0;
      if (a == INT32_MIN && b == -1) return INT32_MIN;
      return a / b;
    default: return 0;
  }
}

}  // namespace

// Evaluates in one pass with a stack of values and a stack of pending operators. An empty or
// malformed expression, or one with too many pending operators, gives 1, so a repetition with a
// bad count writes its body once. The format's variable callback supplies upper-case names other
// than "L".
int32_t EvalTemplateExpr(const char* expr, int32_t length, MarkupContext* ctx) {
  constexpr int kMaxPending = 16;
  // There is at most one value more than there are pending operators, so 16 operators need 17
  // places.
  int32_t values[kMaxPending + 2];
  char ops[kMaxPending + 1];  // operators and '(' marks
  int nv = 0, no = 0;
  // Needs two values on the stack. This holds because an operator is pushed behind a value and
  // reductions run after the next value has been pushed.
  const auto reduce_one = [&] {
    const char op = ops[--no];
    const int32_t b = values[--nv];
    const int32_t a = values[nv - 1];
    values[nv - 1] = Apply(op, a, b);
  };
  int32_t k = 0;
  const auto skip = [&] {
    while (k < length && (expr[k] == ' ' || expr[k] == '\t')) ++k;
  };
  for (;;) {
    skip();
    while (k < length && expr[k] == '(') {
      if (no >= kMaxPending) return 1;
      ops[no++] = '(';
      ++k;
      skip();
    }
    if (k >= length) return 1;
    const char c = expr[k];
    int32_t v = 0;
    if (c >= '0' && c <= '9') {
      // Digits are gathered unsigned, so a number that is too long wraps round.
      uint32_t u = 0;
      while (k < length && expr[k] >= '0' && expr[k] <= '9') u = u * 10u + static_cast<uint32_t>(expr[k++] - '0');
      v = static_cast<int32_t>(u);
    } else {
      ++k;
      switch (c) {
        case 'i': v = ctx->index; break;
        case 'l': v = ctx->level; break;
        case 'o': v = ctx->position; break;
        case 'p': v = ctx->output_length; break;
        case 's': v = ctx->font_size; break;
        case 'x': v = ctx->heading_ids; break;
        // Lines are counted lazily: the counter is brought up to the current position just when a
        // template asks for it.
        case 'L': CountSourceLines(ctx); v = ctx->line; break;
        default:
          if (c >= 'A' && c <= 'Z') {
            const MarkupFormat* f = ctx->format;
            v = f != nullptr && f->variable != nullptr ? f->variable(c, f->variable_data) : 0;
          } else {
            return 1;
          }
      }
    }
    values[nv++] = v;
    skip();
    while (k < length && expr[k] == ')') {
      while (no > 0 && ops[no - 1] != '(') reduce_one();
      if (no > 0) --no;  // an unmatched ")" is ignored
      ++k;
      skip();
    }
    if (k >= length) break;
    const char op = expr[k];
    // Whatever follows a value must be an operator, so "2 3" gives 1.
    const int p = Precedence(op);
    if (p == 0) return 1;
    ++k;
    while (no > 0 && ops[no - 1] != '(') {
      const int top = Precedence(ops[no - 1]);
      // Equal precedence reduces first, which groups to the left: 8-3-2 is (8-3)-2 = 3. ":" is
      // left pending instead, so a:b:c is a:(b:c). A higher pending operator is reduced in both
      // cases.
      if (top > p || (top == p && op != ':')) reduce_one();
      else break;
    }
    if (no >= kMaxPending) return 1;
    ops[no++] = op;
  }
  while (no > 0) {
    // An unclosed "(" is treated as closed at the end of the expression.
    if (ops[no - 1] == '(') --no;
    else reduce_one();
  }
  return nv > 0 ? values[0] : 1;
}

// Null text writes nothing and succeeds; a negative length means zero-terminated text. False means
// that the output is full, and part of the template may already be written. An unclosed expression
// cuts the template short there and still returns true.
bool ExpandTemplate(const char* text, int32_t length, char escape, MarkupContext* ctx) {
  if (text == nullptr) return true;
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  bool stopped = false;
  return ExpandRange(text, 0, length, escape, ctx, true, &stopped);
}

// Call it after a write. Once the column has reached line_width it looks backwards for a break in
// the current line and puts the newline and indentation there. Returns 0 also when no break is
// found, leaving the line long, and 1 when the inserted bytes do not fit.
int WrapOutputLine(MarkupContext* ctx, const MarkupFormat* format) {
  if (format == nullptr || format->line_width <= 0 || ctx->column < format->line_width) return 0;
  // The output may have shrunk since the floor was set, as when NextCell drops blanks; a floor
  // beyond the end no longer describes these bytes.
  if (ctx->wrap_floor > ctx->output_length) ctx->wrap_floor = 0;
  char* out = ctx->output;
  int32_t at = -1, answer = 0;
  for (int32_t k = ctx->output_length - 1; k >= ctx->wrap_floor; --k) {
    if (out[k] == '\n' || out[k] == '\r') break;
    if (format->break_test != nullptr) {
      answer = format->break_test(out, ctx->output_length, k, ctx, format->break_test_data);
    } else {
      answer = out[k] == ' ' || out[k] == '\t' ? 1 : 0;
    }
    // Answer 1 replaces the byte by the line break, answer 2 keeps the byte and breaks behind it;
    // other answers continue the search to the left.
    if (answer == 1 || answer == 2) {
      at = k;
      break;
    }
  }
  if (at < 0) {
    // Bytes before the last one keep their answer: the next search stops here.
    ctx->wrap_floor = ctx->output_length > 0 ? ctx->output_length - 1 : 0;
    return 0;
  }
  const int32_t cut = answer == 1 ? at : at + 1;       // first byte replaced or moved
  const int32_t behind = ctx->output_length - (answer == 1 ? at + 1 : at + 1);
  // Example: "aaa bbb" with an LF newline and indentation 2 breaks at the blank at 3. The 3 bytes
  // behind it move by 1 + 2 - 1 = 2, the length goes from 7 to 9 and the column becomes 3 + 2 = 5.
  const int32_t inserted = ctx->newline_length + ctx->indentation - (answer == 1 ? 1 : 0);
  if (!HasRoom(ctx, inserted)) return 1;
  const int32_t tail_from = answer == 1 ? at + 1 : at + 1;
  // The tail must move before the newline is written over its old place, and memmove is needed
  // because the two ranges can overlap.
  std::memmove(out + tail_from + inserted, out + tail_from, static_cast<size_t>(behind));
  int32_t w = cut;
  for (int32_t k = 0; k < ctx->newline_length; ++k) out[w++] = ctx->newline[k];
  for (int32_t k = 0; k < ctx->indentation; ++k) out[w++] = ' ';
  ctx->output_length += inserted;
  ctx->output_chars += inserted;
  ctx->column = behind + ctx->indentation;
  // The next search stops behind the inserted indentation, so its blanks are not taken for a
  // break.
  ctx->wrap_floor = w;
  return 0;
}

// --- Services ---------------------------------------------------------------

int AppendOutputText(MarkupContext* ctx, const char* text, int32_t length) {
  if (text == nullptr) return 0;
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  if (!HasRoom(ctx, length)) return 1;
  for (int32_t k = 0; k < length; ++k) PutByte(ctx, text[k]);
  // With the column at 0, WrapOutputLine returns at once. Callers that want the bytes counted must
  // set the column again, as Parser::Raw does.
  ctx->column = 0;
  return 0;
}

// Takes count bytes from the position, clamped to what is left of the source. With `write` false
// they are just passed over. If writing fails the position stays where it was, though a character
// writer may already have put out part of the text.
int CopySourceText(MarkupContext* ctx, int32_t count, bool write, bool through_writer) {
  const int32_t rest = ctx->source_length - ctx->position;
  if (count > rest) count = rest;
  if (count < 0) count = 0;
  const int32_t end = ctx->position + count;
  if (write) {
    const MarkupFormat* f = ctx->format;
    if (through_writer && f != nullptr && f->char_writer != nullptr) {
      int32_t p = ctx->position;
      while (p < end) {
        const int32_t before = p;
        if (const int rc = f->char_writer(ctx->source, end, &p, ctx, f->char_writer_data); rc != 0)
          return rc;
        // A writer that does not move on is stepped over by one byte; otherwise the loop would not
        // end.
        if (p <= before) p = before + 1;
      }
    } else {
      if (!HasRoom(ctx, count)) return 1;
      for (int32_t k = ctx->position; k < end; ++k) PutByte(ctx, ctx->source[k]);
    }
  }
  ctx->position = end;
  ctx->column = 0;
  return 0;
}

void ClearOutput(MarkupContext* ctx) {
  ctx->output_length = 0;
  // The floor is an index into the output and goes back with it.
  ctx->wrap_floor = 0;
}

// Offers the bytes behind the source text, capacity - source_length of them, as working space.
// Either pointer may be null.
void GetScratchSpace(MarkupContext* ctx, char** space, int32_t* size) {
  if (space != nullptr) *space = ctx->source + ctx->source_length;
  if (size != nullptr) *size = ctx->capacity - ctx->source_length;
}

void GetFormatInfo(const MarkupContext* ctx, const MarkupFormat** format, uint32_t* flags,
                   int32_t* font_size) {
  if (format != nullptr) *format = ctx->format;
  if (flags != nullptr) *flags = ctx->flags;
  if (font_size != nullptr) *font_size = ctx->font_size;
}

int32_t GetSourcePos(const MarkupContext* ctx) { return ctx->position; }
int32_t GetOutputLength(const MarkupContext* ctx) { return ctx->output_length; }
int32_t GetOutputChars(const MarkupContext* ctx) { return ctx->output_chars; }

void GetLinkTarget(const MarkupContext* ctx, int32_t* start, int32_t* length) {
  // Shifted by the same amount as the positions that Parser::Abs gives to hooks.
  if (start != nullptr) *start = ctx->link_start + ctx->position_adjust;
  if (length != nullptr) *length = ctx->link_length;
}

void GetOutputBuffer(MarkupContext* ctx, char** buffer, int32_t* length) {
  if (buffer != nullptr) *buffer = ctx->output;
  if (length != nullptr) *length = ctx->output_length;
}

// Builds one marker per open level, outermost first, for the first eight levels: an ordered list
// inside a bullet list gives "*#". The text lives in the context and is overwritten by the next
// call.
const char* GetListPrefix(MarkupContext* ctx) {
  int32_t n = 0;
  for (int32_t k = 0; k < ctx->list_depth && k < 8; ++k) {
    const int32_t kind = ctx->lists[k];
    char c = '#';
    switch (kind) {
      case kListBullet: c = '*'; break;
      case kListTerm: c = ';'; break;
      case kListDescription: case kListIndent: c = ':'; break;
      case kListCell: case kListHeaderCell: c = '|'; break;
      default: break;
    }
    ctx->list_prefix[n++] = c;
  }
  ctx->list_prefix[n] = 0;
  return ctx->list_prefix;
}

// Continues from counted_to, so repeated calls up to a growing position do not scan the same bytes
// again. CR, LF and CR LF each count as one line end.
void CountSourceLines(MarkupContext* ctx) {
  int32_t k = ctx->counted_to;
  const int32_t end = ctx->position < ctx->source_length ? ctx->position : ctx->source_length;
  for (; k < end; ++k) {
    const char c = ctx->source[k];
    if (c == '\n') {
      ++ctx->line;
    } else if (c == '\r') {
      ++ctx->line;
      if (k + 1 < end && ctx->source[k + 1] == '\n') ++k;
      else if (k + 1 == end && k + 1 < ctx->source_length && ctx->source[k + 1] == '\n') {
        // The LF of this CR LF lies at the position: count it with the CR.
        ++k;
      }
    }
  }
  // A position behind counted_to leaves the count as it is; lines are not taken back.
  if (k > ctx->counted_to) ctx->counted_to = k;
}

// --- Character writers -------------------------------------------------------

int WriteEscapedChar(const char* source, int32_t, int32_t* position, MarkupContext* ctx,
                     void* table) {
  const char c = source[*position];
  for (const auto* e = static_cast<const EscapeEntry*>(table); e != nullptr && e->replacement != nullptr; ++e) {
    if (e->character == c) {
      if (!ExpandTemplate(e->replacement, -1, ctx->escape, ctx)) return 1;
      ++*position;
      return 0;
    }
  }
  if (!HasRoom(ctx, 1)) return 1;
  PutByte(ctx, c);
  ++*position;
  return 0;
}

// Puts "~" in front of a byte that would read as markup after the last byte written. A pair holds
// the byte and the predecessor that makes it special, with 0 for whatever predecessor. At a line
// start the text "**" becomes "~*~*": the first star follows a line end, the second a star.
int WriteMarkupChar(const char* source, int32_t, int32_t* position, MarkupContext* ctx, void*) {
  static constexpr char kPairs[][2] = {
      {'*', '\n'}, {'#', '\n'}, {';', '\n'}, {':', '\n'}, {'=', '\n'}, {'-', '\n'},
      {'*', '*'},  {'/', '/'},  {'#', '#'},  {'_', '_'},  {'^', '^'},  {',', ','},
      {'[', '['},  {']', ']'},  {'{', '{'},  {'}', '}'},  {'<', '<'},  {'>', '>'},
      {'\\', '\\'}, {'~', 0}};
  const char c = source[*position];
  // Empty output counts as a line start, and CR is treated like LF, so one set of pairs serves
  // both newline styles.
  char last = '\n';
  if (ctx->output_length > 0) {
    last = ctx->output[ctx->output_length - 1];
    if (last == '\r') last = '\n';
  }
  bool tilde = false;
  for (const auto& pair : kPairs) {
    if (pair[0] == c && (pair[1] == 0 || pair[1] == last)) {
      tilde = true;
      break;
    }
  }
  if (!HasRoom(ctx, tilde ? 2 : 1)) return 1;
  if (tilde) PutByte(ctx, '~');
  PutByte(ctx, c);
  ++*position;
  return 0;
}

int WriteRtfChar(const char* source, int32_t length, int32_t* position, MarkupContext* ctx, void*) {
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  const int32_t p = *position;
  const unsigned char c = s[p];
  if (c < 0x80) {
    if (!HasRoom(ctx, 2)) return 1;
    if (c == '\\' || c == '{' || c == '}') PutByte(ctx, '\\');
    PutByte(ctx, static_cast<char>(c));
    *position = p + 1;
    return 0;
  }
  int32_t code = -1, used = 1;
  if ((c & 0xE0) == 0xC0 && p + 1 < length && (s[p + 1] & 0xC0) == 0x80) {
    code = ((c & 0x1F) << 6) | (s[p + 1] & 0x3F);
    used = 2;
  } else if ((c & 0xF0) == 0xE0 && p + 2 < length && (s[p + 1] & 0xC0) == 0x80 &&
             (s[p + 2] & 0xC0) == 0x80) {
    // Three-byte example: "€" is E2 82 AC, so 8192 + 128 + 44 = 8364.
    code = ((c & 0x0F) << 12) | ((s[p + 1] & 0x3F) << 6) | (s[p + 2] & 0x3F);
    used = 3;
  }
  if (code >= 0) {
    if (!HasRoom(ctx, 10)) return 1;
    PutByte(ctx, '\\');
    PutByte(ctx, 'u');
    if (!WriteNumber(ctx, code >= 32768 ? code - 65536 : code)) return 1;
    // Readers without Unicode support show this byte in place of the character.
    PutByte(ctx, '?');
  }
  *position = p + used;
  return 0;
}

int WriteRtfText(const char* target, int32_t length, MarkupContext* ctx, void*) {
  for (int32_t p = 0; p < length;) {
    if (target[p] == '"') {
      // A quote would end the field instruction's argument.
      if (AppendOutputText(ctx, "%22", 3) != 0) return 1;
      ++p;
      continue;
    }
    if (const int rc = WriteRtfChar(target, length, &p, ctx, nullptr); rc != 0) return rc;
  }
  return 0;
}

// A character writer that drops the text: it moves past the byte without writing it.
int SkipChar(const char*, int32_t, int32_t* position, MarkupContext*, void*) {
  ++*position;
  return 0;
}

int WriteNothing(const char*, int32_t, MarkupContext*, void*) { return 0; }

// Refuses breaks that would change the meaning of the written markup: within a table, where a row
// must stay on one line, and in front of a byte that starts a list item, cell or heading at a line
// start. A blank at the very end is refused until the byte behind it is known.
int MarkupBreakTest(const char* output, int32_t length, int32_t index, MarkupContext* ctx, void*) {
  const char* prefix = GetListPrefix(ctx);
  if (std::strchr(prefix, '|') != nullptr) return 0;
  if (output[index] != ' ' || index + 1 >= length) return 0;
  const char next = output[index + 1];
  return next == '*' || next == '#' || next == '|' || next == '=' ? 0 : 1;
}

// Answer 2 keeps the blank in front of the break. RTF readers ignore line ends, so without the
// blank the two words would run together.
int RtfBreakTest(const char* output, int32_t, int32_t index, MarkupContext*, void*) {
  return output[index] == ' ' ? 2 : 0;
}

namespace {

// Blanks are percent-encoded so that wrapping never breaks a target.
constexpr EscapeEntry kHtmlTargetEscapes[] = {
    {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&#39;"},
    {' ', "%20"}, {'\t', "%09"}, {0, nullptr}};

// Folds just the text, and just ASCII letters, so the prefix must be given in lower case.
bool StartsWithNoCase(const char* text, int32_t length, const char* prefix) {
  int32_t k = 0;
  for (; prefix[k] != 0; ++k) {
    if (k >= length) return false;
    char c = text[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[k]) return false;
  }
  return true;
}

}  // namespace

// A target that begins with one of these schemes, in upper or lower case, is replaced by "#" as a
// whole; other targets are written byte by byte through the table above.
int WriteHtmlTarget(const char* target, int32_t length, MarkupContext* ctx, void*) {
  for (const char* scheme : {"javascript:", "vbscript:", "data:"})
    if (StartsWithNoCase(target, length, scheme)) return AppendOutputText(ctx, "#", 1);
  for (int32_t p = 0; p < length;)
    if (const int rc = WriteEscapedChar(target, length, &p, ctx,
                                        const_cast<EscapeEntry*>(kHtmlTargetEscapes));
        rc != 0)
      return rc;
  return 0;
}

// Backslash and braces are percent-encoded, and the "%" of the code is itself escaped for LaTeX:
// "{" becomes "\%7B". Writing through AppendOutputText leaves the column at 0.
int WriteLatexTarget(const char* target, int32_t length, MarkupContext* ctx, void*) {
  for (int32_t p = 0; p < length; ++p) {
    const char c = target[p];
    const char* text = nullptr;
    switch (c) {
      case '\\': text = "\\%5C"; break;
      case '{': text = "\\%7B"; break;
      case '}': text = "\\%7D"; break;
      case '%': text = "\\%"; break;
      case '#': text = "\\#"; break;
      default: break;
    }
    const int rc = text != nullptr ? AppendOutputText(ctx, text, -1) : AppendOutputText(ctx, &c, 1);
    if (rc != 0) return rc;
  }
  return 0;
}

int WriteLatexVerbatimChar(const char* source, int32_t length, int32_t* position,
                           MarkupContext* ctx, void*) {
  static constexpr char kEnd[] = "\\end{verbatim}";
  constexpr int32_t kEndLength = sizeof kEnd - 1;
  const int32_t p = *position;
  if (!HasRoom(ctx, 2)) return 1;
  PutByte(ctx, source[p]);
  // The length is tested before the comparison, so memcmp does not read past the source. The
  // inserted blank is the second byte that the room test above allows for.
  if (source[p] == '\\' && length - p >= kEndLength &&
      std::memcmp(source + p, kEnd, kEndLength) == 0)
    PutByte(ctx, ' ');  // "\ end{verbatim}" does not end the environment
  *position = p + 1;
  return 0;
}

// A line that begins with "." or "'" would be read as a request, so "\&", which prints nothing,
// goes in front. A backslash is written as "\e". The longest result is three bytes.
int WriteManChar(const char* source, int32_t, int32_t* position, MarkupContext* ctx, void*) {
  const char c = source[*position];
  const bool line_start = ctx->output_length == 0 || ctx->output[ctx->output_length - 1] == '\n' ||
                          ctx->output[ctx->output_length - 1] == '\r';
  if (!HasRoom(ctx, 3)) return 1;
  if (c == '\\') {
    PutByte(ctx, '\\');
    PutByte(ctx, 'e');
  } else {
    if (line_start && (c == '.' || c == '\'')) {
      PutByte(ctx, '\\');
      PutByte(ctx, '&');
    }
    PutByte(ctx, c);
  }
  ++*position;
  return 0;
}

// Keeps wrapping from moving a "." or "'" to a line start. WriteManChar tested those bytes when
// they stood in mid-line and put no "\&" in front.
int ManBreakTest(const char* output, int32_t length, int32_t index, MarkupContext*, void*) {
  if (output[index] != ' ' || index + 1 >= length) return 0;
  return output[index + 1] == '.' || output[index + 1] == '\'' ? 0 : 1;
}

}  // namespace kvx
