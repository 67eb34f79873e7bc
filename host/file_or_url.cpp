#include "host/file_or_url.h"

#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/error_codes.h"
#include "host/url_reader.h"

namespace kvx {

namespace {

// Reads one regular file; 300 when it cannot be read as one, is empty or
// is held by another open (the file I/O library opens files exclusively).
int ReadRegularFile(const char* file, char* buffer, int32_t capacity, int32_t* size) {
  const int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kErrFileNotFound;
  struct stat st{};
  int rc = kOk;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
      st.st_size > INT32_MAX || flock(fd, LOCK_SH | LOCK_NB) != 0) {
    rc = kErrFileNotFound;
  } else if (buffer == nullptr) {
    if (size != nullptr) *size = 0;
  } else {
    const int32_t length = static_cast<int32_t>(st.st_size);
    const int32_t wanted = length < capacity ? length : capacity;
    int32_t n = 0;
    while (n < wanted) {
      const ssize_t got = read(fd, buffer + n, static_cast<size_t>(wanted - n));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      n += static_cast<int32_t>(got);
    }
    // A file cut while it was read gives no whole text.
    if (n < wanted) rc = kErrFileNotFound;
    else rc = length > capacity ? kErrDataOverflow : kOk;
    if (rc != kErrFileNotFound && size != nullptr) *size = length;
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

int ReadFileOrUrl(const char* path, bool is_url, char* buffer, int32_t capacity, int32_t* size) {
  if (is_url) return ReadUrl(path, std::getenv(kUrlCaFileVariable), buffer, capacity, size);
  if (path == nullptr || path[0] == 0) return kErrFileNotFound;
  if (capacity < 0) capacity = 0;
  const int rc = ReadRegularFile(path, buffer, capacity, size);
  if (rc != kErrFileNotFound) return rc;
  const std::string other = FindCaseInsensitive(path);
  if (other.empty() || other == path) return kErrFileNotFound;
  return ReadRegularFile(other.c_str(), buffer, capacity, size);
}

}  // namespace kvx
