// Timing of KVX command text for the benchmarks: process CPU time, best of
// kRuns runs.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "tools/engine_session.h"

namespace kvx_bench {

inline constexpr int kRuns = 5;

inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Best process CPU time of `reps` calls of f.
template <class F>
double BestSeconds(int reps, F f) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    const double t0 = CpuSeconds();
    f();
    best = std::min(best, CpuSeconds() - t0);
  }
  return best;
}

// Best time of one run of `text`, or a negative value when it fails.
inline double TimeKvx(kvx::EngineContext* ctx, const std::string& text) {
  double best = 1e30;
  for (int r = 0; r < kRuns; ++r) {
    const double t0 = CpuSeconds();
    if (kvx::RunCommandText(ctx, text.data(), static_cast<int32_t>(text.size())) != kvx::kOk)
      return -1;
    best = std::min(best, CpuSeconds() - t0);
  }
  return best;
}

// Best wall-clock time in seconds of `reps` runs of f.
template <typename F>
double BestTime(int reps, F f) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, t);
  }
  return best;
}

// A new temporary file holding `script`, its name ending in `suffix`; its
// path, or empty when it could not be made.
inline std::string WriteTemporaryScript(const std::string& script, const char* suffix) {
  std::string path = std::string("/tmp/kvx_bench_XXXXXX") + suffix;
  const int fd = mkstemps(path.data(), static_cast<int>(std::strlen(suffix)));
  if (fd < 0) return "";
  FILE* f = fdopen(fd, "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  return path;
}

// The first number that `command` prints when run on a temporary file
// holding `script` (its name ends in `suffix`); negative when the command
// is missing or fails.
inline double RunScriptForNumber(const std::string& script, const char* suffix,
                                 const std::string& command) {
  const std::string path = WriteTemporaryScript(script, suffix);
  if (path.empty()) return -1;
  FILE* pipe = popen((command + " " + path + " 2>/dev/null").c_str(), "r");
  double t = -1;
  if (pipe != nullptr) {
    if (std::fscanf(pipe, "%lf", &t) != 1) t = -1;
    if (pclose(pipe) != 0) t = -1;
  }
  std::remove(path.c_str());
  return t;
}

// Peak resident memory in kilobytes of `command` run on a temporary file
// holding `script` (its name ends in `suffix`), its output discarded, as
// GNU time reports it (a child forked from this process would count this
// process's pages); negative when time is missing or the command fails.
inline long PeakKilobytesOfScript(const std::string& command, const std::string& script,
                                  const char* suffix) {
  if (std::system("test -x /usr/bin/time") != 0) return -1;
  const std::string path = WriteTemporaryScript(script, suffix);
  if (path.empty()) return -1;
  const std::string report = path + ".peak";
  long peak = -1;
  if (std::system(("/usr/bin/time -f %M -o " + report + " " + command + " " + path +
                   " >/dev/null 2>&1")
                      .c_str()) == 0) {
    if (FILE* r = std::fopen(report.c_str(), "r")) {
      if (std::fscanf(r, "%ld", &peak) != 1) peak = -1;
      std::fclose(r);
    }
  }
  std::remove(path.c_str());
  std::remove(report.c_str());
  return peak;
}

// Seconds that GNU Octave's script prints, or negative without octave.
inline double RunOctaveForNumber(const std::string& script) {
  if (std::system("command -v octave >/dev/null 2>&1") != 0) return -1;
  return RunScriptForNumber(script, ".m", "octave --no-gui -q");
}

}  // namespace kvx_bench
