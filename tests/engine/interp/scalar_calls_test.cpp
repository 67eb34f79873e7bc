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
#include "engine/core/stack_ops.h"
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

// The library's *, / and \ of two real scalars (any other operands fail),
// as the loop computes them itself.
template <char op>
int ScalarOperator(EngineContext* ctx, int nargin, int, uintptr_t) {
  double x = 0, y = 0;
  if (nargin != 2 || GetRealScalar(ctx, 1, &x) != kOk || GetRealScalar(ctx, 0, &y) != kOk)
    return kErrIllegal;
  DropValues(ctx, 0, 2);
  return PushReal(ctx, op == '*' ? x * y : op == '/' ? x / y : y / x);
}

// A stop callback that counts its polls and asks for a stop at one of them.
int g_polls = 0;
int g_stop_at_poll = -1;
bool CountPolls(uintptr_t) { return ++g_polls == g_stop_at_poll; }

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
    RegisterTable({Entry("=lapack", nullptr), Entry("mtimes", &ScalarOperator<'*'>),
                   Entry("mrdivide", &ScalarOperator<'/'>),
                   Entry("mldivide", &ScalarOperator<'\\'>)});
  }

  struct Outcome {
    int rc = 0;
    std::vector<uint64_t> r;
    int32_t descriptors = 0;  // what the run left on the stacks
    int32_t data = 0;
    int32_t heap_used = 0;  // heap words in use after it
    uint64_t computed = 0;  // the calls computed without their frames
  };
  // Runs the text with the fast paths off (every call takes its frame, as
  // the general call makes it) or on.
  Outcome RunOneWay(const std::string& text, bool general) {
    SetFastPaths(ctx, !general);
    ResetPathCounts(ctx);
    Outcome o;
    const int32_t descriptors = ctx->descriptor_top;
    const int32_t data = ctx->data_top;
    o.rc = RunText(text);
    SetFastPaths(ctx, true);
    o.computed = ctx->path_counts[kPathScalarFunctionCall];
    if (general) {
      for (const uint64_t count : ctx->path_counts) EXPECT_EQ(count, 0u);
    }
    o.r = BaseWorkspaceBlockWords(ctx, "r");
    o.descriptors = ctx->descriptor_top - descriptors;
    o.data = ctx->data_top - data;
    o.heap_used = CountHeapUsed(ctx);
    return o;
  }

  // fib(n) and sumto(n, acc), recursive through a body with branches.
  void DefineRecursions() {
    Define("fib", "r", "n", "if n < 2\n  r = n;\nelse\n  r = fib(n - 1) + fib(n - 2);\nend");
    Define("sumto", "r", "n, acc",
           "if n == 0\n  r = acc;\nelse\n  r = sumto(n - 1, acc + n);\nend");
  }

  // The text run with the fast paths off (every call taking its frame) and
  // as the loop computes it, each time on a fresh workspace and function table
  // that define fills, after a first run that fills the call cache: what
  // each run left, and its errors.
  struct Runs {
    Outcome seen[2];
    std::string errors[2];
  };
  template <class DefineAll>
  Runs RunFramedAndComputed(const std::string& text, DefineAll&& define) {
    Runs runs;
    for (int general = 1; general >= 0; --general) {
      ResetWorkspace(ctx);
      ResetFunctionTable(ctx);
      define();
      (void)RunOneWay(text, general != 0);
      output.err.clear();
      runs.seen[general] = RunOneWay(text, general != 0);
      runs.errors[general] = output.err;
    }
    return runs;
  }
  static void ExpectSameRuns(const Runs& runs) {
    EXPECT_EQ(runs.seen[0].rc, runs.seen[1].rc);
    EXPECT_EQ(runs.seen[0].r, runs.seen[1].r);
    EXPECT_EQ(runs.seen[0].descriptors, runs.seen[1].descriptors);
    EXPECT_EQ(runs.seen[0].data, runs.seen[1].data);
    EXPECT_EQ(runs.seen[0].heap_used, runs.seen[1].heap_used);
    EXPECT_EQ(runs.errors[0], runs.errors[1]);
  }

  // Sets the workspace's x1, x2, ... to the arguments and gives the loop
  // that calls the function with them twice, storing into r: the first
  // call of a run fills the call cache, the second may be computed.
  std::string ArgumentsAndCallLoop(const std::string& name, const std::vector<double>& args) {
    ResetWorkspace(ctx);
    std::string call = "r = " + name + "(";
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string x = "x" + std::to_string(i + 1);
      EXPECT_EQ(RunText(x + " = " + Literal(args[i]) + ";"), kOk);
      call += (i > 0 ? ", " : "") + x;
    }
    return "for i = 1:2, " + call + "); end";
  }

  // The values of x1 .. xn as the workspace holds them.
  std::vector<double> StoredArguments(int n) {
    std::vector<double> args;
    for (int i = 1; i <= n; ++i) {
      const std::vector<uint64_t> x = BaseWorkspaceBlockWords(ctx, ("x" + std::to_string(i)).c_str());
      EXPECT_EQ(x.size(), 3u);
      args.push_back(x.size() == 3 ? std::bit_cast<double>(x[2]) : 0.0);
    }
    return args;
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
    bool calls = false;  // it calls a function that is computed too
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
      // Values held three deep, a literal and an input copied to variables.
      {"y", "a, b", "t = 2; u = a; y = a - (b - t * (u - b)) / (a + t);", {1.25, -3}, true},
      {"y", "a, b", "t = 2; u = a; y = a - (b - t * (u - b)) / (a + t);", {-2, 1e-310}, true},
      {"y", "a, b", "u = b; b = a \\ u; y = (u - b) - (a - (b - (u - 1)));", {0.1, 0.3}, true},
      // Calls of such a function, computed with it.
      {"y", "a", "t = a + 1; y = twice(t);", {1}, true, true},
      {"y", "a", "y = twice(a) + 1;", {4}, true, true},
      {"y", "a", "y = a - twice(twice(a) - 0.1) / 3;", {0.7}, true, true},
      // Not such functions: the general call.
      {"y", "a", "y = t + 1; t = a;", {1}, false},
      {"y", "a", "t = a + 1;", {1}, false},
      {"y", "a", "t = a + 1; y = t; disp(y);", {1}, false},
      {"[y, z]", "a", "y = a + 1;", {1}, false},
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
      const std::string call = ArgumentsAndCallLoop(name, c.args);
      // The first call of a run fills the call cache; the second may be
      // computed.
      // A function that fails reports its error otherwise at its first
      // call: both are run a first time.
      (void)RunOneWay(call, true);
      const Outcome general = RunOneWay(call, true);
      (void)RunOneWay(call, false);
      const Outcome at_once = RunOneWay(call, false);
      EXPECT_EQ(at_once.rc, general.rc);
      EXPECT_EQ(at_once.r, general.r);
      EXPECT_EQ(at_once.descriptors, general.descriptors);
      EXPECT_EQ(at_once.data, general.data);
      EXPECT_EQ(at_once.computed > 0, c.computed);

      // The call by itself, its arguments on the stack.
      const int n = static_cast<int>(c.args.size());
      const std::vector<double> args = StoredArguments(n);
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
        // Not within the poll budget: nothing happens, or with calls in it,
        // the call is computed after a poll of the stop request, the count
        // going on from there.
        for (double x : args) ASSERT_EQ(PushReal(ctx, x), kOk);
        const int32_t top = ctx->descriptor_top;
        g_polls = 0;
        SetStopCallback(ctx, &CountPolls, 0);
        const int32_t again = TryScalarFunctionCall(ctx, &cache, operands, passes - 1);
        SetStopCallback(ctx, nullptr, 0);
        if (c.calls) {
          EXPECT_EQ(g_polls, 1);
          EXPECT_EQ(again, passes - kInterruptPollPasses);
          EXPECT_EQ(DataStackBase(ctx)[ctx->data_top - 1], general.r[2]);
          PopValue(ctx);
        } else {
          EXPECT_EQ(again, 0);
          EXPECT_EQ(ctx->descriptor_top, top);
        }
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
      // A body with branches likewise, its one argument pushed or not.
      {"a, b", "if a < b\n  y = a;\nelse\n  y = b;\nend", "r = f([1 2], 3);", false},
      {"a, b", "if a < b\n  y = a;\nelse\n  y = b;\nend", "r = f(int32(5), 3);", false},
      {"a, b", "if a < b\n  y = a;\nelse\n  y = b;\nend", "r = f(2i, 3);", false},
      {"a, b", "if a < b\n  y = a;\nelse\n  y = b;\nend", "r = f('a', 300);", false},
      {"a, b", "if a < b\n  y = a;\nelse\n  y = b;\nend", "r = f(true, 3);", false},
      {"a", "if a < 2\n  y = a * 3;\nelse\n  y = -a;\nend", "r = f(int8(4) - 1);", false},
      {"a", "if a < 2\n  y = a * 3;\nelse\n  y = -a;\nend", "r = f(single(4) - 1);", false},
      {"a", "if a < 2\n  y = a * 3;\nelse\n  y = -a;\nend", "r = f((1:2) - 1);", false},
      {"a", "if a < 2\n  y = a * 3;\nelse\n  y = -a;\nend", "[r, q] = f(4 - 1);", false},
      {"a", "if a < 2\n  y = a * 3;\nelse\n  y = -a;\nend", "r = f(4 - 1, 2);", false},
  };
  for (bool lapack : {false, true}) {
    if (lapack) RegisterLapack();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.call) + " " + c.body + (lapack ? " with lapack" : ""));
      Outcome seen[2];
      for (int general = 0; general < 2; ++general) {
        ResetWorkspace(ctx);
        ResetFunctionTable(ctx);
        Define("f", "y", c.params, c.body, c.sandboxed);
        // The first call fills the call cache; the second may be computed.
        (void)RunOneWay(c.call, general != 0);
        seen[general] = RunOneWay(c.call, general != 0);
      }
      EXPECT_EQ(seen[0].rc, seen[1].rc);
      EXPECT_EQ(seen[0].r, seen[1].r);
      EXPECT_EQ(seen[0].descriptors, seen[1].descriptors);
      EXPECT_EQ(seen[0].data, seen[1].data);
    }
  }
}

