/*
 * Finds help text and writes it to a stream. Help comes either from the comment under a function's
 * header or from an entry in a help file, and both are handled as a text plus a position by the
 * same small scanners. The help built-in tries the function's own comment, then the help files in
 * turn, and falls back on the keyword search that lookfor runs over libraries and help files. File
 * texts are read into unreserved free space on the data stack, so arguments are copied and popped
 * first, and each text must be finished with before the next is read.
 */
#include "engine/interp/help.h"

#include <cstring>

#include "engine/compiler/function_table.h"
#include "engine/compiler/library_text.h"
#include "engine/core/definition_table.h"
#include "engine/core/interruption.h"
#include "engine/core/error_codes.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/registry.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/function_source.h"

namespace kvx {
namespace {

// Room for a name of at most 100 bytes and its NUL; longer library names are passed over.
inline constexpr int kNameBytes = 101;
// Used by lookfor unless a channel is given, and by help for text whose first character is "=".
inline constexpr int32_t kHelpChannel = 4;

bool IsBreak(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Stops on the line break itself, or at n when the last line has none; SkipBreak then steps over
// it.
int32_t LineEnd(const char* t, int32_t n, int32_t p) {
  while (p < n && !IsBreak(t[p])) ++p;
  return p;
}
// Takes "\r", "\n" or "\r\n" as one line end, so a following empty line stays visible to the
// caller. At a position that holds no break it returns p unchanged.
int32_t SkipBreak(const char* t, int32_t n, int32_t p) {
  if (p < n && t[p] == '\r') ++p;
  if (p < n && t[p] == '\n') ++p;
  return p;
}
// Checks the bounds first, so callers may pass p == n and simply get false.
bool StartsWith(const char* t, int32_t n, int32_t p, const char* s) {
  const int32_t k = static_cast<int32_t>(std::strlen(s));
  return p + k <= n && std::memcmp(t + p, s, static_cast<size_t>(k)) == 0;
}

int Write(EngineContext* ctx, int32_t fd, const char* t, int32_t n) { return StreamWrite(ctx, fd, t, n); }

// A help file read into the upper half of the free data stack; false when
// it does not exist.
bool ReadHelpFile(EngineContext* ctx, const char* name, const char** text, int32_t* length) {
  int64_t bytes = 0;
  uint64_t* top = nullptr;
  GetFreeDataSpace(ctx, &bytes, &top);
  // Rounded down to a multiple of 8: with 1000 free bytes, half is 496 and the buffer starts 504
  // bytes above the top. The stack top is not moved, so the text lasts only until the next read or
  // until pushes reach it.
  const int64_t half = (bytes / 2) & ~int64_t{7};
  char* buffer = reinterpret_cast<char*>(top) + (bytes - half);
  const char* ext[2] = {ctx->help_extension, nullptr};
  int32_t first = 1, sandboxed = 0;
  const int32_t size = half > INT32_MAX ? INT32_MAX : static_cast<int32_t>(half);
  if (ReadSourceText(ctx, name, static_cast<int32_t>(std::strlen(name)), ext, true, nullptr, 0,
                     true, buffer, size, length, &first, &sandboxed) != kOk)
    return false;
  *text = buffer;
  return true;
}

// Shows the help found at pos; with outputs it only answers true.
int ShowHelp(EngineContext* ctx, int nargout, int32_t fd, const char* text, int32_t length,
             int32_t pos, bool* shown) {
  // Nothing is written when the caller wants a result: finding a comment marker at pos is enough
  // to answer.
  if (nargout > 0) {
    int32_t p = pos;
    while (p < length && IsBlank(text[p])) ++p;
    *shown = StartsWith(text, length, p, "%") || StartsWith(text, length, p, "//") ||
             StartsWith(text, length, p, "/*");
    return kOk;
  }
  *shown = WriteHelpComment(ctx, fd, text, length, pos);
  return kOk;
}

inline constexpr int kPrintedBytes = 4096;
inline constexpr int kLineBytes = 512;
inline constexpr int kMaxSearched = 64;

// Folds only ASCII letters. An empty key matches any text, and a key longer than the text matches
// none.
bool ContainsNoCase(const char* hay, int32_t n, const char* key, int32_t k) {
  auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (int32_t i = 0; i + k <= n; ++i) {
    int32_t j = 0;
    while (j < k && low(hay[i + j]) == low(key[j])) ++j;
    if (j == k) return true;
  }
  return false;
}

// The state of one lookfor: the key, the entry prefixes already written
// (NUL-separated) and the libraries whose help files were searched.
struct Lookfor {
  EngineContext* ctx;
  int32_t fd;
  const char* key;
  int32_t key_length;
  char printed[kPrintedBytes] = {};
  int printed_used = 0;
  char searched[kMaxSearched][kNameBytes] = {};
  int searched_count = 0;
  bool any = false;
  int rc = kOk;

  // Compares the length as well as the bytes, so an entry that merely begins like a stored one is
  // not taken for a duplicate.
  bool Printed(const char* prefix, int n) const {
    for (int i = 0; i < printed_used;) {
      const int len = static_cast<int>(std::strlen(printed + i));
      if (len == n && std::memcmp(printed + i, prefix, static_cast<size_t>(n)) == 0) return true;
      i += len + 1;
    }
    return false;
  }
};

// Does no bounds check; MatchHelpEntry proves that the whole line fits before its first call.
void Append(char* line, int* used, const char* s, int n) {
  std::memcpy(line + *used, s, static_cast<size_t>(n));
  *used += n;
}

// One entry: matches when the key is in its name or short description (the
// second comment line); written once as a formatted entry line.
void MatchHelpEntry(Lookfor* l, const char* t, int32_t n, int32_t p, const char* name,
                    int32_t name_length, const char* cls, int32_t class_length) {
  while (p < n && IsBlank(t[p])) ++p;
  if (StartsWith(t, n, p, "/*")) {
    p += 2;
    while (p < n && (IsBlank(t[p]) || IsBreak(t[p]))) ++p;
    p = LineEnd(t, n, p);
    while (p < n && IsBreak(t[p])) ++p;
  } else if (StartsWith(t, n, p, "%") || StartsWith(t, n, p, "//")) {
    p = LineEnd(t, n, p);
    while (p < n && IsBreak(t[p])) ++p;
    while (p < n && IsBlank(t[p])) ++p;
    // The second line must carry a marker of its own. Without one the entry is dropped, even if
    // the key is in its name.
    if (StartsWith(t, n, p, "%")) p += 1;
    else if (StartsWith(t, n, p, "//")) p += 2;
    else return;
  } else {
    return;
  }
  while (p < n && IsBlank(t[p])) ++p;
  const int32_t end = LineEnd(t, n, p);
  const int32_t desc = end - p;
  if (!ContainsNoCase(name, name_length, l->key, l->key_length) &&
      !ContainsNoCase(t + p, desc, l->key, l->key_length))
    return;
  char line[kLineBytes];
  // Class and name are written twice, each time with up to 2 bytes for "::". The other fixed text
  // takes 16 bytes, and "oror" for "||" adds 2, so the allowance of 30 covers them. An entry that
  // would not fit is left out.
  if (desc + 2 * (class_length + name_length + 2) + 30 > kLineBytes) return;
  // The link has the form target|label, so the operator "||" is spelled "oror" in the target,
  // where its bars would read as the separator; the label keeps "||".
  const bool oror = name_length == 2 && std::memcmp(name, "||", 2) == 0;
  int used = 0;
  Append(line, &used, "##[[help:", 9);
  for (int k = 0; k < 2; ++k) {
    if (class_length > 0) {
      Append(line, &used, cls, class_length);
      Append(line, &used, "::", 2);
    }
    if (k == 0 && oror) Append(line, &used, "oror", 4);
    else Append(line, &used, name, name_length);
    if (k == 0) Append(line, &used, "|", 1);
  }
  Append(line, &used, "]]## ", 5);
  l->any = true;
  // The prefix holds class and name but not the description, so a function found both in its
  // library and in a help file is listed once, with the description met first.
  if (l->Printed(line, used)) return;
  // The array starts zeroed, so counting one extra byte leaves the separating NUL in place. Once
  // it is full, further entries are still written but no longer remembered.
  if (l->printed_used + used + 1 <= kPrintedBytes) {
    std::memcpy(l->printed + l->printed_used, line, static_cast<size_t>(used));
    l->printed_used += used + 1;
  }
  Append(line, &used, t + p, desc);
  Append(line, &used, "\n", 1);
  // After the first failed write nothing more is written, though matching goes on and still sets
  // any.
  if (l->rc == kOk) l->rc = Write(l->ctx, l->fd, line, used);
}

void SearchHelpFile(Lookfor* l, const char* file) {
  const char* t = nullptr;
  int32_t n = 0;
  if (!ReadHelpFile(l->ctx, file, &t, &n)) return;
  HelpEntryName e;
  for (int32_t pos = -1; NextHelpEntry(t, n, &pos, &e);)
    if (const int32_t c = SkipToComment(t, n, e.end); c >= 0)
      MatchHelpEntry(l, t, n, c, e.name, e.name_length, e.class_name, e.class_length);
}

// Matches the comments under the library's own definitions, then the entries of the help file with
// the same name. The help file is read into the same part of the stack, so the definition scan
// must be over by then.
void SearchLibrary(Lookfor* l, const char* library) {
  int64_t bytes = 0;
  uint64_t* top = nullptr;
  GetFreeDataSpace(l->ctx, &bytes, &top);
  const int64_t half = (bytes / 2) & ~int64_t{7};
  char* buffer = reinterpret_cast<char*>(top) + (bytes - half);
  const char* ext[2] = {l->ctx->library_extension, nullptr};
  int32_t length = 0, first = 1, sandboxed = 0;
  const int32_t size = half > INT32_MAX ? INT32_MAX : static_cast<int32_t>(half);
  if (ReadSourceText(l->ctx, library, static_cast<int32_t>(std::strlen(library)), ext, true,
                     nullptr, kIncludeDepth, true, buffer, size, &length, &first, &sandboxed) == kOk) {
    int32_t pos = -1, line = 1;
    int private_flag = 0;
    for (;;) {
      const char* name = nullptr;
      const char* qual = nullptr;
      int32_t nl = 0, ql = 0;
      if (ScanDefinition(l->ctx, buffer, length, &pos, &line, &name, &nl, &qual, &ql,
                         &private_flag, nullptr, true, true) != kOk)
        break;
      // Private definitions are not listed.
      if (private_flag == 0) {
        // Both the text and body are counted from the definition's start, hence the shifted
        // pointer and shortened length.
        const int32_t body = SkipHeaderLines(buffer + pos, length - pos);
        MatchHelpEntry(l, buffer + pos, length - pos, body, name, nl, qual, ql);
      }
    }
  }
  SearchHelpFile(l, library);
}

}  // namespace

bool LookforAll(EngineContext* ctx, int32_t fd, const char* key, int32_t key_length) {
  Lookfor l{ctx, fd, key, key_length};
  (void)StreamSetBuffering(ctx, fd, 1);
  for (int32_t i = 1; i < ctx->definition_count; ++i) {
    const DefinitionEntry& e = DefinitionTable(ctx)[i];
    if (e.head != kDefHeadLibrary) continue;
    const char* t = nullptr;
    int32_t n = 0;
    // The name comes with a length, while the searches below need a NUL-terminated string, so it
    // is copied.
    if (NameText(ctx, e.info, &t, &n) != kOk || n >= kNameBytes) continue;
    char library[kNameBytes];
    std::memcpy(library, t, static_cast<size_t>(n));
    library[n] = 0;
    SearchLibrary(&l, library);
    if (l.searched_count < kMaxSearched) std::strcpy(l.searched[l.searched_count++], library);
    // This leaves only the loop over loaded libraries; the help files below are still searched.
    if (PollInterrupt(ctx)) break;
  }
  for (int32_t i = 0;; ++i) {
    const LibraryEntry* e = GetLibraryEntryByIndex(ctx, i);
    if (e == nullptr) break;
    const char* lib = GetMarkerLibraryName(ctx, e);
    // "KVX" is left for the fixed search after the loop, so it is not read twice.
    if (lib == nullptr || std::strcmp(lib, "KVX") == 0 || std::strlen(lib) >= kNameBytes) continue;
    bool seen = false;
    for (int k = 0; k < l.searched_count && !seen; ++k) seen = std::strcmp(l.searched[k], lib) == 0;
    if (seen) continue;
    SearchHelpFile(&l, lib);
    if (l.searched_count < kMaxSearched) std::strcpy(l.searched[l.searched_count++], lib);
  }
  SearchHelpFile(&l, "KVX");
  SearchHelpFile(&l, "other");
  (void)StreamSetBuffering(ctx, fd, 0);
  return l.any;
}

int BuiltinLookfor(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  int32_t fd = kHelpChannel;
  // Takes a channel argument off first and lowers nargin, so the check below counts the key alone.
  if (const int rc = TakeFdArgument(ctx, &nargin, &fd); rc != kOk) return rc;
  if (nargin != 1) return kErrBadArg;
  if (!IsChar(ctx, 0)) return kErrWrongType46;
  char key[kNameBytes];
  int len = 0;
  if (const int rc = CopyTextToBuffer(ctx, 0, key, sizeof key - 1, &len); rc != kOk) return rc;
  key[len] = 0;
  // The key is already in a local buffer, so its stack space can be given back before the search
  // reads files into the free part.
  PopValue(ctx);
  (void)LookforAll(ctx, fd, key, len);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

int32_t SkipHeaderLines(const char* text, int32_t length) {
  int32_t p = 0;
  for (;;) {
    const int32_t end = LineEnd(text, length, p);
    int32_t q = end;
    while (q > p && IsBlank(text[q - 1])) --q;
    // The "..." must end the line, trailing blanks aside. For "f(a, ...", "b)", "% help" the first
    // line continues, the second does not, and the result is the position of "%". The length test
    // keeps the look back within the current line.
    const bool continued = q - p >= 3 && StartsWith(text, length, q - 3, "...");
    p = SkipBreak(text, length, end);
    if (!continued || p >= length) break;
  }
  while (p < length && IsBreak(text[p])) ++p;
  return p;
}

bool WriteHelpComment(EngineContext* ctx, int32_t fd, const char* t, int32_t n, int32_t pos) {
  int32_t p = pos;
  while (p < n && IsBlank(t[p])) ++p;
  if (StartsWith(t, n, p, "/*")) {
    p += 2;
    while (p < n && (IsBlank(t[p]) || IsBreak(t[p]))) ++p;
    // A negative fd means the caller chose no channel, so the first character of the text decides.
    if (fd < 0) fd = p < n && t[p] == '=' ? kHelpChannel : kFdStdout;
    (void)StreamSetBuffering(ctx, fd, 1);
    int breaks = 0;
    for (;;) {
      // The block ends at a line that begins (after blanks) with "*/".
      int32_t q = p;
      while (q < n && IsBlank(t[q])) ++q;
      if (q >= n || StartsWith(t, n, q, "*/")) break;
      const int32_t end = LineEnd(t, n, p);
      if (end > p) {
        breaks = 0;
        (void)Write(ctx, fd, t + p, end - p);
      }
      // Squeezes runs of empty lines to one: a text line resets the count and its line end makes
      // it 1, the first empty line makes it 2, and further ones write nothing.
      if (breaks++ < 2) (void)StreamWriteEol(ctx, fd);
      p = SkipBreak(t, n, end);
    }
    (void)StreamSetBuffering(ctx, fd, 0);
    return true;
  }
  if (!StartsWith(t, n, p, "%") && !StartsWith(t, n, p, "//")) return false;
  bool started = false;
  for (;;) {
    while (p < n && IsBlank(t[p])) ++p;
    int32_t marker = StartsWith(t, n, p, "%") ? 1 : StartsWith(t, n, p, "//") ? 2 : 0;
    if (marker == 0) break;
    p += marker;
    const int32_t end = LineEnd(t, n, p);
    // Bare markers at the start are dropped. Once text has begun, a bare marker gives an empty
    // line.
    if (!started && end > p) {
      int32_t q = p;
      while (q < end && IsBlank(t[q])) ++q;
      if (fd < 0) fd = q < end && t[q] == '=' ? kHelpChannel : kFdStdout;
      (void)StreamSetBuffering(ctx, fd, 1);
      started = true;
    }
    if (started) {
      (void)Write(ctx, fd, t + p, end - p);
      (void)StreamWriteEol(ctx, fd);
    }
    p = SkipBreak(t, n, end);
  }
  if (started) {
    (void)StreamWriteEol(ctx, fd);
    (void)StreamSetBuffering(ctx, fd, 0);
  }
  // A comment made only of bare markers counts as no help, so the caller goes on searching.
  return started;
}

bool NextHelpEntry(const char* t, int32_t n, int32_t* pos, HelpEntryName* out) {
  // Starts on the line after the previous entry, or on the second line for -1, so the file's first
  // line is never an entry.
  int32_t p = *pos < 0 ? SkipBreak(t, n, LineEnd(t, n, 0)) : SkipBreak(t, n, LineEnd(t, n, *pos));
  bool in_block = false;
  for (; p < n; p = SkipBreak(t, n, LineEnd(t, n, p))) {
    if (in_block) {
      in_block = !StartsWith(t, n, p, "*/");
      continue;
    }
    if (StartsWith(t, n, p, "/*")) {
      in_block = true;
      continue;
    }
    if (IsBlank(t[p]) || IsBreak(t[p]) || StartsWith(t, n, p, "//")) continue;
    int32_t e = p;
    while (e < n && !IsBlank(t[e]) && !IsBreak(t[e])) ++e;
    *out = HelpEntryName{t + p, e - p, nullptr, 0, e};
    // Splits at the first "::": "matrix::det" gives class "matrix" (6 bytes) and name "det" (3
    // bytes). Both point into the text and are not NUL-terminated.
    for (int32_t i = p; i + 1 < e; ++i)
      if (t[i] == ':' && t[i + 1] == ':') {
        *out = HelpEntryName{t + i + 2, e - i - 2, t + p, i - p, e};
        break;
      }
    *pos = p;
    return true;
  }
  return false;
}

// Does not stop at the next entry's name, so names on successive lines above one comment share
// that comment.
int32_t SkipToComment(const char* t, int32_t n, int32_t p) {
  for (; p < n; ++p)
    if (t[p] == '%' || StartsWith(t, n, p, "//") || StartsWith(t, n, p, "/*")) return p;
  return -1;
}

int32_t FindHelpEntry(const char* t, int32_t n, const char* name) {
  const int32_t want = static_cast<int32_t>(std::strlen(name));
  auto is = [&](const char* s, int32_t len) {
    return len == want && std::memcmp(s, name, static_cast<size_t>(want)) == 0;
  };
  HelpEntryName e;
  for (int32_t pos = -1; NextHelpEntry(t, n, &pos, &e);) {
    const bool constructor = e.class_length > 0 && e.class_length == e.name_length &&
                             std::memcmp(e.class_name, e.name, static_cast<size_t>(e.name_length)) == 0;
    // Only the part after "::" is compared, so "det" finds "matrix::det", and the first matching
    // entry in the file wins.
    if (is(e.name, e.name_length) || (constructor && is(e.class_name, e.class_length)))
      return SkipToComment(t, n, e.end);
  }
  return -1;
}

int BuiltinHelp(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  // Stays -1 when no channel is given, which lets WriteHelpComment choose by the text and lets the
  // fallback search use its own channel.
  int32_t fd = -1;
  if (const int rc = TakeFdArgument(ctx, &nargin, &fd); rc != kOk) return rc;
  if (nargin == 0) {
    if (nargout > 0) return PushLogical(ctx, 1);
    const int32_t out = fd < 0 ? kFdStdout : fd;
    static constexpr const char* kUsage[] = {
        "Type \"help fn\" to get help on function fn or \"help 'op'\" to get help on operator op.",
        "Type \"lookfor str\" to get a list of functions whose short description contains \"str\"."};
    for (const char* line : kUsage) {
      int rc = Write(ctx, out, line, static_cast<int32_t>(std::strlen(line)));
      if (rc == kOk) rc = StreamWriteEol(ctx, out);
      if (rc != kOk) return rc;
    }
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  char name[kNameBytes];
  int len = 0;
  if (const int rc = CopyTextToBuffer(ctx, 0, name, sizeof name - 1, &len); rc != kOk) return rc;
  name[len] = 0;
  PopValue(ctx);
  bool shown = false;
  // The help files to search: the library's own first.
  char library[kNameBytes] = "";
  const int32_t f = FindFunction(ctx, name, len, nullptr, 0, GetCurrentLibrary(ctx), true, nullptr);
  if (f >= 0) {
    FunctionSource src;
    if (FetchFunctionSource(ctx, f, &src) == kOk)
      if (const int rc = ShowHelp(ctx, nargout, fd, src.text, src.length,
                                  SkipHeaderLines(src.text, src.length), &shown);
          rc != kOk)
        return rc;
    const int32_t lib = EntryLibrary(DefinitionTable(ctx)[f]);
    const char* t = nullptr;
    int32_t n = 0;
    if (!shown && lib >= 1 && NameText(ctx, DefinitionTable(ctx)[lib].info, &t, &n) == kOk &&
        n < kNameBytes) {
      std::memcpy(library, t, static_cast<size_t>(n));
      library[n] = 0;
    }
  } else {
    int32_t index = 0;
    // A built-in has no source to take a comment from, so only its library's name is noted, for
    // the help file.
    if (const LibraryEntry* e = FindBuiltin(ctx, name, nullptr, 0, &index))
      if (const char* lib = GetEntryLibraryName(ctx, e); lib != nullptr && std::strlen(lib) < kNameBytes)
        std::strcpy(library, lib);
  }
  const char* files[] = {library, "KVX", "other"};
  for (const char* file : files) {
    // Compares pointers, not text, to skip the library's slot when it names "KVX"; the fixed "KVX"
    // slot that follows still gets its turn.
    if (shown || file[0] == 0 || (file == library && std::strcmp(file, "KVX") == 0)) continue;
    const char* t = nullptr;
    int32_t n = 0;
    if (!ReadHelpFile(ctx, file, &t, &n)) continue;
    const int32_t at = FindHelpEntry(t, n, name);
    if (at >= 0)
      if (const int rc = ShowHelp(ctx, nargout, fd, t, n, at, &shown); rc != kOk) return rc;
  }
  if (nargout > 0) return PushLogical(ctx, shown ? 1 : 0);
  if (!shown) {
    // A qualified name ("lib:name", "class::name") is looked for by its last part.
    const char* key = name;
    // For "matrix::det" the colon at 6 gives ":det", then the one at 7 gives "det".
    for (int i = 1; i + 1 < len; ++i)
      if (name[i] == ':') key = name + i + 1;
    // The loop starts at index 1, so a leading colon is dropped here: ":x" gives "x".
    if (*key == ':') ++key;
    shown = LookforAll(ctx, fd < 0 ? kHelpChannel : fd, key, static_cast<int32_t>(std::strlen(key)));
  }
  // Reached with shown false only when the keyword search matched nothing either.
  if (!shown) {
    const int32_t out = fd < 0 ? kFdStdout : fd;
    static constexpr char kSorry[] = "Sorry, no help about ";
    int rc = Write(ctx, out, kSorry, sizeof kSorry - 1);
    if (rc == kOk) rc = Write(ctx, out, name, len);
    if (rc == kOk) rc = StreamWriteEol(ctx, out);
    if (rc != kOk) return rc;
  }
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace kvx
