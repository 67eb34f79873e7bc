// Start of the desktop program against a minimal Qt program in the same run:
// exec of a packed application (its draw handler quits at the first paint,
// so the window closes through the normal path) against this program run
// with --empty-window, which shows an empty main window and quits at its
// first paint. Both offscreen; wall-clock time of whole processes, best of
// kRuns. Target: at most 2 times the minimal program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 5;

double RunOnce(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Best(const std::vector<std::string>& args) {
  double best = 1e30;
  for (int r = 0; r < kRuns; ++r) {
    const double t = RunOnce(args);
    if (t < 0) return -1;
    if (t < best) best = t;
  }
  return best;
}

// The reference: an empty main window that quits once it has painted.
class QuitOnPaint : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint) QTimer::singleShot(0, qApp, &QApplication::quit);
    return QObject::eventFilter(object, event);
  }
};

int EmptyWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  QuitOnPaint filter;
  window.installEventFilter(&filter);
  window.resize(640, 480);
  window.show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--empty-window") return EmptyWindow(argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", "/tmp/bench_desktop_config", 1);
  const std::string self = argv[0];
  const std::string bin = self.substr(0, self.rfind('/') + 1);
  const std::string packed = "/tmp/bench_desktop_app";
  if (RunOnce({bin + "zvpack", KVX_SOURCE_DIR "/tests/host/platform/quit_on_draw.zv", packed,
               "--runtime", bin + "morvalen"}) < 0) {
    std::fprintf(stderr, "cannot pack the application\n");
    return 1;
  }
  const double desktop = Best({packed});
  const double empty = Best({self, "--empty-window"});
  std::remove(packed.c_str());
  if (desktop < 0 || empty < 0) {
    std::fprintf(stderr, "a program did not run to its end\n");
    return 1;
  }
  std::printf("%-34s morvalen %8.2f ms   empty Qt window %8.2f ms   ratio %5.2f (target <= 2)\n",
              "exec to first paint", 1e3 * desktop, 1e3 * empty, desktop / empty);
  return 0;
}
