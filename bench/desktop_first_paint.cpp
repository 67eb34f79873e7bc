// Start of the desktop program against a minimal Qt program in the same run.
// The packed application bench/first_paint.zv writes a byte to descriptor 3
// from its draw handler and quits; this program run with --empty-window
// shows an empty main window, writes the byte at its first paint and quits.
// The bench times each whole process from its spawn to that byte (exec to
// first paint; target at most 2 times the empty window) and to its exit.
//
// A second reference, --status-window, is the same window with its (empty)
// status bar: the font configuration is read when something first measures
// text, which the bare window never does before its first paint (its Qt
// reads the configuration only while closing), whereas a status bar or a
// tool bar measures text as it is made. Its column shows how much of the
// desktop program's start is that load, which any window with text pays.
//
// All offscreen, in the same environment, run in turns after one unmeasured
// run each (the first start writes the settings file); figures are medians
// of kRuns runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QStatusBar>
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
constexpr int kPaintFd = 3;  // where a program reports its first paint

struct RunTimes {
  double paint = -1;  // seconds from the spawn to the first-paint byte
  double exit = -1;   // seconds from the spawn to the end of the wait
  double cpu = -1;    // user and system time of the process and its threads
};

// paints: the program reports a first paint (the packer does not).
RunTimes RunOnce(const std::vector<std::string>& args, bool paints = true) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kPaintFd);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return {};
  }
  RunTimes t;
  char byte = 0;
  // The read ends with the byte, or with nothing when the program ends
  // without having painted.
  if (read(fds[0], &byte, 1) == 1)
    t.paint = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      (paints && t.paint < 0))
    return {};
  t.exit = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto seconds = [](const timeval& v) { return v.tv_sec + 1e-6 * v.tv_usec; };
  t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The references: a main window that reports and quits once it has painted.
class QuitOnPaint : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted_) {
      painted_ = true;
      (void)!write(kPaintFd, "p", 1);
      QTimer::singleShot(0, qApp, &QApplication::quit);
    }
    return QObject::eventFilter(object, event);
  }

 private:
  bool painted_ = false;
};

int ReferenceWindow(int argc, char** argv, bool status_bar) {
  QApplication app(argc, argv);
  QMainWindow window;
  if (status_bar) (void)window.statusBar();
  QuitOnPaint filter;
  window.installEventFilter(&filter);
  window.resize(640, 480);
  window.show();
  return QApplication::exec();
}

struct Series {
  std::vector<double> paint, exit, cpu;
  void Add(const RunTimes& t) {
    paint.push_back(t.paint);
    exit.push_back(t.exit);
    cpu.push_back(t.cpu);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--empty-window") return ReferenceWindow(argc, argv, false);
  if (argc > 1 && std::string(argv[1]) == "--status-window") return ReferenceWindow(argc, argv, true);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", "/tmp/bench_desktop_config", 1);
  setenv("XDG_DATA_HOME", "/tmp/bench_desktop_data", 1);
  const std::string self = argv[0];
  const std::string bin = self.substr(0, self.rfind('/') + 1);
  const std::string packed = "/tmp/bench_desktop_app";
  if (RunOnce({bin + "zvpack", KVX_SOURCE_DIR "/bench/first_paint.zv", packed, "--runtime",
               bin + "morvalen"},
              false)
          .exit < 0) {
    std::fprintf(stderr, "cannot pack the application\n");
    return 1;
  }
  const std::vector<std::vector<std::string>> programs = {
      {packed}, {self, "--empty-window"}, {self, "--status-window"}};
  bool ran = true;
  for (const auto& p : programs) ran = ran && RunOnce(p).exit >= 0;
  std::vector<Series> series(programs.size());
  for (int r = 0; r < kRuns && ran; ++r)
    for (size_t i = 0; i < programs.size() && ran; ++i) {
      const RunTimes t = RunOnce(programs[i]);
      ran = t.exit >= 0;
      series[i].Add(t);
    }
  std::remove(packed.c_str());
  if (!ran) {
    std::fprintf(stderr, "a program did not paint or did not run to its end\n");
    return 1;
  }
  const auto row = [&](const char* what, std::vector<double> Series::*field, bool target) {
    const double d = Median(series[0].*field), e = Median(series[1].*field),
                 s = Median(series[2].*field);
    std::printf("%-20s morvalen %7.2f ms   empty window %7.2f ms   ratio %5.2f%s   "
                "with status bar %7.2f ms   ratio %5.2f\n",
                what, 1e3 * d, 1e3 * e, d / e, target ? " (target <= 2)" : "              ", 1e3 * s,
                d / s);
  };
  row("exec to first paint", &Series::paint, true);
  row("exec to exit", &Series::exit, false);
  row("CPU time to exit", &Series::cpu, false);
  return 0;
}
