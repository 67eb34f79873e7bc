// The "=fileio" library on files of a temporary folder: open modes, the
// bytes text mode stores and reads, slot exhaustion and reuse, exclusive
// opening, read-ahead (lines, positions, seeks and writes around its
// blocks), collected writes (what passes them on, their order around reads,
// seeks and long runs) and a line read that waits for input and resumes.
#include "host/file_io.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/workspace.h"
#include "engine/textio/file_builtins.h"
#include "engine/core/stream.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

class FileIoTest : public ::testing::Test {
 protected:
  FileIoTest() : engine_(kSize) {
    ctx = engine_.ctx;
    ResetWorkspace(ctx);
    char tmpl[] = "/tmp/kvxfileioXXXXXX";
    root_ = mkdtemp(tmpl);
    EXPECT_EQ(RegisterFileioLibrary(ctx, &lib_, &source_), kOk);
  }
  ~FileIoTest() override {
    CloseAllFileioFiles(&lib_);
    std::filesystem::remove_all(root_);
  }
  std::string Path(const char* name) const { return root_ + "/" + name; }
  // fopen(path [, mode]): the pushed number, or an error code below -1.
  double Open(const std::string& path, const char* mode = nullptr) {
    EXPECT_EQ(PushText(ctx, static_cast<int>(path.size()), path.data()), kOk);
    if (mode) {
      EXPECT_EQ(PushText(ctx, -1, mode), kOk);
    }
    const int e = FileIoOpen(ctx, mode ? 2 : 1, 1, reinterpret_cast<uintptr_t>(&lib_));
    if (e != kOk) return -1000 - e;
    double fd = 0;
    EXPECT_EQ(PopRealScalar(ctx, &fd), kOk);
    return fd;
  }
  std::string Bytes(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The bytes of the file open as fd, read through its descriptor: for a
  // file opened with 'w', the new file that replaces the named one at close.
  std::string Written(int32_t fd) const {
    const int file = lib_.files[fd - lib_.base].file;
    std::string bytes(64, '\0');
    const ssize_t n = pread(file, bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  void Put(const char* name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // One line as the stream layer reads it (one byte per hook call).
  std::string Line(int32_t fd, int* rc) {
    std::vector<char> buf(3 * kFileioReadAhead);
    int32_t n = 0;
    *rc = StreamRead(ctx, fd, buf.data(), static_cast<int32_t>(buf.size()), 1, &n);
    return std::string(buf.data(), static_cast<size_t>(*rc == kOk ? n : 0));
  }
  int32_t Tell(int32_t fd) {
    int32_t pos = -1;
    EXPECT_EQ(StreamIoControl(ctx, fd, kIocTell, 0, &pos, nullptr), kOk);
    return pos;
  }
  std::string Read(int32_t fd, int32_t capacity, int* rc) {
    std::vector<char> buf(static_cast<size_t>(capacity));
    int32_t n = 0;
    *rc = StreamRead(ctx, fd, buf.data(), capacity, 0, &n);
    return std::string(buf.data(), static_cast<size_t>(*rc == kOk ? n : 0));
  }

  static constexpr size_t kSize = 1 << 20;
  EngineContext* ctx = nullptr;
  ContextFixture engine_;
  std::string root_;
  LibrarySearchPath path_;
  LibraryFileSource source_{&path_, nullptr};
  FileioLibrary lib_;
};

TEST_F(FileIoTest, TextModeWritesEveryLineEndAsCrLf) {
  struct Case {
    std::string written;
    std::string stored;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"}, {"a\r\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"},
      {"x\n\ry\r", "x\r\ny\r\n"}, {"plain", "plain"},
  };
  for (const Case& c : cases) {
    const double fd = Open(Path("t.txt"), "wt");
    ASSERT_GE(fd, 1024);
    EXPECT_EQ(StreamWrite(ctx, static_cast<int32_t>(fd), c.written.data(),
                          static_cast<int32_t>(c.written.size())), kOk);
    EXPECT_EQ(StreamClose(ctx, static_cast<int32_t>(fd)), kOk);
    EXPECT_EQ(Bytes("t.txt"), c.stored) << c.written;
  }
  // Binary mode stores the bytes as they are.
  const double fd = Open(Path("b.bin"), "w");
  EXPECT_EQ(StreamWrite(ctx, static_cast<int32_t>(fd), "a\nb\r", 4), kOk);
  EXPECT_EQ(StreamClose(ctx, static_cast<int32_t>(fd)), kOk);
  EXPECT_EQ(Bytes("b.bin"), "a\nb\r");
}

TEST_F(FileIoTest, TextModeReadFoldsCrLfAcrossReads) {
  Put("r.txt", "ab\r\ncd\re");
  const int32_t fd = static_cast<int32_t>(Open(Path("r.txt"), "rt"));
  int rc = 0;
  EXPECT_EQ(Read(fd, 3, &rc), "ab\n");  // the CR ends this read, its LF the next
  EXPECT_EQ(Read(fd, 100, &rc), "cd\ne");
  EXPECT_EQ(rc, kOk);
  EXPECT_EQ(Read(fd, 100, &rc), "");
  EXPECT_EQ(rc, kErrEof);
  EXPECT_EQ(StreamClose(ctx, fd), kOk);
  const int32_t bin = static_cast<int32_t>(Open(Path("r.txt")));
  EXPECT_EQ(Read(bin, 100, &rc), "ab\r\ncd\re");
}

TEST_F(FileIoTest, ModesAndMissingFiles) {
  EXPECT_EQ(Open(Path("none.txt")), -1);
  EXPECT_EQ(Open(Path("none.txt"), "a"), -1);
  EXPECT_EQ(Open(Path("none.txt"), "q"), -1000 - kErrUnknownOpt);
  Put("a.txt", "12");
  const int32_t fd = static_cast<int32_t>(Open(Path("a.txt"), "a"));
  ASSERT_GE(fd, 1024);
  EXPECT_EQ(StreamWrite(ctx, fd, "3", 1), kOk);
  int32_t pos = 0;
  EXPECT_EQ(StreamIoControl(ctx, fd, kIocTell, 0, &pos, nullptr), kOk);
  EXPECT_EQ(pos, 3);
  uint8_t eof = 0;
  EXPECT_EQ(StreamIoControl(ctx, fd, kIocEof, 0, nullptr, &eof), kOk);
  EXPECT_EQ(eof, 1);
  // The file is open for exclusive use.
  EXPECT_EQ(Open(Path("a.txt")), -1);
  EXPECT_EQ(StreamClose(ctx, fd), kOk);
  EXPECT_EQ(Bytes("a.txt"), "123");
  // 'w' truncates; a closed number answers 301.
  const int32_t w = static_cast<int32_t>(Open(Path("a.txt"), "w"));
  EXPECT_EQ(StreamClose(ctx, w), kOk);
  EXPECT_EQ(Bytes("a.txt"), "");
  EXPECT_EQ(StreamWrite(ctx, w, "x", 1), kErrBadFileID);
}

// 'w' writes a new file beside the named one and puts it in place at the
// close: until then the earlier file is whole and locked, a close that
// cannot write keeps it, and a command taken back (the files opened since a
// mark closed) leaves it as it was. Nothing else is left in the folder.
TEST_F(FileIoTest, WriteModeReplacesTheFileOnlyAtItsClose) {
  Put("k.txt", "kept");
  ASSERT_EQ(chmod(Path("k.txt").c_str(), 0640), 0);
  const uint32_t before = OpenFileioSlots(&lib_);
  int32_t fd = static_cast<int32_t>(Open(Path("k.txt"), "w"));
  ASSERT_GE(fd, 1024);
  EXPECT_EQ(StreamWrite(ctx, fd, "new", -1), kOk);
  EXPECT_EQ(Open(Path("k.txt")), -1);  // open elsewhere: refused
  EXPECT_EQ(Bytes("k.txt"), "kept");
  CloseFileioFilesExcept(&lib_, before);
  EXPECT_EQ(Bytes("k.txt"), "kept");
  fd = static_cast<int32_t>(Open(Path("k.txt"), "w"));
  ASSERT_GE(fd, 1024);
  EXPECT_EQ(StreamWrite(ctx, fd, "new", -1), kOk);
  EXPECT_EQ(StreamClose(ctx, fd), kOk);
  EXPECT_EQ(Bytes("k.txt"), "new");
  struct stat st {};
  ASSERT_EQ(stat(Path("k.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A new file appears only at the close.
  fd = static_cast<int32_t>(Open(Path("n.txt"), "w"));
  ASSERT_GE(fd, 1024);
  EXPECT_FALSE(std::filesystem::exists(Path("n.txt")));
  EXPECT_EQ(StreamClose(ctx, fd), kOk);
  EXPECT_EQ(Bytes("n.txt"), "");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root_))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"k.txt", "n.txt"}));
}

// A write of 'w' that fails (a file-size limit, SIGXFSZ ignored, in a
// child process): the write and then the close, with nothing left to
// write, say so, and the earlier file stays.
TEST_F(FileIoTest, FailedWriteModeKeepsTheEarlierFile) {
  Put("k.txt", "kept");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(1);
    const int32_t fd = static_cast<int32_t>(Open(Path("k.txt"), "w"));
    if (fd < 1024) _exit(2);
    const std::string run(20000, 'x');
    if (StreamWrite(ctx, fd, run.data(), static_cast<int32_t>(run.size())) != kErrIoErr) _exit(3);
    _exit(StreamClose(ctx, fd) == kErrIoErr ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Bytes("k.txt"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_),
                          std::filesystem::directory_iterator()), 1);
}

TEST_F(FileIoTest, PipesAndDevicesOpenForWriting) {
  // Nothing to cut or seek to the end of: "w" and "a" write them as they stand.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  for (const char* mode : {"w", "a"}) {
    const std::string path = "/dev/fd/" + std::to_string(fds[1]);
    const int32_t fd = static_cast<int32_t>(Open(path, mode));
    ASSERT_GE(fd, 1024) << mode;
    EXPECT_EQ(StreamWrite(ctx, fd, mode, 1), kOk);
    EXPECT_EQ(StreamClose(ctx, fd), kOk);
    const int32_t null_fd = static_cast<int32_t>(Open("/dev/null", mode));
    ASSERT_GE(null_fd, 1024) << mode;
    EXPECT_EQ(StreamWrite(ctx, null_fd, "x", 1), kOk);
    EXPECT_EQ(StreamClose(ctx, null_fd), kOk);
  }
  close(fds[1]);
  char got[4] = {};
  EXPECT_EQ(read(fds[0], got, sizeof got), 2);
  EXPECT_STREQ(got, "wa");
  close(fds[0]);
}

