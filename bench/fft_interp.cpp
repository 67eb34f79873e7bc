// Times fft of 2^20 complex values and interp1 (linear) of 10^6 sorted
// nodes at 10^6 queries (scattered, then sorted) through the engine, and the
// same calls in GNU Octave (its second call) when `octave` is on the path.
// Times are process CPU time, best of several runs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/kvx_timing.h"
#include "tools/engine_session.h"

namespace {

using kvx_bench::TimeKvx;

struct Case {
  const char* name;
  std::string setup;  // KVX and Octave alike
  std::string call;
};

// Seconds of the call's second run in Octave, or negative.
double TimeOctave(const Case& c) {
  const std::string script = c.setup + "\n" + c.call + ";\nt0 = cputime; " + c.call +
                             "; printf('%.12g\\n', cputime - t0);\n";
  return kvx_bench::RunOctaveForNumber(script);
}

}  // namespace

int main() {
  kvx::EngineSession session;
  if (session.Create(kvx::kMaxSessionBlockBytes) != kvx::kOk) {
    std::fprintf(stderr, "bench_fft_interp: the engine could not be set up\n");
    return 1;
  }
  kvx::EngineContext* ctx = session.ctx();
  const Case cases[] = {
      {"fft of 2^20 complex values", "x = sin(1:2^20) + 1i * cos((1:2^20) * 0.7);",
       "y = fft(x)"},
      {"interp1 linear, 1e6 nodes and queries",
       "xs = 1:1e6; ys = sin(xs * 1e-3); q = mod((1:1e6) * 0.61803398875, 1) * (1e6 - 1) + 1;",
       "v = interp1(xs, ys, q, 'linear')"},
      {"interp1 linear, sorted queries",
       "xs = 1:1e6; ys = sin(xs * 1e-3); q = (1:1e6) * (1 - 1e-7) + 5e-7;",
       "v = interp1(xs, ys, q, 'linear')"},
  };
  int failures = 0;
  std::printf("%-40s %12s %12s %10s\n", "call", "KVX", "Octave", "KVX/Octave");
  for (const Case& c : cases) {
    double t = -1;
    if (kvx::RunCommandText(ctx, c.setup.data(), static_cast<int32_t>(c.setup.size())) ==
        kvx::kOk)
      t = TimeKvx(ctx, c.call + ";");
    if (t < 0) {
      std::printf("%-40s failed\n", c.name);
      ++failures;
      continue;
    }
    const double octave = TimeOctave(c);
    char octave_s[32] = "unavailable", ratio[32] = "-";
    if (octave > 0) {
      std::snprintf(octave_s, sizeof octave_s, "%9.2f ms", 1e3 * octave);
      std::snprintf(ratio, sizeof ratio, "%.2f", t / octave);
    }
    std::printf("%-40s %9.2f ms %12s %10s\n", c.name, 1e3 * t, octave_s, ratio);
  }
  std::printf("(targets: fft <= 4x Octave's second call, interp1 <= 1x)\n");
  return failures == 0 ? 0 : 1;
}
