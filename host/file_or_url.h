// The host's reader of library files, handed to the library loader by the
// "+readlib" row of the "=fileio" table (host/file_io.h).
#pragma once

#include <cstdint>

namespace kvx {

// Reads the file at path (NUL-terminated UTF-8) into buffer. size receives
// the file's length: 0 when it was read whole, 3 when it is longer than
// capacity (the buffer then holds its first capacity bytes). Without a
// buffer it only tests that the file can be read (size 0, result 0). 300
// for anything else: a missing, empty, unreadable or locked file, a folder.
// When no file has the exact name, a file of the same folder whose name
// matches ignoring ASCII case is read. A URL is read with ReadUrl (https
// only; the CA file the environment names, else the system's).
[[nodiscard]] int ReadFileOrUrl(const char* path, bool is_url, char* buffer, int32_t capacity,
                                int32_t* size);

}  // namespace kvx
