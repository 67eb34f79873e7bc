// FileReplacement: a write that fails (a file-size limit, a full file
// system, a device that refuses) or a writer that is killed leaves the
// earlier file whole and nothing beside it but, for the killed writer, its
// unfinished new file; a finished write keeps the replaced file's mode and a
// link to it, and writes a device in place. Each failing writer runs in a
// child process, which reports through its exit status.
#include "host/file_replace.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kvx {
namespace {

constexpr int kSkipped = 77;  // a child that could not set up its file system

class FileReplaceTest : public ::testing::Test {
 protected:
  FileReplaceTest() {
    char tmpl[] = "/tmp/kvxreplaceXXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~FileReplaceTest() override {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // The names in a folder, sorted.
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Writes `bytes` over path; the error of the failure, 0 on success.
  static int Replace(const std::string& path, const std::string& bytes) {
    FileReplacement file;
    if (!file.Open(path.c_str()) || file.stream() == nullptr) return file.error();
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) file.Fail(errno);
    return file.Commit() ? 0 : file.error();
  }
  // Runs body in a child; its exit status (128 + the signal when killed).
  static int InChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string root_;
};

const std::string kEarlier(5000, 'e');
const std::string kLarger(200000, 'n');

// Under a 16 KiB file-size limit (SIGXFSZ ignored, so the write fails with
// EFBIG instead of ending the process), a 200 KB write over a 5 KB file.
TEST_F(FileReplaceTest, FileSizeLimitKeepsTheEarlierFile) {
  const std::string target = Path("user.img");
  Put(target, kEarlier);
  const int rc = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16384, 16384};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return kSkipped;
    return Replace(target, kLarger) == EFBIG ? 0 : 1;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Bytes(target), kEarlier);
  EXPECT_EQ(Names(root_), std::vector<std::string>{"user.img"});
}

// A full small file system: a 64 KiB tmpfs mounted in the child's own user
// and mount namespaces (no privilege needed where the kernel allows user
// namespaces), holding the earlier file; the 200 KB write fails with ENOSPC.
TEST_F(FileReplaceTest, FullFileSystemKeepsTheEarlierFile) {
  const std::string folder = Path("small");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const int rc = InChild([&] {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return kSkipped;
    const auto write_map = [](const char* file, const std::string& text) {
      std::ofstream out(file);
      out << text;
      out.close();
      return !out.fail();
    };
    (void)write_map("/proc/self/setgroups", "deny");
    if (!write_map("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_map("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
      return kSkipped;
    const std::string target = folder + "/data.zvd";
    Put(target, kEarlier);
    if (Bytes(target) != kEarlier) return 2;
    if (Replace(target, kLarger) != ENOSPC) return 3;
    if (Bytes(target) != kEarlier) return 4;
    if (Names(folder) != std::vector<std::string>{"data.zvd"}) return 5;
    // Room again: the same write now replaces the file.
    if (Replace(target, std::string(30000, 'm')) != 0) return 6;
    return Bytes(target) == std::string(30000, 'm') ? 0 : 7;
  });
  if (rc == kSkipped) GTEST_SKIP() << "no user namespace with a tmpfs here";
  EXPECT_EQ(rc, 0);
}

// A writer killed after it wrote part of the new file (it says so through a
// pipe, then waits to be killed): the earlier file is whole.
TEST_F(FileReplaceTest, KilledWriterKeepsTheEarlierFile) {
  const std::string target = Path("user.img");
  Put(target, kEarlier);
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(started[0]);
    FileReplacement file;
    if (!file.Open(target.c_str())) _exit(1);
    const std::string half(100000, 'h');
    if (write(file.descriptor(), half.data(), half.size()) != static_cast<ssize_t>(half.size()))
      _exit(2);
    (void)!write(started[1], "w", 1);
    for (;;) pause();
  }
  close(started[1]);
  char note = 0;
  ASSERT_EQ(read(started[0], &note, 1), 1);
  close(started[0]);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Bytes(target), kEarlier);
  // Beside it only the killed writer's unfinished file, hidden.
  const std::vector<std::string> names = Names(root_);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind(".user.img.", 0), 0u) << names[0];
  EXPECT_EQ(names[1], "user.img");
}

// Writes that never reach the file: a device that is full (written in
// place, as every device is), a target the process may not write, a folder
// it may not write, a write marked failed, a folder that does not exist.
TEST_F(FileReplaceTest, RefusedWritesAreReportedAndKeepTheEarlierFile) {
  EXPECT_EQ(Replace("/dev/full", "x"), ENOSPC);
  EXPECT_EQ(Replace(Path("none/x.img"), "x"), ENOENT);
  EXPECT_EQ(FileWriteErrorCode(ENOENT), 300);
  EXPECT_EQ(FileWriteErrorCode(ENOSPC), 302);
  EXPECT_EQ(FileWriteErrorText("a.img", EACCES), "Cannot write a.img: Permission denied");
  const std::string target = Path("user.img");
  Put(target, kEarlier);
  {
    FileReplacement file;
    ASSERT_TRUE(file.Open(target.c_str()));
    ASSERT_EQ(write(file.descriptor(), "x", 1), 1);
    file.Fail(EIO);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.error(), EIO);
  }
  {
    FileReplacement file;  // abandoned by its destructor
    ASSERT_TRUE(file.Open(target.c_str()));
  }
  EXPECT_EQ(Bytes(target), kEarlier);
  EXPECT_EQ(Names(root_), std::vector<std::string>{"user.img"});
  // Read-only: a user other than root (who may write anything) is needed.
  ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
  const std::string read_only = Path("ro.img");
  Put(read_only, kEarlier);
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  const std::string locked_folder = Path("locked");
  ASSERT_EQ(mkdir(locked_folder.c_str(), 0777), 0);
  Put(locked_folder + "/a.img", kEarlier);
  ASSERT_EQ(chmod(locked_folder.c_str(), 0555), 0);
  const int rc = InChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return kSkipped;
    if (Replace(read_only, "x") != EACCES) return 1;
    return Replace(locked_folder + "/a.img", "x") == EACCES ? 0 : 2;
  });
  if (rc == kSkipped) GTEST_SKIP() << "no other user to run as";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Bytes(read_only), kEarlier);
  EXPECT_EQ(Bytes(locked_folder + "/a.img"), kEarlier);
  EXPECT_EQ(Names(locked_folder), std::vector<std::string>{"a.img"});
}

// A finished write: the replaced file's mode is kept, a new file gets the
// mode asked for less the umask, a link stays a link to the replaced file.
TEST_F(FileReplaceTest, FinishedWriteKeepsModeAndLinks) {
  const std::string target = Path("packed");
  Put(target, kEarlier);
  ASSERT_EQ(chmod(target.c_str(), 0751), 0);
  EXPECT_EQ(Replace(target, "new"), 0);
  EXPECT_EQ(Bytes(target), "new");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);

  const mode_t mask = umask(022);
  {
    FileReplacement file;
    ASSERT_TRUE(file.Open(Path("program").c_str(), 0777));
    EXPECT_TRUE(file.Commit());
  }
  umask(mask);
  ASSERT_EQ(stat(Path("program").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  ASSERT_EQ(symlink("packed", Path("link").c_str()), 0);
  EXPECT_EQ(Replace(Path("link"), "through the link"), 0);
  ASSERT_EQ(lstat(Path("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Bytes(target), "through the link");
  EXPECT_EQ(Replace("/dev/null", "x"), 0);
  EXPECT_EQ(Replace(root_, "x"), EISDIR);
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"link", "packed", "program"}));
}

}  // namespace
}  // namespace kvx
