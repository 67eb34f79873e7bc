// Texts whose cost grew with the square of their size: the large cases end
// with their right result at once, and (in the full run only) ten times the
// size takes at most twenty times as long.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/core/error_codes.h"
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

// Seconds of the text made for n, the best of three runs in new sessions.
double Seconds(const std::function<std::string(int)>& make, int n) {
  const std::string text = make(n);
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    EngineSession session;
    EXPECT_EQ(session.Create(kSessionBlockBytes), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunText(session, text), kOk) << n;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Best processor seconds of three runs of the text in the session.
double CpuSeconds(EngineSession& session, const std::string& text) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const std::clock_t start = std::clock();
    EXPECT_EQ(RunText(session, text), kOk) << text;
    best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return best;
}

// A call per cell, its result stored: four times the cells take about four
// times as long, where finding each cell or result from the first took
// sixteen.
TEST(Growth, FunctionsAppliedToEveryCellTakeTimeInProportion) {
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
    auto with = [&](const char* cells) {
      std::string text = call;
      text.replace(text.find('C'), 1, cells);
      return text;
    };
    // A first run of the large case grows the block to what it needs.
    ASSERT_EQ(RunText(session, with("large")), kOk) << call;
    const double small = std::max(CpuSeconds(session, with("small")), 1e-3);
    const double large = CpuSeconds(session, with("large"));
    EXPECT_LT(large / small, 8.0) << call << ": " << small << " s, then " << large << " s";
  }
  EXPECT_EQ(RunText(session, "y = cellfun(@(v) 2*v + 1, large); z = map(@(v) 2*v + 1, large);"
                             "assert(isequal(y, 2 * [large{:}] + 1) && isequal(z, num2cell(y)));"),
            kOk);
}

// The best processor seconds of three runs of the text, each in a new
// session (at least a millisecond, so that ratios stay finite).
double BestSessionSeconds(const std::string& text) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    EngineSession session;
    EXPECT_EQ(session.Create(kSessionBlockBytes), 0);
    const std::clock_t start = std::clock();
    EXPECT_EQ(RunText(session, text), kOk) << text.substr(0, 60);
    best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return std::max(best, 1e-3);
}

// New variables at top level, up to near the 65,536 a workspace holds: each
// name is found through the compile's hash index, where once every new name
// was compared with all the others. The first and last names keep their
// values (past the limit, names once shared slots).
TEST(Growth, NewVariablesAtTopLevelTakeTimeInProportion) {
  auto seconds = [](int n) {
    return BestSessionSeconds(NewNames(n) + "assert(a0 == 0 && a1 == 1 && a" +
                              std::to_string(n - 1) + " == " + std::to_string(n - 1) + ");");
  };
  const double small = seconds(16000);
  const double large = seconds(64000);
  EXPECT_LT(large / small, 12.0) << small << " s, then " << large << " s";
}

// Variables made one at a time by eval in a loop at top level: each eval's
// compile takes up the index of the workspace's names where the one before
// left it, where each new name was compared with all the others (four times
// the names took sixteen times as long), and the workspace grows by half its
// size rather than by the few slots one eval needs, which moved all the
// names each time.
TEST(Growth, VariablesMadeByEvalInALoopTakeTimeInProportion) {
  auto seconds = [](int n) {
    const std::string last = std::to_string(n);
    return BestSessionSeconds("for k = 1:" + last + ", eval(sprintf('v%d = k;', k)); end\n" +
                              "assert(v" + last + " == " + last + " && v1 == 1);");
  };
  const double small = seconds(10000);
  const double large = seconds(40000);
  EXPECT_LT(large / small, 8.0) << small << " s, then " << large << " s";
}

TEST(Growth, TenTimesTheSizeTakesAtMostTwentyTimesAsLong) {
  if (std::getenv("KVX_FULL_TESTS") == nullptr) GTEST_SKIP() << "full run only";
  struct Case {
    const char* what;
    std::function<std::string(int)> make;
    int n;
  };
  const Case cases[] = {
      {"rows of a matrix literal", Rows, 20000},
      {"new variables at top level", NewNames, 5000},
      {"targets of one assignment", DealTargets, 3000},
      {"sort of a random row",
       [](int n) { return "x = rand(1, " + std::to_string(n) + "); y = sort(x); [z, i] = sort(x);"; },
       200000},
      {"dumpvar of a cell row",
       [](int n) { return "s = dumpvar(num2cell(1:" + std::to_string(n) + "));"; }, 30000},
      {"cellfun over a cell row",
       [](int n) { return "y = cellfun(@(v) 2*v + 1, num2cell(1:" + std::to_string(n) + "));"; },
       10000},
      {"map over a cell row",
       [](int n) { return "y = map(@(v) 2*v + 1, num2cell(1:" + std::to_string(n) + "));"; },
       10000},
  };
  for (const Case& c : cases) {
    const double small = std::max(Seconds(c.make, c.n), 1e-3);
    const double large = Seconds(c.make, 10 * c.n);
    EXPECT_LT(large / small, 20.0) << c.what << ": " << small << " s, then " << large << " s";
  }
}

}  // namespace
}  // namespace kvx
