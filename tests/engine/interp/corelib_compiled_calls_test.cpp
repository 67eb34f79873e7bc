// The array functions called from compiled code through the core dispatch.
#include "engine/compiler/compile_function.h"
#include "engine/compiler/function_table.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

class CompiledCallsTest : public InterpFixture {
 protected:
  CompiledCallsTest() { Register({}); }
};

// Each body passes one call's result straight into another, so a wrong result count or a leftover
// stack value spoils the outer call. For example, the column maxima of magic(4) are 16, 14, 15 and
// 13, which sum to 58.
TEST_F(CompiledCallsTest, ResultsOfNestedCalls) {
  struct Case {
    const char* body;
    double value;
  };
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
  // The code compiles; it is magic that rejects the vector 1:2 at run time, and its code must come
  // back from the run unchanged.
  EXPECT_EQ(RunFunction("function y = f\ny = magic(1:2);"), kErrWrongType46);
}

}  // namespace
}  // namespace kvx
