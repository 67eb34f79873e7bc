// Times fft of 2^20 complex values and interp1 (linear) of 10^6 sorted
// nodes at 10^6 queries (scattered, then sorted) through the engine, and the
// same calls in GNU Octave (its second call) when `octave` is on the path.
// Where FFTW was found at configure time the fft is also set against FFTW's
// own transform of the same values, at 2^10, 2^16, 2^20, 10^5 and 100003
// (a prime) points: planned once with FFTW_MEASURE, then executed warm,
// which is the cost an fft in a loop pays. Beside the statement y = fft(x)
// stands the transform kernel alone, so that the cost around it shows; the
// three take turns. Without FFTW too, the kernel alone runs on each of the
// paths its thresholds choose between (kKernelRows; the constants in
// numeric/analysis/fft name the rows that measure them).
// Times are process CPU time, best of several runs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#ifdef KVX_BENCH_FFTW
#include <fftw3.h>
#endif

#include "bench/kvx_timing.h"
#include "numeric/analysis/fft/fft_kernel.h"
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

// The values of the fft case, x(k) = sin k + i cos 0.7 k for k = 1 .. n.
void FillSignal(int n, double* re, double* im) {
  for (int k = 0; k < n; ++k) {
    re[k] = std::sin(k + 1.0);
    im[k] = std::cos((k + 1.0) * 0.7);
  }
}

// The transform kernel alone on the same signal, its workspace given (and
// room_words more): a forward transform from a to b and an inverse one
// back, since the kernel takes its input for scratch.
class KernelPair {
 public:
  explicit KernelPair(int n, int64_t room_words = 0)
      : n_(n), are_(n), aim_(n), bre_(n), bim_(n),
        work_(kvx::FftWorkspaceWords(n) + room_words) {
    FillSignal(n, are_.data(), aim_.data());
  }
  // False when a transform fails.
  bool Run() {
    const int64_t words = static_cast<int64_t>(work_.size());
    int rc = kvx::FftKernel(are_.data(), aim_.data(), n_, 1, 1, 1, bre_.data(), bim_.data(),
                            false, work_.data(), words, nullptr);
    rc |= kvx::FftKernel(bre_.data(), bim_.data(), n_, 1, 1, 1, are_.data(), aim_.data(), true,
                         work_.data(), words, nullptr);
    return rc == kvx::kFftDone;
  }

 private:
  int64_t n_;
  std::vector<double> are_, aim_, bre_, bim_;
  std::vector<uint64_t> work_;
};

// The kernel alone on the paths its thresholds choose between, with the
// room past FftWorkspaceWords that the built-ins give it (their free data
// space), unless `room` is false: the constants of numeric/analysis/fft
// name the rows that measure them. A row with a peer is also set against
// the peer's time per n log2 n.
struct KernelRow {
  const char* name;
  int n;
  int calls;  // per timed run, so that a run takes some milliseconds
  bool room;
  const char* peer;
};
constexpr KernelRow kKernelRows[] = {
    {"2^6", 1 << 6, 20000, true, nullptr},
    {"2^10", 1 << 10, 1000, true, nullptr},
    {"2^14", 1 << 14, 64, true, nullptr},
    {"2^16 in two passes", 1 << 16, 16, true, nullptr},
    {"2^20 in two passes", 1 << 20, 1, true, nullptr},
    {"2^21 by blocks and columns", 1 << 21, 1, true, "2^20 in two passes"},
    {"47 x 2^11 summed", 47 << 11, 4, true, nullptr},
    {"53 x 2^11 by chirps", 53 << 11, 4, true, "47 x 2^11 summed"},
    {"1001 = 7 x 11 x 13", 1001, 200, true, nullptr},
    {"46189 = 11 x 13 x 17 x 19", 46189, 4, true, nullptr},
    {"190747 = 53 x 59 x 61", 190747, 1, true, nullptr},
    {"100003, a prime", 100003, 2, true, nullptr},
    {"5 x 2^16, leaves as they lie", 5 << 16, 2, true, nullptr},
    {"10^6, leaves as they lie", 1000000, 1, false, nullptr},
    {"10^6, leaves gathered", 1000000, 1, true, "10^6, leaves as they lie"},
};

// The words past FftWorkspaceWords(n) that the kernel takes when it has
// them: the rows of the leaves' inputs (2 n) and a chirp buffer for each
// prime factor p above 50 (fewer than 40 p + 1024 words).
int64_t KernelRoomWords(int64_t n) {
  int64_t words = 2 * n;
  int64_t rest = n;
  for (int64_t p = 2; rest > 1; ++p) {
    if (rest % p != 0) continue;
    while (rest % p == 0) rest /= p;
    if (p > 50) words += 40 * p + 1024;
  }
  return words;
}

// Times the kernel alone on every row of kKernelRows: the best of
// kvx_bench::kRuns runs, per transform and per point and level (n log2 n).
int TimeKernelPaths() {
  int failures = 0;
  std::printf("\n%-32s %12s %14s %10s\n", "fft kernel by path", "per call", "ns/(n log2 n)",
              "/peer");
  double per_n_log_n[std::size(kKernelRows)] = {};
  for (size_t i = 0; i < std::size(kKernelRows); ++i) {
    const KernelRow& row = kKernelRows[i];
    KernelPair pair(row.n, row.room ? KernelRoomWords(row.n) : 0);
    bool ok = pair.Run();  // touches the buffers, keeps the twiddles
    const double seconds = kvx_bench::BestSeconds(kvx_bench::kRuns, [&] {
      for (int c = 0; c < row.calls && ok; ++c) ok = pair.Run();
    }) / (2.0 * row.calls);
    if (!ok) {
      std::printf("%-32s failed\n", row.name);
      ++failures;
      continue;
    }
    per_n_log_n[i] = 1e9 * seconds / (row.n * std::log2(double(row.n)));
    char ratio[32] = "";
    for (size_t j = 0; j < i && row.peer != nullptr; ++j) {
      if (std::strcmp(kKernelRows[j].name, row.peer) == 0 && per_n_log_n[j] > 0)
        std::snprintf(ratio, sizeof ratio, "%.2f", per_n_log_n[i] / per_n_log_n[j]);
    }
    std::printf("%-32s %9.4f ms %14.3f %10s\n", row.name, 1e3 * seconds, per_n_log_n[i], ratio);
  }
  return failures;
}

