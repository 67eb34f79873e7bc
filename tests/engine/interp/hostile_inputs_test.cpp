// Statements found by fuzzing that looped for ever or overflowed size
// products in the interpreter: each ends with a clear error, its work
// (the engine's WorkCounts::steps) small.
#include <gtest/gtest.h>

#include "engine/core/error_codes.h"
#include "engine/core/value_convert.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

class HostileInputsTest : public InterpFixture {};

TEST_F(HostileInputsTest, EndAtOnceWithAClearError) {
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
  constexpr uint64_t kFewSteps = 1000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const uint64_t before = ctx->work.steps;
    EXPECT_EQ(RunText(c.text), c.error);
    EXPECT_LT(ctx->work.steps - before, kFewSteps);
    UnwindFrames(ctx, 0);
  }
}

// Runs of the built-ins below; past the hundredth they refuse with another
// error, so that a retry for ever ends as a wrong count instead of a hang.
int g_runs = 0;
constexpr int kMostRuns = 100;

// Built-ins that convert their first input in place (selector: 1 to
// uint8, 2 to logical, 3 to single) and then refuse it with 46, as fwrite
// once did; and one that takes double scalars only.
int ConvertThenFail(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  if (++g_runs > kMostRuns) return kErrIllegal;
  const int32_t depth = nargin - 1;
  int rc = kOk;
  if (selector == 1) rc = ConvertToIntClass(ctx, depth, 1, true, false);
  if (selector == 2) rc = ConvertToLogical(ctx, depth);
  if (selector == 3) rc = ConvertToDoubleOrSingle(ctx, depth, true, nullptr);
  return rc != kOk ? rc : kErrWrongType46;
}

int DoubleOnly(EngineContext* ctx, int, int, uintptr_t) {
  if (++g_runs > kMostRuns) return kErrIllegal;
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
// again keeps its error after those two runs (it ran for ever), one that
// fails on other classes still gets doubles, in every pass of a loop, and
// a value no conversion makes a double is refused after one run.
TEST_F(HostileInputsTest, ARetryAfterConversionRunsOnce) {
  ASSERT_EQ(RegisterLibrary(ctx, kConvertingRows, true), kOk);
  struct Case {
    const char* text;
    int error;
    int runs;
  };
  const Case cases[] = {
      {"touint8fail(1);", kErrWrongType46, 2},
      {"touint8fail([1 2 3], int8(2));", kErrWrongType46, 2},
      {"tologicalfail(int16([0 5]));", kErrWrongType46, 2},
      {"tosinglefail('ab', 1);", kErrWrongType46, 2},
      {"try, touint8fail(1); catch, end, y = 1;", kOk, 2},
      {"y = doubleonly(int8(3)); assert(y == 6);", kOk, 2},
      {"y = doubleonly(true); assert(y == 2);", kOk, 2},
      {"s = 0; for k = 1:4, s = s + doubleonly(uint16(k)); end, assert(s == 20);", kOk, 8},
      {"y = doubleonly({1});", kErrWrongType46, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_runs = 0;
    EXPECT_EQ(RunText(c.text), c.error);
    EXPECT_EQ(g_runs, c.runs);
    UnwindFrames(ctx, 0);
  }
}

}  // namespace
}  // namespace kvx
