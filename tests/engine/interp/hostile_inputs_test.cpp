// Statements found by fuzzing that looped for ever or overflowed size
// products in the interpreter: each ends within 2 s with a clear error.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/core/error_codes.h"
#include "engine/core/value_convert.h"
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

// Built-ins that convert their first input in place (selector: 1 to
// uint8, 2 to logical, 3 to single) and then refuse it with 46, as fwrite
// once did; and one that takes double scalars only.
int ConvertThenFail(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  const int32_t depth = nargin - 1;
  int rc = kOk;
  if (selector == 1) rc = ConvertToIntClass(ctx, depth, 1, true, false);
  if (selector == 2) rc = ConvertToLogical(ctx, depth);
  if (selector == 3) rc = ConvertToDoubleOrSingle(ctx, depth, true, nullptr);
  return rc != kOk ? rc : kErrWrongType46;
}

int DoubleOnly(EngineContext* ctx, int, int, uintptr_t) {
  double x = 0;
  if (!IsPlainMatrix(ctx, 0) || PopRealScalar(ctx, &x) != kOk) return kErrWrongType46;
  return PushReal(ctx, 2 * x);
}

const LibraryEntry kConvertingRows[] = {
    LibraryRow(RowKind::kLibrary, "converting"),
    LibraryRow(RowKind::kBuiltin, "touint8fail", {1, 2, 0, 1}, &ConvertThenFail, 1),
    LibraryRow(RowKind::kBuiltin, "tologicalfail", {1, 2, 0, 1}, &ConvertThenFail, 2),
    LibraryRow(RowKind::kBuiltin, "tosinglefail", {1, 2, 0, 1}, &ConvertThenFail, 3),
    LibraryRow(RowKind::kBuiltin, "doubleonly", {1, 1, 0, 1}, &DoubleOnly),
    LibraryEntry{},
};

// The wrong-type retry converts the operands to double and runs the
// instruction again once: a built-in that converted them itself and fails
// keeps its error, and one that fails on other classes still gets doubles,
// in every pass of a loop.
TEST_F(HostileInputsTest, ARetryAfterConversionRunsOnce) {
  ASSERT_EQ(RegisterLibrary(ctx, kConvertingRows, true), kOk);
  struct Case {
    const char* text;
    int error;
  };
  const Case cases[] = {
      {"touint8fail(1);", kErrWrongType46},
      {"touint8fail([1 2 3], int8(2));", kErrWrongType46},
      {"tologicalfail(int16([0 5]));", kErrWrongType46},
      {"tosinglefail('ab', 1);", kErrWrongType46},
      {"try, touint8fail(1); catch, end, y = 1;", kOk},
      {"y = doubleonly(int8(3)); assert(y == 6);", kOk},
      {"y = doubleonly(true); assert(y == 2);", kOk},
      {"s = 0; for k = 1:4, s = s + doubleonly(uint16(k)); end, assert(s == 20);", kOk},
      {"y = doubleonly({1});", kErrWrongType46},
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
