// Calls of scalar-statement functions computed without their frames
// give what the general call gives: results bit for bit, the stacks, the
// passes between host polls, and the general path wherever the call could
// be seen (breakpoints, the profiler, arguments or bodies of other kinds).
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/compiler/function_table.h"
#include "engine/core/interruption.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "engine/interp/breakpoints.h"
#include "engine/interp/debugger_commands.h"
#include "engine/interp/profiler.h"
#include "engine/interp/scalar_calls.h"
#include "tests/engine/interp/calls_test_support.h"

namespace kvx {
namespace scalar_calls_test {
namespace {

int FailingOperator(EngineContext*, int, int, uintptr_t) { return kErrIllegal; }

// The text of a real double literal.
std::string Literal(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

class ScalarCallTest : public CallsFixture {
 protected:
  ScalarCallTest() { Register({}); }

  // Compiles "function <outputs> = <name>(<params>)" with the body.
  void Define(const std::string& name, const char* outputs, const char* params, const char* body,
              bool sandboxed = false) {
    const std::string text =
        std::string("function ") + outputs + " = " + name + "(" + params + ")\n" + body + "\n";
    ASSERT_EQ(DefineAndCompileFunction(ctx, name.c_str(), nullptr, 0, text.data(),
                                       static_cast<int32_t>(text.size()), 1, sandboxed),
              kOk)
        << text;
  }

  // The "=lapack" table: the compiler then emits * / \ as its operators,
  // which the loop computes itself on two real double scalars.
  void RegisterLapack() {
    RegisterTable({Entry("=lapack", nullptr), Entry("mtimes", &FailingOperator),
                   Entry("mrdivide", &FailingOperator), Entry("mldivide", &FailingOperator)});
  }

  struct Outcome {
    int rc = 0;
    std::vector<uint64_t> r;
    int32_t descriptors = 0;  // what the run left on the stacks
    int32_t data = 0;
  };
  // Runs the text with line watches on (every call takes its frame) or off.
  Outcome RunWatched(const std::string& text, bool watched) {
    ctx->line_watched = watched ? 1 : 0;
    Outcome o;
    const int32_t descriptors = ctx->descriptor_top;
    const int32_t data = ctx->data_top;
    o.rc = RunText(text);
    ctx->line_watched = 0;
    o.r = BaseWorkspaceBlockWords(ctx, "r");
    o.descriptors = ctx->descriptor_top - descriptors;
    o.data = ctx->data_top - data;
    return o;
  }
};

// Real double arguments: the call computed at once (when the function is
// such a function) leaves the result the general call leaves, with its
// descriptor in the place of the arguments, and takes the general path for
// every other body.
TEST_F(ScalarCallTest, ScalarStatementFunctionsGiveTheGeneralCallsResults) {
  struct Case {
    const char* outputs;
    const char* params;
    const char* body;
    std::vector<double> args;
    bool computed;
  };
  const double inf = INFINITY, nan = NAN;
  const Case cases[] = {
      {"y", "a, b, c", "y = a + b - c;", {1.5, 2, 1}, true},
      {"y", "a, b, c", "y = a + b - c;", {-0.0, -0.0, 0}, true},
      {"y", "a, b, c", "y = a + b - c;", {inf, -inf, 1}, true},
      {"y", "a, b, c", "y = a + b - c;", {1e308, 1e308, inf}, true},
      {"y", "x", "y = x + 1;", {nan}, true},
      {"y", "x", "y = x - 0.1;", {0.3}, true},
      {"y", "x, y0", "y = 2*x - y0/3;", {0.1, 0.7}, true},
      {"y", "x, y0", "y = 2*x - y0/3;", {-0.0, 0.0}, true},
      {"y", "a, b", "y = a \\ b + a ./ b - a .\\ b .* a;", {3, 1e-300}, true},
      {"y", "a, b", "y = (a - b) * (a + b) / 7;", {1e200, -1e200}, true},
      {"y", "x", "y = x;", {-0.0}, true},
      {"y", "", "y = 2.5;", {}, true},
      {"x", "x", "x = x .* x + 0;", {-3}, true},
      {"y", "a, b", "y = b * a;", {0.0, inf}, true},
      // A few statements through the function's own variables.
      {"y", "a", "t = a + 1; y = t;", {1}, true},
      {"y", "x", "t = x * 2;\n  y = t + 1;", {-0.5}, true},
      {"y", "x", "x = x - 1; y = x * x;", {-0.0}, true},
      {"y", "a, b", "y = a; y = y - b; y = y / b;", {1e308, -1e-308}, true},
      {"y", "a", "t = a + 1; u = t * t; t = u - a; y = t \\ u;", {nan}, true},
      {"y", "a", "t = 3; y = a - t;", {inf}, true},
      // Not such functions: the general call.
      {"y", "a", "y = t + 1; t = a;", {1}, false},
      {"y", "a", "t = a + 1;", {1}, false},
      {"y", "a", "t = a + 1; y = twice(t);", {1}, false},
      {"y", "a", "t = a + 1; y = t; disp(y);", {1}, false},
      {"[y, z]", "a", "y = a + 1;", {1}, false},
      {"y", "a", "y = twice(a) + 1;", {4}, false},
      {"y", "a", "y = rem(a, 3);", {7}, false},
      {"y", "a", "y = -a;", {7}, false},
      {"y", "a", "y = a < 2;", {1}, false},
      {"y", "a, ~", "y = a + 1;", {1, 2}, false},
      {"y", "a, a2", "y = a + b;", {1, 2}, false},
  };
  Define("twice", "y", "x", "y = x * 2;");
  int index = 0;
  for (bool lapack : {false, true}) {
    if (lapack) RegisterLapack();
    for (const Case& c : cases) {
      const std::string name = "f" + std::to_string(index++);
      SCOPED_TRACE(name + ": " + c.body + (lapack ? " with lapack" : ""));
      Define(name, c.outputs, c.params, c.body);
      // The arguments, as variables x1, x2, ...
      ResetWorkspace(ctx);
      std::string call = "r = " + name + "(";
      for (size_t i = 0; i < c.args.size(); ++i) {
        const std::string x = "x" + std::to_string(i + 1);
        ASSERT_EQ(RunText(x + " = " + Literal(c.args[i]) + ";"), kOk);
        call += (i > 0 ? ", " : "") + x;
      }
      // The first call of a run fills the call cache; the second may be
      // computed.
      call = "for i = 1:2, " + call + "); end";
      // The first call of a run fills the call cache; the second may be
      // computed.
      // A function that fails reports its error otherwise at its first
      // call: both are run a first time.
      (void)RunWatched(call, true);
      const Outcome general = RunWatched(call, true);
      (void)RunWatched(call, false);
      const Outcome at_once = RunWatched(call, false);
      EXPECT_EQ(at_once.rc, general.rc);
      EXPECT_EQ(at_once.r, general.r);
      EXPECT_EQ(at_once.descriptors, general.descriptors);
      EXPECT_EQ(at_once.data, general.data);

      // The call by itself, its arguments on the stack.
      const int n = static_cast<int>(c.args.size());
      std::vector<double> args;
      for (int i = 1; i <= n; ++i) {
        const std::vector<uint64_t> x = BaseWorkspaceBlockWords(ctx, ("x" + std::to_string(i)).c_str());
        ASSERT_EQ(x.size(), 3u);
        args.push_back(std::bit_cast<double>(x[2]));
      }
      for (double x : args) ASSERT_EQ(PushReal(ctx, x), kOk);
      const int32_t descriptors = ctx->descriptor_top;
      const int32_t data = ctx->data_top;
      const int16_t operands[3] = {static_cast<int16_t>(Intern(name.c_str())),
                                   static_cast<int16_t>(n), 1};
      ScalarCallCache cache;
      const int32_t passes = TryScalarFunctionCall(ctx, &cache, operands, 1000);
      EXPECT_EQ(passes > 0, c.computed);
      if (passes > 0) {
        ASSERT_EQ(ctx->descriptor_top, descriptors + 3 * (1 - n));
        ASSERT_EQ(ctx->data_top, data + 1 - n);
        const ValueDescriptor d = ReadDescriptor(ctx, 0);
        EXPECT_EQ(d.flags, 0u);
        EXPECT_EQ(d.size, 1u);
        EXPECT_EQ(d.aux, 1u);
        ASSERT_EQ(general.r.size(), 3u);  // a scalar's two header words and its word
        EXPECT_EQ(DataStackBase(ctx)[ctx->data_top - 1], general.r[2]);
        // Not within the poll budget: nothing happens.
        for (double x : args) ASSERT_EQ(PushReal(ctx, x), kOk);
        const int32_t top = ctx->descriptor_top;
        EXPECT_EQ(TryScalarFunctionCall(ctx, &cache, operands, passes - 1), 0);
        EXPECT_EQ(ctx->descriptor_top, top);
      } else {
        EXPECT_EQ(ctx->descriptor_top, descriptors);
        EXPECT_EQ(ctx->data_top, data);
      }
    }
  }
}

// Arguments other than real double scalars, a sandboxed function whose
// library operators the sandbox refuses, a call for two results: the
// general call, with its results and errors.
TEST_F(ScalarCallTest, OtherArgumentsAndCallsTakeTheGeneralCall) {
  struct Case {
    const char* params;
    const char* body;
    const char* call;  // the call of f, as text
    bool sandboxed;
  };
  const Case cases[] = {
      {"a, b", "y = a + b;", "r = f([1 2], 3);", false},
      {"a, b", "y = a + b;", "r = f(int32(5), 3);", false},
      {"a, b", "y = a * b;", "r = f(1i, 3);", false},
      {"a, b", "y = a + b;", "r = f('a', 3);", false},
      {"a, b", "y = a + b;", "r = f(single(2), 3);", false},
      {"a, b", "y = a + b;", "r = f(true, 3);", false},
      {"a, b", "y = a + b;", "r = f(2);", false},
      {"a, b", "y = a + b;", "[r, q] = f(2, 3);", false},
      {"a, b", "y = a * b;", "r = f(2, 3);", true},
      {"a, b", "y = a + b;", "r = f(2, 3);", true},
  };
  for (bool lapack : {false, true}) {
    if (lapack) RegisterLapack();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.call) + " " + c.body + (lapack ? " with lapack" : ""));
      Outcome seen[2];
      for (int watched = 0; watched < 2; ++watched) {
        ResetWorkspace(ctx);
        ResetFunctionTable(ctx);
        Define("f", "y", c.params, c.body, c.sandboxed);
        // The first call fills the call cache; the second may be computed.
        (void)RunWatched(c.call, watched != 0);
        seen[watched] = RunWatched(c.call, watched != 0);
      }
      EXPECT_EQ(seen[0].rc, seen[1].rc);
      EXPECT_EQ(seen[0].r, seen[1].r);
      EXPECT_EQ(seen[0].descriptors, seen[1].descriptors);
      EXPECT_EQ(seen[0].data, seen[1].data);
    }
  }
}

int g_polls = 0;
int g_stop_at_poll = -1;
bool CountPolls(uintptr_t) { return ++g_polls == g_stop_at_poll; }

// A loop of computed calls asks the host as often, and a stop lands on the
// same iteration, as when every call takes its frame (the counts are those
// of the general call).
TEST_F(ScalarCallTest, HostPollFallsOnTheSamePasses) {
  struct Case {
    const char* params;
    const char* body;
    const char* text;
    bool lines;
    bool lapack;  // registered from this case on
    int polls;
    double k_at_stop;
  };
  const Case cases[] = {
      {"a, b, c", "y = a + b - c;", "s = 0; for k = 1:20000, s = f(s, k, 1); end", true, false,
       556, 108},
      {"a, b, c", "y = a + b - c;", "s = 0; for k = 1:20000, s = f(s, k, 1); end", false, false,
       556, 108},
      {"x", "y = x + 1;", "s = 0; for k = 1:20000, s = f(s); end", true, false, 397, 151},
      {"x, y0", "y = 2*x - y0/3;", "s = 0; for k = 1:20000, s = f(k, s); end", false, false,
       636, 94},
      {"x", "y = 2.5;", "s = 0; for k = 1:20000, s = s + f(k); end", false, false, 437, 137},
      {"x", "y = x;", "s = 0; for k = 1:20000, s = f(k); end", true, false, 357, 168},
      {"x", "y = x .* 0.5 + 0;", "s = 1; for k = 1:20000, s = f(s) + k; end", false, false,
       556, 108},
      {"x, y0", "y = 2*x - y0/3;", "s = 0; for k = 1:20000, s = f(k, s); end", true, true,
       636, 94},
      {"x", "t = x * 2;\n  y = t + 1;", "s = 0; for k = 1:20000, s = f(k); end", true, true,
       556, 108},
      {"x", "t = x * 2; u = t - 1; y = u / t;", "s = 0; for k = 1:20000, s = f(k); end", false,
       true, 715, 84},
      {"a, b", "a = a + b; y = a;", "s = 0; for k = 1:20000, s = f(s, k); end", true, true, 556,
       108},
  };
  bool lapack = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.body) + (c.lines ? " with lines" : "") +
                 (c.lapack ? " with lapack" : ""));
    if (c.lapack && !lapack) RegisterLapack();
    lapack = lapack || c.lapack;
    ctx->line_info = c.lines ? 1 : 0;
    ResetFunctionTable(ctx);
    Define("f", "y", c.params, c.body);
    SetStopCallback(ctx, &CountPolls, 0);
    for (int stop : {-1, 3}) {
      ResetWorkspace(ctx);
      g_polls = 0;
      g_stop_at_poll = stop;
      const int rc = RunText(c.text);
      if (stop < 0) {
        EXPECT_EQ(rc, kOk);
        EXPECT_EQ(g_polls, c.polls);
      } else {
        EXPECT_EQ(rc, kErrHalted);
        int32_t block = BaseWorkspaceBlock(ctx, "k");
        ASSERT_NE(block, 0);
        double k = 0;
        std::memcpy(&k, HeapBase(ctx) + block + kVarBlockHeaderWords, sizeof k);
        EXPECT_EQ(k, c.k_at_stop);
      }
    }
    SetStopCallback(ctx, nullptr, 0);
  }
  ctx->line_info = 0;
}

