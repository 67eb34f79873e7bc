// ode45 and ode23 through the evaluation protocol: a stop request before
// the next derivative, and nothing left on the stack after a solve, on the
// direct and the event-capable path.
#include "engine/core/call_frame.h"
#include "engine/core/stack_ops.h"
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

// The event-capable solver runs as KVX code, which sees a stop request at
// its next poll: a few derivatives later.
const char* const kEventSolves[] = {
    "[t, y, te] = ode45(@(t, y) tick() - y, [0 1], 1, Events=@(t, y) deal(y - 0.5, true, 0));",
    "s = ode23(@(t, y) tick() - y(1), [0 1], [1; 0], EventTime=0.25, OnEvent=@(t, y, i) y(2) + 1);",
    "ode45(@(t, y, tp, yp) tick() - y, [0 1], 1, Past=true, NormControl=true);",
};

TEST_F(OdeProtocolTest, AStopRequestEndsTheSolveBeforeTheNextDerivative) {
  StopAfterLimit();
  for (const char* text : kSolves) {
    for (int k : {1, 2, 9}) {
      SCOPED_TRACE(::testing::Message() << text << " stopped after " << k);
      ticks = Ticks{0, k};
      EXPECT_EQ(RunText(text), kErrHalted);
      EXPECT_EQ(ticks.count, k);
    }
  }
  for (const char* text : kEventSolves) {
    for (int k : {1, 9}) {
      SCOPED_TRACE(::testing::Message() << text << " stopped after " << k);
      ticks = Ticks{0, k};
      EXPECT_EQ(RunText(text), kErrHalted);
      EXPECT_GE(ticks.count, k);
      EXPECT_LE(ticks.count, k + 8);
      // A halted run leaves its frames and values; clear them for the next.
      UnwindFrames(ctx, 0);
      while (Values() > 0) PopValue(ctx);
    }
  }
}

TEST_F(OdeProtocolTest, NoStateIsLeftBehind) {
  for (const auto& solves : {std::begin(kSolves), std::begin(kEventSolves)}) {
    const char* const* end = solves == std::begin(kSolves) ? std::end(kSolves) : std::end(kEventSolves);
    for (const char* const* text = solves; text != end; ++text) {
      SCOPED_TRACE(*text);
      ticks = Ticks{};
      EXPECT_EQ(RunText(*text), kOk) << output.err;
      EXPECT_GT(ticks.count, 9);
      EXPECT_EQ(Values(), 0);
    }
  }
}

}  // namespace
}  // namespace kvx
