#include "host/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/core/error_codes.h"

namespace kvx {
namespace {

constexpr int kNameAttempts = 64;

// The folder of a path ("." for a bare name) and its last component.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string(1, '.');
  return path.substr(0, slash == 0 ? 1 : slash);
}
std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six letters or digits, from the kernel's random source.
std::string RandomTag() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet: the process id and the stack address still differ
    // between the writers that could meet here; O_EXCL settles the rest.
    uintptr_t mix = static_cast<uintptr_t>(getpid()) * 2654435761u ^
                    reinterpret_cast<uintptr_t>(&bytes);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = (mix >> 8) | (mix << (sizeof mix * 8 - 8));
    }
  }
  std::string tag;
  for (const unsigned char b : bytes) tag.push_back(kLetters[b % (sizeof kLetters - 1)]);
  return tag;
}

// Closes a descriptor whose writes are given up, keeping errno for the
// caller's report.
void CloseQuietly(int fd) {
  const int saved = errno;
  (void)close(fd);
  errno = saved;
}

}  // namespace

bool FileReplacement::Open(const char* path, mode_t new_file_mode) {
  Abandon();
  error_ = 0;
  path_ = path != nullptr ? path : "";
  target_ = path_;
  if (path_.empty() || path_.back() == '/') {
    error_ = path_.empty() ? ENOENT : EISDIR;
    return false;
  }
  struct stat st {};
  bool exists = lstat(target_.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // The file the link names is replaced; a link to nothing is written
    // through, which creates the file it names.
    char resolved[PATH_MAX];
    if (realpath(target_.c_str(), resolved) != nullptr) {
      target_ = resolved;
      exists = stat(target_.c_str(), &st) == 0;
    } else {
      exists = false;
    }
  }
  if (exists && S_ISDIR(st.st_mode)) {
    error_ = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe: written as it stands.
    fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) error_ = errno;
    return fd_ >= 0;
  }
  if (exists && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    error_ = errno;
    return false;
  }
  const std::string folder = FolderOf(target_);
  const std::string name = NameOf(target_);
  for (int k = 0; k < kNameAttempts && fd_ < 0; ++k) {
    std::string temp = folder + "/." + name + "." + RandomTag() + ".tmp";
    fd_ = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode & 07777);
    if (fd_ >= 0) {
      temp_ = std::move(temp);
    } else if (errno != EEXIST) {
      error_ = errno;
      return false;
    }
  }
  if (fd_ < 0) {
    error_ = EEXIST;
    return false;
  }
  if (exists) {
    // The replaced file's owner where the process may give it (root, or the
    // group of a member), and its permission bits.
    if (fchown(fd_, st.st_uid, st.st_gid) != 0) (void)!fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
    if (fchmod(fd_, st.st_mode & 07777) != 0) {
      error_ = errno;
      Abandon();
      return false;
    }
  }
  return true;
}

std::FILE* FileReplacement::stream() {
  if (stream_ == nullptr && fd_ >= 0) {
    stream_ = fdopen(fd_, "wb");
    if (stream_ == nullptr) Fail(errno);
  }
  return stream_;
}

void FileReplacement::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool FileReplacement::Commit() {
  if (fd_ < 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  if (stream_ != nullptr && (std::fflush(stream_) != 0 || std::ferror(stream_) != 0))
    Fail(errno != 0 ? errno : EIO);
  // The new file reaches the disk before it replaces the earlier one (a
  // device or a pipe written in place has nothing to sync).
  if (error_ == 0 && !temp_.empty() && fsync(fd_) != 0) Fail(errno);
  const int closed = stream_ != nullptr ? std::fclose(stream_) : close(fd_);
  if (closed != 0) Fail(errno);
  stream_ = nullptr;
  fd_ = -1;
  if (error_ == 0 && !temp_.empty()) {
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
      Fail(errno);
    } else {
      // After a crash the folder holds the earlier file or the new one,
      // each whole: the folder itself is not synced.
      temp_.clear();
    }
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
  return error_ == 0;
}

void FileReplacement::Abandon() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
  } else if (fd_ >= 0) {
    CloseQuietly(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

std::string FileWriteErrorText(const std::string& path, int error) {
  return "Cannot write " + path + ": " + std::strerror(error != 0 ? error : EIO);
}

int FileWriteErrorCode(int error) {
  return error == ENOENT || error == ENOTDIR ? kErrFileNotFound : kErrIoErr;
}

}  // namespace kvx