double TickingClock(void*, int, int) { return 1.0; }

// A breakpoint in the function stops its call, and the profiler times its
// line, as the general call does: with either, no call is computed without
// its frame.
TEST_F(ScalarCallTest, BreakpointsAndTheProfilerSeeEachCall) {
  ctx->line_info = 1;
  Define("f", "y", "a, b", "y = a + b;");
  const char* text = "s = 0; for k = 1:50, s = f(s, k); end";
  ASSERT_EQ(RunText(text), kOk);
  ASSERT_EQ(AddBreakpoint(ctx, "f", 1, 2), kOk);
  EXPECT_EQ(RunText(text), kErrDebugging);
  // Continued: the next call, with its callee remembered, stops as well.
  ASSERT_EQ(DebugContinueCommand(ctx, 0, 0, 0), kOk);
  ctx->error_code = 0;
  EXPECT_EQ(ExecuteBytecode(ctx, 0), kErrDebugging);
  UnwindFrames(ctx, 0);
  ASSERT_EQ(RemoveBreakpoint(ctx, nullptr, 0, -1), kOk);

  ctx->time_source = &TickingClock;
  ASSERT_EQ(StartProfiling(ctx, "f", 1), kOk);
  ASSERT_EQ(RunText(text), kOk);
  const double* seconds =
      reinterpret_cast<const double*>(HeapBase(ctx) + ctx->profiler.counter_block);
  double total = 0;
  for (int32_t i = 0; i < ctx->profiler.line_count; ++i) total += seconds[i];
  EXPECT_EQ(total, 50);  // one tick for each call: its line record and its return
  StopProfiling(ctx);
  ctx->time_source = nullptr;
  ctx->line_info = 0;
}