TEST_F(FileIoTest, The33rdFileIs304AndClosedNumbersAreReused) {
  std::vector<double> fds;
  for (int i = 0; i < kFileioSlotCount; ++i) {
    const std::string name = "f" + std::to_string(i);
    fds.push_back(Open(Path(name.c_str()), "w"));
    ASSERT_EQ(fds.back(), fds.front() + i);
  }
  EXPECT_EQ(Open(Path("extra"), "w"), -1000 - kErrTooManyOpenFiles);
  EXPECT_EQ(StreamClose(ctx, static_cast<int32_t>(fds[5])), kOk);
  EXPECT_EQ(Open(Path("extra"), "w"), fds[5]);
  EXPECT_EQ(StreamClose(ctx, kFdAll), kOk);
  EXPECT_EQ(Open(Path("extra"), "w"), fds[0]);
}

TEST_F(FileIoTest, FwriteStoresElementsInTheirByteOrder) {
  struct Case {
    const char* precision;
    std::string stored;
  } cases[] = {
      {"int16;b", std::string("\x01\x02\x03\x04", 4)},
      {"uint16", std::string("\x02\x01\x04\x03", 4)},
      {"uint8", std::string("\x02\x04", 2)},
  };
  for (const Case& c : cases) {
    const double fd = Open(Path("w.bin"), "w");
    ASSERT_EQ(PushReal(ctx, fd), kOk);
    double* re = nullptr;
    ASSERT_EQ(PushMatrix(ctx, 1, 2, &re, nullptr), kOk);
    re[0] = 258;
    re[1] = 772;
    ASSERT_EQ(PushText(ctx, -1, c.precision), kOk);
    ASSERT_EQ(BuiltinFwrite(ctx, 'f', 3), kOk);
    double n = 0;
    EXPECT_EQ(PopRealScalar(ctx, &n), kOk);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(StreamClose(ctx, static_cast<int32_t>(fd)), kOk);
    EXPECT_EQ(Bytes("w.bin"), c.stored) << c.precision;
  }
  // A descriptor that no provider owns.
  ASSERT_EQ(PushReal(ctx, 5000), kOk);
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  EXPECT_EQ(BuiltinFwrite(ctx, 'f', 2), kErrBadFileID);
}

