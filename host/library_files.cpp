#include "host/library_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/core/error_codes.h"

namespace kvx {

namespace {

// Reads one regular file whole; 300 when it cannot be opened as one.
int ReadRegularFile(const char* file, char* buffer, int32_t buffer_size, int32_t* out_length) {
  const int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kErrFileNotFound;
  struct stat st{};
  int rc = kOk;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    rc = kErrFileNotFound;
  } else if (buffer != nullptr) {
    if (st.st_size > buffer_size) {
      rc = kErrDataOverflow;
    } else {
      int32_t n = 0;
      while (n < buffer_size) {
        const ssize_t got = read(fd, buffer + n, static_cast<size_t>(buffer_size - n));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          rc = kErrFileNotFound;
          break;
        }
        if (got == 0) break;
        n += static_cast<int32_t>(got);
      }
      // A file that grew past the buffer while it was read does not fit.
      char extra;
      if (rc == kOk && n == buffer_size && read(fd, &extra, 1) > 0) rc = kErrDataOverflow;
      if (rc == kOk && out_length != nullptr) *out_length = n;
    }
  }
  close(fd);
  return rc;
}

// The file of the candidate's folder whose name equals the candidate's
// ignoring ASCII case (the first in byte order when several do); empty
// when none does.
std::string FindCaseInsensitive(const char* candidate) {
  const char* slash = std::strrchr(candidate, '/');
  const std::string folder =
      slash == nullptr ? std::string(".") : std::string(candidate, slash == candidate ? 1 : slash - candidate);
  const char* base = slash == nullptr ? candidate : slash + 1;
  if (*base == 0) return {};
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string best;
  while (const dirent* d = readdir(dir)) {
    if (strcasecmp(d->d_name, base) != 0) continue;
    if (best.empty() || std::strcmp(d->d_name, best.c_str()) < 0) best = d->d_name;
  }
  closedir(dir);
  if (best.empty()) return {};
  if (slash == nullptr) return best;
  return std::string(candidate, static_cast<size_t>(slash - candidate + 1)) + best;
}

}  // namespace

int ReadLibraryFileFromDisk(const char* candidate, bool url, char* buffer, int32_t buffer_size,
                            int32_t* out_length) {
  if (url || candidate == nullptr || candidate[0] == 0) return kErrFileNotFound;
  const int rc = ReadRegularFile(candidate, buffer, buffer_size, out_length);
  if (rc != kErrFileNotFound) return rc;
  const std::string other = FindCaseInsensitive(candidate);
  if (other.empty() || other == candidate) return kErrFileNotFound;
  return ReadRegularFile(other.c_str(), buffer, buffer_size, out_length);
}

}  // namespace kvx
