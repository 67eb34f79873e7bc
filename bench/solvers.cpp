// Times the resumable solvers per evaluation of their KVX function: quad of
// exp(-x^2) on [0 3], fminsearch of the Rosenbrock function from [-1.2 1]
// and ode45 of the harmonic oscillator on [0 100], each against a KVX loop that calls the same function the same
// number of times (the protocol's overhead), and against GNU Octave running
// the same calls when `octave` is on the path. Times are process CPU time,
// best of several runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/kvx_timing.h"
#include "engine/core/registry.h"
#include "engine/core/value_access.h"
#include "tools/engine_session.h"

namespace {

using kvx_bench::TimeKvx;

struct Problem {
  const char* name;
  std::string function;  // a KVX (and Octave) function value of one point
  std::string call;      // the solver call on the function value f
  std::string point;     // a typical point, for the loop
  std::string params;    // the function's parameters ("x" or "t, x")
  int repeats;           // solves in one timed run
};

// report(x): hands a number from KVX text to the benchmark.
int Report(kvx::EngineContext* ctx, int nargin, int, uintptr_t selector) {
  if (nargin != 1) return kvx::kErrBadArg;
  double x = 0;
  if (int rc = kvx::PopRealScalar(ctx, &x)) return rc;
  *reinterpret_cast<double*>(selector) = x;
  return kvx::PushReal(ctx, x);
}

// Evaluations of one solve, counted by a wrapper of the function.
double CountEvaluations(kvx::EngineContext* ctx, const Problem& p) {
  const std::string text = "global bench_calls\nbench_calls = 0;\nf = @counted_eval;\n" +
                           p.call + ";\nreport(bench_calls);\n"
                           "function y = counted_eval(" + p.params + ")\n  global bench_calls\n"
                           "  bench_calls = bench_calls + 1;\n  g = " + p.function +
                           ";\n  y = g(" + p.params + ");\nendfunction\n";
  return kvx::RunCommandText(ctx, text.data(), static_cast<int32_t>(text.size())) == kvx::kOk ? 1
                                                                                              : -1;
}

// Seconds per evaluation of the same solves in Octave, or negative.
double TimeOctave(const Problem& p) {
  const std::string script =
      "1;\nglobal n; n = 0;\n"
      "function y = counted(" + p.params + ")\n  global n; n = n + 1;\n  g = " +
      p.function + ";\n  y = g(" + p.params + ");\nend\n"
      "f = @(" + p.params + ") counted(" + p.params + "); " + p.call + "; per = n;\n"
      "f = " + p.function + "; best = Inf;\n"
      "for run = 1:" + std::to_string(kvx_bench::kRuns) +
      "\n  t0 = cputime; for r = 1:" + std::to_string(p.repeats) + "\n    " + p.call +
      ";\n  end\n  best = min(best, cputime - t0);\nend\n"
      "printf('%.12g\\n', best / (" + std::to_string(p.repeats) + " * per));\n";
  return kvx_bench::RunOctaveForNumber(script);
}

}  // namespace

int main() {
  kvx::EngineSession session;
  if (session.Create() != kvx::kOk) {
    std::fprintf(stderr, "bench_solvers: the engine could not be set up\n");
    return 1;
  }
  kvx::EngineContext* ctx = session.ctx();
  double reported = -1;
  kvx::LibraryEntry table[3] = {};
  std::snprintf(table[0].name, sizeof table[0].name, "!bench");
  table[1].function = &Report;
  table[1].selector = reinterpret_cast<uintptr_t>(&reported);
  std::snprintf(table[1].name, sizeof table[1].name, "report");
  table[1].min_inputs = table[1].max_inputs = 1;
  table[1].max_outputs = 1;
  if (kvx::RegisterLibrary(ctx, table, false) != kvx::kOk) return 1;

  const Problem problems[] = {
      {"quad exp(-x^2) on [0 3]", "@(x) exp(-x^2)", "q = quad(f, 0, 3)", "1.5", "x", 400},
      {"fminsearch Rosenbrock", "@(x) 100 * (x(2) - x(1)^2)^2 + (1 - x(1))^2",
       "z = fminsearch(f, [-1.2 1])", "[-1.2 1]", "x", 40},
      {"ode45 [y2; -y1] on [0 100]", "@(t, x) [x(2); -x(1)]", "[tt, z] = ode45(f, [0 100], [1; 0])",
       "[1; 0]", "t, x", 10},
  };
  int failures = 0;
  std::printf("%-26s %6s %12s %12s %9s %12s %10s\n", "solve", "evals", "solver", "KVX loop",
              "ratio", "Octave", "vs Octave");
  for (const Problem& p : problems) {
    reported = -1;
    if (CountEvaluations(ctx, p) < 0 || reported <= 0) {
      std::printf("%-26s failed\n", p.name);
      ++failures;
      continue;
    }
    const double evals = reported;
    const std::string reps = std::to_string(p.repeats);
    const std::string n = std::to_string(static_cast<long>(evals));
    const double solver =
        TimeKvx(ctx, "f = " + p.function + "; for r = 1:" + reps + ", " + p.call + "; end");
    const double loop = TimeKvx(ctx, "f = " + p.function + "; x = " + p.point + "; t = 1; for r = 1:" +
                                         reps + ", for k = 1:" + n + ", y = f(" + p.params +
                                         "); end; end");
    if (solver < 0 || loop < 0) {
      std::printf("%-26s failed\n", p.name);
      ++failures;
      continue;
    }
    const double per = solver / (p.repeats * evals);
    const double per_loop = loop / (p.repeats * evals);
    const double octave = TimeOctave(p);
    char octave_s[32] = "unavailable", versus[32] = "-";
    if (octave > 0) {
      std::snprintf(octave_s, sizeof octave_s, "%8.0f ns", 1e9 * octave);
      std::snprintf(versus, sizeof versus, "%.2f", per / octave);
    }
    std::printf("%-26s %6.0f %9.0f ns %9.0f ns %9.2f %12s %10s\n", p.name, evals, 1e9 * per,
                1e9 * per_loop, per / per_loop, octave_s, versus);
  }
  std::printf("(per evaluation; ratio = solver / KVX loop, target <= 1.3; "
              "vs Octave target <= 2)\n");
  return failures == 0 ? 0 : 1;
}
