// Times fft of 2^20 complex values and interp1 (linear) of 10^6 sorted
// nodes at 10^6 queries (scattered, then sorted) through the engine, and the
// same calls in GNU Octave (its second call) when `octave` is on the path.
// Where FFTW was found at configure time the fft is also set against FFTW's
// own transform of the same values: planned once with FFTW_MEASURE, then
// executed warm, which is the cost an fft in a loop pays. Times are process
// CPU time, best of several runs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#ifdef KVX_BENCH_FFTW
#include <fftw3.h>
#endif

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

#ifdef KVX_BENCH_FFTW
// Best seconds of one forward transform of the fft case's 2^20 values by a
// planned, warm FFTW (one thread), or negative when no plan is made.
double TimeFftw() {
  constexpr int kN = 1 << 20;
  fftw_complex* in = fftw_alloc_complex(kN);
  fftw_complex* out = fftw_alloc_complex(kN);
  // FFTW_MEASURE overwrites the input while it plans: the values come after.
  fftw_plan plan = fftw_plan_dft_1d(kN, in, out, FFTW_FORWARD, FFTW_MEASURE);
  double best = -1;
  if (plan != nullptr) {
    for (int k = 0; k < kN; ++k) {
      in[k][0] = std::sin(k + 1.0);
      in[k][1] = std::cos((k + 1.0) * 0.7);
    }
    fftw_execute(plan);  // warm
    best = kvx_bench::BestSeconds(20, [&] { fftw_execute(plan); });
    fftw_destroy_plan(plan);
  }
  fftw_free(in);
  fftw_free(out);
  return best;
}
#endif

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
#ifdef KVX_BENCH_FFTW
  {
    const std::string setup = cases[0].setup;
    double t = -1;
    if (kvx::RunCommandText(ctx, setup.data(), static_cast<int32_t>(setup.size())) == kvx::kOk)
      t = TimeKvx(ctx, cases[0].call + ";");
    const double fftw = TimeFftw();
    if (t < 0 || fftw < 0) {
      std::printf("%-40s failed\n", "fft of 2^20 against planned FFTW");
      ++failures;
    } else {
      std::printf("%-40s %9.2f ms %9.2f ms %10.2f  (goal <= 1.2x FFTW)\n",
                  "fft of 2^20 against planned FFTW", 1e3 * t, 1e3 * fftw, t / fftw);
    }
  }
#else
  std::printf("(FFTW was not found when configured: no comparison with it)\n");
#endif
  std::printf("(targets: fft <= 4x Octave's second call, interp1 <= 1x)\n");
  return failures == 0 ? 0 : 1;
}
