// Library files read from the file system for the "+readlib" hook of the
// "=fileio" table (host/file_io.h): the host's reading function over POSIX
// files.
#pragma once

#include <cstdint>

namespace kvx {

// Reads the file at candidate into buffer (null: only tests that it is
// there). When no file has that exact name, a file of the same folder whose
// name matches ignoring ASCII case is read instead. URLs are not read.
// 0, 300 when there is no such readable file, 3 when it does not fit.
[[nodiscard]] int ReadLibraryFileFromDisk(const char* candidate, bool url, char* buffer,
                                          int32_t buffer_size, int32_t* out_length);

}  // namespace kvx
