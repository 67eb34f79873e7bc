// The evaluation protocol of the resumable solvers: the depth of the
// function value, stop requests between evaluations and a balanced stack.
#include "numeric/analysis/optim/solver_protocol.h"

#include "numeric/analysis/optim/optim_library.h"
#include "tests/numeric/analysis/solver_test_fixture.h"

namespace kvx {
namespace {

TEST(FunctionValueDepth, CountsInputsKeptValuesCalleeInputsAndExtras) {
  struct Case {
    int32_t inputs, leading, kept, added, depth, extras;
  };
  const Case cases[] = {
      // fminbnd and fzero: n + 1 up to three inputs, 2n - 2 above.
      {2, 2, 1, 0, 3, 0},
      {3, 2, 1, 0, 4, 0},
      {4, 2, 1, 0, 6, 1},
      {6, 2, 1, 0, 10, 3},
      // The simplex family keeps five values; lsqcurvefit adds xdata.
      {3, 2, 5, 0, 8, 0},
      {5, 4, 5, 1, 11, 0},
      {7, 4, 5, 1, 15, 2},
      // quad: tol and trace before the extras.
      {3, 4, 1, 0, 4, 0},
      {7, 4, 1, 0, 10, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inputs << " inputs, " << c.leading << " leading");
    const SolveLayout l{c.inputs, c.leading, c.kept, c.added};
    EXPECT_EQ(ExtraArgCount(l), c.extras);
    EXPECT_EQ(FunctionValueDepth(l), c.depth);
  }
  SolveLayout integral{6, 3, 1, 0, false};
  EXPECT_EQ(ExtraArgCount(integral), 0);
  EXPECT_EQ(FunctionValueDepth(integral), 7);
}

class SolverProtocolTest : public SolverFixture {
 protected:
  SolverProtocolTest() : SolverFixture(kOptimLibraryTable) {}
};

// Each needs more than three evaluations.
const char* const kSolves[] = {
    "r = fzero(@(x) tick() + cos(x), [1 2]);",
    "r = fzero(@(x) tick() + x^3 - 2, 1);",
    "[r, f, e] = fminbnd(@(x) tick() + (x - 2)^2, [0 5]);",
    "r = fminbnd(@(x) tick() + (x - 2)^2, 1);",
    "r = fminsearch(@(x) tick() + sum((x - [1 2]).^2), [0 0]);",
    "[r, f] = fsolve(@(x) tick() + x^2 - 2, 1);",
    "r = lsqcurvefit(@(p, xd) tick() + p * xd, 1, [1 2], [2 4]);",
    "r = fmincon(@(x) tick() + sum(x.^2), [1 1], [-1 0], -0.5);",
    "r = quad(@(x) tick() + exp(-x^2), 0, 3);",
    "r = integral(@(x) tick() + x^2, 0, 1i);",
};

// A stop request is answered before the next evaluation, whatever the
// solver and wherever it is in its search.
TEST_F(SolverProtocolTest, AStopRequestEndsTheSolveBeforeTheNextEvaluation) {
  StopAfterLimit();
  std::vector<const char*> texts(std::begin(kSolves), std::end(kSolves));
  // Without a sign change only a stop ends the search.
  texts.push_back("r = fzero(@(x) tick() + 1 + x^2, 1);");
  for (const char* text : texts) {
    for (int k : {1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << text << " stopped after " << k);
      ticks = Ticks{0, k};
      EXPECT_EQ(RunText(text), kErrHalted);
      EXPECT_EQ(ticks.count, k);
    }
  }
}

// Once a solve has finished nothing of its state or inputs stays on the
// stack, however many outputs were asked for.
TEST_F(SolverProtocolTest, NoStateIsLeftBehind) {
  for (const char* text : kSolves) {
    SCOPED_TRACE(text);
    ticks = Ticks{};
    EXPECT_EQ(RunText(text), kOk) << output.err;
    EXPECT_GT(ticks.count, 3);
    EXPECT_EQ(Values(), 0);
  }
}

}  // namespace
}  // namespace kvx
