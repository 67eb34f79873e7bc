// Statement scanner: splits source text into statement records, parses the
// function header and gives every assigned name a variable slot. Entry
// points (scanner.h): ScanStatements, called by the function compiler
// (compile_function.cpp); its token readers (SkipBlanksAndComments,
// MatchKeyword, FindOrAddVariable) by the other files of engine/compiler.
#include "engine/compiler/scanner.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/compiler/compiler_settings.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"

namespace kvx {

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }
bool IsLineBreak(unsigned char c) { return c == '\n' || c == '\r'; }

// Consumes one line break (CR LF counts as one).
void SkipLineBreak(const char* text, int length, int* pos) {
  // Steps over the CR here and the LF below, so a CR LF pair moves two characters while the
  // callers count one line.
  if (text[*pos] == '\r' && *pos + 1 < length && text[*pos + 1] == '\n') ++*pos;
  ++*pos;
}

bool StartsWith(const char* text, int length, int pos, const char* s, int n) {
  if (n <= 0) return false;
  // Compares just the characters that are left, so a marker cut off by the end of the text still
  // matches: with a four-character marker and two characters remaining, those two decide.
  // StartsWithWhole demands the full marker instead.
  int cmp = length - pos < n ? length - pos : n;
  return cmp > 0 && std::memcmp(text + pos, s, cmp) == 0;
}

bool StartsWithWhole(const char* text, int length, int pos, const char* s, int n) {
  return n > 0 && length - pos >= n && std::memcmp(text + pos, s, n) == 0;
}

// Rounds up to a multiple of four bytes, one record word: 5 gives 8 and 8 stays 8.
int Align4(int n) { return (n + 3) & ~3; }

// Position just past a function or constant name with an optional
// "::name" qualifier.
void SkipQualifiedName(const char* text, int length, int* pos) {
  while (*pos < length && IsIdentChar(text[*pos])) ++*pos;
  // The qualifier is taken only when a name really starts behind "::"; otherwise the position
  // stays before the colons and the caller sees them.
  if (*pos + 2 < length && text[*pos] == ':' && text[*pos + 1] == ':' && IsIdentStart(text[*pos + 2])) {
    *pos += 2;
    while (*pos < length && IsIdentChar(text[*pos])) ++*pos;
  }
}

// Moves *pos over the gap as well as testing it, so callers that may have to go back pass a copy.
// A line break counts as an end. At the end of the text the result is kSkipEnded too, which is
// tested first so that text[*pos] is not read there.
bool AtStatementEnd(EngineContext* ctx, const char* text, int length, int* pos, int* line) {
  int r = SkipBlanksAndComments(ctx, text, length, pos, true, false, line);
  return r == kSkipEnded || text[*pos] == ',' || text[*pos] == ';';
}

struct ExtractOptions {
  bool stop_at_close_paren = false;  // a top-level ")" ends the statement
};

