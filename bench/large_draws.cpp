// The framework's block with large work, in the zvrun driver: the default
// block (laid over its whole reservation, its memory taken as used) against
// a small first block that grows by running the command again (8 MB, as
// the driver started before), in the same run. Rows: a draw handler of
// 10^6 points, a 200 x 200 surface (against a 256 MB block, the size from
// which a growing block draws it whole), and the restore of an image holding
// 2 x 10^6 doubles followed by ":vars" (which the growing block fails).
// Each row gives the wall-clock time and the peak resident memory of the
// whole process, best of kRuns; the target is that the default block is no
// slower and no heavier.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/kvx_timing.h"

extern char** environ;

namespace {

struct Cost {
  double seconds = -1;
  long peak_kb = 0;
};

// Runs argv with its output discarded: time and peak memory, or seconds < 0.
Cost RunOnce(const std::vector<std::string>& args) {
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
  Cost c;
  if (rc != 0) return c;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return c;
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.peak_kb = usage.ru_maxrss;
  return c;
}

Cost Best(const std::vector<std::string>& args) {
  Cost best;
  for (int r = 0; r < kvx_bench::kRuns; ++r) {
    const Cost c = RunOnce(args);
    if (c.seconds < 0) return c;
    if (best.seconds < 0 || c.seconds < best.seconds) best.seconds = c.seconds;
    if (best.peak_kb == 0 || c.peak_kb < best.peak_kb) best.peak_kb = c.peak_kb;
  }
  return best;
}

void Report(const char* what, const Cost& whole, const char* peer, const Cost& other) {
  if (whole.seconds < 0) {
    std::printf("%-34s default fails\n", what);
    return;
  }
  if (other.seconds < 0) {
    std::printf("%-34s default %7.1f ms %7ld KB   %s fails\n", what, 1e3 * whole.seconds,
                whole.peak_kb, peer);
    return;
  }
  std::printf("%-34s default %7.1f ms %7ld KB   %s %7.1f ms %7ld KB   ratio %4.2f %4.2f"
              " (target <= 1)\n",
              what, 1e3 * whole.seconds, whole.peak_kb, peer, 1e3 * other.seconds, other.peak_kb,
              whole.seconds / other.seconds, double(whole.peak_kb) / double(other.peak_kb));
}

bool WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fputs(text.c_str(), f);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int, char** argv) {
  std::string zvrun = argv[0];
  zvrun = zvrun.substr(0, zvrun.rfind('/') + 1) + "zvrun";
  const std::vector<std::string> small = {"--block-bytes", "8388608", "--max-bytes", "1073741824"};
  const std::string dir = "/tmp/bench_large_draws_";
  const std::string points = dir + "points.zv", surface = dir + "surface.zv", data = dir + "data.zv";
  const std::string image = dir + "data.img";
  WriteFile(points,
            "title \"Points\"\nvariables a\nfigure \"Points\"\ndraw drawIt\nfunction {@\n"
            "function drawIt\n  x = 1:1000000;\n  plot(x, sin(x / 1000));\nendfunction\n@}\n");
  WriteFile(surface,
            "title \"Surface\"\nvariables a\nfigure \"Surface\"\ndraw drawIt\nfunction {@\n"
            "function drawIt\n  t = (0:199) / 199 * 4 - 2;\n  [x, y] = meshgrid(t, t);\n"
            "  surf(x, y, exp(-x .^ 2 - y .^ 2));\nendfunction\n@}\n");
  WriteFile(data, "title \"Data\"\nvariable a = 1\ninit a = (1:2000000) / 7\nfigure \"Data\"\n"
                  "draw plot(1:10)\n");
  auto with = [&](std::vector<std::string> head, const std::vector<std::string>& options,
                  const std::vector<std::string>& tail) {
    head.insert(head.end(), options.begin(), options.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const std::vector<std::string> draw = {"-e", ":draw\n:paint 400 300"};
  Report("draw handler, 10^6 points", Best(with({zvrun}, {}, with({points}, {}, draw))),
         "8 MB growing", Best(with({zvrun}, small, with({points}, {}, draw))));
  // A small block draws an empty box for the surface: the peer is the
  // block size from which the whole surface is drawn.
  const std::vector<std::string> large = {"--block-bytes", "268435456"};
  Report("surface 200 x 200", Best(with({zvrun}, {}, with({surface}, {}, draw))),
         "256 MB block", Best(with({zvrun}, large, with({surface}, {}, draw))));
  if (RunOnce({zvrun, data, "-e", ":draw\n:dump " + image}).seconds < 0) return 1;
  const std::vector<std::string> vars = {"--image", image, "-e", ":vars"};
  Report("restore 2 x 10^6 doubles, :vars", Best(with({zvrun}, {}, vars)), "8 MB growing",
         Best(with({zvrun}, small, vars)));
  for (const std::string& f : {points, surface, data, image}) std::remove(f.c_str());
  return 0;
}
