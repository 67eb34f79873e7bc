// Library loading from text: definitions, use records, source reading with
// include expansion, and compiling pending functions on demand. Entry points
// (library_text.h): ScanDefinition, DefineLibraryText, CompileLibraryText,
// UseLibrary, ReadSourceText, ResolvePendingFunctions; callers: command text
// and the function table (engine/compiler), help and introspection
// (engine/interp), and the ZV parser, data files and stored images (app/).
#include "engine/compiler/library_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/compiler/function_table.h"
#include "engine/core/registry.h"
#include "engine/core/charset.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"

namespace kvx {
namespace {

// A blank here is a space or a tab only. Line ends are kept apart because each one must be counted
// by whoever steps over it.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
bool IsIdentStartChar(char c) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsIdentCharacter(char c) { return IsIdentStartChar(c) || (c >= '0' && c <= '9'); }

// Steps over one line end (LF, CR or CR LF) at *p.
void SkipLineEnd(const char* t, int32_t n, int32_t* p) {
  // CR LF is taken as one line end, so callers add exactly 1 to their line counter per call. When
  // *p is not at a line end, nothing moves.
  if (*p < n && t[*p] == '\r') {
    ++*p;
    if (*p < n && t[*p] == '\n') ++*p;
  } else if (*p < n && t[*p] == '\n') {
    ++*p;
  }
}

void SkipToLineEnd(const char* t, int32_t n, int32_t* p) {
  while (*p < n && !IsLineEnd(t[*p])) ++*p;
}

void SkipBlanks(const char* t, int32_t n, int32_t* p) {
  while (*p < n && IsBlank(t[*p])) ++*p;
}

// Skips blanks, comments, continuations and line ends, counting lines.
void SkipSpace(const char* t, int32_t n, int32_t* p, int32_t* line) {
  // Each round consumes one item. The function returns at the first character that is none of
  // these, or with *p at n, so callers test for the end of the text right after the call.
  while (*p < n) {
    const char c = t[*p];
    if (IsBlank(c)) {
      ++*p;
    } else if (IsLineEnd(c)) {
      SkipLineEnd(t, n, p);
      ++*line;
    } else if (c == '%' || (c == '/' && *p + 1 < n && t[*p + 1] == '/')) {
      // This stops in front of the line end and leaves it to the next round, which counts the
      // line. The "..." branch below steps over the line end itself and therefore has to count it
      // there.
      SkipToLineEnd(t, n, p);
    } else if (c == '/' && *p + 1 < n && t[*p + 1] == '*') {
      *p += 2;
      // Line ends inside a block comment are counted too, otherwise later error lines would be too
      // small. An unclosed comment runs to n, and the min after the loop keeps *p from passing it.
      while (*p < n && !(t[*p] == '*' && *p + 1 < n && t[*p + 1] == '/')) {
        if (IsLineEnd(t[*p])) {
          SkipLineEnd(t, n, p);
          ++*line;
        } else {
          ++*p;
        }
      }
      *p = std::min(n, *p + 2);
    } else if (c == '.' && *p + 2 < n && t[*p + 1] == '.' && t[*p + 2] == '.') {
      SkipToLineEnd(t, n, p);
      if (*p < n) {
        SkipLineEnd(t, n, p);
        ++*line;
      }
    } else {
      return;
    }
  }
}

// True and *p moved past the keyword when it stands at *p as a whole word.
bool MatchWord(const char* t, int32_t n, int32_t* p, const char* word) {
  const int32_t k = static_cast<int32_t>(std::strlen(word));
  if (*p + k > n || std::memcmp(t + *p, word, static_cast<size_t>(k)) != 0) return false;
  // The check of the next character keeps "use" from matching the start of "useifexists". On any
  // false return *p is unchanged, so callers can try several words in a row on the same position.
  if (*p + k < n && IsIdentCharacter(t[*p + k])) return false;
  *p += k;
  return true;
}

// True when more than blanks follow on the line.
bool MoreOnLine(const char* t, int32_t n, int32_t p) {
  // p is a copy, so the caller's position stays put. A trailing comment counts as more on the
  // line, while a bare "function" with nothing after it does not and so is not taken for a header.
  SkipBlanks(t, n, &p);
  return p < n && !IsLineEnd(t[p]);
}

// Digits are accepted in the first place too, so callers that need a proper identifier test
// IsIdentStartChar first. The result is 0 when no identifier character stands at p.
int32_t IdentifierRun(const char* t, int32_t n, int32_t p) {
  int32_t q = p;
  while (q < n && IsIdentCharacter(t[q])) ++q;
  return q - p;
}

// "_pragma line N" at *p (after the word "_pragma"): the line counter becomes N.
void ApplyLinePragma(const char* t, int32_t n, int32_t p, int32_t* line) {
  SkipBlanks(t, n, &p);
  if (!MatchWord(t, n, &p, "line")) return;
  SkipBlanks(t, n, &p);
  // Without a number the counter keeps its old value.
  if (p >= n || t[p] < '0' || t[p] > '9') return;
  // The bound on v stops the loop after at most nine digits from a non-zero lead: 99999999 may
  // still take one digit and become 999999999, which fits in 32 bits.
  int32_t v = 0;
  while (p < n && t[p] >= '0' && t[p] <= '9' && v < 100000000) v = v * 10 + (t[p++] - '0');
  *line = v;
}

void ClearErrorPosition(EngineContext* ctx) {
  ctx->error_function = -1;
  ctx->error_line = 0;
  ctx->error_callee_name[0] = 0;
}

// Records the code's message as the current error with the text's line.
int TextError(EngineContext* ctx, int code, int32_t line, bool silent) {
  // With silent set no message is recorded, but the position fields are still written, so a caller
  // can read the line in either case.
  if (!silent) RecordError(ctx, code, nullptr, -1, false);
  ctx->error_function = -1;
  ctx->error_line = line;
  return code;
}

// Parses "name" or "qualifier::name" at *p.
bool ParseQualifiedName(const char* t, int32_t n, int32_t* p, const char** name, int32_t* name_len,
                        const char** qual, int32_t* qual_len) {
  // The results point into t and are not NUL-terminated. For "lib::f" the first run is "lib";
  // after the "::" it becomes the qualifier and "f" the name. On a false return *p may already
  // stand behind the first part.
  if (*p >= n || !IsIdentStartChar(t[*p])) return false;
  int32_t k = IdentifierRun(t, n, *p);
  *name = t + *p;
  *name_len = k;
  *qual = nullptr;
  *qual_len = 0;
  *p += k;
  // At least one character must follow the "::", since the next line reads it. A single colon
  // simply ends the name.
  if (*p + 2 < n && t[*p] == ':' && t[*p + 1] == ':') {
    if (!IsIdentStartChar(t[*p + 2])) return false;
    *qual = *name;
    *qual_len = *name_len;
    *p += 2;
    k = IdentifierRun(t, n, *p);
    *name = t + *p;
    *name_len = k;
    *p += k;
  }
  return true;
}

// The header after "function" at p: outputs, "=", name.
bool ParseFunctionHeader(const char* t, int32_t n, int32_t p, const char** name, int32_t* name_len,
                         const char** qual, int32_t* qual_len) {
  SkipBlanks(t, n, &p);
  // A bracketed output list is skipped without being checked, and either closing bracket ends it.
  // It must close on the same line and be followed by "=" and a name.
  if (p < n && (t[p] == '(' || t[p] == '[')) {
    while (p < n && t[p] != ']' && t[p] != ')' && !IsLineEnd(t[p])) ++p;
    if (p >= n || IsLineEnd(t[p])) return false;
    ++p;
    SkipBlanks(t, n, &p);
    if (p >= n || t[p] != '=') return false;
    ++p;
    SkipBlanks(t, n, &p);
    if (p >= n || IsLineEnd(t[p])) return false;
  }
  if (!ParseQualifiedName(t, n, &p, name, name_len, qual, qual_len)) return false;
  // A single output needs no brackets, so the name just parsed may be the output. In "y = f(x)"
  // the first parse gives "y"; the "=" after it causes a second parse, which overwrites it with
  // "f". A "==" is not taken for an assignment. Whatever follows the name is not examined here.
  int32_t q = p;
  SkipBlanks(t, n, &q);
  if (q < n && t[q] == '=' && !(q + 1 < n && t[q + 1] == '=')) {
    ++q;
    SkipBlanks(t, n, &q);
    if (!ParseQualifiedName(t, n, &q, name, name_len, qual, qual_len)) return false;
  }
  return true;
}

// The index is not checked. Callers with an index from outside go through IsLibraryIndex or
// compare with definition_count first.
DefinitionEntry* Entry(EngineContext* ctx, int32_t index) { return &DefinitionTable(ctx)[index]; }

bool IsLibraryIndex(EngineContext* ctx, int32_t index) {
  return index >= 0 && index < ctx->definition_count && Entry(ctx, index)->head == kDefHeadLibrary;
}

// The use record of a library, or null.
uint16_t* UseRecord(EngineContext* ctx, int32_t library) {
  // For a library entry the code field does two jobs: a value of 1 or more is the word offset of
  // its use record in the code area, and smaller values are load states. Hence null for a library
  // that has no record.
  if (!IsLibraryIndex(ctx, library)) return nullptr;
  const int32_t at = Entry(ctx, library)->code;
  if (at < 1 || at >= ctx->code_used) return nullptr;
  // A record whose header and slots do not fit in the used code is no
  // record (the code it lay in was given back): the library gets a new one.
  uint16_t* r = CodeBase(ctx) + at;
  if (at + kUseRecordFixedWords > ctx->code_used) return nullptr;
  // The first bound check makes the header words readable; this one makes sure that the header
  // plus all slots end inside the used code. The sum is taken in 64 bits so it cannot overflow.
  const int32_t h = r[kUseRecordHeaderWord];
  if (h < kUseRecordFixedWords || int64_t{at} + h + r[kUseRecordSlotCountWord] > ctx->code_used)
    return nullptr;
  return r;
}

// Bytes of the directory part of a path, as kept in a use record.
int32_t DirectoryBytes(const char* path) {
  // With a separator, the length runs up to and including the last one: "a/b.m" gives 2, the bytes
  // "a/". A path without a separator is kept whole with its NUL: "lib" gives 4. A null or empty
  // path gives 0.
  if (path == nullptr || path[0] == 0) return 0;
  const char* slash = nullptr;
  for (const char* c = path; *c; ++c) {
    if (*c == '/' || *c == '\\') slash = c;
  }
  if (slash != nullptr) return static_cast<int32_t>(slash - path + 1);
  return static_cast<int32_t>(std::strlen(path)) + 1;
}

// Number of leading used slots (the record keeps used slots first).
int32_t UsedSlots(const uint16_t* record) {
  // Counting stops at the first empty slot, so a gap would hide the slots behind it. Code that
  // takes an entry out of the list must close the gap, as RegisterLibraryUses does.
  const int32_t h = record[kUseRecordHeaderWord], s = record[kUseRecordSlotCountWord];
  int32_t k = 0;
  while (k < s && static_cast<int16_t>(record[h + k]) != kUseRecordEmptySlot) ++k;
  return k;
}

// Only the referenced state is changed; a record offset in the code field must survive. Without
// this step DefineLibraryText would pick the library again as one still to be read.
void MarkLoaded(EngineContext* ctx, int32_t library) {
  if (IsLibraryIndex(ctx, library) && Entry(ctx, library)->code == kDefReferenced)
    Entry(ctx, library)->code = 0;
}

// Free data-stack space that does not overlap the text being processed.
void FreeBuffer(EngineContext* ctx, const char* text, int32_t length, char** out, int32_t* size) {
  // data_top and data_capacity count 8-byte units, hence the factor 8.
  char* base = reinterpret_cast<char*>(DataStackBase(ctx));
  char* start = base + 8 * static_cast<size_t>(ctx->data_top);
  char* end = base + 8 * static_cast<size_t>(ctx->data_capacity);
  // The text may itself lie in the free part of the stack, above data_top. The buffer then starts
  // at the first 8-byte boundary after it: a text that ends 21 bytes from the base gives (21 + 7)
  // & ~7 = 24. If that leaves no room, the size is 0.
  if (text != nullptr && text + length > start && text < end) {
    const uintptr_t past = reinterpret_cast<uintptr_t>(text + length);
    start = base + ((past - reinterpret_cast<uintptr_t>(base) + 7) & ~uintptr_t{7});
  }
  *out = start;
  *size = start < end ? static_cast<int32_t>(std::min<ptrdiff_t>(end - start, INT32_MAX)) : 0;
}

bool NameEquals(EngineContext* ctx, int32_t id, const char* text, int32_t length) {
  const char* t = nullptr;
  int32_t n = 0;
  // Id 0 stands for "no name" and equals only an empty text. GetFunctionSource relies on this to
  // match definitions without a qualifier.
  if (id == 0) return length == 0;
  if (NameText(ctx, id, &t, &n) != kOk) return false;
  return n == length && std::memcmp(t, text, static_cast<size_t>(n)) == 0;
}

// Replaces an include statement [s, e) of buf (length *len) by the included
// text found at buf + *len + gap, framed by line pragmas: the included text
// starts at line 1 and the text after it goes on with the outer numbering.
int SpliceInclude(char* buf, int32_t size, int32_t* len, int32_t s, int32_t e, int32_t inc_len,
                  int32_t outer_line) {
  char prefix[] = "\n_pragma line 0\n";
  char suffix[40];
  const int32_t prefix_len = static_cast<int32_t>(sizeof prefix - 1);
  // The suffix has no line end of its own, because the rest of the buffer starts with the one that
  // ended the include statement. With outer_line 5 the line after the statement thus becomes 6.
  // The included text must end in a line end, which ReadSourceText sees to.
  const int32_t suffix_len =
      static_cast<int32_t>(std::snprintf(suffix, sizeof suffix, "_pragma line %d", outer_line));
  const int32_t rest = *len - e;
  const int64_t total = static_cast<int64_t>(s) + prefix_len + inc_len + suffix_len + rest;
  if (static_cast<int64_t>(size) - *len - kIncludeGapBytes - inc_len < rest || total > size)
    return kErrDataOverflow;
  char* inc = buf + *len + kIncludeGapBytes;
  // The order of the moves matters. The rest is parked at the buffer's end first, because the
  // included text moves down over its old place. The prefix is written only after that move, since
  // it could overlap the place the included text came from.
  std::memmove(buf + size - rest, buf + e, static_cast<size_t>(rest));
  std::memmove(buf + s + prefix_len, inc, static_cast<size_t>(inc_len));
  std::memcpy(buf + s, prefix, static_cast<size_t>(prefix_len));
  std::memcpy(buf + s + prefix_len + inc_len, suffix, static_cast<size_t>(suffix_len));
  std::memmove(buf + s + prefix_len + inc_len + suffix_len, buf + size - rest,
               static_cast<size_t>(rest));
  *len = static_cast<int32_t>(total);
  return kOk;
}

// Looks at the first word of each statement, where a statement ends at ";" or a line end. Every
// include is read behind the current text in the same buffer and spliced in place, so nested
// includes share one buffer and each level has less room than the one above.
int ExpandIncludes(EngineContext* ctx, const char* name, int32_t name_len,
                   const char* const* extensions, bool library, int depth, bool convert, char* buf,
                   int32_t size, int32_t* len, int32_t* sandboxed) {
  int32_t p = 0;
  int32_t line = 1;
  for (;;) {
    while (p < *len && (IsBlank(buf[p]) || IsLineEnd(buf[p]))) {
      if (IsLineEnd(buf[p])) {
        SkipLineEnd(buf, *len, &p);
        ++line;
      } else {
        ++p;
      }
    }
    if (p >= *len) return kOk;
    const int32_t s = p;
    int32_t q = p;
    const bool optional = MatchWord(buf, *len, &q, "includeifexists");
    if (!optional && !MatchWord(buf, *len, &q, "include")) {
      if (MatchWord(buf, *len, &q, "_pragma")) ApplyLinePragma(buf, *len, q, &line);
      while (p < *len && buf[p] != ';' && !IsLineEnd(buf[p])) ++p;
      if (p < *len && buf[p] == ';') ++p;
      continue;
    }
    SkipBlanks(buf, *len, &q);
    if (q >= *len || IsLineEnd(buf[q]) || !IsIdentCharacter(buf[q]))
      return RaiseErrorCode(ctx, kErrIncludeSyntax, -1, 0, name_len, name);
    // The depth falls by one per nesting level, so a file that includes itself ends with this
    // error instead of recursing without limit.
    if (depth == 0) return RaiseErrorCode(ctx, kErrIncludeDepth, -1, 0, name_len, name);
    const int32_t file = q;
    const int32_t file_len = IdentifierRun(buf, *len, q);
    q += file_len;
    SkipBlanks(buf, *len, &q);
    // Only blanks may follow the file name on the line. SpliceInclude depends on that: the text
    // after q starts with a line end or is empty.
    if (q < *len && !IsLineEnd(buf[q]))
      return RaiseErrorCode(ctx, kErrIncludeSyntax, -1, 0, name_len, name);
    char file_name[kMaxSourceNameLength + 1];
    const int32_t fn = std::min<int32_t>(file_len, kMaxSourceNameLength);
    std::memcpy(file_name, buf + file, static_cast<size_t>(fn));
    file_name[fn] = 0;
    int32_t inc_len = 0;
    int32_t inc_sandboxed = 0;
    // The included text is read after a gap behind the current text, the place where SpliceInclude
    // expects it.
    const int32_t room = size - *len - kIncludeGapBytes;
    if (room <= 0) return kErrDataOverflow;
    int rc = ReadSourceText(ctx, file_name, fn, extensions, library, nullptr, depth - 1, convert,
                            buf + *len + kIncludeGapBytes, room, &inc_len, nullptr,
                            *sandboxed == 0 ? &inc_sandboxed : nullptr);
    if (optional && (rc == kErrFileNotFound || rc == kErrLibNotFound || rc == kErrSrcNotFound)) {
      RecordError(ctx, 0, nullptr, 0, false);
      rc = kOk;
      inc_len = 0;
    }
    if (rc != kOk) return rc;
    // One sandboxed include makes the whole text sandboxed, at whatever depth it occurs. Once the
    // flag is set, later includes are no longer asked for theirs.
    if (inc_sandboxed) *sandboxed = 1;
    if (int e = SpliceInclude(buf, size, len, s, q, inc_len, line)) return e;
    p = s;  // the pragma lines and the included text are scanned next
  }
}

}  // namespace

// Finds the next "function" or "define" header. A negative *pos starts at the beginning of the
// text; otherwise *pos is the header found last, and the search goes on after its line. Callers
// pass the same pos, line and flags again and again, because private and hidden stay in force for
// the definitions that follow. At the end of the text the result is kErrEof and *pos is unchanged.
// The names point into t.
int ScanDefinition(EngineContext* ctx, const char* t, int32_t n, int32_t* pos, int32_t* line,
                   const char** name, int32_t* name_length, const char** qualifier,
                   int32_t* qualifier_length, int* private_flag, int* hidden_flag,
                   bool header_required, bool silent) {
  int32_t p = *pos < 0 ? 0 : *pos;
  int32_t ln = line != nullptr ? *line : 1;
  bool inside = false;
  if (*pos >= 0) {
    int32_t q = p;
    // The header returned by the previous call is stepped over, otherwise it would be found again.
    // The scan is now inside a body, where ordinary statements are allowed even when
    // header_required is set.
    if ((MatchWord(t, n, &q, "function") || MatchWord(t, n, &q, "define")) && MoreOnLine(t, n, q)) {
      SkipToLineEnd(t, n, &p);
      inside = true;
    }
  }
  for (;;) {
    SkipSpace(t, n, &p, &ln);
    if (p >= n) return kErrEof;
    const int32_t start = p;
    const int32_t start_line = ln;
    int32_t q = p;
    // A new header also ends the definition before it, so "endfunction" is not needed between two
    // functions.
    if (MatchWord(t, n, &q, "function") && MoreOnLine(t, n, q)) {
      const char* nm = nullptr;
      const char* qu = nullptr;
      int32_t nl = 0, ql = 0;
      if (!ParseFunctionHeader(t, n, q, &nm, &nl, &qu, &ql))
        return TextError(ctx, kErrBadFunHeader, start_line, silent);
      *pos = start;
      if (line != nullptr) *line = start_line;
      *name = nm;
      *name_length = nl;
      *qualifier = qu;
      *qualifier_length = ql;
      return kOk;
    }
    q = p;
    if (MatchWord(t, n, &q, "define") && MoreOnLine(t, n, q)) {
      // MoreOnLine has just shown that something other than blanks follows, so t[q] is within the
      // text after this skip.
      SkipBlanks(t, n, &q);
      if (!IsIdentStartChar(t[q])) return TextError(ctx, kErrBadDefinition, start_line, silent);
      *pos = start;
      if (line != nullptr) *line = start_line;
      *name = t + q;
      *name_length = IdentifierRun(t, n, q);
      *qualifier = nullptr;
      *qualifier_length = 0;
      return kOk;
    }
    q = p;
    // When no word of this chain matches, q still equals p, and the line is passed over as part of
    // a body.
    if (MatchWord(t, n, &q, "use") || MatchWord(t, n, &q, "useifexists")) {
      while (q < n && t[q] != ';' && !IsLineEnd(t[q])) ++q;
    } else if (MatchWord(t, n, &q, "include") || MatchWord(t, n, &q, "includeifexists")) {
      // Includes have to be expanded before the scan, which ReadSourceText does when it is given a
      // depth of 0 or more.
      return TextError(ctx, kErrIncludeNotPermitted, start_line, silent);
    } else if (MatchWord(t, n, &q, "private")) {
      inside = false;
      if (private_flag) *private_flag = 1;
    } else if (MatchWord(t, n, &q, "public")) {
      inside = false;
      if (private_flag) *private_flag = 0;
    } else if (MatchWord(t, n, &q, "hideimplementation")) {
      inside = false;
      if (hidden_flag) *hidden_flag = 1;
    } else if (MatchWord(t, n, &q, "endfunction")) {
      // After "endfunction", "private", "public" or "hideimplementation" the scan is outside a
      // body again. With header_required, an ordinary statement there is an error until the next
      // header.
      inside = false;
    } else if (MatchWord(t, n, &q, "_pragma")) {
      ApplyLinePragma(t, n, q, &ln);
    } else if (header_required && !inside) {
      return TextError(ctx, kErrExpectedFunHeader, start_line, silent);
    }
    // The rest of the line is skipped, so only the first word of a line is ever tested. The line
    // end remains for SkipSpace to count.
    p = q;
    SkipToLineEnd(t, n, &p);
  }
}

bool IsScriptText(EngineContext*, const char* t, int32_t n) {
  int32_t p = 0, line = 1;
  for (;;) {
    SkipSpace(t, n, &p, &line);
    if (p >= n) return true;
    int32_t q = p;
    if (MatchWord(t, n, &q, "use") || MatchWord(t, n, &q, "useifexists") ||
        MatchWord(t, n, &q, "include") || MatchWord(t, n, &q, "includeifexists") ||
        MatchWord(t, n, &q, "_pragma")) {
      while (q < n && t[q] != ';' && !IsLineEnd(t[q])) ++q;
      if (q < n && t[q] == ';') ++q;
      p = q;
      continue;
    }
    for (const char* word : {"function", "define", "public", "private", "hideimplementation"}) {
      q = p;
      if (MatchWord(t, n, &q, word)) return false;
    }
    return true;
  }
}

// Libraries are compared by name id, so the caller must have interned the name. Id 0 is never
// found.
int32_t FindLibraryEntry(EngineContext* ctx, int32_t name_id) {
  if (name_id == 0) return -1;
  const DefinitionEntry* e = DefinitionTable(ctx);
  for (int32_t i = 0; i < ctx->definition_count; ++i) {
    if (e[i].head == kDefHeadLibrary && e[i].info == name_id) return i;
  }
  return -1;
}

int FindOrAddLibrary(EngineContext* ctx, const char* name, int32_t length, bool loaded,
                     int32_t* out_index) {
  // The name ends at the first character that cannot be in an identifier, so "stats.txt" gives
  // "stats". A negative length means the text ends at its NUL.
  int32_t n = 0;
  while ((length < 0 || n < length) && name[n] != 0 && IsIdentCharacter(name[n])) ++n;
  if (n == 0) return kErrBadLibName;
  int32_t id = 0;
  if (int rc = InternName(ctx, name, n, kMaxSourceNameLength, &id)) return rc;
  int32_t index = FindLibraryEntry(ctx, id);
  if (index < 0) {
    if (ctx->definition_count >= ctx->definition_capacity) return kErrTooManyUserFun;
    index = ctx->definition_count++;
    // The loaded argument matters only for a new entry: code 0 means nothing is left to read, -1
    // that the library has only been named. An existing entry keeps its state.
    DefinitionTable(ctx)[index] = DefinitionEntry{kDefHeadLibrary, id, loaded ? 0 : -1, 0};
  }
  if (out_index) *out_index = index;
  return kOk;
}

// Only direct use counts; the records of the used libraries are not followed. A library without a
// record uses nothing.
bool IsLibraryUsedBy(EngineContext* ctx, int32_t used, int32_t user) {
  const uint16_t* r = UseRecord(ctx, user);
  if (r == nullptr) return false;
  const int32_t h = r[kUseRecordHeaderWord], s = r[kUseRecordSlotCountWord];
  for (int32_t k = 0; k < s; ++k) {
    if (static_cast<int16_t>(r[h + k]) == used) return true;
  }
  return false;
}

int GrowLibraryUseRecord(EngineContext* ctx, int32_t library, int32_t* slot_offset,
                         int32_t* slot_count, const char* path) {
  // Makes room for more slots. A negative *slot_offset means there is no list yet, and only then
  // is path used. The record may move, so pointers to it from before the call are stale; the new
  // place comes back through slot_offset and slot_count.
  BumpFunctionGeneration(ctx);
  const bool has_list = *slot_offset >= 0;
  const int32_t s = has_list ? *slot_count : 0;
  // Small lists grow by a fixed step and larger ones double: with a step of 4 the counts would run
  // 0, 4, 8, 16. The limit below keeps the count within the 16-bit word that stores it.
  const int32_t grown = s < kUseRecordSlotGrowth ? s + kUseRecordSlotGrowth : 2 * s;
  if (grown > INT16_MAX) return kErrCodeOverflow;
  uint16_t* code = CodeBase(ctx);
  // A list that ends exactly where the used code ends can grow in place. Any other is copied to
  // the end of the code area, and the words of the old record stay behind unused.
  if (has_list && *slot_offset + s == ctx->code_used) {
    if (grown - s >= FreeCodeWords(ctx)) return kErrCodeOverflow;
    for (int32_t k = s; k < grown; ++k) code[*slot_offset + k] = static_cast<uint16_t>(-1);
    ctx->code_used += grown - s;
    if (uint16_t* r = UseRecord(ctx, library)) r[kUseRecordSlotCountWord] = static_cast<uint16_t>(grown);
    *slot_count = grown;
    return kOk;
  }
  // A record that moves keeps its directory: it is the hint for reading the
  // library again.
  const uint16_t* old = has_list ? UseRecord(ctx, library) : nullptr;
  const int32_t old_dir_words = old ? old[kUseRecordHeaderWord] - kUseRecordDirectoryWord : 0;
  const int32_t d = has_list ? 0 : DirectoryBytes(path);
  const int32_t h = old ? old[kUseRecordHeaderWord] : kUseRecordFixedWords + d / 2;
  if (h + grown >= FreeCodeWords(ctx)) return kErrCodeOverflow;
  const int32_t at = ctx->code_used;
  uint16_t* r = code + at;
  r[kUseRecordHeaderWord] = static_cast<uint16_t>(h);
  r[kUseRecordSlotCountWord] = static_cast<uint16_t>(grown);
  // The directory words are cleared first, so bytes that the path does not fill are zero and not
  // leftovers of earlier code.
  std::memset(r + kUseRecordDirectoryWord, 0, 2 * static_cast<size_t>(h - kUseRecordDirectoryWord));
  if (old != nullptr)
    std::memmove(r + kUseRecordDirectoryWord, old + kUseRecordDirectoryWord,
                 2 * static_cast<size_t>(old_dir_words));
  else if (d > 0)
    std::memcpy(r + kUseRecordDirectoryWord, path, static_cast<size_t>(d));
  // The old slots keep their order and the added ones are marked empty, so used slots still come
  // first, as UsedSlots requires.
  for (int32_t k = 0; k < grown; ++k)
    r[h + k] = k < s ? code[*slot_offset + k] : static_cast<uint16_t>(-1);
  ctx->code_used = at + h + grown;
  // The entry is switched over only after the new record is complete and counted in code_used,
  // since UseRecord rejects a record that lies beyond the used code.
  Entry(ctx, library)->code = at;
  *slot_offset = at + h;
  *slot_count = grown;
  return kOk;
}

// Reads the "use" statements of a text and enters the named libraries in the library's use record.
// The libraries are not loaded here: new ones are only added to the table, and DefineLibraryText
// reads them afterwards. Function definitions are ignored.
int RegisterLibraryUses(EngineContext* ctx, int32_t library, const char* t, int32_t n,
                        const char* path, int32_t first_line, bool drop_code, bool reload) {
  ClearErrorPosition(ctx);
  BumpFunctionGeneration(ctx);
  if (!IsLibraryIndex(ctx, library)) return kErrIllegal;
  // A library that has a path gets a record even if it uses nothing, because the record keeps the
  // directory that GetFunctionSource later passes as a hint.
  if (Entry(ctx, library)->code < 1 && path != nullptr) {
    int32_t off = -1, cnt = 0;
    if (int rc = GrowLibraryUseRecord(ctx, library, &off, &cnt, path)) return rc;
  }
  int32_t p = 0;
  int32_t ln = first_line;
  for (;;) {
    SkipSpace(t, n, &p, &ln);
    if (p >= n) break;
    const int32_t stmt_line = ln;
    int32_t q = p;
    const bool optional = MatchWord(t, n, &q, "useifexists");
    if (!optional && !MatchWord(t, n, &q, "use")) {
      if (MatchWord(t, n, &q, "_pragma")) ApplyLinePragma(t, n, q, &ln);
      while (p < n && t[p] != ';' && !IsLineEnd(t[p])) ++p;
      if (p < n && t[p] == ';') ++p;
      continue;
    }
    p = q;
    SkipBlanks(t, n, &p);
    while (p < n && !IsLineEnd(t[p]) && t[p] != ';') {
      if (!IsIdentStartChar(t[p])) {
        ctx->error_line = stmt_line;
        return kErrBadLibName;
      }
      const int32_t name_len = IdentifierRun(t, n, p);
      const char* name = t + p;
      bool skip = false;
      if (optional) {
        const char* ext[2] = {ctx->library_extension, nullptr};
        // A null buffer makes this a mere test for existence. Only "library not found" lets the
        // name be skipped; any other error is returned with the line of the statement.
        int rc = ReadSourceText(ctx, name, name_len, ctx->library_extension ? ext : nullptr, true,
                                nullptr, -1, false, nullptr, 0, nullptr, nullptr, nullptr);
        if (rc == kErrLibNotFound) {
          RecordError(ctx, 0, nullptr, 0, false);
          ClearErrorPosition(ctx);
          skip = true;
        } else if (rc != kOk) {
          ctx->error_line = stmt_line;
          return rc;
        }
      }
      if (!skip) {
        int32_t u = -1;
        if (int rc = FindOrAddLibrary(ctx, name, name_len, false, &u)) {
          ctx->error_line = stmt_line;
          return rc;
        }
        // Slots hold 16-bit indices: a library entry beyond them cannot be used.
        if (u > INT16_MAX) {
          ctx->error_line = stmt_line;
          return kErrTooManyUserFun;
        }
        // A library that names itself is ignored and takes no slot.
        if (u != library) {
          uint16_t* r = UseRecord(ctx, library);
          int32_t placed = -1;
          if (r != nullptr) {
            const int32_t h = r[kUseRecordHeaderWord], s = r[kUseRecordSlotCountWord];
            const int32_t used = UsedSlots(r);
            int32_t found = -1;
            for (int32_t k = 0; k < used; ++k) {
              if (static_cast<int16_t>(r[h + k]) == u) found = k;
            }
            // A library already in the list moves to the end, so the slots are in order of latest
            // use. With slots 3, 5, 7 and an empty one, using 3 again gives 5, 7, 3 and the empty
            // one; no slot is added.
            if (found >= 0) {
              for (int32_t k = found; k + 1 < used; ++k) r[h + k] = r[h + k + 1];
              r[h + used - 1] = static_cast<uint16_t>(u);
              placed = found;
            } else if (used < s) {
              r[h + used] = static_cast<uint16_t>(u);
              placed = used;
            }
          }
          // This is reached when there is no record or all its slots are taken. Offset -1 tells
          // GrowLibraryUseRecord to create a record. The pointer must be fetched again afterwards,
          // as the record may have moved.
          if (placed < 0) {
            int32_t off = -1, cnt = 0;
            if (r != nullptr) {
              off = Entry(ctx, library)->code + r[kUseRecordHeaderWord];
              cnt = r[kUseRecordSlotCountWord];
            }
            if (int rc = GrowLibraryUseRecord(ctx, library, &off, &cnt, path)) return rc;
            r = UseRecord(ctx, library);
            if (r == nullptr) return kErrIllegal;
            const int32_t used = UsedSlots(r);
            if (used >= r[kUseRecordSlotCountWord]) return kErrIllegal;
            r[r[kUseRecordHeaderWord] + used] = static_cast<uint16_t>(u);
          }
          // Compiled code of the used library is dropped so that its functions are compiled anew
          // from the text read next. Libraries whose name starts with "_cli" keep their code and
          // their state.
          if (drop_code && !(name_len >= 4 && std::memcmp(name, "_cli", 4) == 0)) {
            for (int32_t i = 0; i < ctx->definition_count; ++i) {
              const DefinitionEntry& e = DefinitionTable(ctx)[i];
              if (IsFunctionEntry(e) && EntryLibrary(e) == u && e.code > 0) RemoveFunctionCode(ctx, i);
            }
            // This puts the library back in the state of one that has only been named. It also
            // lets go of its use record, since the offset was held in the same field.
            if (reload) Entry(ctx, u)->code = -1;
          }
        }
      }
      p += name_len;
      SkipBlanks(t, n, &p);
      // A name is followed by a comma or it ends the list; other text up to the ";" or line end is
      // passed over. A comma with no name after it on the line is an error.
      if (p >= n || t[p] != ',') break;
      ++p;
      SkipBlanks(t, n, &p);
      if (p >= n || IsLineEnd(t[p])) {
        ctx->error_line = stmt_line;
        return kErrBadLibName;
      }
    }
    while (p < n && t[p] != ';' && !IsLineEnd(t[p])) ++p;
    if (p < n && t[p] == ';') ++p;
  }
  // The library's own text is being processed, so it must not be listed as still to be read.
  MarkLoaded(ctx, library);
  return kOk;
}

int DefineLibraryText(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                      const char* path, int32_t first_line, bool drop_code, bool header_required) {
  // Works through a queue held in the definition table: the given text comes first, then each
  // library that is used but not read. Reading one can add more, and the loop ends when none is
  // left. Functions are only entered here, not compiled.
  ClearErrorPosition(ctx);
  const char* cur = text;
  int32_t cur_len = length;
  int32_t cur_lib = library;
  int32_t cur_line = first_line;
  int32_t cur_sandboxed = 0;
  int32_t fallback = 0;
  bool header = header_required;
  bool first = true;
  int failure = kOk;  // the last library that could not be read
  for (;;) {
    if (int rc = RegisterLibraryUses(ctx, cur_lib, cur, cur_len, path, cur_line, drop_code, first)) {
      // Also after a failed registration the library leaves the referenced state, so a later call
      // does not try to read it.
      MarkLoaded(ctx, cur_lib);
      return rc;
    }
    int32_t pos = -1, line = cur_line;
    int priv = 0, hidden = 0;
    for (;;) {
      const char* name = nullptr;
      const char* qual = nullptr;
      int32_t nl = 0, ql = 0;
      int rc = ScanDefinition(ctx, cur, cur_len, &pos, &line, &name, &nl, &qual, &ql, &priv, &hidden,
                              header, false);
      if (rc == kErrEof) break;
      if (rc != kOk) return rc;
      int32_t index = -1;
      rc = DefineFunction(ctx, name, nl, qual, ql, cur_lib, priv != 0, cur_sandboxed != 0,
                          hidden != 0, fallback, &index);
      if (rc != kOk) return rc;
      // The definition has been found, so the function is no longer merely referenced.
      // ResolvePendingFunctions called without all passes over it until something refers to it.
      if (Entry(ctx, index)->code == kDefReferenced) Entry(ctx, index)->code = kDefNotCompiled;
    }
    // The next library that is used but not read yet.
    int32_t next = -1;
    char* buffer = nullptr;
    int32_t size = 0, next_len = 0, next_line = 1, next_sandboxed = 0;
    // The original text is given, not cur, so the caller's text is never overwritten;
    // CompileLibraryText scans it a second time. The texts of used libraries do overwrite one
    // another, so no pointer into cur may outlive its round.
    FreeBuffer(ctx, text, length, &buffer, &size);
    for (int32_t i = 0; i < ctx->definition_count && next < 0; ++i) {
      const DefinitionEntry& e = DefinitionTable(ctx)[i];
      if (e.head != kDefHeadLibrary || e.code != kDefReferenced) continue;
      const char* lib_name = nullptr;
      int32_t lib_len = 0;
      int rc = NameText(ctx, e.info, &lib_name, &lib_len);
      if (rc == kOk) {
        const char* ext[2] = {ctx->library_extension, nullptr};
        rc = ReadSourceText(ctx, lib_name, lib_len, ctx->library_extension ? ext : nullptr, true, path,
                            kIncludeDepth, true, buffer, size, &next_len, &next_line, &next_sandboxed);
      }
      if (rc != kOk) {
        // A library that cannot be read is marked as done, or the search would find it again in
        // every round. The other libraries are still loaded, and the last failure is returned at
        // the end.
        Entry(ctx, i)->code = 0;
        failure = rc;
        continue;
      }
      next = i;
    }
    if (next < 0) return failure;
    // Functions of a library that the starting one uses directly get that library as fallback;
    // those reached only through other libraries get 0.
    fallback = IsLibraryUsedBy(ctx, next, library) ? library : 0;
    cur = buffer;
    cur_len = next_len;
    cur_lib = next;
    cur_line = next_line;
    cur_sandboxed = next_sandboxed;
    header = true;
    // Only the first text may send its used libraries back to be read again. If later rounds did
    // so too, two libraries that use each other could keep marking one another as unread.
    first = false;
  }
}

int CompileLibraryText(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                       const char* path, int32_t first_line, bool sandboxed, bool replace_code,
                       bool header_optional) {
  // All definitions of the text and its libraries are entered before the first body is compiled,
  // so a body can call a function that is defined further down.
  if (int rc = DefineLibraryText(ctx, library, text, length, path, first_line, true, !header_optional))
    return rc;
  int32_t pos = -1, line = first_line;
  int priv = 0, hidden = 0;
  bool any = false;
  for (;;) {
    const char* name = nullptr;
    const char* qual = nullptr;
    int32_t nl = 0, ql = 0;
    int rc = ScanDefinition(ctx, text, length, &pos, &line, &name, &nl, &qual, &ql, &priv, &hidden,
                            !header_optional, false);
    if (rc == kErrEof) break;
    if (rc != kOk) return rc;
    any = true;
    if (nl > kMaxSourceNameLength) return RaiseErrorCode(ctx, kErrNameTooLong, -1, 0, nl, name);
    if (ql > kMaxSourceNameLength) return RaiseErrorCode(ctx, kErrNameTooLong, -1, 0, ql, qual);
    int32_t index = -1;
    rc = DefineFunction(ctx, name, nl, qual, ql, library, priv != 0, sandboxed, hidden != 0, 0, &index);
    if (rc != kOk) return rc;
    // The flag follows the text being compiled, also for an existing entry.
    DefinitionEntry* e = Entry(ctx, index);
    uint32_t info = static_cast<uint32_t>(e->info) & ~kDefSandboxed;
    if (sandboxed) info |= kDefSandboxed;
    e->info = static_cast<int32_t>(info);
    // The old code goes before the new text is compiled; without replace_code, an entry that has
    // code keeps it up to the call below.
    if (replace_code && e->code > 0) RemoveFunctionCode(ctx, index);
    // The compiler gets the text from this header to the end of the whole text, along with the
    // header's line number.
    rc = CompileOnDemand(ctx, index, text + pos, length - pos, true, line, false);
    if (rc != kOk) return rc;
  }
  // A text without definitions leaves the pending functions alone. Otherwise those that the
  // compiled bodies refer to are now looked up.
  if (!any) return kOk;
  return ResolvePendingFunctions(ctx, false);
}

int UseLibrary(EngineContext* ctx, const char* name, int32_t length, int32_t library,
               int32_t* out_used) {
  // The name ends at the first dot, so "stats.txt" becomes "stats", and the text built below is
  // "use stats" with length 9. It has no NUL; the length is passed on instead.
  int32_t n = 0;
  while ((length < 0 || n < length) && name[n] != 0 && name[n] != '.') ++n;
  n = std::min<int32_t>(n, kMaxUseNameLength);
  // Only a plain identifier becomes the "use" text, so nothing else can be
  // slipped into the statement that is built from it.
  if (n == 0 || !IsIdentStartChar(name[0])) return kErrBadLibName;
  for (int32_t k = 0; k < n; ++k) {
    if (!IsIdentCharacter(name[k])) return kErrBadLibName;
  }
  char text[4 + kMaxUseNameLength + 1];
  std::memcpy(text, "use ", 4);
  std::memcpy(text + 4, name, static_cast<size_t>(n));
  if (int rc = DefineLibraryText(ctx, library, text, 4 + n, nullptr, 1, false, false)) return rc;
  // The library was registered by the call above, so this normally only looks up its index.
  if (out_used != nullptr) return FindOrAddLibrary(ctx, name, n, true, out_used);
  return kOk;
}

int ReadSourceText(EngineContext* ctx, const char* name, int32_t name_length,
                   const char* const* extensions, bool library, const char* hint, int include_depth,
                   bool convert, char* buffer, int32_t buffer_size, int32_t* out_length,
                   int32_t* out_first_line, int32_t* out_sandboxed) {
  // The hooks get a NUL-terminated copy; a name longer than kMaxSourceNameLength is cut.
  char copied[kMaxSourceNameLength + 1];
  if (name_length < 0) name_length = static_cast<int32_t>(std::strlen(name));
  const int32_t nl = std::min<int32_t>(name_length, kMaxSourceNameLength);
  std::memcpy(copied, name, static_cast<size_t>(nl));
  copied[nl] = 0;
  int32_t sandboxed = 0;
  if (out_sandboxed) *out_sandboxed = 0;
  int32_t length = 0, first_line = 1;
  int rc = kErrFileNotFound;
  const char* hook_name = library ? "+readlib" : "+readfn";
  const LibraryEntry* e = nullptr;
  int32_t index = 0;
  // The hooks are asked in turn, each with all extensions in their order, until one gives
  // something other than "file not found". A real read error therefore also ends the search and is
  // returned.
  while (rc == kErrFileNotFound && (e = FindBuiltin(ctx, hook_name, e, 0, &index)) != nullptr) {
    if (e->function == nullptr) continue;
    auto hook = reinterpret_cast<SourceReadHook>(reinterpret_cast<void (*)()>(e->function));
    const uintptr_t selector = EntrySelector(ctx, *e);
    if (extensions != nullptr) {
      for (const char* const* x = extensions; *x != nullptr && rc == kErrFileNotFound; ++x)
        rc = hook(ctx, copied, *x, hint, buffer, buffer_size, &length, &first_line, &sandboxed, selector);
    } else {
      rc = hook(ctx, copied, nullptr, hint, buffer, buffer_size, &length, &first_line, &sandboxed,
                selector);
    }
  }
  const int missing = library ? kErrLibNotFound : kErrSrcNotFound;
  if (rc == kErrFileNotFound) return RaiseErrorCode(ctx, missing, -1, 0, nl, copied);
  if (rc != kOk) return rc;
  // Without a buffer the call only answers whether the source exists. The length and first line
  // are not written.
  if (buffer == nullptr) return kOk;
  // An empty source is reported as missing, the same as one that no hook finds.
  if (length <= 0) {
    const int code = RaiseErrorCode(ctx, missing, -1, 0, nl, copied);
    MoveErrorToLast(ctx);
    return code;
  }
  if (include_depth >= 0 && !IsLineEnd(buffer[length - 1])) {
    if (length >= buffer_size) return kErrDataOverflow;
    buffer[length++] = '\n';
  }
  // A byte order mark is removed before the conversion, so it does not end up as characters at the
  // start of the text.
  if (ctx->codec_bom != nullptr) {
    const int32_t drop = ctx->codec_bom(reinterpret_cast<const uint8_t*>(buffer), length);
    if (drop > 0 && drop <= length) {
      std::memmove(buffer, buffer + drop, static_cast<size_t>(length - drop));
      length -= drop;
    }
  }
  if (convert) {
    // The conversion works in place and may change the length, up to the buffer's size.
    int converted = length;
    if (int c = ConvertSourceCharset(ctx, reinterpret_cast<uint8_t*>(buffer), buffer_size, &converted))
      return c;
    length = converted;
  }
  if (include_depth >= 0) {
    // Includes come last: each included text has passed through its own call of ReadSourceText and
    // is already converted, so it must not be converted again with the outer text.
    if (int x = ExpandIncludes(ctx, copied, nl, extensions, library, include_depth, convert, buffer,
                               buffer_size, &length, &sandboxed))
      return x;
  }
  if (out_length) *out_length = length;
  if (out_first_line) *out_first_line = first_line;
  if (out_sandboxed) *out_sandboxed = sandboxed != 0 ? 1 : 0;
  return kOk;
}

int GetFunctionSource(EngineContext* ctx, int32_t index, char* buffer, int32_t buffer_size,
                      int32_t* out_length, int32_t* out_first_line) {
  // Leaves in buffer a text that begins with the function's header. A library function is cut out
  // of its library's full text; one without a library has a file of its own name with the
  // extension ".m".
  if (index < 0 || index >= ctx->definition_count || !IsFunctionEntry(*Entry(ctx, index)))
    return kErrUndefFunOrVar;
  *out_first_line = 1;
  const DefinitionEntry entry = *Entry(ctx, index);
  const int32_t l = EntryLibrary(entry);
  const char* name = nullptr;
  int32_t name_len = 0;
  if (l >= 1) {
    if (!IsLibraryIndex(ctx, l)) return kErrSrcNotFound;
    if (int rc = NameText(ctx, Entry(ctx, l)->info, &name, &name_len)) return rc;
    const char* hint = nullptr;
    // The directory is used only when the record's header is longer than the fixed part, and when
    // it is not empty.
    if (const uint16_t* r = UseRecord(ctx, l); r != nullptr && r[kUseRecordHeaderWord] > kUseRecordFixedWords) {
      const char* dir = reinterpret_cast<const char*>(r + kUseRecordDirectoryWord);
      if (dir[0] != 0) hint = dir;
    }
    const char* ext[2] = {ctx->library_extension, nullptr};
    int32_t length = 0, first = 1, sandboxed = 0;
    if (int rc = ReadSourceText(ctx, name, name_len, ctx->library_extension ? ext : nullptr, true, hint,
                                kIncludeDepth, true, buffer, buffer_size, &length, &first, &sandboxed))
      return rc;
    // Code compiled from sandboxed text runs sandboxed.
    if (sandboxed != 0) Entry(ctx, index)->info |= static_cast<int32_t>(kDefSandboxed);
    int32_t pos = -1, line = 1;
    for (;;) {
      const char* dn = nullptr;
      const char* dq = nullptr;
      int32_t dnl = 0, dql = 0;
      int rc = ScanDefinition(ctx, buffer, length, &pos, &line, &dn, &dnl, &dq, &dql, nullptr, nullptr,
                              true, false);
      if (rc == kErrEof) return kErrSrcNotFound;
      if (rc != kOk) return rc;
      // An extra field equal to the name's own id means there is no qualifier. Both the name and
      // the qualifier must match, so "a::f" and "b::f" are told apart.
      const int32_t qual_id = entry.extra == entry.head ? 0 : entry.extra;
      if (NameEquals(ctx, entry.head, dn, dnl) && NameEquals(ctx, qual_id, dq, dql)) {
        // The text is moved to the start of the buffer, as callers expect, and still holds
        // everything that follows the function in the library.
        std::memmove(buffer, buffer + pos, static_cast<size_t>(length - pos));
        *out_length = length - pos;
        *out_first_line = line + first - 1;
        return kOk;
      }
    }
  }
  if (int rc = NameText(ctx, entry.head, &name, &name_len)) return rc;
  static constexpr const char* kFunctionExtensions[2] = {".m", nullptr};
  int32_t sandboxed = 0;
  // A function file is taken as it is read: no charset conversion, no include expansion and no
  // added line end.
  const int rc = ReadSourceText(ctx, name, name_len, kFunctionExtensions, false, nullptr, -1, false,
                                buffer, buffer_size, out_length, out_first_line, &sandboxed);
  if (rc == kOk && sandboxed != 0) Entry(ctx, index)->info |= static_cast<int32_t>(kDefSandboxed);
  return rc;
}

void GetFirstUndefinedFunctionName(EngineContext* ctx, char* buffer) {
  // The buffer must hold kUndefinedNameBytes. It is an empty string when nothing is pending, and a
  // longer name is cut to leave room for the NUL.
  buffer[0] = 0;
  for (int32_t i = 0; i < ctx->definition_count; ++i) {
    const DefinitionEntry* e = Entry(ctx, i);
    if (!IsFunctionEntry(*e) || e->code != kDefReferenced) continue;
    const char* name = nullptr;
    int32_t length = 0;
    if (NameText(ctx, e->head, &name, &length) != kOk) continue;
    const int32_t k = std::clamp<int32_t>(length, 0, kUndefinedNameBytes - 1);
    std::memcpy(buffer, name, static_cast<size_t>(k));
    buffer[k] = 0;
    return;
  }
}

// Finds the source of each pending function and compiles it. Without all, only functions that
// something refers to are taken; with all, also those that are defined but not compiled.
int ResolvePendingFunctions(EngineContext* ctx, bool all) {
  bool missing = false;
  for (int32_t i = 0; i < ctx->definition_count; ++i) {
    DefinitionEntry* e = Entry(ctx, i);
    if (!IsFunctionEntry(*e)) continue;
    if (!(e->code == kDefReferenced || (all && e->code == kDefNotCompiled))) continue;
    // The state changes before the source is read, so without all a function whose source is
    // missing is not picked again after a restart of the loop.
    e->code = kDefNotCompiled;
    const int64_t data_free = 8 * static_cast<int64_t>(ctx->data_capacity - ctx->data_top);
    const int64_t desc_free = 4 * static_cast<int64_t>(ctx->descriptor_capacity - ctx->descriptor_top);
    // The text goes to whichever stack has more free bytes; data units are 8 bytes and descriptor
    // units 4.
    const bool on_data = data_free >= desc_free;
    char* buffer = on_data ? reinterpret_cast<char*>(DataStackBase(ctx) + ctx->data_top)
                           : reinterpret_cast<char*>(DescriptorBase(ctx) + ctx->descriptor_top);
    const int32_t size = static_cast<int32_t>(std::min<int64_t>(on_data ? data_free : desc_free, INT32_MAX));
    int32_t length = 0, first_line = 1;
    int rc = GetFunctionSource(ctx, i, buffer, size, &length, &first_line);
    if (rc != kOk) {
      (void)RaiseErrorCode(ctx, kErrFunNotFound, -1, e->head, -1, nullptr);
      // A missing source does not stop the loop: the other functions are still compiled, and the
      // result reports the failure at the end. A compile error, in contrast, returns at once.
      missing = true;
      continue;
    }
    // The text stays reserved while it compiles: the compiler works in the
    // free parts of both stacks.
    const int32_t words = on_data ? (length + 7) / 8 : (length + 3) / 4;
    // The length is rounded up to whole units: 21 bytes take 3 data units or 6 descriptor units.
    // The same amount is given back after the compile, before its result is tested, so an error
    // leaves nothing reserved.
    if (on_data) ctx->data_top += words; else ctx->descriptor_top += words;
    rc = CompileOnDemand(ctx, i, buffer, length, true, first_line, false);
    if (on_data) ctx->data_top -= words; else ctx->descriptor_top -= words;
    if (rc != kOk) return rc;
    // Compiling can make functions pending anywhere in the table, also before i, so the search
    // starts over at entry 0.
    i = -1;
  }
  return missing ? kErrFunNotFound : kOk;
}

}  // namespace kvx