// Copies one statement to dest, dropping blanks and comments, and stops in front of a top-level
// "," or ";" so that the caller can tell which one ended it. With targets given, the text is split
// at the first assignment sign: "x = a + 1;" leaves "x" at offset 0 and "a+1" at offset 4, with
// lengths 1 and 3 and one target. The tests on neighbouring characters use what was already
// written, through last(), rather than the raw source.
int ExtractImpl(EngineContext* ctx, const char* text, int length, int* pos, char* dest, int room,
                int* right_length, int* targets, int* left_length, int* line,
                const ExtractOptions& opt) {
  const bool split = targets != nullptr;
  int part_start = 0;  // start of the part being written
  int out = 0;
  bool split_done = false;
  int left_len = 0;
  int separators = 0;
  uint32_t kinds = 0;  // bit stack of open brackets, 1 = "["
  int depth = 0;
  // Counts the "[" open at every level, not just the innermost one, for the separator clean-up
  // below.
  int square_open = 0;
  size_t vb_len = 0, ve_len = 0;
  const char* vb = VerbatimBegin(ctx, &vb_len);
  const char* ve = VerbatimEnd(ctx, &ve_len);

  // Gives 0 at the start of a part, so the right part does not see the end of the left part: in
  // "x='a'" the quote opens text instead of transposing x.
  auto last = [&]() -> unsigned char { return out > part_start ? dest[out - 1] : 0; };
  auto put = [&](char c) -> bool {
    if (out >= room) return false;
    dest[out++] = c;
    return true;
  };
  auto in_left = [&]() { return split && !split_done; };
  auto left_first = [&]() -> unsigned char { return out > 0 ? dest[0] : 0; };
  auto innermost_square = [&]() { return depth > 0 && ((kinds >> (depth - 1)) & 1u) != 0; };

  while (*pos < length) {
    unsigned char c = text[*pos];
    // Verbatim text.
    if (vb && StartsWithWhole(text, length, *pos, vb, static_cast<int>(vb_len))) {
      // With the flag set, a marker met after this part already has text ends the statement there;
      // the marker stays unread at *pos.
      if (out > part_start && VerbatimFlag(ctx)) break;
      int p = *pos + static_cast<int>(vb_len);
      for (size_t i = 0; i < vb_len; ++i)
        if (!put(vb[i])) return kErrExprTooLarge;
      while (p < length) {
        // Without a closing marker the copy runs to the end of the text. Everything in between is
        // copied unchanged, brackets and line breaks included.
        if (ve && StartsWithWhole(text, length, p, ve, static_cast<int>(ve_len))) {
          for (size_t i = 0; i < ve_len; ++i)
            if (!put(ve[i])) return kErrExprTooLarge;
          p += static_cast<int>(ve_len);
          break;
        }
        if (text[p] == '\n' && line) ++*line;
        if (!put(text[p])) return kErrExprTooLarge;
        ++p;
      }
      *pos = p;
      if (VerbatimFlag(ctx)) {
        int n = VerbatimSuffixLength(ctx, text + *pos, length - *pos);
        for (int i = 0; i < n; ++i)
          if (!put(text[*pos + i])) return kErrExprTooLarge;
        *pos += n;
      }
      continue;
    }
    // Text literals.
    if (c == '\'') {
      unsigned char l = last();
      // A quote behind one of these is the transpose operator and is copied alone. Blanks are
      // already gone from dest, so in "[a 'b']" it is the comma inserted for the blank that makes
      // the quote open a text.
      bool transpose = l == '.' || IsIdentChar(l) || l == ']' || l == ')';
      if (!put('\'')) return kErrExprTooLarge;
      ++*pos;
      if (transpose) continue;
      while (*pos < length) {
        unsigned char d = text[*pos];
        if (IsLineBreak(d)) break;  // left unterminated for the expression compiler
        // An escaped character is copied together with its backslash, so an escaped quote does not
        // close the text. A doubled quote needs no case of its own: the first closes one text and
        // the second opens the next, and both reach dest unchanged.
        if (d == '\\' && *pos + 1 < length && !IsLineBreak(text[*pos + 1])) {
          if (!put('\\') || !put(text[*pos + 1])) return kErrExprTooLarge;
          *pos += 2;
          continue;
        }
        if (!put(static_cast<char>(d))) return kErrExprTooLarge;
        ++*pos;
        if (d == '\'') break;
      }
      continue;
    }
    // Inline base64 data.
    if (c == '@' && *pos + 1 < length && text[*pos + 1] == '/') {
      if (!put('@') || !put('/')) return kErrExprTooLarge;
      *pos += 2;
      while (*pos < length) {
        unsigned char d = text[*pos];
        if (IsIdentChar(d) || d == '+' || d == '/' || d == '=') {
          // "_" counts as an identifier character but does not belong to base64 data, so it ends
          // the run.
          if (d == '_') break;
          if (!put(static_cast<char>(d))) return kErrExprTooLarge;
          ++*pos;
        } else if (IsBlank(d) || IsLineBreak(d)) {
          // Blanks and breaks inside the data are dropped, which lets it span lines. A CR followed
          // by LF is not counted here because the LF will be.
          if (d == '\n' || (d == '\r' && !(*pos + 1 < length && text[*pos + 1] == '\n')))
            if (line) ++*line;
          ++*pos;
        } else {
          break;
        }
      }
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      // kinds holds one bit for each open level, so the depth is capped at 31 and the shifts stay
      // inside 32 bits. Opening a 32nd bracket is an error.
      if (depth >= 31) return kErrTooManyNestedPar;
      if (c == '[') {
        kinds |= 1u << depth;
        ++square_open;
      } else {
        kinds &= ~(1u << depth);
      }
      ++depth;
      if (!put(static_cast<char>(c))) return kErrExprTooLarge;
      ++*pos;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) {
        // Leaves the ")" unread: it closes the argument list around a default value and belongs to
        // ParseFunctionHeader.
        if (c == ')' && opt.stop_at_close_paren) break;
        return c == ')' ? kErrUnexpectedRightPar
                        : c == ']' ? kErrUnexpectedRightBracket : kErrUnexpectedRightBrace;
      }
      bool sq = innermost_square();
      if (c == ']' && !sq) return kErrUnexpectedRightBracket;
      // The bit stack separates "[" from the other two kinds and does not tell "(" from "{", so
      // this check covers square brackets alone.
      if (c != ']' && sq) return c == ')' ? kErrUnexpectedRightPar : kErrUnexpectedRightBrace;
      if (c == ']') {
        --square_open;
        // A separator directly before "]" separates nothing and is taken back: "[1,2;]" becomes
        // "[1,2]".
        if (last() == ',' || last() == ';') --out;
      }
      --depth;
      if (!put(static_cast<char>(c))) return kErrExprTooLarge;
      ++*pos;
      continue;
    }
    if (c == ',' || c == ';') {
      if (depth == 0) break;
      ++*pos;
      // Runs of separators shrink to one while a "[" is open, and ";" wins over ",": "[1,;2]" and
      // "[1;,2]" both become "[1;2]".
      if (square_open > 0) {
        if (last() == ';') continue;
        if (last() == ',') {
          dest[out - 1] = static_cast<char>(c);
          continue;
        }
      }
      // Targets are counted by the separators at the first level of a left part in brackets. "[a,
      // b(1,2)] = f(x)" has one at depth 1, while the comma at depth 2 is passed over, so targets
      // becomes 2.
      if (in_left() && depth == 1 && (left_first() == '(' || left_first() == '[')) ++separators;
      if (!put(static_cast<char>(c))) return kErrExprTooLarge;
      continue;
    }
    if (c == '=' && depth == 0 && in_left() && out > 0) {
      unsigned char l = last();
      bool next_eq = *pos + 1 < length && text[*pos + 1] == '=';
      // Keeps comparisons whole. In "a==b" the first "=" is ruled out by the one behind it and the
      // second by the one before it; "~=", "<=" and ">=" are ruled out by their first character.
      // Once the split is made, in_left() is false and later signs are copied as ordinary text.
      if (l != '~' && l != '<' && l != '>' && l != '=' && !next_eq) {
        left_len = out;
        split_done = true;
        // The right part starts on a word boundary behind the left one. left_length keeps the
        // length before rounding, so a reader of the record must round it up again to find the
        // right part.
        out = Align4(out);
        if (out > room) return kErrExprTooLarge;
        part_start = out;
        ++*pos;
        // Blanks right after "=" are not element separators.
        SkipBlanksAndComments(ctx, text, length, pos, true, false, line);
        continue;
      }
    }
    bool skippable = IsBlank(c) || IsLineBreak(c) || c == '%' ||
                     (c == '/' && *pos + 1 < length && (text[*pos + 1] == '/' || text[*pos + 1] == '*')) ||
                     (c == '.' && *pos + 2 < length && text[*pos + 1] == '.' && text[*pos + 2] == '.');
    if (skippable) {
      int r = SkipBlanksAndComments(ctx, text, length, pos, true, false, line);
      if (*pos >= length) break;
      if (r == kSkipEnded) {  // a line break
        // A top-level break ends the statement. It has already been consumed and counted, unlike a
        // "," or ";", which is left for the caller.
        if (depth == 0) break;
        if (!innermost_square()) {
          // Inside "(" or "{" the break separates nothing: two identifier
          // characters around it are an error, as around blanks, rather
          // than one name or number made of both ("2" and "3" read as 23).
          if (IsIdentChar(last()) && *pos < length && IsIdentChar(text[*pos])) return kErrSyntaxErr;
          continue;
        }
        // Inside "[" a line break starts a new row: a matrix with "1,2" and "3,4" on two lines
        // becomes "[1,2;3,4]". A comma at the end of the line is turned into the row separator,
        // and a break behind ";" or "[" adds nothing.
        if (last() == ',') {
          dest[out - 1] = ';';
        } else if (last() != ';' && last() != '[') {
          if (!put(';')) return kErrExprTooLarge;
        }
        continue;
      }
      unsigned char n = text[*pos];
      if (!innermost_square()) {
        // Two names with just a blank between them cannot be joined without changing their
        // meaning, so "a b" outside square brackets is an error.
        if (IsIdentChar(last()) && IsIdentChar(n)) return kErrSyntaxErr;
        continue;
      }
      if (n == ']') continue;
      // An operator run followed by a blank is a binary operator.
      int q = *pos;
      while (q < length && std::strchr("+-*/\\^.<>=~?:|&", text[q]) != nullptr && text[q] != 0) ++q;
      // Blanks decide between one element and two. In "[a - b]" the sign has a blank behind it, so
      // it is copied as a binary operator and gives "[a-b]". In "[a -b]" it touches b, so a comma
      // is inserted below and the result is "[a,-b]".
      if (q > *pos && q < length && IsBlank(text[q])) {
        for (int i = *pos; i < q; ++i)
          if (!put(text[i])) return kErrExprTooLarge;
        *pos = q;
        int r2 = SkipBlanksAndComments(ctx, text, length, pos, true, false, line);
        // The right operand has to stand on the same line unless "..." continues it; a break here
        // would otherwise be lost without making a row.
        if (r2 == kSkipEnded) return kErrSyntaxErr;
        continue;
      }
      unsigned char l = last();
      if (l != '[' && l != ';' && l != ',') {
        if (!put(',')) return kErrExprTooLarge;
        // A blank separates targets just as a comma does: "[a b] = f" has two targets.
        if (in_left() && left_first() == '[') ++separators;
      }
      // The comma just written already stands for this one, so "[a ,b]" gives "[a,b]" and not an
      // empty element. A ";" is left in place, and the separator rule above then replaces the
      // comma with it.
      if (text[*pos] == ',') ++*pos;
      continue;
    }
    if (!put(static_cast<char>(c))) return kErrExprTooLarge;
    ++*pos;
  }
  // When no assignment was found the whole text is the right part and targets is 0, which is how
  // callers recognise a plain expression.
  if (split) {
    if (split_done) {
      *left_length = left_len;
      *right_length = out - part_start;
      *targets = 1 + separators;
    } else {
      *left_length = 0;
      *right_length = out;
      *targets = 0;
    }
  } else {
    *right_length = out;
  }
  return kOk;
}

