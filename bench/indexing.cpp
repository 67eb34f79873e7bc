// Times x(i) = x(i) + 1 over 10^6 elements of one array (elements are read
// and written in place in the variable's block, the array is never copied)
// against the scalar loop s = s + i*i in the same run. Process CPU time,
// best of several runs.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "tools/engine_session.h"

namespace {

constexpr int kRuns = 5;
constexpr int kN = 1000000;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double TimeKvx(kvx::EngineContext* ctx, const std::string& text) {
  double best = 1e30;
  for (int r = 0; r < kRuns; ++r) {
    const double t0 = CpuSeconds();
    if (kvx::RunCommandText(ctx, text.data(), static_cast<int32_t>(text.size())) != kvx::kOk)
      return -1;
    best = std::min(best, CpuSeconds() - t0);
  }
  return best;
}

}  // namespace

int main() {
  kvx::EngineSession session;
  if (session.Create() != kvx::kOk) {
    std::fprintf(stderr, "engine creation failed\n");
    return 1;
  }
  const std::string n = std::to_string(kN);
  const std::string scalar = "s=0; for i=1:" + n + ", s=s+i*i; end;";
  const std::string indexed = "x=zeros(1," + n + "); for i=1:" + n +
                              ", x(i)=x(i)+1; end; if sum(x) ~= " + n +
                              ", error('wrong sum'); end";
  const double ts = TimeKvx(session.ctx(), scalar);
  const double tx = TimeKvx(session.ctx(), indexed);
  if (ts < 0 || tx < 0) {
    std::fprintf(stderr, "a benchmark program failed\n");
    return 1;
  }
  std::printf("%-28s %8.1f ns/iteration\n", "scalar loop s=s+i*i", 1e9 * ts / kN);
  std::printf("%-28s %8.1f ns/iteration  (%.2fx the scalar loop)\n", "x(i)=x(i)+1, 10^6 elements",
              1e9 * tx / kN, tx / ts);
  return 0;
}