TEST_F(FileIoTest, FionreadMeasuresTheBytesLeftBySeeking) {
  Put("n.bin", "0123456789");
  const double fd = Open(Path("n.bin"));
  ASSERT_EQ(StreamIoControl(ctx, static_cast<int32_t>(fd), kIocSeekSet, 4, nullptr, nullptr), kOk);
  ASSERT_EQ(PushReal(ctx, fd), kOk);
  ASSERT_EQ(BuiltinFionread(ctx, 1, 1, 0), kOk);
  double n = 0;
  EXPECT_EQ(PopRealScalar(ctx, &n), kOk);
  EXPECT_EQ(n, 6);
  int32_t pos = 0;
  EXPECT_EQ(StreamIoControl(ctx, static_cast<int32_t>(fd), kIocTell, 0, &pos, nullptr), kOk);
  EXPECT_EQ(pos, 4);
}

// Lines whose CR LF falls just before, across and just after the end of
// the first read-ahead block, read in binary and in text mode: the same
// lines and positions as byte by byte.
TEST_F(FileIoTest, ReadAheadKeepsLinesAndPositionsAcrossBlocks) {
  for (int32_t k : {kFileioReadAhead - 3, kFileioReadAhead - 2, kFileioReadAhead - 1,
                    kFileioReadAhead, kFileioReadAhead + 1}) {
    const std::string first(static_cast<size_t>(k), 'a');
    Put("l.txt", first + "\r\nb\r\rc\n");
    // The stream layer skips the LF of a CR LF that the file hands out.
    struct Case {
      const char* mode;
      std::vector<std::string> lines;
      std::vector<int32_t> positions;
    } cases[] = {
        {"r", {first + "\n", "b\n", "\n", "c\n"}, {k + 1, k + 4, k + 5, k + 7}},
        {"rt", {first + "\n", "b\n", "\n", "c\n"}, {k + 1, k + 4, k + 5, k + 7}},
    };
    for (const Case& c : cases) {
      const int32_t fd = static_cast<int32_t>(Open(Path("l.txt"), c.mode));
      int rc = 0;
      for (size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(Line(fd, &rc), c.lines[i]) << c.mode << " k=" << k << " line " << i;
        EXPECT_EQ(rc, kOk);
        EXPECT_EQ(Tell(fd), c.positions[i]) << c.mode << " k=" << k << " line " << i;
      }
      EXPECT_EQ(Line(fd, &rc), "");
      EXPECT_EQ(rc, kErrEof) << c.mode << " k=" << k;
      EXPECT_EQ(StreamClose(ctx, fd), kOk);
    }
  }
}

