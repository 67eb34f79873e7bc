/*
 * Finds library files by turning each entry of a ";"-separated path into a candidate file name and
 * offering it to a reading function that the host supplies. Setting or appending only edits the
 * shared text; the entries are cut out of it afresh on every search. FindLibraryFile drives a
 * search: the hint's directory goes first, then the path entries in order, each through
 * BuildCandidatePath and the reader until one is accepted. The hooks and the path finder are thin
 * callers of it, while the built-in shows, replaces or returns the same path text.
 */
#include "engine/compiler/search_path.h"

#include <algorithm>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/stream.h"

namespace kvx {

namespace {

// Stops at the first NUL, at length or at limit, whichever comes first; a negative length leaves
// only the NUL and the limit. Length 5 with limit 3 examines at most three characters.
int32_t TextLength(const char* text, int32_t length, int32_t limit) {
  int32_t n = 0;
  const int32_t max = length < 0 ? limit : std::min(length, limit);
  while (n < max && text[n] != 0) ++n;
  return n;
}

// Appends characters to a candidate while they fit; remembers a refusal.
struct CandidateWriter {
  char* out;
  int32_t n = 0;
  bool fits = true;

  void Put(const char* s, int32_t len) {
    if (!fits) return;
    // Comparing with the room left avoids the overflow that n + len could have. After one refusal
    // later pieces are ignored too, so a short piece cannot follow a missing one and form another
    // file's name.
    if (len > kMaxCandidateChars - n) {
      fits = false;
      return;
    }
    std::memcpy(out + n, s, static_cast<size_t>(len));
    n += len;
  }
  void Put(const char* s) { Put(s, static_cast<int32_t>(std::strlen(s))); }
  void Put(char c) { Put(&c, 1); }
};

bool HasExtension(const char* extension) { return extension != nullptr && extension[0] != 0; }

bool IsPlaceholder(char c) { return c == 'f' || c == 'b' || c == 's' || c == '%'; }

bool IsTemplate(const char* entry, int32_t length) {
  // The bound keeps a "%" in last position from counting as a placeholder, so "lib%" is treated as
  // a plain directory.
  for (int32_t i = 0; i + 1 < length; ++i)
    if (entry[i] == '%' && IsPlaceholder(entry[i + 1])) return true;
  return false;
}

// Calls visit(entry, length) for each path entry until it returns true. The
// empty rest after a final ";" is no entry, so ";" is one empty entry.
template <typename Visit>
bool ForEachEntry(const char* text, Visit visit) {
  const char* p = text;
  for (;;) {
    const char* e = p;
    while (*e != 0 && *e != ';') ++e;
    if (visit(p, static_cast<int32_t>(e - p))) return true;
    // "a;;b;" gives the entries "a", "" and "b": an empty entry in the middle counts, the rest
    // after the last ";" does not.
    if (*e == 0 || e[1] == 0) return false;
    p = e + 1;
  }
}

}  // namespace

void SetPathSeparator(LibrarySearchPath* path, char separator) { path->separator = separator; }

void SetLibraryPath(LibrarySearchPath* path, const char* text, int32_t length) {
  const int32_t n = TextLength(text, length, kMaxLibraryPathChars);
  // The move tolerates a text that is itself a part of the stored path.
  std::memmove(path->text, text, static_cast<size_t>(n));
  path->text[n] = 0;
}

void AppendLibraryPath(LibrarySearchPath* path, const char* text, int32_t length) {
  const int32_t end = TextLength(path->text, -1, kMaxLibraryPathChars);
  if (end >= kMaxLibraryPathChars) return;
  path->text[end] = ';';
  // The ";" and the final NUL are both counted: with end at 1,020 two characters still fit, and
  // the NUL lands at index 1,023, the last byte.
  const int32_t n = TextLength(text, length, kMaxLibraryPathChars - end - 1);
  std::memcpy(path->text + end + 1, text, static_cast<size_t>(n));
  path->text[end + 1 + n] = 0;
}

int32_t GetLibraryPath(const LibrarySearchPath* path, char* buffer, int32_t capacity) {
  const int32_t n = TextLength(path->text, std::min(capacity, kLibraryPathBytes), kLibraryPathBytes);
  std::memcpy(buffer, path->text, static_cast<size_t>(std::max(n, 0)));
  return n;
}

bool BuildCandidatePath(const LibrarySearchPath* path, const char* entry, int32_t entry_length,
                        const char* name, const char* extension, char* out) {
  CandidateWriter w{out};
  // With name "sum" and extension "m", "lib/%f" gives "lib/sum.m" and "lib/%b_x%s" gives
  // "lib/sum_x.m". "%s" brings its own dot, and vanishes together with it when there is no
  // extension.
  if (IsTemplate(entry, entry_length)) {
    for (int32_t i = 0; i < entry_length; ++i) {
      if (entry[i] != '%' || i + 1 >= entry_length || !IsPlaceholder(entry[i + 1])) {
        w.Put(entry[i]);
        continue;
      }
      const char p = entry[++i];
      if (p == '%') {
        w.Put('%');
        continue;
      }
      if (p != 's') w.Put(name);
      if (p != 'b' && HasExtension(extension)) {
        w.Put('.');
        w.Put(extension);
      }
    }
  } else {
    w.Put(entry, entry_length);
    // An empty entry gets no separator, which would turn the bare name into a path from the root.
    if (entry_length > 0 && entry[entry_length - 1] != path->separator) w.Put(path->separator);
    w.Put(name);
    if (HasExtension(extension)) {
      w.Put('.');
      w.Put(extension);
    }
  }
  // A candidate that did not fit leaves an empty string, never a cut path.
  out[w.fits ? w.n : 0] = 0;
  return w.fits;
}

bool IsUrlCandidate(const char* candidate) {
  int32_t letters = 0;
  while ((candidate[letters] >= 'a' && candidate[letters] <= 'z') ||
         (candidate[letters] >= 'A' && candidate[letters] <= 'Z'))
    ++letters;
  // Requiring two letters keeps a drive such as "c:" from being taken for a URL, while "http:"
  // passes.
  return letters >= 2 && candidate[letters] == ':';
}

int FindLibraryFile(const LibrarySearchPath* path, const char* name, const char* extension,
                    const char* hint, char* candidate, LibraryFileReader reader, char* buffer,
                    int32_t buffer_size, int32_t* out_length, int32_t* out_url) {
  if (reader == nullptr) return kErrFileNotFound;
  char own[kCandidatePathBytes];
  if (candidate == nullptr) candidate = own;
  int first_failure = kErrFileNotFound;
  auto try_entry = [&](const char* entry, int32_t length) {
    if (!BuildCandidatePath(path, entry, length, name, extension, candidate)) return false;
    const bool url = IsUrlCandidate(candidate);
    const int rc = reader(candidate, url, buffer, buffer_size, out_length);
    if (rc == kOk) {
      if (out_url != nullptr) *out_url = url ? 1 : 0;
      return true;
    }
    // The search goes on after a failure, but the first answer that is more than "not found" is
    // kept: answers 300, 3, 300 end as 3.
    if (rc != kErrFileNotFound && first_failure == kErrFileNotFound) first_failure = rc;
    return false;
  };
  if (hint != nullptr) {
    // For the hint "lib/a.m" the entry is "lib"; a hint without a separator gives an empty entry,
    // so the bare name is tried.
    const char* last = std::strrchr(hint, path->separator);
    // The hint's directory is used as a directory entry, without its last separator.
    if (try_entry(hint, last == nullptr ? 0 : static_cast<int32_t>(last - hint))) return kOk;
  }
  if (ForEachEntry(path->text, try_entry)) return kOk;
  return first_failure;
}

int ReadLibraryFileHook(EngineContext*, const char* name, const char* extension, const char* hint,
                        char* buffer, int32_t buffer_size, int32_t* out_length,
                        int32_t* out_first_line, int32_t* out_sandboxed, uintptr_t selector) {
  if (out_length != nullptr) *out_length = 0;
  if (out_first_line != nullptr) *out_first_line = 1;
  const auto* source = reinterpret_cast<const LibraryFileSource*>(selector);
  if (source == nullptr || source->path == nullptr) return kErrFileNotFound;
  // The URL flag is delivered through out_sandboxed, and is written only when a file was read.
  return FindLibraryFile(source->path, name, extension, hint, nullptr, source->reader, buffer,
                         buffer_size, out_length, out_sandboxed);
}

int ReadFunctionFileHook(EngineContext*, const char* name, char* buffer, int32_t buffer_size,
                         int32_t* out_length, int32_t* out_first_line, int32_t* out_url,
                         const LibraryFileSource* source) {
  if (source == nullptr || source->path == nullptr) return kErrFileNotFound;
  const int rc = FindLibraryFile(source->path, name, "m", nullptr, nullptr, source->reader, buffer,
                                 buffer_size, out_length, out_url);
  if (rc == kOk && out_first_line != nullptr) *out_first_line = 1;
  if (rc != kOk && out_length != nullptr) *out_length = 0;
  return rc;
}

const char* FindFileOnLibraryPath(const LibrarySearchPath* path, const char* name,
                                  const char* extension, LibraryFileReader test, char* out) {
  const int rc =
      FindLibraryFile(path, name, extension, nullptr, out, test, nullptr, 0, nullptr, nullptr);
  return rc == kOk ? out : nullptr;
}

int BuiltinLibraryPath(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  auto* path = reinterpret_cast<LibrarySearchPath*>(selector);
  if (path == nullptr) return kErrInit;
  if (nargin == 0 && nargout <= 0) {
    int rc = kOk;
    ForEachEntry(path->text, [&](const char* entry, int32_t length) {
      if (length > 0) rc = StreamWrite(ctx, 1, entry, length);
      if (rc == kOk) rc = StreamWriteEol(ctx, 1);
      // Returning true ends the walk at the first write error, which rc then carries out.
      return rc != kOk;
    });
    if (rc != kOk) return rc;
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  if (nargin == 1 || nargin == 2) {
    char joined[kLibraryPathBytes];
    int32_t n = 0;
    for (int k = 0; k < nargin; ++k) {
      char* text = nullptr;
      int length = 0;
      // The first argument lies deepest on the stack, so with two inputs it is fetched at depth 1
      // and the second at depth 0.
      if (int rc = GetText(ctx, nargin - 1 - k, &text, &length)) return rc;
      const int32_t limit = k == 0 ? kMaxBuiltinPathText : kMaxLibraryPathChars - n;
      const int32_t take = std::min<int32_t>(length, limit);
      std::memcpy(joined + n, text, static_cast<size_t>(std::max(take, 0)));
      n += std::max(take, 0);
      // Each text is closed with ";" unless it already ends in one: "a" and "b" join to "a;b;",
      // and one empty text gives ";", the current directory.
      if ((n == 0 || joined[n - 1] != ';') && n < kMaxLibraryPathChars) joined[n++] = ';';
    }
    // The arguments are dropped only after their characters have been copied into joined.
    DropValues(ctx, 0, nargin);
    SetLibraryPath(path, joined, n);
  }
  if (nargout == 1) return PushText(ctx, static_cast<int>(std::strlen(path->text)), path->text);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace kvx
