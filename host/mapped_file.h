// Files mapped into memory, read-only or read-write, and the small file
// helpers of the host: the library search path set from a text of lines,
// and files kept beside the program.
#pragma once

#include <cstdint>
#include <string>

#include "engine/compiler/search_path.h"

namespace kvx {

// A file mapped into memory: empty (descriptor -1, no view) or mapped.
struct MappedFile {
  int file = -1;
  void* view = nullptr;
  int32_t size = 0;

  MappedFile() = default;
  // Maps the file at path (none: stays empty).
  MappedFile(const char* path, bool read_only);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool mapped() const { return view != nullptr; }
  void* data() const { return view; }
};

// Empties the map, then maps the whole file at path (UTF-8): read-only an
// existing file, otherwise read-write, created when missing and, when
// requested_size is given and the file is smaller, extended to it. The
// view, or null (an empty or missing file, a file over 2 GiB, a refused
// mapping) with the map left empty. *requested_size receives the size.
void* MapFileView(MappedFile* map, const char* path, bool read_only, int32_t* requested_size);
// Releases the view and the file; the map becomes empty.
void UnmapFileView(MappedFile* map);

// Empties the search path and appends each line of the text (UTF-8) as one
// entry; lines end with CR, CR LF or LF, and empty lines add nothing.
void SetLibraryPathFromText(LibrarySearchPath* path, const char* text, int32_t length);

// Where a file of that name is kept beside the program: the program's
// folder, or, when that cannot be written, "morvalen" in the XDG data home.
// A name holding "/" or naming "." or ".." is refused (empty path).
std::string FileBesideExecutable(const char* name, bool for_writing);
// Writes the bytes as the file beside the program, replacing an earlier one
// only once they are all written; false when the name is refused or the
// file system refuses (an earlier file is then kept).
bool WriteFileBesideExecutable(const char* name, const void* bytes, int32_t length);
// Reads the file beside the program: *size = its length; false without
// reading when it exceeds capacity, or when it cannot be read.
bool ReadFileBesideExecutable(const char* name, void* buffer, int32_t capacity, int32_t* size);

}  // namespace kvx