// The read system calls this process made so far (-1 where not counted).
long ReadCalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  long value = 0;
  while (in >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

TEST_F(FileIoTest, LineReadsReadWholeBlocks) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
  Put("many.txt", text);
  const int32_t fd = static_cast<int32_t>(Open(Path("many.txt")));
  const long before = ReadCalls();
  if (before < 0) GTEST_SKIP() << "no read counts here";
  int rc = 0;
  std::string back;
  while (true) {
    const std::string line = Line(fd, &rc);
    if (rc != kOk) break;
    back += line;
  }
  const long calls = ReadCalls() - before;
  EXPECT_EQ(back, text);
  EXPECT_LT(calls, 16) << text.size() << " bytes";
}

// Seeks, end-of-file tests and fionread after a read that left bytes read
// ahead, and a block read that takes them and then reads past the block.
TEST_F(FileIoTest, ReadAheadSeeksAndBlockReads) {
  std::string data;
  for (int i = 0; i < 10000; ++i) data += static_cast<char>('0' + i * 7 % 61);
  Put("s.bin", data);
  const int32_t fd = static_cast<int32_t>(Open(Path("s.bin")));
  int rc = 0;
  EXPECT_EQ(Read(fd, 1, &rc), data.substr(0, 1));
  uint8_t eof = 1;
  EXPECT_EQ(StreamIoControl(ctx, fd, kIocEof, 0, nullptr, &eof), kOk);
  EXPECT_EQ(eof, 0);
  ASSERT_EQ(PushReal(ctx, fd), kOk);
  ASSERT_EQ(BuiltinFionread(ctx, 1, 1, 0), kOk);
  double left = 0;
  EXPECT_EQ(PopRealScalar(ctx, &left), kOk);
  EXPECT_EQ(left, 9999);
  EXPECT_EQ(Tell(fd), 1);
  struct Step {
    int32_t request, offset, rc, position;
  } steps[] = {
      {kIocSeekCur, 5000, kOk, 5001},     {kIocSeekCur, -4000, kOk, 1001},
      {kIocSeekCur, -2000, kErrIoErr, 1001}, {kIocSeekSet, -1, kErrIoErr, 1001},
      {kIocSeekCur, 2, kOk, 1003},
  };
  for (const Step& st : steps) {
    EXPECT_EQ(StreamIoControl(ctx, fd, st.request, st.offset, nullptr, nullptr), st.rc)
        << st.offset;
    EXPECT_EQ(Tell(fd), st.position) << st.offset;
    EXPECT_EQ(Read(fd, 1, &rc), data.substr(static_cast<size_t>(st.position), 1)) << st.offset;
    EXPECT_EQ(StreamIoControl(ctx, fd, kIocSeekCur, -1, nullptr, nullptr), kOk);
  }
  EXPECT_EQ(Read(fd, 20000, &rc), data.substr(1003));
  EXPECT_EQ(StreamIoControl(ctx, fd, kIocEof, 0, nullptr, &eof), kOk);
  EXPECT_EQ(eof, 1);
  EXPECT_EQ(Read(fd, 1, &rc), "");
  EXPECT_EQ(rc, kErrEof);
  // After a seek to the end and back, a small read refills from there.
  EXPECT_EQ(StreamIoControl(ctx, fd, kIocSeekEnd, -5, nullptr, nullptr), kOk);
  EXPECT_EQ(Read(fd, 2, &rc), data.substr(9995, 2));
  EXPECT_EQ(Read(fd, 100, &rc), data.substr(9997));
}

