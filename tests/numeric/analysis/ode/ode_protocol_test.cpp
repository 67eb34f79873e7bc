// ode45 and ode23 through the evaluation protocol: a stop request before
// the next derivative, and nothing left on the stack after a solve.
#include "numeric/analysis/ode/ode_library.h"
#include "tests/numeric/analysis/solver_test_fixture.h"

namespace kvx {
namespace {

class OdeProtocolTest : public SolverFixture {
 protected:
  OdeProtocolTest() : SolverFixture(kOdeLibraryTable) {}
};

const char* const kSolves[] = {
    "[t, y] = ode45(@(t, y) tick() - y, [0 1], 1);",
    "t = ode23(@(t, y) tick() + [y(2); -y(1)], [0 1], [1; 0]);",
    "[t, y, a, b, c] = ode45(@(t, y, k) tick() - k * y, [0 1], 1, [], 2);",
    "ode45(@(t, y) tick() - y, [0 1], 1);",
};

TEST_F(OdeProtocolTest, AStopRequestEndsTheSolveBeforeTheNextDerivative) {
  StopAfterLimit();
  for (const char* text : kSolves) {
    for (int k : {1, 2, 9}) {
      SCOPED_TRACE(testing::Message() << text << " stopped after " << k);
      ticks = Ticks{0, k};
      EXPECT_EQ(RunText(text), kErrHalted);
      EXPECT_EQ(ticks.count, k);
    }
  }
}

TEST_F(OdeProtocolTest, NoStateIsLeftBehind) {
  for (const char* text : kSolves) {
    SCOPED_TRACE(text);
    ticks = Ticks{};
    EXPECT_EQ(RunText(text), kOk) << output.err;
    EXPECT_GT(ticks.count, 9);
    EXPECT_EQ(Values(), 0);
  }
}

}  // namespace
}  // namespace kvx