// Finds the variable slot of every assignment target in a left part.
int AssignTargetSlots(EngineContext* ctx, const char* left, int len, char* table, int* count,
                      int capacity) {
  int p = 0;
  if (p < len && (left[p] == '[' || left[p] == '(')) ++p;
  while (p < len) {
    while (p < len && (IsBlank(left[p]) || left[p] == ',')) ++p;
    if (p >= len || left[p] == ']' || left[p] == ')') break;
    int slot = 0;
    // The slot number is not used here; the call is made to add the name to the table. For
    // "[a(1),~,s.x]" the names a and s are entered, while "~" is passed without an entry.
    if (int e = FindOrAddVariable(left, len, &p, table, count, capacity, false, true, &slot, nullptr, ctx))
      return e;
    // Skip subscripts and field selections up to the next target.
    while (p < len) {
      unsigned char c = left[p];
      if (c == '(' || c == '{') {
        int depth = 0;
        while (p < len) {
          unsigned char d = left[p];
          if (d == '\'' ) {
            unsigned char prev = p > 0 ? left[p - 1] : 0;
            // Text inside a subscript is skipped as a unit, so that a bracket in it, as in
            // "c('(')", does not change the depth. The test for a transpose quote is the same as
            // in ExtractImpl.
            if (!(IsIdentChar(prev) || prev == '.' || prev == ']' || prev == ')')) {
              ++p;
              while (p < len && left[p] != '\'') {
                if (left[p] == '\\') ++p;
                ++p;
              }
            }
          } else if (d == '(' || d == '{' || d == '[') {
            ++depth;
          } else if (d == ')' || d == '}' || d == ']') {
            if (--depth == 0) {
              ++p;
              break;
            }
          }
          ++p;
        }
      } else if (c == '.' && p + 1 < len && IsIdentStart(left[p + 1])) {
        ++p;
        while (p < len && IsIdentChar(left[p])) ++p;
      } else if (c == '.' && p + 1 < len && left[p + 1] == '(') {
        // Steps over the dot of a dynamic field ".(" and lets the next turn skip the bracketed
        // expression like a subscript.
        ++p;
      } else {
        break;
      }
    }
    if (p < len && left[p] != ',' && !IsBlank(left[p]) && left[p] != ']' && left[p] != ')') ++p;
  }
  return kOk;
}

// State shared by the helpers below. The source is read at pos, with line following it, and
// records are appended at word index used. names and var_count describe the variable table being
// filled, which in function mode lies inside the function block itself.
struct Scanner {
  EngineContext* ctx;
  int32_t* records;
  int capacity;
  // Counted in 32-bit words. CommitRecord alone advances it, so text written behind it is
  // provisional and is overwritten if no commit follows.
  int used;
  const char* text;
  int length;
  int pos;
  int line;
  char* names;
  int* var_count;
  int var_capacity;
};

// Room for a record with the given text bytes: 185 when the header does not
// fit, 188 when the text does not.
int RecordRoom(const Scanner& s, int* text_room) {
  int free_words = s.capacity - s.used;
  // A record needs at least its header; exactly that many free words leave a text room of 0,
  // enough for statements without text such as "else".
  if (free_words < kStatementRecordHeaderWords) return kErrCompOutOfMemory;
  *text_room = 4 * (free_words - kStatementRecordHeaderWords);
  return kOk;
}

// A statement that does not fit behind the records already made needs more
// free space rather than a shorter statement, so that the caller can grow
// the engine and compile again.
int RecordOverflow(const Scanner& s, int e) {
  return e == kErrExprTooLarge && s.used > 0 ? kErrCompOutOfMemory : e;
}

// The next record starts at the first unused word, and its text follows the header directly.
// Extraction therefore writes the text in place before the header values are known.
StatementRecord* NewRecord(Scanner& s) { return reinterpret_cast<StatementRecord*>(s.records + s.used); }
char* RecordText(Scanner& s) { return reinterpret_cast<char*>(s.records + s.used + kStatementRecordHeaderWords); }

void CommitRecord(Scanner& s, int kind, int line, int targets, int left, int right) {
  StatementRecord* r = NewRecord(s);
  r->kind = kind;
  r->line = line;
  r->targets = targets;
  r->left_length = left;
  r->right_length = right;
  // The size is computed from the header, so the lengths must be stored before this line.
  s.used += StatementRecordWords(*r);
}

// Adds a record whose text is made by the scanner instead of being taken from the source.
int AddTextRecord(Scanner& s, int kind, int line, const char* t, int n) {
  int room = 0;
  if (int e = RecordRoom(s, &room)) return e;
  if (n > room) return kErrExprTooLarge;
  std::memcpy(RecordText(s), t, n);
  CommitRecord(s, kind, line, 0, 0, n);
  return kOk;
}

