// Files written over an existing one without ever losing it: the bytes go to
// a new file beside the target (same folder, so on the same file system),
// which is flushed to the disk, closed and renamed over the target only
// after every write succeeded. On any failure, or when the writer is killed,
// the earlier file is left as it was; a failure removes the new file. Every
// program writer of a whole file (stored images, packed programs, pictures,
// data files, settings) goes through this one helper.
//
// A target that exists and is not a regular file (a device such as
// /dev/stdout or /dev/full, a pipe) is written in place: there is nothing to
// replace. A symbolic link is followed: the file it names is replaced, the
// link kept. An existing target keeps its permission bits (and its owner
// and group where the process may set them); a new one is created with the
// mode asked for, less the umask. An existing target that the process may
// not write is refused (EACCES), as opening it for writing would be.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace kvx {

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { Abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Starts writing path (UTF-8 bytes, as the file system takes them). A new
  // file gets new_file_mode less the umask (0777 for a program). False, with
  // error() set, when the new file cannot be made or the target not written.
  [[nodiscard]] bool Open(const char* path, mode_t new_file_mode = 0666);
  bool is_open() const { return fd_ >= 0; }
  // The descriptor of the new file (-1 when not open), at offset 0.
  int descriptor() const { return fd_; }
  // A stdio stream over the descriptor, made on first use (null when not
  // open or when it cannot be made); Commit flushes it.
  std::FILE* stream();
  // Marks the write failed (the errno of a write done through descriptor()
  // or stream() that the helper did not see): Commit will refuse.
  void Fail(int error);
  // Flushes, syncs and closes the new file, then renames it over the target.
  // False, with error() set, the new file removed and the target as it was,
  // when any step fails or Fail was called. The helper is closed after it.
  [[nodiscard]] bool Commit();
  // Closes and removes the new file; the target stays as it was.
  void Abandon();
  // The errno of the first failure (0 none).
  int error() const { return error_; }
  // The path asked for in Open.
  const std::string& path() const { return path_; }
  // The path of the file being written, for a writer that opens files only
  // by name (the printer): the new file, or the target written in place.
  const std::string& write_path() const { return temp_.empty() ? target_ : temp_; }

 private:
  std::string path_;    // as given
  std::string target_;  // the file replaced (a link followed)
  std::string temp_;    // the new file, empty when the target is written in place
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  int error_ = 0;
};

// "Cannot write PATH: " and the text of the error (strerror).
std::string FileWriteErrorText(const std::string& path, int error);
// The engine's code for a failed write: 300 (File not found) when the folder
// does not exist, 302 (Read/write error) for every other failure.
int FileWriteErrorCode(int error);

}  // namespace kvx
