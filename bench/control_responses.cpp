// Times three control-system responses from the call to the values: the
// step response of a 20-state model, lsim of a fourth-order transfer
// function driven by 10^4 uniform samples, and the Nyquist curve of a
// 10th-order transfer function, each against GNU Octave's control package
// computing the same response at the same times or frequencies in the same
// run (when octave and its control package are installed). Prints the time
// ratio (target <= 1) and the largest difference of the values.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/kvx_timing.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "numeric/control/responses/linear_simulation.h"
#include "numeric/control/responses/nyquist_curves.h"
#include "numeric/control/responses/time_response.h"
#include "tools/engine_session.h"

namespace {

constexpr int kStates = 20;
constexpr int kSamples = 10000;
constexpr int kRepeats = 200;

// The values of one response: its abscissa (times or frequencies) and one
// or two value columns.
struct Response {
  std::vector<double> x, v1, v2;
};

// Pops the n x 1 columns the engine pushed (first output on top).
std::vector<double> PopColumn(kvx::EngineContext* ctx) {
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (kvx::GetMatrix(ctx, 0, &rows, &cols, &re, &im) != kvx::kOk) return {};
  std::vector<double> out(re, re + int64_t{rows} * cols);
  kvx::DropValues(ctx, 0, 1);
  return out;
}

std::string Literal(const std::vector<double>& v) {
  std::string s = "[";
  char buf[40];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%.17g ", x);
    s += buf;
  }
  return s + "]";
}

std::string Literal(const double* v, int n) { return Literal(std::vector<double>(v, v + n)); }

// The numbers Octave prints, or none without octave and its package.
std::vector<double> RunOctave(const std::string& script) {
  std::vector<double> out;
  if (std::system("command -v octave >/dev/null 2>&1") != 0) return out;
  std::string path = "/tmp/kvx_bench_control_XXXXXX.m";
  const int fd = mkstemps(path.data(), 2);
  if (fd < 0) return out;
  FILE* f = fdopen(fd, "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  FILE* pipe = popen(("octave --no-gui -q " + path + " 2>/dev/null").c_str(), "r");
  if (pipe != nullptr) {
    double x = 0;
    while (std::fscanf(pipe, "%lf", &x) == 1) out.push_back(x);
    if (pclose(pipe) != 0) out.clear();
  }
  std::remove(path.c_str());
  return out;
}

}  // namespace