// Parses a function header after "function" into the block.
int ParseFunctionHeader(Scanner& s, int16_t* block, int input_limit) {
  EngineContext* ctx = s.ctx;
  const char* t = s.text;
  int n = s.length;
  NotifyCompileListener(ctx, '{', 0, 0, nullptr, 0);
  // Reads with a local position; s.pos is moved only when the header is accepted, while s.line
  // follows along the way.
  int p = s.pos;
  if (AtStatementEnd(ctx, t, n, &p, &s.line)) return kErrMissingFunName;
  int header_line = s.line;
  unsigned char c = t[p];
  int nargout = 0;
  bool need_inputs_name = false;
  if (c == '[' || c == '(') {
    char close = c == '[' ? ']' : ')';
    ++p;
    // varargout must be the last output: after it, even a comma is an error and just the closing
    // bracket is accepted.
    bool after_varargout = false;
    for (;;) {
      SkipBlanksAndComments(ctx, t, n, &p, true, false, &s.line);
      if (p >= n) return kErrBadFunHeader;
      if (t[p] == close) {
        ++p;
        break;
      }
      if (t[p] == ',') {
        if (after_varargout) return kErrMisplacedVarargout;
        ++p;
        continue;
      }
      if (after_varargout) return kErrMisplacedVarargout;
      if (!IsIdentStart(t[p])) return kErrBadFunHeader;
      int start = p, slot = 0, special = 0;
      // Outputs are entered before the inputs and must be new, so they take slots 0, 1 and so on
      // in their written order. A repeated output name is an error, and "~" is not allowed.
      if (int e = FindOrAddVariable(t, n, &p, s.names, s.var_count, s.var_capacity, true, false, &slot,
                                    &special, ctx))
        return e;
      if (special == 1) return kErrMisplacedVarargin;
      if (special == 2) return kErrMisplacedNamedargin;
      if (special == 3) {
        block[kBlockFlagsWord] = static_cast<int16_t>(block[kBlockFlagsWord] | kBlockVarargout);
        after_varargout = true;
      }
      NotifyCompileListener(ctx, 'o', 0, 0, t + start, p - start);
      ++nargout;
    }
    SkipBlanksAndComments(ctx, t, n, &p, true, false, &s.line);
    if (p >= n || t[p] != '=') return kErrBadFunHeader;
    ++p;
    need_inputs_name = true;
  } else if (IsIdentStart(c)) {
    int start = p, slot = 0, special = 0;
    if (int e = FindOrAddVariable(t, n, &p, s.names, s.var_count, s.var_capacity, true, false, &slot,
                                  &special, ctx))
      return e;
    int q = p, q_line = s.line;
    SkipBlanksAndComments(ctx, t, n, &q, true, false, &q_line);
    // The name just read is an output if "=" follows and the function's own name if not: "function
    // y = f(x)" against "function f(x)". The look ahead uses copies, so the second case can start
    // again from the name.
    if (q < n && t[q] == '=' && !(q + 1 < n && t[q + 1] == '=')) {
      s.line = q_line;
      if (special == 1) return kErrMisplacedVarargin;
      if (special == 3) block[kBlockFlagsWord] = static_cast<int16_t>(block[kBlockFlagsWord] | kBlockVarargout);
      NotifyCompileListener(ctx, 'o', 0, 0, t + start, p - start);
      nargout = 1;
      p = q + 1;
      need_inputs_name = true;
    } else {
      // The entry was the last one added, so lowering the count removes it; the next addition
      // clears and rewrites its bytes.
      --*s.var_count;  // it was the function name
      p = start;
      SkipQualifiedName(t, n, &p);
    }
  } else {
    block[kBlockNargoutWord] = 0;
    block[kBlockNarginWord] = 0;
    s.pos = p;
    return kOk;
  }
  if (need_inputs_name) {
    SkipBlanksAndComments(ctx, t, n, &p, true, false, &s.line);
    if (p >= n || !IsIdentStart(t[p])) return kErrBadFunHeader;
    SkipQualifiedName(t, n, &p);
  }
  block[kBlockNargoutWord] = static_cast<int16_t>(nargout);
  int nargin = 0;
  int q = p, q_line = s.line;
  // Looks ahead on copies of position and line. If no argument list follows, the scan resumes
  // before the line break, and the main loop counts that line once.
  if (AtStatementEnd(ctx, t, n, &q, &q_line)) {
    block[kBlockNarginWord] = 0;
    s.pos = p;
    return kOk;
  }
  p = q;
  s.line = q_line;
  if (t[p] != '(') return kErrBadFunHeader;
  ++p;
  SkipBlanksAndComments(ctx, t, n, &p, true, false, &s.line);
  bool saw_varargin = false, saw_namedargin = false;
  if (p < n && t[p] == ')') {
    ++p;
  } else {
    for (;;) {
      SkipBlanksAndComments(ctx, t, n, &p, true, false, &s.line);
      if (p >= n) return kErrBadFunHeader;
      int start = p, slot = 0, special = 0;
      // An input may repeat the name of an output and then shares its slot, so it does not have to
      // be new. "~" stands for an ignored input and gives slot -1.
      if (int e = FindOrAddVariable(t, n, &p, s.names, s.var_count, s.var_capacity, false, true, &slot,
                                    &special, ctx))
        return e;
      if (special == 3) return kErrMisplacedVarargout;
      if (saw_namedargin) return kErrMisplacedNamedargin;
      // The tail of the list has a fixed order: varargin may be followed by namedargin alone, and
      // namedargin by nothing.
      if (saw_varargin && special != 2) return kErrMisplacedVarargin;
      if (special == 1) {
        saw_varargin = true;
        block[kBlockFlagsWord] = static_cast<int16_t>(block[kBlockFlagsWord] | kBlockVarargin);
      } else if (special == 2) {
        saw_namedargin = true;
        block[kBlockFlagsWord] = static_cast<int16_t>(block[kBlockFlagsWord] | kBlockNamedargin);
      }
      NotifyCompileListener(ctx, 'i', 0, 0, t + start, p - start);
      // Repeated inputs are found by comparing slots, since the table lookup accepts a known name.
      // Slot -1 is exempt, so "f(~, ~)" is valid.
      for (int k = 0; k < nargin; ++k)
        if (slot != -1 && block[kBlockHeaderWords + k] == slot) return kErrReusedVarName;
      // Input slots grow upward from the block header while the collected names start at
      // input_limit; one slot more would overwrite the first name.
      if (kBlockHeaderWords + nargin >= input_limit) return kErrBadFunHeader;
      block[kBlockHeaderWords + nargin] = static_cast<int16_t>(slot);
      ++nargin;
      SkipBlanksAndComments(ctx, t, n, &p, true, false, &s.line);
      if (p < n && t[p] == '=' && slot != -1) {
        // Default value: if ~isdefined(x) x = value; end
        char cond[48];
        int name_len = 0;
        while (start + name_len < n && IsIdentChar(t[start + name_len])) ++name_len;
        int cl = 0;
        std::memcpy(cond, "~isdefined(", 11);
        cl = 11;
        std::memcpy(cond + cl, t + start, name_len);
        cl += name_len;
        cond[cl++] = ')';
        if (int e = AddTextRecord(s, kStmtIf, s.line, cond, cl)) return e;
        int room = 0;
        if (int e = RecordRoom(s, &room)) return e;
        // Extraction starts again at the name, so that the whole "x = 3" is read as an assignment.
        // For "f(x = 3)" this yields three records: an if with "~isdefined(x)", a quiet assignment
        // with left "x" and right "3", and an end.
        int a = start, right = 0, targets = 0, left = 0;
        ExtractOptions opt;
        // At the top level the value ends at "," or at the list's own ")", while commas inside
        // brackets of the value are kept.
        opt.stop_at_close_paren = true;
        if (int e = ExtractImpl(ctx, t, n, &a, RecordText(s), room, &right, &targets, &left, &s.line, opt))
          return RecordOverflow(s, e);
        CommitRecord(s, kStmtQuiet, s.line, targets, left, right);
        if (int e = RecordRoom(s, &room)) return e;
        CommitRecord(s, kStmtEnd, header_line, 0, 0, 0);
        p = a;
        SkipBlanksAndComments(ctx, t, n, &p, true, false, &s.line);
      }
      if (p < n && t[p] == ',') {
        ++p;
        continue;
      }
      if (p < n && t[p] == ')') {
        ++p;
        break;
      }
      return kErrBadFunHeader;
    }
  }
  block[kBlockNarginWord] = static_cast<int16_t>(nargin);
  s.pos = p;
  return kOk;
}