// Bodies with if/else branches: a call computed at once leaves what the
// general call leaves, bit for bit, and a branch that needs the general call
// (a call, a variable read before it is stored, an output left unset) takes
// it, with its error and message.
TEST_F(ScalarCallTest, BranchingBodiesGiveTheGeneralCallsResults) {
  struct Case {
    const char* params;
    const char* body;
    std::vector<double> args;
    bool computed;
    bool calls = false;  // it calls a function that is computed too
  };
  const double inf = INFINITY, nan = NAN;
  const char* sgn = "if x > 50000\n  y = 1;\nelse\n  y = -1;\nend";
  const char* magnitude = "if x < 0\n  y = -x;\nelse\n  y = x;\nend";
  const char* order =
      "if a == b\n  y = a;\nelseif a < b\n  y = b - a;\nelse\n  y = -(a - b) * 2;\nend";
  const char* either = "if x < 0 || x > 10\n  y = 1;\nelse\n  y = 2;\nend";
  const char* both = "if x > 1 && x < 3\n  y = 1;\nelse\n  y = 2;\nend";
  const char* chain =
      "if a < b && b < c || a == c\n  y = a;\nelseif a > b || b > c && c ~= 0\n  y = b;\n"
      "else\n  y = c;\nend";
  const char* ends = "if k == 0 || k == n\n  y = 1;\nelse\n  y = n - k;\nend";
  const Case cases[] = {
      {"x", sgn, {50001}, true},
      {"x", sgn, {50000}, true},
      {"x", sgn, {-0.0}, true},
      {"x", sgn, {nan}, true},
      {"x", sgn, {inf}, true},
      {"x", magnitude, {-0.0}, true},
      {"x", magnitude, {-3}, true},
      {"x", magnitude, {-nan}, true},
      {"x", magnitude, {-inf}, true},
      {"a, b", order, {1, 1}, true},
      {"a, b", order, {-0.0, 0}, true},
      {"a, b", order, {1, 2.5}, true},
      {"a, b", order, {3, 2.5}, true},
      {"a, b", order, {nan, 1}, true},
      {"a, b", order, {inf, inf}, true},
      {"x", "if x ~= x\n  y = 0;\nelse\n  y = x * 2;\nend", {nan}, true},
      {"x", "if x ~= x\n  y = 0;\nelse\n  y = x * 2;\nend", {-0.0}, true},
      {"x", "if x >= 1\n  t = x - 1;\n  y = t * t;\nelse\n  y = -x;\nend", {4}, true},
      {"x", "if x >= 1\n  t = x - 1;\n  y = t * t;\nelse\n  y = -x;\nend", {0}, true},
      {"x", "if 2 <= x\n  y = x / 0;\nelse\n  y = 0 / x;\nend", {-2}, true},
      // Negated literals: stored, compared with and negated again.
      {"x", "if x < -1\n  y = -2.5;\nelse\n  y = - -x + -(-1);\nend", {-3}, true},
      {"x", "if x < -1\n  y = -2.5;\nelse\n  y = - -x + -(-1);\nend", {-0.5}, true},
      {"x", "if x > -0\n  y = -3;\nelse\n  y = -(-0);\nend", {0}, true},
      {"x", "if x > -0\n  y = -3;\nelse\n  y = -(-0);\nend", {1}, true},
      {"x", "if 2 <= x\n  y = x / 0;\nelse\n  y = 0 / x;\nend", {2}, true},
      {"x", "y = x;\nif x > 0\n  y = y + 1;\nend", {-1}, true},
      {"x", "y = x;\nif x > 0\n  y = y + 1;\nend", {1}, true},
      {"x, k", "if x < k\n  y = -1;\nelseif x > k\n  y = 1;\nelse\n  y = 0;\nend", {1, nan}, true},
      // An output left unset, a variable read before it is stored, a call
      // of a function not computed here: the general call, with its error.
      {"x", "if x <= 2\n  y = 1;\nend", {1}, true},
      {"x", "if x <= 2\n  y = 1;\nend", {3}, false},
      {"x", "if x > 0\n  t = 1;\nend\ny = t + x;", {1}, true},
      {"x", "if x > 0\n  t = 1;\nend\ny = t + x;", {-1}, false},
      {"x", "if x < 2\n  y = x;\nelse\n  y = twice(x);\nend", {1}, true, true},
      {"x", "if x < 2\n  y = x;\nelse\n  y = twice(x);\nend", {3}, true, true},
      {"x", "if x < 2\n  y = x;\nelse\n  y = twice(x) + rem(x, 2);\nend", {3}, false},
      {"x", "if x < 2\n  y = x;\nelse\n  y = unset_output(x);\nend", {3}, false},
      {"x", "if x < 2\n  y = x;\nelse\n  y = undefined_here(x);\nend", {3}, false},
      // Comparisons joined with || and &&: each operand's jump goes where
      // its truth leads the chain, the later operands not evaluated.
      {"x", either, {-1}, true},
      {"x", either, {5}, true},
      {"x", either, {11}, true},
      {"x", either, {nan}, true},
      {"x", both, {2}, true},
      {"x", both, {3}, true},
      {"x", both, {-0.0}, true},
      {"x", both, {nan}, true},
      {"a, b, c", chain, {1, 2, 3}, true},
      {"a, b, c", chain, {3, 2, 3}, true},
      {"a, b, c", chain, {3, 4, 0}, true},
      {"a, b, c", chain, {3, 2, 1}, true},
      {"a, b, c", chain, {nan, 2, nan}, true},
      {"a, b, c", chain, {-0.0, 0, -0.0}, true},
      {"n, k", ends, {5, 0}, true},
      {"n, k", ends, {5, 5}, true},
      {"n, k", ends, {5, 2}, true},
      {"x", "if x > 0 && x < 10 && x ~= 5\n  y = x;\nelse\n  y = -x;\nend", {5}, true},
      {"x", "if x > 0 && x < 10 && x ~= 5\n  y = x;\nelse\n  y = -x;\nend", {4}, true},
      {"x", "if x < 0 || x > 10 || x == 5\n  y = x;\nelse\n  y = -x;\nend", {5}, true},
      {"x", "if x < 0 || x > 10 || x == 5\n  y = x;\nelse\n  y = -x;\nend", {4}, true},
      {"x", "if x < 2 || x > 100\n  y = x;\nelse\n  y = twice(x);\nend", {3}, true, true},
      {"x", "if x < 2 || x > 100\n  y = x;\nelse\n  y = twice(x);\nend", {1}, true, true},
      {"x", "if x < 2 && x > 1\n  y = x;\nelse\n  y = rem(x, 2);\nend", {3}, false},
      // Not such bodies: the general call.
      {"x", "if x\n  y = 1;\nelse\n  y = 2;\nend", {1}, false},
      {"x", "if x || x > 2\n  y = 1;\nelse\n  y = 2;\nend", {3}, false},
      {"x", "if x > 2 || x\n  y = 1;\nelse\n  y = 2;\nend", {1}, false},
      {"x", "y = x < 1 || x > 2;", {3}, false},
      {"x", "if (x < 1 || x > 2) == 1\n  y = 1;\nelse\n  y = 2;\nend", {3}, false},
      {"x", "y = 0;\nwhile y < x && y < 9\n  y = y + 1;\nend", {3}, false},
      {"x", "y = 0;\nwhile y < x\n  y = y + 1;\nend", {3}, false},
      {"x", "if x > 1\n  y = rem(x, 2);\nelse\n  y = 2;\nend", {3}, false},
      {"x", "y = -x;", {3}, false},
  };
  Define("twice", "y", "x", "y = x * 2;");
  Define("unset_output", "y", "x", "if x > 5\n  y = x;\nend");
  int index = 0;
  for (bool lapack : {false, true}) {
    if (lapack) RegisterLapack();
    for (const Case& c : cases) {
      const std::string name = "b" + std::to_string(index++);
      SCOPED_TRACE(name + ": " + c.body + (lapack ? " with lapack" : ""));
      Define(name, "y", c.params, c.body);
      const std::string call = ArgumentsAndCallLoop(name, c.args);
      Outcome seen[2];
      std::string errors[2], messages[2];
      for (int general = 1; general >= 0; --general) {
        (void)RunOneWay(call, general != 0);
        output.err.clear();
        seen[general] = RunOneWay(call, general != 0);
        errors[general] = output.err;
        ASSERT_EQ(RunText("m = lasterr();"), kOk);
        const std::vector<uint64_t> m = BaseWorkspaceBlockWords(ctx, "m");
        messages[general].assign(reinterpret_cast<const char*>(m.data()), 8 * m.size());
      }
      EXPECT_EQ(seen[0].rc, seen[1].rc);
      EXPECT_EQ(seen[0].r, seen[1].r);
      EXPECT_EQ(seen[0].descriptors, seen[1].descriptors);
      EXPECT_EQ(seen[0].data, seen[1].data);
      EXPECT_EQ(errors[0], errors[1]);
      EXPECT_EQ(messages[0], messages[1]);

      // The call by itself, its arguments on the stack, and with its last
      // argument not pushed.
      const int n = static_cast<int>(c.args.size());
      const std::vector<double> args = StoredArguments(n);
      const int16_t operands[3] = {static_cast<int16_t>(Intern(name.c_str())),
                                   static_cast<int16_t>(n), 1};
      for (bool pushed : {true, false}) {
        if (!pushed && n < 1) continue;
        // The arguments on the stack.
        const int on_stack = pushed ? n : n - 1;
        for (int i = 0; i < on_stack; ++i) ASSERT_EQ(PushReal(ctx, args[i]), kOk);
        const int32_t descriptors = ctx->descriptor_top;
        const int32_t data = ctx->data_top;
        ScalarCallCache cache;
        const int32_t passes =
            pushed ? TryScalarFunctionCall(ctx, &cache, operands, 1000)
                   : TryScalarFunctionCallWithScalar(ctx, &cache, operands, 1000, args[n - 1]);
        EXPECT_EQ(passes > 0, c.computed);
        if (passes > 0) {
          ASSERT_EQ(ctx->descriptor_top, descriptors + 3 * (1 - on_stack));
          ASSERT_EQ(ctx->data_top, data + 1 - on_stack);
          const ValueDescriptor d = ReadDescriptor(ctx, 0);
          EXPECT_EQ(d.flags, 0u);
          EXPECT_EQ(d.size, 1u);
          EXPECT_EQ(d.aux, 1u);
          ASSERT_EQ(seen[1].r.size(), 3u);
          EXPECT_EQ(DataStackBase(ctx)[ctx->data_top - 1], seen[1].r[2]);
          PopValue(ctx);
          // Not within the poll budget: nothing happens, or with a call
          // computed in it, the call is computed after a poll.
          for (int i = 0; i < on_stack; ++i) ASSERT_EQ(PushReal(ctx, args[i]), kOk);
          const int32_t top = ctx->descriptor_top;
          g_polls = 0;
          SetStopCallback(ctx, &CountPolls, 0);
          const int32_t again =
              pushed ? TryScalarFunctionCall(ctx, &cache, operands, passes - 1)
                     : TryScalarFunctionCallWithScalar(ctx, &cache, operands, passes - 1,
                                                       args[n - 1]);
          SetStopCallback(ctx, nullptr, 0);
          if (c.calls) {
            EXPECT_EQ(g_polls, 1);
            EXPECT_EQ(again, passes - kInterruptPollPasses);
            EXPECT_EQ(DataStackBase(ctx)[ctx->data_top - 1], seen[1].r[2]);
            PopValue(ctx);
          } else {
            EXPECT_EQ(again, 0);
            EXPECT_EQ(ctx->descriptor_top, top);
            for (int i = 0; i < on_stack; ++i) PopValue(ctx);
          }
        } else {
          EXPECT_EQ(ctx->descriptor_top, descriptors);
          EXPECT_EQ(ctx->data_top, data);
          for (int i = 0; i < on_stack; ++i) PopValue(ctx);
        }
      }
    }
  }
}

