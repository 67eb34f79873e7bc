// Start of the desktop program against a minimal Qt program in the same run:
// exec of a packed application (its draw handler quits at the first paint,
// so the window closes through the normal path) against this program run
// with --empty-window, which shows an empty main window and quits at its
// first paint. Both offscreen, in the same environment, run in turns after
// one unmeasured run each (the first start writes the settings file); the
// figures are medians of kRuns runs of whole processes: wall-clock time, and
// the CPU time of all their threads. Target: at most 2 times the minimal
// program. Both are timed to their exit: the empty window's Qt loads the
// font configuration only when closing (it drew no text), the desktop
// program before its first paint.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 15;

struct RunTimes {
  double wall = -1;  // seconds from the spawn to the end of the wait
  double cpu = -1;   // user and system time of the process and its threads
};

RunTimes RunOnce(const std::vector<std::string>& args) {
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
  if (rc != 0) return {};
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  RunTimes t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto seconds = [](const timeval& v) { return v.tv_sec + 1e-6 * v.tv_usec; };
  t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
               "--runtime", bin + "morvalen"})
          .wall < 0) {
    std::fprintf(stderr, "cannot pack the application\n");
    return 1;
  }
  const std::vector<std::string> desktop_args = {packed};
  const std::vector<std::string> empty_args = {self, "--empty-window"};
  bool ran = RunOnce(desktop_args).wall >= 0 && RunOnce(empty_args).wall >= 0;
  std::vector<double> desktop_wall, desktop_cpu, empty_wall, empty_cpu;
  for (int r = 0; r < kRuns && ran; ++r) {
    const RunTimes d = RunOnce(desktop_args);
    const RunTimes e = RunOnce(empty_args);
    ran = d.wall >= 0 && e.wall >= 0;
    desktop_wall.push_back(d.wall);
    desktop_cpu.push_back(d.cpu);
    empty_wall.push_back(e.wall);
    empty_cpu.push_back(e.cpu);
  }
  std::remove(packed.c_str());
  if (!ran) {
    std::fprintf(stderr, "a program did not run to its end\n");
    return 1;
  }
  const double dw = Median(desktop_wall), ew = Median(empty_wall);
  const double dc = Median(desktop_cpu), ec = Median(empty_cpu);
  std::printf("%-34s morvalen %8.2f ms   empty Qt window %8.2f ms   ratio %5.2f (target <= 2)\n",
              "exec to first paint, wall", 1e3 * dw, 1e3 * ew, dw / ew);
  std::printf("%-34s morvalen %8.2f ms   empty Qt window %8.2f ms   ratio %5.2f\n",
              "exec to first paint, CPU", 1e3 * dc, 1e3 * ec, dc / ec);
  return 0;
}