// A write after a read lands where the read stopped, not after the bytes
// read ahead; reads after it go on from the end of the write.
TEST_F(FileIoTest, WritesLandWhereReadsStopped) {
  struct Case {
    const char* mode;
    const char* written;
    std::string stored;
  } cases[] = {
      {"a", "XY", "hXYlo\nworld\n"},
      {"at", "\n", "h\r\nlo\nworld\n"},
  };
  for (const Case& c : cases) {
    Put("m.txt", "hello\nworld\n");
    const int32_t fd = static_cast<int32_t>(Open(Path("m.txt"), c.mode));
    ASSERT_EQ(StreamIoControl(ctx, fd, kIocSeekSet, 0, nullptr, nullptr), kOk);
    int rc = 0;
    EXPECT_EQ(Read(fd, 1, &rc), "h");
    EXPECT_EQ(StreamWrite(ctx, fd, c.written, -1), kOk);
    const int32_t after = static_cast<int32_t>(c.stored.find("lo"));
    EXPECT_EQ(Tell(fd), after) << c.mode;
    EXPECT_EQ(Line(fd, &rc), "lo\n") << c.mode;
    EXPECT_EQ(StreamClose(ctx, fd), kOk);
    EXPECT_EQ(Bytes("m.txt"), c.stored) << c.mode;
  }
}