// Entry k of this list belongs to entry k of the kinds below, so both must be changed together.
// The order does not decide between "else" and "elseif", because MatchKeyword accepts whole words
// only.
const char* const kStatementKeywords[] = {
    "if", "elseif", "else", "end", "switch", "case", "otherwise", "for", "while", "repeat", "until",
    "break", "continue", "parfor", "spmd", "return", "try", "catch", "global", "persistent"};
const int kStatementKeywordKinds[] = {kStmtIf,     kStmtElseif,   kStmtElse,     kStmtEnd,    kStmtSwitch,
                                      kStmtCase,   kStmtOtherwise, kStmtFor,     kStmtWhile,  kStmtRepeat,
                                      kStmtUntil,  kStmtBreak,    kStmtContinue, kStmtParfor, kStmtSpmd,
                                      kStmtReturn, kStmtTry,      kStmtCatch,    kStmtGlobal, kStmtPersistent};

}  // namespace

const char* StatementKeyword(int kind) {
  for (size_t k = 0; k < std::size(kStatementKeywordKinds); ++k)
    if (kStatementKeywordKinds[k] == kind) return kStatementKeywords[k];
  // Kinds without a keyword, such as shown, quiet and command statements, end here.
  return nullptr;
}

namespace {

// Decides whether a statement is a name followed by bare words, as in "hold on". A blank must
// follow the name, so "f(1)" is excluded. A sign counts when it touches a word: "x - 1" stays an
// expression, while "x -1" is read as a command with the argument "-1". Called after the keywords
// have been ruled out.
bool IsCommandSyntax(EngineContext* ctx, const char* t, int n, int pos) {
  if (!IsIdentStart(t[pos])) return false;
  int p = pos;
  while (p < n && IsIdentChar(t[p])) ++p;
  int r = SkipBlanksAndComments(ctx, t, n, &p, true, false, nullptr);
  if (r != kSkipBlanks || p >= n) return false;
  unsigned char c = t[p];
  if (c == '\'' || IsIdentChar(c) || c >= 0x80) return true;
  if (c == '.' || c == '/' || c == '-' || c == ':' || c == '*') {
    for (int q = p + 1; q < n && !IsBlank(t[q]) && !IsLineBreak(t[q]); ++q) {
      unsigned char d = t[q];
      if (IsIdentChar(d) || d >= 0x80) return true;
    }
  }
  return false;
}

}  // namespace

// Passes over blanks, comments, continuations and line breaks until something else stands at *pos,
// counting lines as it goes. Several empty lines are taken in one call. The result tells the
// caller what the gap means: a break makes it kSkipEnded, blanks or a continuation make it
// kSkipBlanks, and a comment alone does not change it. The end of the text gives kSkipEnded
// whatever came before.
int SkipBlanksAndComments(EngineContext* ctx, const char* text, int length, int* pos,
                          bool allow_comments, bool stop_at_separators, int* line) {
  int result = kSkipNothing;
  size_t vb_len = 0;
  const char* vb = VerbatimBegin(ctx, &vb_len);
  for (;;) {
    int p = *pos;
    if (p >= length) return kSkipEnded;
    unsigned char c = text[p];
    if (IsBlank(c)) {
      while (*pos < length && IsBlank(text[*pos])) ++*pos;
      // Blanks do not weaken an end already found: the indentation behind a line break still
      // reports kSkipEnded.
      if (result == kSkipNothing) result = kSkipBlanks;
      continue;
    }
    if (allow_comments && (c == '%' || (c == '/' && p + 1 < length && text[p + 1] == '/'))) {
      // Text that starts the verbatim marker is kept even if it opens like a comment, so that
      // ExtractImpl can copy it.
      if (!(vb && StartsWith(text, length, p, vb, static_cast<int>(vb_len)))) {
        while (*pos < length && !IsLineBreak(text[*pos])) ++*pos;
        continue;
      }
    }
    if (allow_comments && c == '/' && p + 1 < length && text[p + 1] == '*') {
      *pos += 2;
      // Breaks inside a block comment are counted but leave the result alone, so a statement
      // continues behind a comment of several lines. Such comments do not nest, and one without an
      // end runs to the end of the text.
      while (*pos < length && !(text[*pos] == '*' && *pos + 1 < length && text[*pos + 1] == '/')) {
        if (IsLineBreak(text[*pos])) {
          SkipLineBreak(text, length, pos);
          if (line) ++*line;
        } else {
          ++*pos;
        }
      }
      if (*pos < length) *pos += 2;
      continue;
    }
    if (IsLineBreak(c)) {
      SkipLineBreak(text, length, pos);
      if (line) ++*line;
      result = kSkipEnded;
      continue;
    }
    if (c == '.' && p + 2 < length && text[p + 1] == '.' && text[p + 2] == '.') {
      while (*pos < length && !IsLineBreak(text[*pos])) ++*pos;
      while (*pos < length && (IsLineBreak(text[*pos]) || IsBlank(text[*pos]))) {
        if (IsLineBreak(text[*pos])) {
          SkipLineBreak(text, length, pos);
          if (line) ++*line;
        } else {
          ++*pos;
        }
      }
      // A continuation acts as a blank: the rest of its line, the break and the empty lines behind
      // it do not end the statement.
      result = kSkipBlanks;
      continue;
    }
    // With this option separators are consumed like line breaks. The main loop uses it to step
    // over the ";" or "," that ended the previous statement, and over empty statements.
    if (stop_at_separators && (c == ',' || c == ';')) {
      ++*pos;
      result = kSkipEnded;
      continue;
    }
    return result;
  }
}

bool MatchKeyword(const char* text, int length, int* pos, const char* keyword) {
  int n = static_cast<int>(std::strlen(keyword));
  if (length - *pos < n || std::memcmp(text + *pos, keyword, n) != 0) return false;
  // Accepts whole words only, so "iffy" does not match "if". *pos moves on success alone, which
  // lets callers try one keyword after another from the same position.
  if (*pos + n < length && IsIdentChar(text[*pos + n])) return false;
  *pos += n;
  return true;
}