// A built-in that redefines f while the loop runs (as a function file
// changed and read again would).
const char* g_next_f = nullptr;
const char* g_next_f_inputs = "x";
int RedefineF(EngineContext* ctx, int, int, uintptr_t) {
  RemoveLastFunction(ctx);
  const std::string text =
      std::string("function y = f(") + g_next_f_inputs + ")\n" + g_next_f + "\n";
  return DefineAndCompileFunction(ctx, "f", nullptr, 0, text.data(),
                                  static_cast<int32_t>(text.size()), 1, false);
}

// Recursion, a function redefined between calls, and the call depth: the
// results and errors of the general call, and a call one frame past the
// depth fails as the general call does.
TEST_F(ScalarCallTest, RecursionRedefinitionAndDepthAsTheGeneralCall) {
  struct Case {
    int32_t max_depth;
    const char* text;
  };
  const Case cases[] = {
      {10000, "r = 0; for k = 0:15, r = r * 3 + fib(k); end"},
      {10000, "r = 0; for k = 1:30, r = r + sgn(k - 15); end"},
      {10000, "r = 0; for k = 1:10, r = r + sumto(k, 0.5); end"},
      {10000, "r = 0; for k = 0:12, r = r * 2 + binom(12, k); end"},
      {10000, "r = 0; for k = -1:3, r = r * 2 + binom(3, k); end"},
      // fib(k) opens k frames below the caller's; at k = depth - 1 its last
      // frame is one past the depth.
      {12, "r = 0; for k = 8:12, r = r + fib(k); end"},
      {12, "r = 0; for k = 8:14, r = r + sumto(k, -0); end"},
      {10, "r = 0; for k = 6:12, r = r + binom(k, 3); end"},
      {5, "r = 0; for k = 1:6, r = r + deep(k); end"},
      {6, "r = 0; for k = 1:6, r = r + deep(k); end"},
      {7, "r = 0; for k = 1:6, r = r + deep(k); end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at depth " + std::to_string(c.max_depth));
    ExpectSameRuns(RunFramedAndComputed(c.text, [&] {
      ctx->max_call_depth = c.max_depth;
      DefineRecursions();
      Define("sgn", "y", "x", "if x > 0\n  y = 1;\nelseif x < 0\n  y = -1;\nelse\n  y = x;\nend");
      Define("add1", "y", "x", "y = x + 1;");
      Define("binom", "r", "n, k",
             "if k == 0 || k == n\n  r = 1;\nelseif k < 0 && n > 0\n  r = 0;\nelse\n"
             "  r = binom(n - 1, k - 1) + binom(n - 1, k);\nend");
      Define("deep", "r", "n", "if n <= 1\n  r = add1(n);\nelse\n  r = deep(n - 1);\nend");
    }));
  }
  ctx->max_call_depth = 10000;

  // Redefined between the runs of one loop's calls, from the workspace and
  // from a function's frame: each run computes the function it finds.
  std::vector<uint64_t> results[2];
  for (int general = 1; general >= 0; --general) {
    ResetWorkspace(ctx);
    ResetFunctionTable(ctx);
    const char* text = "s = 0; for k = 1:20, s = s * 2 + f(k) + g(k) * 4; end; r = s;";
    Define("g", "y", "x", "y = f(x) * 1;");
    Define("f", "y", "x", "if x > 10\n  y = 1;\nelse\n  y = 0;\nend");
    ASSERT_EQ(RunOneWay(text, general != 0).rc, kOk);
    const Outcome first = RunOneWay(text, general != 0);
    RemoveLastFunction(ctx);
    Define("f", "y", "x", "if x > 5\n  y = 3;\nelse\n  y = -0;\nend");
    const Outcome second = RunOneWay(text, general != 0);
    RemoveLastFunction(ctx);
    Define("f", "y", "x", "y = x;");
    const Outcome third = RunOneWay(text, general != 0);
    for (const Outcome* o : {&first, &second, &third}) {
      EXPECT_EQ(o->rc, kOk);
      results[general].insert(results[general].end(), o->r.begin(), o->r.end());
    }
  }
  EXPECT_EQ(results[0], results[1]);

  // Redefined while the loop runs, its calls made from a function's frame:
  // computed without a frame, and entered with a frame whose last argument
  // is a scalar just computed (the new f has a variable less, so that its
  // code starts elsewhere within the old one's place). The line watches leave the loop's own paths on
  // between line records, so the results are also checked against g's
  // values before and after.
  RegisterTable({Entry("redefine", &RedefineF)});
  struct Redefinition {
    const char* g;
    const char* f_inputs;
    const char* f;
    const char* next_f;
    double (*g_before)(double);
    double (*g_after)(double);
  };
  const Redefinition redefinitions[] = {
      {"y = f(x) * 1;", "x", "if x > 3\n  y = 1;\nelse\n  y = 0;\nend",
       "if x > 5\n  y = 3;\nelse\n  y = -0;\nend", [](double x) { return x > 3 ? 1.0 : 0.0; },
       [](double x) { return x > 5 ? 3.0 : -0.0; }},
      {"y = f(x, x - 0.5) * 1;", "x, a", "t = -x;\ny = t + a;", "y = -x - a;",
       [](double x) { return -x + (x - 0.5); }, [](double x) { return -x - (x - 0.5); }},
  };
  // g's calls from the workspace call f from g's frame; f's own calls from
  // the workspace call it with its one argument, x - 0.5 when it has two.
  const char* loops[] = {
      "s = 0; for k = 1:20, if k == 11, redefine(); end; s = s * 2 + g(k); end; r = s;",
      "s = 0; for k = 1:20, if k == 11, redefine(); end; s = s * 2 + f(k); end; r = s;",
      "s = 0; for k = 1:20, if k == 11, redefine(); end; s = s * 2 + f(k, k - 0.5); end; r = s;",
  };
  for (const Redefinition& c : redefinitions) {
    for (const char* loop : loops) {
      const bool two_inputs = std::string(c.f_inputs).find(',') != std::string::npos;
      if (loop != loops[0] && (loop == loops[2]) != two_inputs) continue;
      SCOPED_TRACE(std::string(c.g) + " / " + loop);
      double expected = 0;
      for (int k = 1; k <= 20; ++k) expected = expected * 2 + (k < 11 ? c.g_before : c.g_after)(k);
      std::vector<uint64_t> redefined[2];
      int32_t heap_used[2] = {};
      for (int general = 1; general >= 0; --general) {
        ResetWorkspace(ctx);
        ResetFunctionTable(ctx);
        Define("g", "y", "x", c.g);
        Define("f", "y", c.f_inputs, c.f);
        g_next_f = c.next_f;
        g_next_f_inputs = c.f_inputs;
        const Outcome o = RunOneWay(loop, general != 0);
        EXPECT_EQ(o.rc, kOk);
        redefined[general] = o.r;
        heap_used[general] = o.heap_used;
      }
      EXPECT_EQ(redefined[0], redefined[1]);
      ASSERT_FALSE(redefined[0].empty());
      EXPECT_EQ(redefined[0].back(), std::bit_cast<uint64_t>(expected));
      EXPECT_EQ(heap_used[0], heap_used[1]);
    }
  }
}

