// The library search path: a ";"-separated list of directories, path
// templates ("%f", "%b", "%s", "%%") and URL prefixes along which library
// files are found, the candidate paths built from it, and the "+readlib"
// hook that hands each candidate to the host's reading function.
//
// The path is shared by every context of the program. It is an object the
// host owns and passes in (no mutable globals), so one path serves all the
// contexts the host creates.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

inline constexpr int kLibraryPathBytes = 1024;
inline constexpr int kMaxLibraryPathChars = kLibraryPathBytes - 1;
// The built-in leaves room for the ";" it appends.
inline constexpr int kMaxBuiltinPathText = kMaxLibraryPathChars - 1;
inline constexpr int kCandidatePathBytes = 256;
inline constexpr int kMaxCandidateChars = kCandidatePathBytes - 1;
static_assert(kLibraryPathBytes == 1024 && kCandidatePathBytes == 256);

struct LibrarySearchPath {
  char text[kLibraryPathBytes] = ";";  // one empty entry: the current directory
  char separator = '/';
};

// The host's reading function: reads the candidate into buffer (null:
// only tests that it exists) and gives its length; 0 when read, anything
// else when not. A path finder passes a test function of the same shape.
using LibraryFileReader = int (*)(const char* candidate, bool url, char* buffer,
                                  int32_t buffer_size, int32_t* out_length);

// What the "+readlib" entry's selector word points to: the path to search
// and the host's reading function.
struct LibraryFileSource {
  const LibrarySearchPath* path;
  LibraryFileReader reader;
};

void SetPathSeparator(LibrarySearchPath* path, char separator);

// The path becomes the first 1,023 characters of text (length -1:
// NUL-terminated).
void SetLibraryPath(LibrarySearchPath* path, const char* text, int32_t length);

// Appends ";" and text, keeping the path within 1,023 characters; a full
// path is left unchanged.
void AppendLibraryPath(LibrarySearchPath* path, const char* text, int32_t length);

// Copies up to min(capacity, 1,024) characters of the path (no terminator)
// and returns the count.
int32_t GetLibraryPath(const LibrarySearchPath* path, char* buffer, int32_t capacity);

// Builds the candidate for one path entry into out (256 bytes): a template
// expands its placeholders, a directory gets the separator, the name and
// "." extension. False when the candidate does not fit: a cut path could
// name another file, so it is not tried.
bool BuildCandidatePath(const LibrarySearchPath* path, const char* entry, int32_t entry_length,
                        const char* name, const char* extension, char* out);

// True for a candidate that starts with two or more ASCII letters and ":".
bool IsUrlCandidate(const char* candidate);

// Tries the hint's directory, then every path entry, handing each candidate
// to reader(candidate, url, buffer, buffer_size, out_length). 0 when one was
// read; otherwise the first reader answer other than 300 (so that a file
// too large for the buffer reports 3), else 300. candidate (256 bytes, or
// null) receives the candidate tried last.
[[nodiscard]] int FindLibraryFile(const LibrarySearchPath* path, const char* name,
                                  const char* extension, const char* hint, char* candidate,
                                  LibraryFileReader reader, char* buffer, int32_t buffer_size,
                                  int32_t* out_length, int32_t* out_url);

// The "+readlib" hook of "=fileio"; selector points to a LibraryFileSource.
[[nodiscard]] int ReadLibraryFileHook(EngineContext* ctx, const char* name,
                                      const char* extension, const char* hint, char* buffer,
                                      int32_t buffer_size, int32_t* out_length,
                                      int32_t* out_first_line, int32_t* out_sandboxed,
                                      uintptr_t selector);

// Reads the function file name.m along the path (registered nowhere).
[[nodiscard]] int ReadFunctionFileHook(EngineContext* ctx, const char* name, char* buffer,
                                       int32_t buffer_size, int32_t* out_length,
                                       int32_t* out_first_line, int32_t* out_url,
                                       const LibraryFileSource* source);

// The first candidate that test accepts (called with no buffer), in out
// (256 bytes); null when none does.
const char* FindFileOnLibraryPath(const LibrarySearchPath* path, const char* name,
                                  const char* extension, LibraryFileReader test, char* out);

// Shows the path (no inputs), or sets it from one or two texts; with one
// output pushes the path. selector points to the LibrarySearchPath.
[[nodiscard]] int BuiltinLibraryPath(EngineContext* ctx, int nargin, int nargout,
                                     uintptr_t selector);

}  // namespace kvx