int main() {
  kvx::EngineSession session;
  if (session.Create() != kvx::kOk) {
    std::fprintf(stderr, "bench_control_responses: the engine could not be set up\n");
    return 1;
  }
  kvx::EngineContext* ctx = session.ctx();
  std::vector<double> cells(1 << 20);
  int32_t used = 0;
  const kvx::ResponseList list{cells.data(), static_cast<int32_t>(cells.size()), &used};

  // 20 states: a chain x' = -2x + neighbours, driven at the first state and
  // observed at the last.
  std::vector<double> a(kStates * kStates, 0.0), b(kStates, 0.0), c(kStates, 0.0);
  for (int i = 0; i < kStates; ++i) {
    a[i * kStates + i] = -2;
    if (i > 0) a[i * kStates + i - 1] = 1;
    if (i + 1 < kStates) a[i * kStates + i + 1] = 1;
  }
  b[0] = 1;
  c[kStates - 1] = 1;
  kvx::ResponseModel ss;
  ss.form = kvx::ResponseModel::kStateSpace;
  ss.a = a.data();
  ss.b = b.data();
  ss.c = c.data();
  ss.n = kStates;
  ss.nu = 1;
  ss.ny = 1;

  // lsim: 1 / (s^4 + 2 s^3 + 3 s^2 + 2 s + 1) driven by sin(t), 10^4 samples.
  const std::vector<double> one = {1}, den4 = {1, 2, 3, 2, 1};
  kvx::ResponseModel tf4;
  tf4.num = one.data();
  tf4.den = den4.data();
  tf4.den_degree = 4;
  std::vector<double> t(kSamples), u(kSamples);
  for (int k = 0; k < kSamples; ++k) {
    t[k] = k * 0.01;
    u[k] = std::sin(t[k]);
  }
  // Nyquist: 10 / ((s + 1)(s + 2)...(s + 10)) scaled to a gain of 1 at 0.
  std::vector<double> den10 = {1};
  for (int r = 1; r <= 10; ++r) {
    std::vector<double> next(den10.size() + 1, 0.0);
    for (size_t i = 0; i < den10.size(); ++i) {
      next[i] += den10[i];
      next[i + 1] += r * den10[i];
    }
    den10 = next;
  }
  const std::vector<double> gain = {den10.back()};
  kvx::ResponseModel tf10;
  tf10.num = gain.data();
  tf10.den = den10.data();
  tf10.den_degree = 10;

  Response step, sim, nyq;
  const double step_s = kvx_bench::BestSeconds(kvx_bench::kRuns, [&] {
    for (int r = 0; r < kRepeats; ++r) {
      used = 0;
      if (kvx::ComputeTimeResponse(ctx, 2, list, ss, {}, false) != kvx::kOk) std::abort();
      step.v1 = PopColumn(ctx);
      step.x = PopColumn(ctx);
    }
  }) / kRepeats;
  const kvx::SimulationInput input{.count = kSamples, .t = t.data(), .u = u.data()};
  const double lsim_s = kvx_bench::BestSeconds(kvx_bench::kRuns, [&] {
    for (int r = 0; r < kRepeats / 10; ++r) {
      used = 0;
      if (kvx::SimulateLinearResponse(ctx, 2, list, tf4, input, {}) != kvx::kOk) std::abort();
      sim.v1 = PopColumn(ctx);
      sim.x = PopColumn(ctx);
    }
  }) / (kRepeats / 10);
  const double nyq_s = kvx_bench::BestSeconds(kvx_bench::kRuns, [&] {
    for (int r = 0; r < kRepeats; ++r) {
      used = 0;
      if (kvx::ComputeNyquistCurve(ctx, 3, list, tf10, {}) != kvx::kOk) std::abort();
      nyq.v1 = PopColumn(ctx);  // real parts
      nyq.v2 = PopColumn(ctx);  // imaginary parts
      nyq.x = PopColumn(ctx);   // frequencies
    }
  }) / kRepeats;
  // The end point at infinite frequency is compared as the origin.
  std::vector<double> w = nyq.x;
  if (!w.empty() && std::isinf(w.back())) w.pop_back();

  const std::string reps = std::to_string(kRepeats);
  const std::string runs = std::to_string(kvx_bench::kRuns);
  std::string script = "pkg load control\n";
  script += "A = " + Literal(a) + "; A = reshape(A, 20, 20)';\n";
  script += "B = " + Literal(b) + "'; C = " + Literal(c) + "; sys = ss(A, B, C, 0);\n";
  script += "ts = " + Literal(step.x) + "; ts = ts(3:end); yk = " + Literal(step.v1) +
            "; yk = yk(3:end);\n";
  script += "best = Inf; for run = 1:" + runs + ", t0 = cputime; for r = 1:" + reps +
            ", y = step(sys, ts); end; best = min(best, cputime - t0); end\n";
  script += "printf('%.12g %.12g\\n', best / " + reps + ", max(abs(y(:) - yk(:))));\n";
  script += "g = tf(1, " + Literal(den4) + "); t = (0:" + std::to_string(kSamples - 1) +
            ") * 0.01; u = sin(t);\n";
  script += "ys = " + Literal(sim.v1) + ";\n";
  script += "best = Inf; for run = 1:" + runs + ", t0 = cputime; for r = 1:" +
            std::to_string(kRepeats / 10) +
            ", y = lsim(g, u, t); end; best = min(best, cputime - t0); end\n";
  script += "printf('%.12g %.12g\\n', best / " + std::to_string(kRepeats / 10) +
            ", max(abs(y(:) - ys(:))));\n";
  script += "h = tf(" + Literal(gain) + ", " + Literal(den10) + "); w = " + Literal(w) + ";\n";
  script += "re = " + Literal(nyq.v1.data(), static_cast<int>(w.size())) +
            "; im = " + Literal(nyq.v2.data(), static_cast<int>(w.size())) + ";\n";
  script += "best = Inf; for run = 1:" + runs + ", t0 = cputime; for r = 1:" + reps +
            ", [R, I] = nyquist(h, w); end; best = min(best, cputime - t0); end\n";
  script += "printf('%.12g %.12g\\n', best / " + reps +
            ", max(max(abs(R(:) - re(:))), max(abs(I(:) - im(:)))));\n";
  const std::vector<double> octave = RunOctave(script);

  struct Row {
    const char* name;
    double seconds;
    size_t points;
  };
  const Row rows[] = {{"step, 20 states", step_s, step.x.size()},
                      {"lsim, 10^4 samples", lsim_s, sim.x.size()},
                      {"nyquist, degree 10", nyq_s, nyq.x.size()}};
  std::printf("%-22s %8s %12s %12s %10s %12s\n", "response", "points", "kvx", "Octave",
              "vs Octave", "max diff");
  for (size_t i = 0; i < 3; ++i) {
    char oct[32] = "unavailable", ratio[32] = "-", diff[32] = "-";
    if (octave.size() == 6 && octave[2 * i] > 0) {
      std::snprintf(oct, sizeof oct, "%9.1f us", 1e6 * octave[2 * i]);
      std::snprintf(ratio, sizeof ratio, "%.3f", rows[i].seconds / octave[2 * i]);
      std::snprintf(diff, sizeof diff, "%.3g", octave[2 * i + 1]);
    }
    std::printf("%-22s %8zu %9.1f us %12s %10s %12s\n", rows[i].name, rows[i].points,
                1e6 * rows[i].seconds, oct, ratio, diff);
  }
  std::printf("(process CPU time per call from the call to the values, best of %d runs; "
              "vs Octave target <= 1)\n",
              kvx_bench::kRuns);
  return 0;
}