// Clearing the profiled function stops the counting and lets calls run
// unwatched again, but keeps the counters for the report.
TEST_F(ScalarCallTest, ClearedProfilerStopsCountingAndKeepsItsCounters) {
  ctx->line_info = 1;
  ctx->time_source = &TickingClock;
  Define("f", "y", "a, b", "y = a + b;");
  const char* text = "s = 0; for k = 1:20, s = f(s, k); end";
  ASSERT_EQ(StartProfiling(ctx, "f", 1), kOk);
  auto total = [&] {
    const double* seconds =
        reinterpret_cast<const double*>(HeapBase(ctx) + ctx->profiler.counter_block);
    double sum = 0;
    for (int32_t i = 0; i < ctx->profiler.line_count; ++i) sum += seconds[i];
    return sum;
  };
  ASSERT_EQ(RunText(text), kOk);
  EXPECT_EQ(total(), 20);
  ClearProfiledFunction(ctx);
  EXPECT_EQ(ctx->profiler.function, -1);
  EXPECT_EQ(ctx->line_watched, 0);
  ASSERT_EQ(RunText(text), kOk);
  ASSERT_GT(ctx->profiler.counter_block, 0);
  EXPECT_EQ(total(), 20);
  StopProfiling(ctx);
  EXPECT_EQ(ctx->profiler.counter_block, -1);
  ctx->time_source = nullptr;
  ctx->line_info = 0;
}

}  // namespace
}  // namespace scalar_calls_test
}  // namespace kvx