#ifdef KVX_BENCH_FFTW
// The lengths set against FFTW: powers of two, one of mixed radix
// (2^5 5^5) and a prime, with calls per timed run so that a run takes some
// milliseconds.
struct FftSize {
  const char* name;
  int n;
  int calls;
};
constexpr FftSize kFftSizes[] = {
    {"2^10", 1 << 10, 1024}, {"2^16", 1 << 16, 16}, {"2^20", 1 << 20, 1}, {"10^5", 100000, 8}, {"100003", 100003, 4}};

// A planned, warm FFTW (one thread) for one forward transform of length n:
// planned once with FFTW_MEASURE, whose trials overwrite the input, then
// given the signal.
class PlannedFftw {
 public:
  explicit PlannedFftw(int n)
      : in_(fftw_alloc_complex(n)), out_(fftw_alloc_complex(n)),
        plan_(fftw_plan_dft_1d(n, in_, out_, FFTW_FORWARD, FFTW_MEASURE)) {
    for (int k = 0; k < n; ++k) {
      in_[k][0] = std::sin(k + 1.0);
      in_[k][1] = std::cos((k + 1.0) * 0.7);
    }
    if (plan_ != nullptr) fftw_execute(plan_);  // warm
  }
  ~PlannedFftw() {
    if (plan_ != nullptr) fftw_destroy_plan(plan_);
    fftw_free(in_);
    fftw_free(out_);
  }
  PlannedFftw(const PlannedFftw&) = delete;
  PlannedFftw& operator=(const PlannedFftw&) = delete;
  bool planned() const { return plan_ != nullptr; }
  void Run() { fftw_execute(plan_); }

 private:
  fftw_complex* in_;
  fftw_complex* out_;
  fftw_plan plan_;
};

// Rounds in which the statement, the kernel and FFTW each run once, in
// turn, so that a slow spell of a shared machine falls on all three.
constexpr int kFftRounds = 20;

// Sets fft(x) in KVX (the statement y = fft(x), storing included) and the
// kernel alone against FFTW for every length of kFftSizes: the best of each
// over the rounds.
int CompareWithFftw(kvx::EngineContext* ctx) {
  int failures = 0;
  std::printf("\n%-24s %13s %13s %13s %10s %10s\n", "fft against planned FFTW", "KVX",
              "kernel", "FFTW", "KVX/FFTW", "kern/FFTW");
  for (const FftSize& size : kFftSizes) {
    const std::string n = std::to_string(size.n);
    const std::string setup = "x = sin(1:" + n + ") + 1i * cos((1:" + n + ") * 0.7);";
    const std::string call = "for k = 1:" + std::to_string(size.calls) + ", y = fft(x); end;";
    KernelPair kernel_pair(size.n);
    PlannedFftw fftw_plan(size.n);
    // A first run of each grows the block and touches the buffers.
    bool ok = fftw_plan.planned() &&
              kvx::RunCommandText(ctx, setup.data(), static_cast<int32_t>(setup.size())) ==
                  kvx::kOk &&
              kvx::RunCommandText(ctx, call.data(), static_cast<int32_t>(call.size())) ==
                  kvx::kOk &&
              kernel_pair.Run();
    double t = 1e30, kernel = 1e30, fftw = 1e30;
    for (int round = 0; round < kFftRounds && ok; ++round) {
      double t0 = kvx_bench::CpuSeconds();
      ok = kvx::RunCommandText(ctx, call.data(), static_cast<int32_t>(call.size())) == kvx::kOk;
      t = std::min(t, (kvx_bench::CpuSeconds() - t0) / size.calls);
      t0 = kvx_bench::CpuSeconds();
      for (int c = 0; c < size.calls && ok; ++c) ok = kernel_pair.Run();
      kernel = std::min(kernel, (kvx_bench::CpuSeconds() - t0) / (2.0 * size.calls));
      t0 = kvx_bench::CpuSeconds();
      for (int c = 0; c < size.calls; ++c) fftw_plan.Run();
      fftw = std::min(fftw, (kvx_bench::CpuSeconds() - t0) / size.calls);
    }
    if (!ok) {
      std::printf("fft of %-17s failed\n", size.name);
      ++failures;
      continue;
    }
    std::printf("fft of %-17s %9.4f ms %9.4f ms %9.4f ms %10.2f %10.2f\n", size.name, 1e3 * t,
                1e3 * kernel, 1e3 * fftw, t / fftw, kernel / fftw);
  }
  std::printf("(goal: KVX <= 1.2x FFTW at 2^20)\n");
  return failures;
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
  failures += TimeKernelPaths();
#ifdef KVX_BENCH_FFTW
  failures += CompareWithFftw(ctx);
#else
  std::printf("(FFTW was not found when configured: no comparison with it)\n");
#endif
  std::printf("(targets: fft <= 4x Octave's second call, interp1 <= 1x)\n");
  return failures == 0 ? 0 : 1;
}
