// Statements found by fuzzing that looped for ever or overflowed size
// products in the interpreter: each ends within 2 s with a clear error.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

class HostileInputsTest : public InterpFixture {};

TEST_F(HostileInputsTest, EndWithinTwoSecondsWithAClearError) {
  struct Case {
    const char* text;
    int error;
  };
  const Case cases[] = {
      // fwrite converted its data in place before it refused the descriptor,
      // and the wrong-type retry converted it back and ran it again.
      {"fwrite([1 1], 1);", kErrWrongType46},
      {"fwrite(ones(3), ones(3));", kErrWrongType46},
      {"fwrite([1 1], 1, 'int16');", kErrWrongType46},
      // Grown sizes whose element count passes the 64-bit range.
      {"x = []; x(2e9, 2e9, 2e9) = 1;", kErrObjTooLarge},
      {"x = zeros(2, 2); x(:, :, 2e9, 2e9) = 1;", kErrObjTooLarge},
      {"c = {}; c{2e9, 2e9, 2e9} = 1;", kErrObjTooLarge},
      {"x = 1; y = x(ones(1, 1000), ones(1, 1000), ones(1, 1000), ones(1, 1000));",
       kErrObjTooLarge},
      // A name with a NUL was cut there: "sin\0x" found sin.
      {"f = str2fun(['sin' char(0) 'x']);", kErrBadVarName},
      {"y = feval(['sin' char(0)], 0);", kErrBadVarName},
      {"y = builtin(['sin' char(0) 'q'], 0);", kErrBadVarName},
      {"y = exist(['sin' char(0) 'x']);", kErrBadVarName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunText(c.text), c.error);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    UnwindFrames(ctx, 0);
  }
}

}  // namespace
}  // namespace kvx
