// Start-up and per-command cost of the kvx driver against Lua 5.4 measured
// in the same run: `kvx -e "1;"` against `lua5.4 -e ""`, and 1,000 trivial
// command lines on standard input against 1,000 lines through `lua5.4 -i`,
// and a script of 10^7 cell appends against the same loop in Lua; and the
// headless framework driver's start with an application's first draw,
// `zvrun examples/drag.zv -e :draw`, against kvx's start in the same run.
// Wall-clock time of whole processes, best of kRuns.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/kvx_timing.h"

extern char** environ;

namespace {

// Runs argv with standard input from `input` (empty: /dev/null) and output
// discarded; the wall-clock seconds, or a negative value when it fails.
double RunOnce(const std::vector<std::string>& args, const std::string& input) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Best(const std::vector<std::string>& args, const std::string& input = "") {
  double best = 1e30;
  for (int r = 0; r < kvx_bench::kRuns; ++r) {
    const double t = RunOnce(args, input);
    if (t < 0) return -1;
    if (t < best) best = t;
  }
  return best;
}

std::string WriteLines(const char* path, const char* line, int count) {
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) return "";
  for (int i = 0; i < count; ++i) std::fputs(line, f);
  std::fclose(f);
  return path;
}

void Report(const char* what, double kvx, double lua, double limit) {
  if (lua <= 0) {
    std::printf("%-34s kvx %8.2f ms   (lua5.4 not available)\n", what, 1e3 * kvx);
    return;
  }
  std::printf("%-34s kvx %8.2f ms   lua5.4 %8.2f ms   ratio %5.1f (target <= %.0f)\n", what,
              1e3 * kvx, 1e3 * lua, kvx / lua, limit);
}

}  // namespace

int main(int, char** argv) {
  // The driver is built beside the benchmarks.
  std::string kvx = argv[0];
  kvx = kvx.substr(0, kvx.rfind('/') + 1) + "kvx";
  const double kvx_start = Best({kvx, "-e", "1;"});
  if (kvx_start < 0) {
    std::fprintf(stderr, "cannot run %s\n", kvx.c_str());
    return 1;
  }
  const double lua_start = Best({"lua5.4", "-e", ""});
  Report("start-up (-e)", kvx_start, lua_start, 2);

  const std::string kvx_lines = WriteLines("/tmp/bench_startup_kvx.txt", "x = 1;\n", 1000);
  const std::string lua_lines = WriteLines("/tmp/bench_startup_lua.txt", "x = 1\n", 1000);
  const double kvx_1000 = Best({kvx}, kvx_lines);
  const double lua_1000 = lua_start > 0 ? Best({"lua5.4", "-i"}, lua_lines) : -1;
  Report("1,000 command lines on stdin", kvx_1000, lua_1000, 10);
  std::remove(kvx_lines.c_str());
  std::remove(lua_lines.c_str());

  // A script that outgrows a small block: it runs once in the driver's
  // block, so the whole process costs what the loop costs.
  const double kvx_script = Best({kvx, "-e", "c = {}; for k = 1:10000000, c{end+1} = k; end"});
  const double lua_script =
      lua_start > 0 ? Best({"lua5.4", "-e", "local c = {} for k = 1, 10000000 do c[#c + 1] = k end"})
                    : -1;
  Report("10^7 cell appends, whole process", kvx_script, lua_script, 3);

  // zvrun loads its Qt picture code only for a picture: a headless start
  // costs about what kvx's does.
  const std::string zvrun = kvx.substr(0, kvx.rfind('/') + 1) + "zvrun";
  const double zvrun_start = Best({zvrun, KVX_SOURCE_DIR "/examples/drag.zv", "-e", ":draw"});
  const double kvx_again = Best({kvx, "-e", "1;"});
  if (zvrun_start > 0)
    std::printf("%-34s zvrun %6.2f ms   kvx %8.2f ms   ratio %5.1f (target <= 2)\n",
                "zvrun start, drag.zv and :draw", 1e3 * zvrun_start, 1e3 * kvx_again,
                zvrun_start / kvx_again);
  return 0;
}
