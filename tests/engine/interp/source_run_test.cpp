// Compiled source run end to end: the compiler's code for control flow,
// variables, switch, loops, try/catch and a loop that only the host poll ends.
#include "engine/compiler/compile_function.h"
#include "engine/compiler/function_table.h"
#include "engine/compiler/statement_codegen.h"
#include "engine/core/interruption.h"
#include "tests/engine/interp/interp_test_fixture.h"

namespace kvx {
namespace {

class SourceRunTest : public InterpFixture {
 protected:
  SourceRunTest() { Register({}); }

  // Compiles command text in the base workspace and runs it there (the
  // closing OpLeaveFrame of command text becomes the end of the run).
  int RunText(const std::string& text) {
    int32_t* base = FrameAt(ctx, 0);
    char* names = reinterpret_cast<char*>(base + kFrameHeaderWords + base[kFrameCapacity]);
    int count = base[kFrameVariables];
    std::vector<int16_t> block(4096);
    int length = 0;
    int values = 0;
    const int e = CompileFunction(ctx, 0, text.data(), static_cast<int>(text.size()), false,
                                  block.data(), static_cast<int>(block.size()), &length, names,
                                  &count, base[kFrameCapacity], kModeCommandText, 1, 0, &values,
                                  false, false, false, false);
    EXPECT_EQ(e, kOk) << text;
    if (e != kOk) return e;
    base[kFrameVariables] = count;
    Code c;
    c.w.assign(block.begin(), block.begin() + length);
    if (!c.w.empty() && c.w.back() == OpLeaveFrame) c.w.pop_back();
    c.Op(OpEndThread);
    return Run(c);
  }

  // Compiles a function of one output and calls it for one result.
  int RunFunction(const std::string& text) {
    int32_t index = -1;
    EXPECT_EQ(DefineFunction(ctx, "f", 1, nullptr, -1, 0, false, false, false, -1, &index), kOk);
    Code end;
    end.Op(OpEndThread);
    const int16_t* stop = Load(end);
    const CodePosition caller{
        kCodeRegionCodeArea, 0, {0, 0, 0},
        static_cast<uint32_t>(2 * (stop - reinterpret_cast<int16_t*>(CodeBase(ctx))))};
    int16_t* block = reinterpret_cast<int16_t*>(CodeBase(ctx)) + ctx->code_used;
    int length = 0;
    const int e = CompileFunction(ctx, 0, text.data(), static_cast<int>(text.size()), false, block,
                                  4096, &length, nullptr, nullptr, 0, index, 1, 0, nullptr, false,
                                  false, false, false);
    EXPECT_EQ(e, kOk) << text;
    if (e != kOk) return e;
    ctx->code_used += length + 4;
    EXPECT_EQ(PushCallFrame(ctx, &caller, reinterpret_cast<const uint16_t*>(block), 0, 0, 1, 0,
                            false, false, false),
              kOk);
    ctx->code_position = CodePosition{
        kCodeRegionCodeArea, 0, {0, 0, 0},
        static_cast<uint32_t>(2 * (block - reinterpret_cast<int16_t*>(CodeBase(ctx)) +
                                   FunctionBlockCodeStart(block)))};
    return ExecuteBytecode(ctx, 0);
  }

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