// Bodies that call functions computed here too, themselves among them:
// the results, errors and stacks of the general call, also where a call on
// the way cannot be computed (a built-in, an output left unset, more calls
// open than are computed at once), which then leaves the functions on the
// way to the general call for their later calls.
TEST_F(ScalarCallTest, CallsInBodiesAsTheGeneralCall) {
  struct Case {
    const char* text;
    const char* refused;  // the function whose calls are then the general call's
  };
  const Case cases[] = {
      {"r = 0; for k = 0:12, r = r * 3 + fib(k); end", nullptr},
      {"r = 0; for k = 0:9, r = r * 2 + even(k) - odd(k + 1); end", nullptr},
      {"r = 0; for k = [0 1 255 256 300], r = r + sumto(k, 0.25); end", "sumto"},
      {"r = 0; for k = 1:3, r = r + scaled(k) + none(k); end", nullptr},
      {"r = 0; for k = 1:3, r = r + down(k); end", "down"},
      {"r = 0; for k = 3:-1:0, r = r + unset(k); end", "unset"},
      {"r = 0; for k = 1:4, r = r + late(k); end", "late"},
      // More functions open at once than the cache has entries.
      {"r = 0; for k = -1:5, r = r * 4 + chain1(k); end", "chain1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectSameRuns(RunFramedAndComputed(c.text, [&] {
      DefineRecursions();
      Define("even", "y", "n", "if n == 0\n  y = 1;\nelse\n  y = odd(n - 1);\nend");
      Define("odd", "y", "n", "if n == 0\n  y = 0;\nelse\n  y = even(n - 1);\nend");
      Define("twice", "y", "x", "y = x * 2;");
      Define("sgn", "y", "x", "if x > 2\n  y = 1;\nelse\n  y = -1;\nend");
      Define("c0", "y", "", "y = 2.5;");
      Define("scaled", "y", "x", "y = twice(x) - sgn(x) / c0();");
      Define("none", "y", "x", "y = -x;");
      Define("other", "y", "n", "v = [n 1];\ny = v(1);");
      Define("down", "y", "n", "if n == 0\n  y = other(7);\nelse\n  y = down(n - 1) + 1;\nend");
      Define("unset", "y", "n", "if n == 0\n  t = 1;\nelse\n  y = unset(n - 1) * 2;\nend");
      Define("late", "y", "n", "if n > 1\n  y = late(n - 1) + q;\nelse\n  y = n;\nend");
      for (int i = 1; i < 5; ++i)
        Define("chain" + std::to_string(i), "y", "n",
               ("if n < 0\n  y = 0.5;\nelse\n  y = chain" + std::to_string(i + 1) + "(n - 1) * 2 + " +
                std::to_string(i) + ";\nend")
                   .c_str());
      Define("chain5", "y", "n", "y = n - 0.25;");
    }));

    // A call that cannot be computed all the way leaves its function's
    // body read with its calls as the general call's.
    if (c.refused == nullptr) continue;
    const int16_t operands[3] = {static_cast<int16_t>(Intern(c.refused)),
                                 static_cast<int16_t>(std::string(c.refused) == "sumto" ? 2 : 1),
                                 1};
    const bool two = operands[1] == 2;
    ASSERT_EQ(PushReal(ctx, two ? 300 : 4), kOk);
    if (two) {
      ASSERT_EQ(PushReal(ctx, 0), kOk);
    }
    const int32_t descriptors = ctx->descriptor_top;
    ScalarCallCache cache;
    EXPECT_EQ(TryScalarFunctionCall(ctx, &cache, operands, 1000), 0);
    EXPECT_EQ(ctx->descriptor_top, descriptors);
    int read = 0;
    for (const ScalarCallCache::Entry& e : cache.entry) {
      if (e.code < 0 || !e.eligible) continue;
      ++read;
      EXPECT_EQ(e.nested_calls, 0);
    }
    EXPECT_GE(read, 1);
    for (int i = two ? 2 : 1; i > 0; --i) PopValue(ctx);
  }

  // A call in a body whose callee's name is not remembered yet (no call of
  // it has run): the general call, with the body kept as read, which then
  // computes its call once the general call has remembered the name.
  ResetWorkspace(ctx);
  ResetFunctionTable(ctx);
  Define("g", "y", "x", "y = x * 3;");
  Define("f", "y", "n", "if n < 2\n  y = n;\nelse\n  y = g(n) + 1;\nend");
  ASSERT_EQ(RunText("r = f(1);"), kOk);
  const int16_t operands[3] = {static_cast<int16_t>(Intern("f")), 1, 1};
  ScalarCallCache cache;
  ASSERT_EQ(PushReal(ctx, 5), kOk);
  EXPECT_EQ(TryScalarFunctionCall(ctx, &cache, operands, 1000), 0);
  PopValue(ctx);
  ASSERT_EQ(RunText("r = g(1);"), kOk);
  ASSERT_EQ(PushReal(ctx, 5), kOk);
  EXPECT_GT(TryScalarFunctionCall(ctx, &cache, operands, 1000), 0);
  EXPECT_EQ(std::bit_cast<double>(DataStackBase(ctx)[ctx->data_top - 1]), 16.0);
  PopValue(ctx);
}

