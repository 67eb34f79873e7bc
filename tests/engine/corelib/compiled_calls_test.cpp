// The array functions called from compiled code through the core dispatch.
#include "engine/compiler/compile_function.h"
#include "engine/compiler/function_table.h"
#include "tests/engine/interp/interp_test_fixture.h"

namespace kvx {
namespace {

class CompiledCallsTest : public InterpFixture {
 protected:
  CompiledCallsTest() { Register({}); }

  // Compiles a function of one output, calls it and leaves its result on top.
  int RunFunction(const std::string& text) {
    int32_t index = -1;
    EXPECT_EQ(DefineFunction(ctx, "f", 1, nullptr, -1, 0, false, false, false, -1, &index), kOk);
    // The function needs a caller to return to. This one holds just OpEndThread, so the run ends
    // there with the result left on the stack.
    Code end;
    end.Op(OpEndThread);
    const int16_t* stop = Load(end);
    // Code positions count bytes while the pointers step in 16-bit words, hence the factor 2.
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
    // Moves the used mark past the new block, so that code added later does not overwrite it.
    ctx->code_used += length + 4;
    EXPECT_EQ(PushCallFrame(ctx, &caller, reinterpret_cast<const uint16_t*>(block), 0, 0, 1, 0,
                            false, false, false),
              kOk);
    // Execution starts at the block's code, which FunctionBlockCodeStart finds past the start of
    // the block.
    ctx->code_position = CodePosition{
        kCodeRegionCodeArea, 0, {0, 0, 0},
        static_cast<uint32_t>(2 * (block - reinterpret_cast<int16_t*>(CodeBase(ctx)) +
                                   FunctionBlockCodeStart(block)))};
    return ExecuteBytecode(ctx, 0);
  }
};

TEST_F(CompiledCallsTest, ResultsOfNestedCalls) {
  struct Case {
    const char* body;
    double value;
  };
  // The column maxima of magic(4) are 16, 14, 15 and 13, which sum to 58. The row minima of
  // magic(3) are 1, 3 and 2, so their maximum is 3. randi may draw 7 or 8 here, so the expected 7
  // depends on the generator's state.
  const Case cases[] = {
      {"y = sum(max(magic(4)));", 58},
      {"y = median(cumsum(ones(1, 5)));", 3},
      {"y = nnz(find(eye(3)));", 3},
      {"y = dot(1:3, 4:6);", 32},
      {"y = trace(eye(3));", 3},
      {"y = sum(sum(sum(ones(2, 3, 4), 3)));", 24},
      {"y = randi(colon(7, 8));", 7},
      {"y = sum(colon(1, 2, 9));", 25},
      {"y = sum(transpose(1:3), 1);", 6},
      {"y = max(min(magic(3), [], 2));", 3},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.body);
    ASSERT_EQ(RunFunction(std::string("function y = f\n") + tc.body), kOk);
    EXPECT_EQ(Real(), tc.value);
  }
}

TEST_F(CompiledCallsTest, HandlerErrorsStopTheRun) {
  // The text compiles without error; the row argument is refused when magic runs, and
  // ExecuteBytecode returns that code.
  EXPECT_EQ(RunFunction("function y = f\ny = magic(1:2);"), kErrWrongType46);
}

}  // namespace
}  // namespace kvx