namespace {

// Moves past the "endfunction" keyword that starts a statement (at a line
// start or after ";" or ","), counting lines; comments and quoted text are
// passed over. The end of the text when there is none.
void SkipToEndFunction(const char* t, int n, int* pos, int* line) {
  int p = *pos;
  // False at first because the scan begins behind the word "function", in the middle of a
  // statement.
  bool statement_start = false;
  char previous = ' ';
  while (p < n) {
    const char c = t[p];
    if (statement_start && (c == ' ' || c == '\t')) {
      ++p;
      continue;
    }
    if (statement_start && MatchKeyword(t, n, &p, "endfunction")) {
      *pos = p;
      return;
    }
    statement_start = false;
    if (IsLineBreak(c)) {
      // Only the break is stepped over here; indentation on the next line is skipped above while
      // statement_start stays true.
      SkipLineBreak(t, n, &p);
      ++*line;
      statement_start = true;
      previous = ' ';
      continue;
    }
    if (c == '%' || c == '#') {
      while (p < n && !IsLineBreak(t[p])) ++p;
      continue;
    }
    // A quote after an operand is a transpose; elsewhere it opens text.
    const bool opens_text =
        c == '"' || (c == '\'' && !(IsIdentChar(previous) || previous == ')' || previous == ']' ||
                                    previous == '}' || previous == '.' || previous == '\''));
    if (opens_text) {
      ++p;
      while (p < n && t[p] != c && !IsLineBreak(t[p])) ++p;
      if (p < n && t[p] == c) ++p;
      previous = c;
      continue;
    }
    // Separators inside brackets set this as well, which has an effect only when "endfunction"
    // comes next.
    if (c == ';' || c == ',') statement_start = true;
    if (c != ' ' && c != '\t') previous = c;
    ++p;
  }
  *pos = p;
}

}  // namespace

int FindOrAddVariable(const char* text, int length, int* pos, char* table, int* count, int capacity,
                      bool must_be_new, bool allow_tilde, int* slot, int* special, EngineContext* ctx) {
  if (special) *special = 0;
  // "~" takes a place in a list without a name: slot -1, with nothing entered in the table.
  if (allow_tilde && *pos < length && text[*pos] == '~') {
    ++*pos;
    if (slot) *slot = -1;
    return kOk;
  }
  if (*pos >= length || !IsIdentStart(text[*pos])) return kErrBadVarName;
  if (!table) return kErrVarNotFound;
  int n = 0;
  while (*pos + n < length && IsIdentChar(text[*pos + n])) ++n;
  if (n > kMaxIdentifierLength) return RaiseCompileError(ctx, kErrNameTooLong, -1, text + *pos, n);
  // The lookup comes before the capacity checks, so known names are still found in a full table.
  // With must_be_new the slot and position are set even though an error is returned.
  if (const int i = LookUpVariableName(ctx, table, *count, text + *pos, n); i >= 0) {
    if (slot) *slot = i;
    *pos += n;
    return must_be_new ? kErrReusedVarName : kOk;
  }
  // A capacity below 1 turns the function into a pure lookup: an unknown name is reported as not
  // found rather than as an overflow.
  if (capacity < 1) return RaiseCompileError(ctx, kErrVarNotFound, n, text + *pos, n);
  if (*count >= capacity || *count >= kMaxFrameVariables) return kErrVarTableOverflow;
  if (special) {
    // Tells the header parser about the reserved names: 1 varargin, 2 namedargin, 3 varargout. It
    // is set when the name is newly entered, not when it was found in the table.
    if (n == 8 && std::memcmp(text + *pos, "varargin", 8) == 0) *special = 1;
    else if (n == 10 && std::memcmp(text + *pos, "namedargin", 10) == 0) *special = 2;
    else if (n == 9 && std::memcmp(text + *pos, "varargout", 9) == 0) *special = 3;
  }
  char* e = table + *count * kVariableNameBytes;
  // Entries have a fixed size, and clearing the whole entry removes the rest of a longer name that
  // may have stood here before.
  std::memset(e, 0, kVariableNameBytes);
  std::memcpy(e, text + *pos, n);
  if (slot) *slot = *count;
  ++*count;
  *pos += n;
  return kOk;
}

int ExtractStatementText(EngineContext* ctx, const char* text, int length, int* pos, char* dest,
                         int room, int* right_length, int* targets, int* left_length, int* line) {
  // The default options treat an unmatched ")" as an error instead of as the end of the statement.
  return ExtractImpl(ctx, text, length, pos, dest, room, right_length, targets, left_length, line,
                     ExtractOptions{});
}

// Rewrites a command as a call with text arguments: "plot a b" becomes "plot('a','b')". The "," or
// ";" that ends it stays unread, so the caller can tell a quiet command from a shown one.
int ConvertCommandSyntax(EngineContext* ctx, const char* text, int length, int* pos, char* dest,
                         int room, int* out_length, int* line) {
  int out = 0;
  // Output stops five bytes short of the room, the closing quote and parenthesis included. With
  // less room than that the limit is not positive and the first character already fails.
  const int limit = room - 5;
  auto put = [&](char c) -> bool {
    if (out >= limit) return false;
    dest[out++] = c;
    return true;
  };
  while (*pos < length && IsIdentChar(text[*pos]))
    if (!put(text[(*pos)++])) return kErrCompOutOfMemory;
  bool started = false;
  for (;;) {
    int r = SkipBlanksAndComments(ctx, text, length, pos, true, false, line);
    if (r == kSkipEnded || *pos >= length) break;
    unsigned char c = text[*pos];
    if (c == ',' || c == ';') break;
    // A blank starts a new argument; pieces that touch are joined. "cmd 'b c'd" therefore gives
    // "cmd('b cd')", as no blank separates the quoted piece from d.
    if (r == kSkipBlanks || !started) {
      const char* sep = started ? "','" : "('";
      for (int i = 0; sep[i]; ++i)
        if (!put(sep[i])) return kErrCompOutOfMemory;
      started = true;
    }
    if (c == '\'') {
      // A quoted word keeps its escapes and may hold blanks.
      ++*pos;
      while (*pos < length && !IsLineBreak(text[*pos])) {
        unsigned char d = text[*pos];
        if (d == '\\' && *pos + 1 < length && text[*pos + 1] == '\'') {
          if (!put('\\') || !put('\'')) return kErrCompOutOfMemory;
          *pos += 2;
          continue;
        }
        ++*pos;
        if (d == '\'') {
          // A doubled quote inside a quoted word is written as an escaped one: 'it''s' comes out
          // as 'it\'s'.
          if (*pos < length && text[*pos] == '\'') {  // doubled quote
            if (!put('\\') || !put('\'')) return kErrCompOutOfMemory;
            ++*pos;
            continue;
          }
          break;
        }
        if (!put(static_cast<char>(d))) return kErrCompOutOfMemory;
      }
      continue;
    }
    while (*pos < length) {
      unsigned char d = text[*pos];
      if (IsBlank(d) || IsLineBreak(d) || d == ',' || d == ';' || d == '%') break;
      if (d == '/' && *pos + 1 < length && (text[*pos + 1] == '/' || text[*pos + 1] == '*')) break;
      if (d == '.' && *pos + 2 < length && text[*pos + 1] == '.' && text[*pos + 2] == '.') break;
      // Outside quotes these characters stand for themselves, so each gets a backslash to survive
      // in the text literal being built: a\b is written as 'a\\b'.
      if (d == '\\' || d == '\'')
        if (!put('\\')) return kErrCompOutOfMemory;
      if (!put(static_cast<char>(d))) return kErrCompOutOfMemory;
      ++*pos;
    }
  }
  if (started) {
    if (!put('\'') || !put(')')) return kErrCompOutOfMemory;
  }
  *out_length = out;
  return kOk;
}

