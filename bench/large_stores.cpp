// Large values stored into variables, with the stores that move whole page
// granules from the data stack into the heap against the same programs
// storing by plain copies, measured in the same run. Each run gets a fresh
// session, as each `kvx` process does, so that every page a run touches is
// as new as in a process of its own; the two kinds of session take turns
// over the runs. Prints the best wall time of each and their ratio (moves /
// copies), and the page faults of one run of each.
// An argument runs only the rows whose name holds it.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/kvx_timing.h"
#include "engine/core/page_moves.h"
#include "tools/engine_session.h"

namespace {

struct Row {
  const char* name;
  const char* text;
};

constexpr Row kRows[] = {
    {"x = zeros(1,1e7)", "x = zeros(1, 1e7);"},
    {"x = [x, zeros(1,2.5e5)], 40 passes",
     "x = []; for k = 1:40, x = [x, zeros(1, 2.5e5)]; end"},
    {"x = x + 1, 10^7 elements", "x = zeros(1, 1e7); x = x + 1;"},
    {"y = x; y(1) = 1, 10^7 elements", "x = zeros(1, 1e7); y = x; y(1) = 1;"},
};

constexpr int kRunsEach = 7;

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Wall seconds of one run of text in a fresh session, and its page faults;
// negative when it fails.
double RunOnce(const char* text, bool moves, long* faults) {
  kvx::EngineSession session;
  if (session.Create() != kvx::kOk) return -1;
  if (!moves) kvx::SetPageMoveMapping(session.ctx(), nullptr, 0);
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  const long f0 = MinorFaults();
  const double t = kvx_bench::BestTime(1, [&] {
    if (session.Run(text, length) != kvx::kOk) *faults = -1;
  });
  if (*faults == -1) return -1;
  *faults = MinorFaults() - f0;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : nullptr;
  std::printf("%-36s %10s %10s %7s %10s %10s\n", "store", "moves ms", "copies ms", "ratio",
              "faults mv", "faults cp");
  for (const Row& row : kRows) {
    if (only != nullptr && std::strstr(row.name, only) == nullptr) continue;
    double best[2] = {1e30, 1e30};
    long faults[2] = {0, 0};
    for (int r = 0; r < kRunsEach; ++r) {
      for (int k = 0; k < 2; ++k) {
        long f = 0;
        const double t = RunOnce(row.text, k == 0, &f);
        if (t < 0) {
          std::printf("%-36s failed\n", row.name);
          return 1;
        }
        if (t < best[k]) best[k] = t;
        faults[k] = f;
      }
    }
    std::printf("%-36s %10.1f %10.1f %7.2f %10ld %10ld\n", row.name, 1e3 * best[0], 1e3 * best[1],
                best[0] / best[1], faults[0], faults[1]);
  }
  return 0;
}