// A built-in that binds the workspace's slot named f to 7, adding no name
// (as a store by the slot would).
int BindF(EngineContext* ctx, int, int, uintptr_t) {
  for (int slot = 0;; ++slot) {
    const char* text = nullptr;
    size_t length = 0;
    if (GetVariableName(ctx, slot, &text, &length) != 0) return kErrIllegal;
    if (std::string(text, length) != "f") continue;
    if (const int e = PushReal(ctx, 7); e != 0) return e;
    return StoreVariable(ctx, slot);
  }
}

// The calls of one site in a workspace loop, after a workspace variable of
// the callee's name is made or bound between two of them: each later call
// reads the variable, as the general call does.
TEST_F(ScalarCallTest, WorkspaceVariableOfTheCalleesNameTakesItsCalls) {
  RegisterTable({Entry("bindf", &BindF)});
  struct Case {
    const char* body;
    const char* loop;
    double expected;
  };
  const char* straight = "t = x * 2;\n  y = t + 1;";
  const char* branching = "if x > 0\n  y = 3;\nelse\n  y = -1;\nend";
  // The eval text at the first pass leaves a slot named f unbound, which
  // bindf binds; the text compiled before it calls f.
  const char* bound =
      "r = 0; for k = 1:4, if k == 1, eval('f = 1; clear f;'); end; r = r * 10 + f(1); "
      "if k == 2, bindf(); end; end";
  // The eval text makes the name anew.
  const char* made =
      "r = 0; for k = 1:4, r = r * 10 + f(1); if k == 2, eval('f = 7;'); end; end";
  const Case cases[] = {
      {straight, bound, 3377},
      {branching, bound, 3377},
      {straight, made, 3377},
      {branching, made, 3377},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.body) + " / " + c.loop);
    Outcome seen[2];
    for (int general = 1; general >= 0; --general) {
      ResetWorkspace(ctx);
      ResetFunctionTable(ctx);
      Define("f", "y", "x", c.body);
      ASSERT_EQ(RunText("q = 1;"), kOk);
      seen[general] = RunOneWay(c.loop, general != 0);
      EXPECT_EQ(seen[general].rc, kOk) << output.err;
    }
    EXPECT_EQ(seen[0].r, seen[1].r);
    ASSERT_EQ(seen[0].r.size(), 3u);
    EXPECT_EQ(std::bit_cast<double>(seen[0].r[2]), c.expected);
  }
}