// Writes are collected; each request that looks at the file, and every
// close, finds them in it at the position they were written to.
TEST_F(FileIoTest, CollectedWritesArePassedOnBeforeTheFileIsLookedAt) {
  enum Step { kFlush, kClose, kCloseAll, kExit, kSeek, kTell, kEof, kRead };
  // The file named keeps its earlier bytes until the close replaces them.
  std::string earlier = "earlier";
  Put("w.txt", earlier);
  for (Step step : {kFlush, kClose, kCloseAll, kExit, kSeek, kTell, kEof, kRead}) {
    const int32_t fd = static_cast<int32_t>(Open(Path("w.txt"), "w"));
    ASSERT_GE(fd, 1024);
    ASSERT_EQ(StreamWrite(ctx, fd, "12\n", -1), kOk);
    ASSERT_EQ(StreamWrite(ctx, fd, "345", -1), kOk);
    EXPECT_EQ(Written(fd), "") << step;  // still collected
    const bool closes = step == kClose || step == kCloseAll || step == kExit;
    int32_t word = 0;
    int rc = 0;
    switch (step) {
      case kFlush: EXPECT_EQ(StreamIoControl(ctx, fd, kIocFlush, 0, &word, nullptr), kOk); break;
      case kClose: EXPECT_EQ(StreamClose(ctx, fd), kOk); break;
      case kCloseAll: EXPECT_EQ(StreamClose(ctx, kFdAll), kOk); break;
      case kExit: CloseAllFileioFiles(&lib_); break;
      case kSeek: EXPECT_EQ(StreamIoControl(ctx, fd, kIocSeekCur, -2, nullptr, nullptr), kOk); break;
      case kTell: EXPECT_EQ(Tell(fd), 6); break;
      case kEof: {
        uint8_t at_end = 0;
        EXPECT_EQ(StreamIoControl(ctx, fd, kIocEof, 0, nullptr, &at_end), kOk);
        EXPECT_EQ(at_end, 1);
        break;
      }
      case kRead:
        EXPECT_EQ(Read(fd, 10, &rc), "");
        EXPECT_EQ(rc, kErrEof);
        break;
    }
    EXPECT_EQ(closes ? Bytes("w.txt") : Written(fd), "12\n345") << step;
    if (!closes) {
      EXPECT_EQ(Bytes("w.txt"), earlier) << step;
    }
    if (step == kSeek) {
      // The position moved from the end of the collected bytes.
      EXPECT_EQ(Tell(fd), 4);
      EXPECT_EQ(StreamWrite(ctx, fd, "x", -1), kOk);
      EXPECT_EQ(Read(fd, 10, &rc), "5");
      EXPECT_EQ(Written(fd), "12\n3x5");
    }
    CloseAllFileioFiles(&lib_);
    earlier = step == kSeek ? "12\n3x5" : "12\n345";
    EXPECT_EQ(Bytes("w.txt"), earlier) << step;
  }
  // A file open for reading refuses a write at once.
  Put("r.txt", "abc");
  const int32_t fd = static_cast<int32_t>(Open(Path("r.txt"), "r"));
  EXPECT_EQ(StreamWrite(ctx, fd, "x", -1), kErrIoErr);
  EXPECT_EQ(StreamClose(ctx, fd), kOk);
  EXPECT_EQ(Bytes("r.txt"), "abc");
}

