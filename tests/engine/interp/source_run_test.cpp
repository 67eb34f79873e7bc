// Compiled source run end to end: the compiler's code for control flow,
// variables, switch, loops, try/catch and a loop that only the host poll ends.
#include "engine/compiler/compile_function.h"
#include "engine/compiler/function_table.h"
#include "engine/compiler/statement_codegen.h"
#include "engine/core/interruption.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

class SourceRunTest : public InterpFixture {
 protected:
  SourceRunTest() { Register({}); }

  double Var(int slot) {
    const int32_t b = FrameAt(ctx, 0)[kFrameHeaderWords + slot];
    if (b <= 0) return -999;
    double x;
    std::memcpy(&x, HeapBase(ctx) + b + 2, sizeof x);  // past descriptor and name words
    return x;
  }
};

TEST_F(SourceRunTest, StatementsRunAsCompiled) {
  struct Case {
    const char* text;
    int slot;
    double value;
  };
  // Slots: ans 0, then each new name in order of appearance.
  const Case cases[] = {
      {"x = 3; if x, y = 1; else y = 2; end", 2, 1},
      {"if 0, y = 1; elseif 1, y = 4; end", 2, 4},
      {"for i = 1:4, end", 3, 4},
      {"for i = 1:2:6, q = i; end", 4, 5},
      {"switch 3, case {1, 3}, z = 7; otherwise, z = 8; end", 5, 7},
      {"switch 'ab', case 'a', z = 1; case 'ab', z = 2; end", 5, 2},
      {"n = 1; while n, n = 0; end", 6, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.text);
    ASSERT_EQ(RunText(tc.text), kOk);
    EXPECT_EQ(Var(tc.slot), tc.value);
  }
}

TEST_F(SourceRunTest, CatchRunsTheHandlerOfAFunction) {
  ASSERT_EQ(RunFunction("function y = f\ny = 1;\ntry\n error('boom');\n y = 2;\ncatch\n y = 5;\nend"),
            kOk);
  EXPECT_EQ(Real(), 5);
  EXPECT_EQ(output.err, "");
}

TEST_F(SourceRunTest, WhileTrueStopsOnTheHostsRequest) {
  SetStopCallback(ctx, [](uintptr_t) { return true; }, 0);
  EXPECT_EQ(RunText("while true, end"), kErrHalted);
  EXPECT_EQ(ctx->code_position.region, kCodeRegionNone);
}

}  // namespace
}  // namespace kvx