// A recursive function whose calls' results are stored straight into its
// output leaves the stacks, the heap and the result as one whose calls'
// results are pushed for an addition first, with line watches on or off;
// and so does a call of it whose result is stored at once or one added to
// first.
TEST_F(ScalarCallTest, StoredResultsOfCallsLeaveTheStacksAndTheHeapAsPushedOnes) {
  Define("sumto", "r", "n, acc", "if n == 0\n  r = acc;\nelse\n  r = sumto(n - 1, acc + n);\nend");
  Define("sumup", "r", "n, acc",
         "if n == 0\n  r = acc;\nelse\n  r = 0 + sumup(n - 1, acc + n);\nend");
  struct Case {
    const char* stored;  // results stored at once
    const char* pushed;  // the same results pushed first
  };
  const Case cases[] = {
      {"r = sumto(40, 0.5);", "r = sumup(40, 0.5);"},
      {"r = 0; for k = 1:20, r = sumto(k, r); end",
       "r = 0; for k = 1:20, r = 0 + sumup(k, r); end"},
      {"r = 1; for k = 1:20, x = k / 3; r = sumto(3, x) * r; end",
       "r = 1; for k = 1:20, x = k / 3; r = sumup(3, x) * r; end"},
  };
  for (const Case& c : cases) {
    for (const bool general : {false, true}) {
      SCOPED_TRACE(std::string(c.stored) + (general ? ", general" : ""));
      ResetWorkspace(ctx);
      const Outcome stored = RunOneWay(c.stored, general);
      ResetWorkspace(ctx);
      const Outcome pushed = RunOneWay(c.pushed, general);
      EXPECT_EQ(stored.rc, kOk);
      EXPECT_EQ(stored.rc, pushed.rc);
      EXPECT_EQ(stored.r, pushed.r);
      EXPECT_EQ(stored.descriptors, pushed.descriptors);
      EXPECT_EQ(stored.data, pushed.data);
      EXPECT_EQ(stored.heap_used, pushed.heap_used);
    }
  }
}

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
      // Bodies with branches, the argument pushed or not.
      {"x", "if x > 10000\n  y = 1;\nelse\n  y = -1;\nend",
       "s = 0; for k = 1:20000, s = s + f(k); end", true, false, 576, 101},
      {"x", "if x > 10000\n  y = 1;\nelse\n  y = -1;\nend",
       "s = 0; for k = 1:20000, s = s + f(k); end", false, false, 576, 101},
      {"x", "if x < 2\n  y = x;\nelse\n  y = x - 1;\nend",
       "s = 0; for k = 1:20000, s = s + f(k - 1); end", true, false, 675, 89},
      {"n", "if n < 2\n  y = n;\nelse\n  y = f(n - 1) + f(n - 2);\nend",
       "s = 0; for k = 1:400, s = s + f(mod(k, 11)); end", true, false, 345, 8},
      {"n, acc", "if n == 0\n  y = acc;\nelse\n  y = f(n - 1, acc + n);\nend",
       "s = 0; for k = 1:500, s = s + f(mod(k, 40), 0); end", false, false, 225, 15},
      // Conditions joined with || and &&, whose jumps count the passes of
      // the jumps they run through.
      {"x", "if x < 100 || x > 19000\n  y = 1;\nelse\n  y = -1;\nend",
       "s = 0; for k = 1:20000, s = s + f(k); end", true, false, 752, 100},
      {"x", "if x > 100 && x < 19000 && x ~= 500\n  y = 1;\nelse\n  y = -1;\nend",
       "s = 0; for k = 1:20000, s = s + f(k); end", false, false, 869, 89},
      {"n, k", "if k == 0 || k == n\n  y = 1;\nelse\n  y = f(n - 1, k - 1) + f(n - 1, k);\nend",
       "s = 0; for k = 1:300, s = s + f(8, mod(k, 9)); end", true, false, 445, 3},
      {"x, y0", "y = 2*x - y0/3;", "s = 0; for k = 1:20000, s = f(k, s); end", true, true,
       636, 94},
      {"x", "t = x * 2;\n  y = t + 1;", "s = 0; for k = 1:20000, s = f(k); end", true, true,
       556, 108},
      {"x", "t = x * 2; u = t - 1; y = u / t;", "s = 0; for k = 1:20000, s = f(k); end", false,
       true, 715, 84},
      {"a, b", "a = a + b; y = a;", "s = 0; for k = 1:20000, s = f(s, k); end", true, true, 556,
       108},
      {"x", "if x >= 7\n  t = x * 2;\n  y = t - x;\nelse\n  y = -x;\nend",
       "s = 0; for k = 1:20000, s = s + f(mod(k, 10) + 1); end", true, true, 835, 72},
      {"x", "if x ~= x\n  y = 0;\nelseif x > 3\n  y = x / 3;\nelse\n  y = 3 * x;\nend",
       "s = 0; for k = 1:20000, s = f(k - 1) + s; end", false, true, 874, 69},
      // An if inside an if, whose branch lands on the jump that ends the
      // branch around it.
      {"x", "y = 0;\nif x > 100\n  if x < 19000\n    y = 1;\n  end\nelse\n  y = -1;\nend",
       "s = 0; for k = 1:20000, s = s + f(k); end", true, true, 752, 94},
      // Ifs with elses inside ifs: the jump ending an inner branch lands on
      // the jump ending the outer one, itself already one to the return.
      {"x", "if x > 100\n  if x < 19000\n    y = 1;\n  else\n    y = 2;\n  end\nelse\n  y = -1;\nend",
       "s = 0; for k = 1:20000, s = s + f(k); end", true, true, 717, 101},
      {"x",
       "if x > 100\n  if x < 19000\n    if x ~= 500\n      y = 1;\n    else\n      y = 3;\n    end\n"
       "  else\n    y = 2;\n  end\nelse\n  y = -1;\nend",
       "s = 0; for k = 1:20000, s = s + f(k); end", false, true, 867, 101},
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

// A breakpoint in a body with branches stops each call, its argument pushed
// or not, as the general call does.
TEST_F(ScalarCallTest, BreakpointsStopCallsOfBodiesWithBranches) {
  ctx->line_info = 1;
  Define("g", "y", "x", "if x > 3\n  y = 1;\nelse\n  y = -x;\nend");
  for (const char* text : {"s = 0; for k = 1:50, s = s + g(k); end",
                           "s = 0; for k = 1:50, s = s + g(k - 1); end"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(RunText(text), kOk);
    ASSERT_EQ(AddBreakpoint(ctx, "g", 1, 2), kOk);
    EXPECT_EQ(RunText(text), kErrDebugging);
    ASSERT_EQ(DebugContinueCommand(ctx, 0, 0, 0), kOk);
    ctx->error_code = 0;
    EXPECT_EQ(ExecuteBytecode(ctx, 0), kErrDebugging);
    UnwindFrames(ctx, 0);
    ctx->error_code = 0;
    ASSERT_EQ(RemoveBreakpoint(ctx, nullptr, 0, -1), kOk);
  }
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