// Writes, reads and seeks in any mix keep their order, in runs shorter and
// longer than the buffer and with the text mode's line ends.
TEST_F(FileIoTest, CollectedWritesKeepTheirOrder) {
  const std::string lines = [] {
    std::string s;
    for (int k = 0; k < 3000; ++k) s += std::to_string(k) + "\n";
    return s;
  }();
  std::string stored_lines;
  for (char b : lines) stored_lines += b == '\n' ? std::string("\r\n") : std::string(1, b);
  const std::string big(3 * kFileioWriteBuffer + 5, 'b');
  struct Case {
    const char* mode;
    std::vector<std::string> writes;
    std::string stored;
  } cases[] = {
      {"w", {"a", big, "c"}, "a" + big + "c"},
      {"w", {std::string(kFileioWriteBuffer - 1, 'd'), "ef"},
       std::string(kFileioWriteBuffer - 1, 'd') + "ef"},
      {"wt", {"x\n", lines, "y"}, "x\r\n" + stored_lines + "y"},
  };
  for (const Case& c : cases) {
    const int32_t fd = static_cast<int32_t>(Open(Path("o.txt"), c.mode));
    for (const std::string& w : c.writes)
      ASSERT_EQ(StreamWrite(ctx, fd, w.data(), static_cast<int32_t>(w.size())), kOk);
    EXPECT_EQ(Tell(fd), static_cast<int32_t>(c.stored.size()));
    EXPECT_EQ(StreamClose(ctx, fd), kOk);
    EXPECT_EQ(Bytes("o.txt"), c.stored) << c.mode;
  }
  // Write, read back from the start, overwrite where the read stopped, then
  // append at the end: each write lands at the position KVX code saw.
  const int32_t fd = static_cast<int32_t>(Open(Path("m.txt"), "w"));
  ASSERT_EQ(StreamWrite(ctx, fd, "hello world", -1), kOk);
  ASSERT_EQ(StreamIoControl(ctx, fd, kIocSeekSet, 0, nullptr, nullptr), kOk);
  int rc = 0;
  EXPECT_EQ(Read(fd, 5, &rc), "hello");
  ASSERT_EQ(StreamWrite(ctx, fd, "XY", -1), kOk);
  EXPECT_EQ(Read(fd, 3, &rc), "orl");
  ASSERT_EQ(StreamIoControl(ctx, fd, kIocSeekEnd, 0, nullptr, nullptr), kOk);
  ASSERT_EQ(StreamWrite(ctx, fd, "!", -1), kOk);
  EXPECT_EQ(StreamClose(ctx, fd), kOk);
  EXPECT_EQ(Bytes("m.txt"), "helloXYorld!");
}

// A provider whose descriptor 7 gives "ab", then nothing yet, then "c\n".
struct SlowSource {
  std::string bytes = "ab\x01" "c\n";
  size_t at = 0;
};
SlowSource* g_slow = nullptr;
int SlowRead(EngineContext*, int32_t fd, char* buffer, int32_t, int32_t* count, uintptr_t) {
  if (fd != 7) return kErrBadFileID;
  *count = 0;
  if (g_slow->at >= g_slow->bytes.size()) return kErrEof;
  const char b = g_slow->bytes[g_slow->at++];
  if (b == '\x01') return kOk;  // no byte yet
  buffer[0] = b;
  *count = 1;
  return kOk;
}

TEST_F(FileIoTest, FgetlResumesAfterWaiting) {
  SlowSource src;
  g_slow = &src;
  LibraryEntry table[2] = {};
  table[0].function = reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&SlowRead));
  std::strncpy(table[0].name, "+read", sizeof table[0].name - 1);
  ASSERT_EQ(RegisterLibrary(ctx, table, true), kOk);
  const int32_t mark = ctx->descriptor_top;
  ASSERT_EQ(PushReal(ctx, 7), kOk);
  EXPECT_EQ(BuiltinFgetl(ctx, 1, true), kErrWait);
  EXPECT_EQ(BuiltinFgetl(ctx, 1, true), kOk);
  EXPECT_EQ(ctx->descriptor_top, mark + kDescriptorWords);
  char text[16] = {};
  EXPECT_EQ(PopTextToBuffer(ctx, text, sizeof text, nullptr), kOk);
  EXPECT_STREQ(text, "abc");
  // At the end of the stream the line is empty, not an error.
  ASSERT_EQ(PushReal(ctx, 7), kOk);
  EXPECT_EQ(BuiltinFgetl(ctx, 1, false), kOk);
  int32_t rows = -1, cols = -1;
  EXPECT_EQ(GetMatrix(ctx, 0, &rows, &cols, nullptr, nullptr), kErrWrongType);
  g_slow = nullptr;
}

}  // namespace
}  // namespace kvx
