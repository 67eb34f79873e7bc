// Files mapped into memory, the search path set from lines of text, and
// files kept beside the program.
#include "host/mapped_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/extension_loader.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// Gives a test its own folder under the system's temporary path, removed with everything in it
// when the object goes. The process id keeps test processes running at once apart, but two objects
// alive in one process would share the folder, and the first destroyed would empty it for both.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kvx_map_" + std::to_string(getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() {
    // With an error code remove_all reports failure instead of throwing; an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string File(const char* name) const { return (path / name).string(); }
};

TEST(MappedFile, WritableMappingGrowsAndReadOnlyMappingReads) {
  TempDir dir;
  const std::string path = dir.File("new.bin");
  MappedFile map;
  int32_t size = 100;
  // The size goes in as the length wanted and comes back as the length mapped: the new file grows
  // from nothing to 100 bytes.
  char* data = static_cast<char*>(MapFileView(&map, path.c_str(), false, &size));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 100);
  EXPECT_EQ(fs::file_size(path), 100u);
  std::memcpy(data, "mapped", 6);
  UnmapFileView(&map);
  EXPECT_FALSE(map.mapped());
  EXPECT_EQ(map.file, -1);

  // A second, read-only mapping of the same path shows that the bytes written through the first
  // one reached the file.
  const MappedFile reading(path.c_str(), true);
  ASSERT_TRUE(reading.mapped());
  EXPECT_EQ(reading.size, 100);
  EXPECT_EQ(std::string(static_cast<const char*>(reading.data()), 6), "mapped");
  // A smaller requested size leaves the file as it is.
  size = 10;
  // The same object is mapped again after its unmapping: 10 goes in, 100 comes back.
  ASSERT_NE(MapFileView(&map, path.c_str(), false, &size), nullptr);
  EXPECT_EQ(size, 100);
}

TEST(MappedFile, MissingEmptyAndFoldersAreNotMapped) {
  TempDir dir;
  // Opening and closing the stream leaves a file of zero bytes.
  std::ofstream(dir.File("empty.bin")).close();
  for (const std::string& path : {dir.File("missing.bin"), dir.File("empty.bin"), dir.path.string()}) {
    MappedFile map(path.c_str(), true);
    EXPECT_FALSE(map.mapped()) << path;
    EXPECT_EQ(map.file, -1) << path;
    EXPECT_EQ(map.size, 0) << path;
  }
  MappedFile none(nullptr, true);
  EXPECT_FALSE(none.mapped());
}

TEST(LibraryPathText, EachLineIsOneEntry) {
  struct Case {
    const char* text;
    const char* path;
  } cases[] = {
      {"/a/\r\n/b/\r/c/\n\n/d/", ";/a/;/b/;/c/;/d/"},
      {"", ""},
      {"\r\n\r\n", ""},
      {"one", ";one"},
  };
  for (const Case& c : cases) {
    LibrarySearchPath path;
    // An entry set beforehand shows that the text replaces the path: even the empty text must
    // leave nothing of "old".
    SetLibraryPath(&path, "old", 3);
    SetLibraryPathFromText(&path, c.text, -1);
    char buffer[1024];
    const int32_t n = GetLibraryPath(&path, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), c.path) << c.text;
  }
}

TEST(FilesBesideExecutable, WrittenAndReadBack) {
  // The program's folder outlives the test, so the process id keeps the name from clashing with
  // another run's.
  const std::string name = "kvx_beside_" + std::to_string(getpid()) + ".txt";
  const std::string path = FileBesideExecutable(name.c_str(), true);
  ASSERT_EQ(path, ProgramFolder() + "/" + name);
  ASSERT_TRUE(WriteFileBesideExecutable(name.c_str(), "settings", 8));
  char buffer[16];
  int32_t size = -1;
  EXPECT_TRUE(ReadFileBesideExecutable(name.c_str(), buffer, sizeof buffer, &size));
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), "settings");
  // Too small a buffer: the size, nothing read.
  EXPECT_FALSE(ReadFileBesideExecutable(name.c_str(), buffer, 4, &size));
  EXPECT_EQ(size, 8);
  fs::remove(path);
  EXPECT_FALSE(ReadFileBesideExecutable(name.c_str(), buffer, sizeof buffer, &size));
  // Names that would leave the folder are refused.
  for (const char* bad : {"../x", "a/b", ".", "..", ""}) {
    EXPECT_EQ(FileBesideExecutable(bad, true), "") << bad;
    EXPECT_FALSE(WriteFileBesideExecutable(bad, "x", 1)) << bad;
  }
}

}  // namespace
}  // namespace kvx
