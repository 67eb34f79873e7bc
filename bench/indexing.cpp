// Times x(i) = x(i) + 1 over 10^6 elements of one array (elements are read
// and written in place in the variable's block, the array is never copied)
// against the scalar loop s = s + i*i in the same run. Process CPU time,
// best of several runs.
#include <cstdio>
#include <string>

#include "bench/kvx_timing.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "tools/engine_session.h"

namespace {

constexpr int kN = 1000000;

}  // namespace

using kvx_bench::TimeKvx;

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