// Turns source text into statement records appended behind *words_used, which is updated on
// success. Each turn of the loop skips the gap, tries definitions and directives, and then reads a
// statement: its text is placed behind the room for the next header and committed as a record. In
// function mode the first definition must be the header, and the block receives flags, counts,
// input slots and names. Otherwise the block is left alone and names go to the caller's table.
int ScanStatements(EngineContext* ctx, int32_t* records, int capacity_words, int* words_used,
                   const char* text, int length, bool stop_at_next_definition, int16_t* block,
                   int block_capacity, int* block_length, char* var_table, int* var_count,
                   int var_capacity, bool function_mode, bool skip_nested_definitions,
                   int first_line) {
  Scanner s{ctx, records, capacity_words, *words_used, text, length, 0, first_line,
            var_table, var_count, var_capacity};
  // In function mode the names are collected in the upper half of the block
  // and moved behind the input slots at the end.
  int own_count = 0;
  int names_at = block_capacity;
  if (function_mode) {
    int cap = (block_capacity - kBlockHeaderWords) / 2 / kVariableNameWords;
    // The number of names is stored in a 16-bit word of the block, hence the limit of 32767.
    if (cap > 32767) cap = 32767;
    if (cap < 0) cap = 0;
    names_at = block_capacity - cap * kVariableNameWords;
    s.names = reinterpret_cast<char*>(block + names_at);
    s.var_count = &own_count;
    s.var_capacity = cap;
    // Checked before the first write to the block, since the loop below clears the whole header.
    if (block_capacity < kBlockHeaderWords) return kErrCodeOverflow;
    for (int i = 0; i < kBlockHeaderWords; ++i) block[i] = 0;
  }
  bool header_expected = function_mode;
  bool constant = false;
  const char* t = text;
  const int n = length;
  for (;;) {
    SkipBlanksAndComments(ctx, t, n, &s.pos, true, true, &s.line);
    if (s.pos >= n) break;
    SetCompileLine(ctx, s.line);
    const int stmt_line = s.line;
    // One probe position serves the whole chain of keyword tests, as a failed match leaves it
    // where it was.
    int p = s.pos;
    if (MatchKeyword(t, n, &p, "function")) {
      if (skip_nested_definitions && !function_mode) {
        // Skip to the "endfunction" that starts a statement, on a later
        // line or on this one ("function f ... endfunction; f()").
        SkipToEndFunction(t, n, &p, &s.line);
        s.pos = p;
        continue;
      }
      // A header is accepted once, before any record exists; *words_used still holds the starting
      // value here and is what used is compared with. A later definition either ends the scan,
      // keeping the records made so far, or is an error.
      if (!function_mode || !header_expected || s.used != *words_used) {
        if (stop_at_next_definition) break;
        return kErrUnexpectedFunHeader;
      }
      s.pos = p;
      block[kBlockFirstLineWord] = static_cast<int16_t>(stmt_line);
      if (int e = ParseFunctionHeader(s, block, names_at)) return e;
      header_expected = false;
      continue;
    }
    if (MatchKeyword(t, n, &p, "endfunction")) {
      // Ends the function body; text behind the keyword is not scanned by this call.
      if (function_mode) break;
      return kErrUnexpectedEndFunction;
    }
    if (MatchKeyword(t, n, &p, "define")) {
      if (skip_nested_definitions && !function_mode) {
        int room = 0, rl = 0;
        s.pos = p;
        if (int e = RecordRoom(s, &room)) return e;
        // Extraction is used here to find where the definition ends. Its text goes to the free
        // record space but is not committed, so the next statement overwrites it.
        if (int e = ExtractStatementText(ctx, t, n, &s.pos, RecordText(s), room, &rl, nullptr, nullptr,
                                         &s.line))
          return RecordOverflow(s, e);
        continue;
      }
      if (!function_mode || !header_expected || s.used != *words_used) {
        if (stop_at_next_definition) break;
        return kErrUnexpectedConstDef;
      }
      block[kBlockFlagsWord] = kBlockConstant;
      block[kBlockFirstLineWord] = static_cast<int16_t>(stmt_line);
      constant = true;
      header_expected = false;
      SkipBlanksAndComments(ctx, t, n, &p, true, false, &s.line);
      if (p >= n || !IsIdentStart(t[p])) return kErrBadDefinition;
      while (p < n && IsIdentChar(t[p])) ++p;
      SkipBlanksAndComments(ctx, t, n, &p, true, false, &s.line);
      if (p >= n || t[p] != '=') return kErrBadDefinition;
      // Resumes behind "=", so the value is read by the next turn as an ordinary expression:
      // "define c = 3" yields one record with the text "3".
      s.pos = p + 1;
      continue;
    }
    if (MatchKeyword(t, n, &p, "_pragma")) {
      SkipBlanksAndComments(ctx, t, n, &p, false, false, nullptr);
      if (p >= n) break;
      if (!IsIdentStart(t[p]))
        return RaiseCompileError(ctx, kErrUnrecognizedToken, static_cast<unsigned char>(t[p]), nullptr, 0);
      int start = p;
      if (MatchKeyword(t, n, &p, "line")) {
        while (p < n && IsBlank(t[p])) ++p;
        int v = 0;
        bool any = false;
        // The bound stops the number before it can overflow: the largest value reached is
        // 999999999, which fits in an int.
        while (p < n && t[p] >= '0' && t[p] <= '9' && v < 100000000) {
          v = v * 10 + (t[p] - '0');
          ++p;
          any = true;
        }
        if (any) s.line = v;
      }
      while (p < n && !IsLineBreak(t[p])) ++p;
      NotifyCompileListener(ctx, '#', 0, 0, t + start, p - start);
      s.pos = p;
      continue;
    }
    // Placed behind the tests for definitions and "_pragma", so a directive may come before the
    // header but a statement may not.
    if (header_expected) return kErrExpectedFunHeader;
    if (MatchKeyword(t, n, &p, "use") || MatchKeyword(t, n, &p, "useifexists")) {
      while (p < n && t[p] != ';' && !IsLineBreak(t[p])) ++p;
      s.pos = p;
      continue;
    }
    if (MatchKeyword(t, n, &p, "include") || MatchKeyword(t, n, &p, "includeifexists"))
      return kErrIncludeNotPermitted;
    if (MatchKeyword(t, n, &p, "public") || MatchKeyword(t, n, &p, "private") ||
        MatchKeyword(t, n, &p, "hideimplementation")) {
      // These words leave no record. The scan continues right behind them, so what follows on the
      // same line is read as a statement of its own.
      s.pos = p;
      continue;
    }
    int kind = kStmtShown;
    for (size_t k = 0; k < sizeof(kStatementKeywords) / sizeof(kStatementKeywords[0]); ++k) {
      if (MatchKeyword(t, n, &p, kStatementKeywords[k])) {
        kind = kStatementKeywordKinds[k];
        break;
      }
    }
    // Tested only when no keyword matched; otherwise "if x" would look like a command with the
    // argument x.
    if (kind == kStmtShown && IsCommandSyntax(ctx, t, n, s.pos)) kind = kStmtCommand;
    int room = 0;
    if (int e = RecordRoom(s, &room)) return e;
    char* dest = RecordText(s);
    switch (kind) {
      case kStmtShown: {
        int right = 0, targets = 0, left = 0;
        if (int e = ExtractStatementText(ctx, t, n, &s.pos, dest, room, &right, &targets, &left, &s.line))
          return RecordOverflow(s, e);
        // The separator is still unread at s.pos, and ";" makes the statement quiet. The value of
        // a constant stays a shown statement even with ";" behind it.
        int k = (!constant && s.pos < n && t[s.pos] == ';') ? kStmtQuiet : kStmtShown;
        if (left > 0) {
          if (int e = AssignTargetSlots(ctx, dest, left, s.names, s.var_count, s.var_capacity)) return e;
        }
        CommitRecord(s, k, stmt_line, targets, left, right);
        break;
      }
      case kStmtCommand: {
        int right = 0;
        if (int e = ConvertCommandSyntax(ctx, t, n, &s.pos, dest, room, &right, &s.line)) return e;
        int k = (s.pos < n && t[s.pos] == ';') ? kStmtQuiet : kStmtShown;
        CommitRecord(s, k, stmt_line, 0, 0, right);
        break;
      }
      case kStmtIf: case kStmtElseif: case kStmtSwitch: case kStmtCase: case kStmtWhile: case kStmtUntil: {
        s.pos = p;
        int q = p;
        if (AtStatementEnd(ctx, t, n, &q, &s.line)) return kErrMissingExpr;
        s.pos = q;
        int right = 0;
        // Without a targets pointer there is no split at "=", so the whole condition lands in the
        // right part.
        if (int e = ExtractStatementText(ctx, t, n, &s.pos, dest, room, &right, nullptr, nullptr, &s.line))
          return RecordOverflow(s, e);
        CommitRecord(s, kind, stmt_line, 0, 0, right);
        break;
      }
      case kStmtElse: case kStmtOtherwise: case kStmtRepeat: case kStmtTry:
        // What follows on the same line is not checked: in "else x = 1" the assignment becomes the
        // next statement.
        s.pos = p;
        CommitRecord(s, kind, stmt_line, 0, 0, 0);
        break;
      case kStmtEnd: case kStmtBreak: case kStmtContinue: case kStmtSpmd: case kStmtReturn: {
        int q = p;
        // These keywords must stand alone. A separator is left for the main loop, while a line
        // break has been consumed and counted already.
        if (!AtStatementEnd(ctx, t, n, &q, &s.line)) return kErrUnexpectedExpr;
        s.pos = q;
        CommitRecord(s, kind, stmt_line, 0, 0, 0);
        break;
      }
      case kStmtFor: case kStmtParfor: {
        s.pos = p;
        SkipBlanksAndComments(ctx, t, n, &s.pos, true, false, &s.line);
        int right = 0, targets = 0, left = 0;
        if (int e = ExtractStatementText(ctx, t, n, &s.pos, dest, room, &right, &targets, &left, &s.line))
          return RecordOverflow(s, e);
        // A loop needs exactly one target: "for k = 1:3" gives left "k", right "1:3" and targets
        // 1. In "for (k = 1:3)" the sign lies inside brackets, no split takes place, and targets 0
        // is an error.
        if (targets != 1) return kind == kStmtFor ? kErrBadForAssignment : kErrBadParforAssignment;
        if (int e = AssignTargetSlots(ctx, dest, left, s.names, s.var_count, s.var_capacity)) return e;
        CommitRecord(s, kind, stmt_line, targets, left, right);
        break;
      }
      case kStmtCatch: {
        int q = p;
        int r = SkipBlanksAndComments(ctx, t, n, &q, true, false, &s.line);
        // A name on the same line receives the caught error: "catch err" is stored as a left part
        // "err" with one target and no right part. After a line break or separator the body begins
        // and there is no target.
        if (r != kSkipEnded && q < n && t[q] != ',' && t[q] != ';') {
          int len = 0;
          if (int e = ExtractStatementText(ctx, t, n, &q, dest, room, &len, nullptr, nullptr, &s.line))
            return RecordOverflow(s, e);
          if (int e = AssignTargetSlots(ctx, dest, len, s.names, s.var_count, s.var_capacity)) return e;
          s.pos = q;
          CommitRecord(s, kind, stmt_line, 1, len, 0);
        } else {
          if (q < n && (t[q] == ',' || t[q] == ';')) ++q;
          s.pos = q;
          CommitRecord(s, kind, stmt_line, 0, 0, 0);
        }
        break;
      }
      case kStmtGlobal: case kStmtPersistent: {
        if (kind == kStmtPersistent) {
          if (!function_mode) return kErrUnexpectedPersistent;
          if (!LineInformationEnabled(ctx)) return kErrNotSupported;
        }
        int out = 0;
        int q = p;
        int targets = 0;
        for (;;) {
          int r = SkipBlanksAndComments(ctx, t, n, &q, true, false, &s.line);
          if (q >= n) break;
          if (t[q] == ',' || t[q] == ';') {
            ++q;
            break;
          }
          if (r == kSkipEnded) break;
          if (!IsIdentStart(t[q]))
            return RaiseCompileError(ctx, kErrUnrecognizedToken, static_cast<unsigned char>(t[q]), nullptr, 0);
          // The names are joined with commas, the form AssignTargetSlots reads: "global a b" is
          // stored as the left part "a,b" with two targets.
          if (targets > 0) {
            if (out >= room) return kErrCompOutOfMemory;
            dest[out++] = ',';
          }
          bool first = true;
          while (q < n && IsIdentChar(t[q])) {
            if (out >= room) return first && targets == 0 ? kErrExprTooLarge : kErrCompOutOfMemory;
            dest[out++] = t[q++];
            first = false;
          }
          ++targets;
        }
        s.pos = q;
        if (int e = AssignTargetSlots(ctx, dest, out, s.names, s.var_count, s.var_capacity)) return e;
        CommitRecord(s, kind, stmt_line, targets, out, 0);
        break;
      }
      default:
        break;
    }
  }
  if (function_mode) {
    // Reached when the text ended without a definition, for example when it held nothing but
    // comments.
    if (header_expected) return kErrExpectedFunHeader;
    int nargin = block[kBlockNarginWord];
    int dest = kBlockHeaderWords + nargin;
    // Closes the gap between the input slots and the names collected in the upper half: with two
    // inputs the names begin two words behind the block header. Source and destination can
    // overlap, so memmove is required. Slot numbers count entries from the start of the names and
    // stay valid after the move.
    std::memmove(block + dest, block + names_at, static_cast<size_t>(own_count) * kVariableNameBytes);
    block[kBlockVariablesWord] = static_cast<int16_t>(own_count);
    *block_length = dest + own_count * kVariableNameWords;
  }
  *words_used = s.used;
  return kOk;
}

}  // namespace kvx
