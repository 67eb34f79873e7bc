// Texts whose cost grew with the square of their size: the large cases end
// with their right result at once, and their work, counted in the steps of
// the engine's searches, walks and moves (WorkCounts::steps), grows in
// proportion to their size (also at ten times the size, in the full run
// only).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "tests/tools/work_texts.h"
#include "tools/engine_session.h"

namespace kvx {
namespace {

int RunText(EngineSession& session, const std::string& text) {
  return session.Run(text.data(), static_cast<int32_t>(text.size()));
}

std::string Rows(int n) {
  std::string text = "x = [";
  for (int i = 1; i <= n; ++i) text += std::to_string(i) + (i < n ? ";" : "];\n");
  return text;
}

std::string NewNames(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "a" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  return text;
}

std::string DealTargets(int n) {
  std::string text = "[";
  for (int i = 0; i < n; ++i) text += "d" + std::to_string(i) + (i + 1 < n ? "," : "] = deal(7);\n");
  return text;
}

std::string NestedFunctions(int n) {
  std::string text = "f = ";
  for (int i = 0; i < n; ++i) text += "@() ";
  return text + "7;\n";
}

TEST(Growth, LargeTextsGiveTheirResults) {
  EngineSession session;
  ASSERT_EQ(session.Create(kSessionBlockBytes), 0);
  // More rows than one count operand holds.
  EXPECT_EQ(RunText(session, Rows(70000) + "assert(isequal(x, (1:70000)'));"), kOk);
  EXPECT_EQ(RunText(session, NewNames(5000) + "assert(a4999 == 4999 && a0 == 0);"), kOk);
  EXPECT_EQ(RunText(session, DealTargets(5000) + "assert(d4999 == 7 && d0 == 7);"), kOk);
  EXPECT_EQ(RunText(session, "s = dumpvar(num2cell(1:20000)); c = eval(s);"
                         "assert(isequal(c, num2cell(1:20000)));"),
            kOk);
  // Text that dumpvar writes is text that str2obj reads, with more elements
  // than one count operand holds (a longer cell row once refused "{}"), in
  // a list or cell, a struct array, and spread from a value sequence.
  EXPECT_EQ(RunText(session, "c = num2cell(1:70000); c{3} = 'x'; d = str2obj(dumpvar(c));"
                         "assert(isequal(d, c) && iscell(d));"
                         "l = num2list(1:70000); m = str2obj(dumpvar(l));"
                         "assert(islist(m) && isequal(m, l));"
                         "s = structarray('a', num2cell(1:40000), 'b', c(1:40000));"
                         "t = dumpvar(s); u = str2obj(t);"
                         "assert(isequal(size(u), [1 40000]) && u(3).b == 'x' && isequal(dumpvar(u), t));"
                         "e = eval(['{' repmat('c{:}, ', 1, 2) '7}']); assert(numel(e) == 140001);"),
            kOk);
  // An assignment target selects at most 1024 fields deep; deeper ones are
  // refused before they run.
  auto chain = [](int n) {
    std::string text = "deep";
    for (int i = 0; i < n; ++i) text += ".a";
    return text;
  };
  EXPECT_EQ(RunText(session, chain(1024) + " = 1; assert(" + chain(1024) + " == 1);"), kOk);
  EXPECT_EQ(RunText(session, chain(1025) + " = 1;"), kErrTooManyNestedSubexpr);
  EXPECT_EQ(RunText(session, chain(100000) + " = 1;"), kErrTooManyNestedSubexpr);
  // Anonymous functions nest 256 deep; one more is refused.
  EXPECT_EQ(RunText(session, NestedFunctions(256) + "for k = 1:256, f = f(); end, assert(f == 7);"), kOk);
  EXPECT_EQ(RunText(session, NestedFunctions(257)), kErrTooManyNestedSubexpr);
}

// The work steps (WorkCounts::steps) of running text in the session.
uint64_t Steps(EngineSession& session, const std::string& text) {
  const uint64_t before = session.ctx()->work.steps;
  EXPECT_EQ(RunText(session, text), kOk) << text.substr(0, 60);
  return session.ctx()->work.steps - before;
}

// A recursion that fails at the call-depth limit frees its frames' blocks;
// the next deep recursion, of a user function or an anonymous one, takes a
// bounded number of steps per call (under a hundred: values moved and heap
// blocks looked at), where each call walked every heap block taken so far
// (15,000 steps a call at 10,000 calls).
TEST(Growth, ARecursionAfterAFailedOneTakesBoundedWorkPerCall) {
  EngineSession session;
  ASSERT_EQ(session.Create(kSessionBlockBytes), 0);
  ASSERT_EQ(RunText(session, "function recurse(n)\n  recurse(n + 1);\nendfunction\n"
                             "f = @(g, n) g(g, n + 1);\n"),
            kOk);
  const uint64_t calls = static_cast<uint64_t>(GetMaxCallDepth(session.ctx()));
  for (const char* call : {"recurse(1)", "f(f, 1)", "recurse(1)", "f(f, 1)", "f(f, 1)"}) {
    const std::string text = std::string("try, ") + call +
                             "; catch, assert(strcmp(lasterr(), 'Maximum call depth exceeded')); end";
    const uint64_t steps = Steps(session, text);
    EXPECT_LT(steps, 200 * calls) << call << ": " << steps << " steps for " << calls << " calls";
  }
}

// The work steps of the text, run in a new session (at least 1, so that
// ratios stay finite).
uint64_t SessionSteps(const std::string& text) {
  EngineSession session;
  EXPECT_EQ(session.Create(kSessionBlockBytes), 0);
  return std::max<uint64_t>(Steps(session, text), 1);
}

// Large over small, for the message of a failed ratio.
double Ratio(uint64_t small, uint64_t large) {
  return static_cast<double>(large) / static_cast<double>(small);
}

// A call per cell, its result stored: four times the cells take about four
// times the steps, where finding each cell or result from the first took
// sixteen.
TEST(Growth, FunctionsAppliedToEveryCellTakeWorkInProportion) {
  EngineSession session;
  ASSERT_EQ(session.Create(kSessionBlockBytes), 0);
  ASSERT_EQ(RunText(session, "small = num2cell(rand(1, 10000)); large = num2cell(rand(1, 40000));"),
            kOk);
  const char* const calls[] = {
      "y = cellfun(@(v) 2*v + 1, C);",
      "y = map(@(v) 2*v + 1, C);",
      "[y, z] = map(@(v, w) deal(v, w), C, {1});",
      "map(@(v) v, C);",
  };
  for (const char* call : calls) {
    // A first run of the large case grows the block to what it needs.
    ASSERT_EQ(RunText(session, WithCells(call, "large")), kOk) << call;
    const uint64_t small = std::max<uint64_t>(Steps(session, WithCells(call, "small")), 1);
    const uint64_t large = Steps(session, WithCells(call, "large"));
    EXPECT_LT(Ratio(small, large), 8.0) << call << ": " << small << " steps, then " << large;
  }
  EXPECT_EQ(RunText(session, "y = cellfun(@(v) 2*v + 1, large); z = map(@(v) 2*v + 1, large);"
                             "assert(isequal(y, 2 * [large{:}] + 1) && isequal(z, num2cell(y)));"),
            kOk);
}

// Struct arrays built from and written to text: structarray took one walk
// of its values per record, dumpvar one walk of the records per cell, and
// str2obj read the text of a long row one count operand at a time.
TEST(Growth, StructArraysAndTheirTextTakeWorkInProportion) {
  const char* const texts[] = {
      "s = structarray('a', num2cell(1:N), 'b', num2cell(1:N));",
      "s = cell2struct(num2cell(1:N), {'a'}, 1); t = dumpvar(s);",
      "t = dumpvar(cell2struct(num2cell(1:N), {'a'}, 1)); s = str2obj(t);",
  };
  for (const char* text : texts) {
    const uint64_t small = SessionSteps(WithSize(text, 10000));
    const uint64_t large = SessionSteps(WithSize(text, 40000));
    EXPECT_LT(Ratio(small, large), 8.0) << text << ": " << small << " steps, then " << large;
  }
}

// A built-in named by text (or by a reference) is looked up for every call:
// its name is compared whole only with the entries whose first bytes agree,
// where it was compared with every registered entry (cellfun('isempty', c)
// over 10^6 cells took seconds). The steps per call stay few, and ten times
// the cells take about ten times the steps.
TEST(Growth, BuiltinsCalledByNameAreFoundWithFewComparisons) {
  EngineSession session;
  ASSERT_EQ(session.Create(kSessionBlockBytes), 0);
  ASSERT_EQ(RunText(session, "small = num2cell(1:2000); large = num2cell(1:20000);"), kOk);
  const char* const calls[] = {
      "y = cellfun('isempty', C);",
      "y = cellfun(@isempty, C);",
      "y = cellfun('numel', C);",
      "y = map('sqrt', C);",
  };
  for (const char* call : calls) {
    ASSERT_EQ(RunText(session, WithCells(call, "large")), kOk) << call;
    const uint64_t small = std::max<uint64_t>(Steps(session, WithCells(call, "small")), 1);
    const uint64_t large = Steps(session, WithCells(call, "large"));
    EXPECT_LT(large, uint64_t{20000} * 40) << call << ": " << large << " steps";
    EXPECT_LT(Ratio(small, large), 20.0) << call << ": " << small << " steps, then " << large;
  }
  EXPECT_EQ(RunText(session, "assert(isequal(cellfun('isempty', {1, [], 'a', {}}), logical([0 1 0 1])));"
                             "assert(isequal(cellfun('numel', large), ones(1, 20000)));"),
            kOk);
}

// New variables at top level, up to near the 65,536 a workspace holds: each
// name is found through the compile's hash index, where once every new name
// was compared with all the others. The first and last names keep their
// values (past the limit, names once shared slots).
TEST(Growth, NewVariablesAtTopLevelTakeWorkInProportion) {
  auto steps = [](int n) {
    return SessionSteps(NewNames(n) + "assert(a0 == 0 && a1 == 1 && a" + std::to_string(n - 1) +
                        " == " + std::to_string(n - 1) + ");");
  };
  const uint64_t small = steps(16000);
  const uint64_t large = steps(64000);
  EXPECT_LT(Ratio(small, large), 8.0) << small << " steps, then " << large;
}

// Variables made one at a time by eval in a loop at top level: each eval's
// compile takes up the index of the workspace's names where the one before
// left it, where each new name was compared with all the others (four times
// the names took sixteen times the work), and the workspace grows by half
// its size rather than by the few slots one eval needs, which moved all the
// names each time.
TEST(Growth, VariablesMadeByEvalInALoopTakeWorkInProportion) {
  auto steps = [](int n) {
    const std::string last = std::to_string(n);
    return SessionSteps("for k = 1:" + last + ", eval(sprintf('v%d = k;', k)); end\n" + "assert(v" +
                        last + " == " + last + " && v1 == 1);");
  };
  const uint64_t small = steps(10000);
  const uint64_t large = steps(40000);
  EXPECT_LT(Ratio(small, large), 8.0) << small << " steps, then " << large;
}

// Ten times the size takes ten times the steps when each step is done once
// and a hundred times when each looks at all before it: the bound is thirty,
// near the geometric middle (a matrix literal's rows join in pieces of one
// count operand, 32,767 rows, which copies the rows so far once a piece:
// 27 times). A sort's steps are those of the radix sort, ten times; the
// Shell sort's grow faster, 16.6 times: its bound is thirteen.
TEST(Growth, TenTimesTheSizeTakesAtMostThirtyTimesTheWork) {
  if (std::getenv("KVX_FULL_TESTS") == nullptr) GTEST_SKIP() << "full run only";
  struct Case {
    const char* what;
    std::function<std::string(int)> make;
    int n;
    double bound = 30;
  };
  const Case cases[] = {
      {"rows of a matrix literal", Rows, 20000},
      {"new variables at top level", NewNames, 5000},
      {"targets of one assignment", DealTargets, 3000},
      {"sort of a random row",
       [](int n) { return "x = rand(1, " + std::to_string(n) + "); y = sort(x); [z, i] = sort(x);"; },
       200000, 13},
      {"dumpvar of a cell row",
       [](int n) { return "s = dumpvar(num2cell(1:" + std::to_string(n) + "));"; }, 30000},
      {"cellfun over a cell row",
       [](int n) { return "y = cellfun(@(v) 2*v + 1, num2cell(1:" + std::to_string(n) + "));"; },
       10000},
      {"map over a cell row",
       [](int n) { return "y = map(@(v) 2*v + 1, num2cell(1:" + std::to_string(n) + "));"; },
       10000},
      {"cellfun of a built-in's name over a cell row",
       [](int n) { return "y = cellfun('isempty', num2cell(1:" + std::to_string(n) + "));"; },
       10000},
      {"structarray of a cell row",
       [](int n) { return "s = structarray('a', num2cell(1:" + std::to_string(n) + "));"; },
       10000},
      {"dumpvar and str2obj of a struct array",
       [](int n) {
         return "t = dumpvar(cell2struct(num2cell(1:" + std::to_string(n) +
                "), {'a'}, 1)); s = str2obj(t);";
       },
       10000},
  };
  for (const Case& c : cases) {
    const uint64_t small = SessionSteps(c.make(c.n));
    const uint64_t large = SessionSteps(c.make(10 * c.n));
    EXPECT_LT(Ratio(small, large), c.bound) << c.what << ": " << small << " steps, then " << large;
  }
}

}  // namespace
}  // namespace kvx
