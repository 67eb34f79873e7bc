/*
 * Maps files into memory and keeps small files beside the program or in the user's data folder.
 * MapFileView fills a MappedFile with an open descriptor, a view and a size, and UnmapFileView
 * releases them and returns the object to its empty state. Reading and writing a named file both
 * ask FileBesideExecutable for the path. A separate helper splits text into library path entries.
 */
#include "host/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/extension_loader.h"
#include "host/file_replace.h"
#include "host/file_types.h"

namespace kvx {

MappedFile::MappedFile(const char* path, bool read_only) {
  // The result can be dropped because a failed mapping leaves view null in the object.
  if (path != nullptr) (void)MapFileView(this, path, read_only, nullptr);
}

MappedFile::~MappedFile() { UnmapFileView(this); }

void* MapFileView(MappedFile* map, const char* path, bool read_only, int32_t* requested_size) {
  // The old mapping goes first, so it is lost even when the new one fails.
  UnmapFileView(map);
  if (path == nullptr) return nullptr;
  const int fd = read_only ? open(path, O_RDONLY | O_CLOEXEC)
                           : open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st{};
  const auto fail = [&]() -> void* {
    close(fd);
    return nullptr;
  };
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail();
  off_t size = st.st_size;
  // The file only grows. For a 100-byte file, a request of 4096 extends it to 4096 with zero
  // bytes, while a request of 50 maps all 100 and reports 100 back.
  if (!read_only && requested_size != nullptr && *requested_size > size) {
    if (ftruncate(fd, *requested_size) != 0) return fail();
    size = *requested_size;
  }
  // An empty file cannot be mapped, nor one whose size the i32 cannot hold.
  if (size <= 0 || size > INT32_MAX) return fail();
  // MAP_SHARED carries writes through the view to the file itself.
  void* view = mmap(nullptr, static_cast<size_t>(size), read_only ? PROT_READ : PROT_READ | PROT_WRITE,
                    MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return fail();
  // The object takes the descriptor and the view only now, after the last step that can fail;
  // until then fail closes the descriptor.
  map->file = fd;
  map->view = view;
  map->size = static_cast<int32_t>(size);
  if (requested_size != nullptr) *requested_size = map->size;
  return view;
}

void UnmapFileView(MappedFile* map) {
  if (map->view != nullptr) munmap(map->view, static_cast<size_t>(map->size));
  if (map->file != -1) close(map->file);
  // Resetting the fields makes a second call do nothing, so the destructor can follow an explicit
  // unmap.
  map->file = -1;
  map->view = nullptr;
  map->size = 0;
}

void SetLibraryPathFromText(LibrarySearchPath* path, const char* text, int32_t length) {
  // Cleared before the null test, so a null text leaves an empty path.
  SetLibraryPath(path, "", 0);
  if (text == nullptr) return;
  // A negative length means that the text ends at its NUL.
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  for (int32_t at = 0; at < length;) {
    int32_t end = at;
    while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
    // Blank lines add no entry: "a\r\n\nb" gives just "a" and "b".
    if (end > at) AppendLibraryPath(path, text + at, end - at);
    at = end + 1;
    if (end < length && text[end] == '\r' && at < length && text[at] == '\n') ++at;
  }
}

namespace {

bool NameStaysInFolder(const char* name) {
  // A slash, "." or ".." would let the joined path leave the chosen folder.
  if (name == nullptr || name[0] == 0 || std::strchr(name, '/') != nullptr) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

std::string DataHomeFile(const char* name) {
  const std::string home = DesktopDataHome();
  return home.empty() ? std::string() : home + "/morvalen/" + name;
}

}  // namespace

std::string FileBesideExecutable(const char* name, bool for_writing) {
  if (!NameStaysInFolder(name)) return {};
  const std::string folder = ProgramFolder();
  const std::string beside = folder.empty() ? std::string() : folder + "/" + name;
  if (for_writing) {
    // The folder is tested and not the file, which may not exist yet.
    if (!beside.empty() && access(folder.c_str(), W_OK) == 0) return beside;
    return DataHomeFile(name);
  }
  if (!beside.empty() && access(beside.c_str(), R_OK) == 0) return beside;
  const std::string other = DataHomeFile(name);
  // When neither place has a readable file the path beside the program is returned, so a result
  // that is not empty does not prove that the file exists.
  return !other.empty() && access(other.c_str(), R_OK) == 0 ? other : beside;
}

bool WriteFileBesideExecutable(const char* name, const void* bytes, int32_t length) {
  const std::string path = FileBesideExecutable(name, true);
  if (path.empty() || length < 0) return false;
  std::error_code ec;
  // The folder under the data home may not exist yet. With ec passed, a file system failure does
  // not throw.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  FileReplacement file;
  if (!file.Open(path.c_str()) || file.stream() == nullptr) return false;
  if (length > 0 && std::fwrite(bytes, 1, static_cast<size_t>(length), file.stream()) !=
                        static_cast<size_t>(length))
    file.Fail(errno);
  return file.Commit();
}

bool ReadFileBesideExecutable(const char* name, void* buffer, int32_t capacity, int32_t* size) {
  const std::string path = FileBesideExecutable(name, false);
  if (path.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  struct stat st{};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) {
    std::fclose(f);
    return false;
  }
  const int32_t length = static_cast<int32_t>(st.st_size);
  // Set before the capacity test, so a caller whose buffer is too small learns the length: a
  // 250-byte file and a capacity of 100 give size 250 and false.
  if (size != nullptr) *size = length;
  if (length > capacity) {
    std::fclose(f);
    return false;
  }
  // An empty file succeeds without touching buffer.
  const bool read = length == 0 || std::fread(buffer, 1, static_cast<size_t>(length), f) ==
                                       static_cast<size_t>(length);
  std::fclose(f);
  return read;
}

}  // namespace kvx
