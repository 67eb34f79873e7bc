// Inputs found by fuzzing that crashed, overflowed or wrote out of bounds:
// each ends at once with a clear error (or its right result), its work
// (the engine's WorkCounts::steps) small, and leaves the stacks sound.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/corelib/build_arrays.h"
#include "engine/corelib/constructors.h"
#include "engine/corelib/matrix_parts.h"
#include "tests/engine/core/core_test_fixture.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace {

using V = std::vector<double>;

// Each case pushes its own arguments and returns the code of the builtin it calls. The text
// appears in failure messages and has no effect on the run.
struct HostileCase {
  const char* text;  // the statement it stands for
  std::function<int(EngineContext*)> run;
  int error;
  V result;  // of the value on top, when error is 0
};

// An ASSERT leaves just this helper, not the case that called it, and it needs a function
// returning void.
void PushScalars(EngineContext* ctx, int n, double v) {
  for (int k = 0; k < n; ++k) ASSERT_EQ(PushReal(ctx, v), kOk);
}

TEST(HostileInputs, EndWithAClearErrorOrTheRightResult) {
  // This is 2^31 - 1, the largest int32_t, so one more or any product of two such sizes no longer
  // fits.
  const double big = 2147483647.0;
  const HostileCase cases[] = {
      {"x = ind2sub(zeros(1,0), 1)",
       [](EngineContext* c) {
         // The 1 x 0 size vector names no dimension at all, so there is nothing to divide the
         // index by.
         PushRow(c, {});
         (void)PushReal(c, 1);
         return BuiltinInd2Sub(c, 1);
       },
       kErrOutOfRangeArg, {}},
      {"[a,b,c] = ind2sub([], 1)",
       [](EngineContext* c) {
         PushDoubleArray(c, {0, 0}, {});
         (void)PushReal(c, 1);
         return BuiltinInd2Sub(c, 3);
       },
       kErrOutOfRangeArg, {}},
      {"[a,b] = ind2sub([2 3], NaN)",
       [](EngineContext* c) {
         // A NaN index is not an error. The value on top is the first output, and it must be 1.
         PushRow(c, {2, 3});
         (void)PushReal(c, NAN);
         return BuiltinInd2Sub(c, 2);
       },
       kOk, {1}},
      {"sub2ind([2^31-1 2^31-1 2^31-1], 2^31-1, 2^31-1, 2^31-1)",
       [big](EngineContext* c) {
         // The linear index is near 2^93, far beyond int64_t, so it must be computed in double.
         // The expected value is built in the same nested order, so that both round alike.
         PushRow(c, {big, big, big});
         PushScalars(c, 3, big);
         return BuiltinSub2Ind(c, 4);
       },
       kOk, {(big - 1) + big * ((big - 1) + big * (big - 1)) + 1}},
      {"inf(1,2,1,...,1) with 17 sizes",
       [](EngineContext* c) {
         // All the sizes here are 1, or one 2 in the text, so the refusal comes from the number of
         // dimensions and not from the number of elements.
         PushScalars(c, 17, 1);
         return BuiltinInfNan(c, 'i', 17);
       },
       kErrObjTooLarge, {}},
      {"nan(2, 1, ..., 1) with 16 sizes",
       [](EngineContext* c) {
         (void)PushReal(c, 2);
         // The leading 2 and fifteen ones make 16 sizes, which is still accepted and gives two
         // elements.
         PushScalars(c, 15, 1);
         return BuiltinInfNan(c, 'n', 16);
       },
       kOk, {NAN, NAN}},
      {"realmax with 17 sizes",
       [](EngineContext* c) {
         PushScalars(c, 17, 2);
         return BuiltinInfNan(c, 'M', 17);
       },
       kErrObjTooLarge, {}},
      {"realmin with 17 sizes",
       [](EngineContext* c) {
         PushScalars(c, 17, 1);
         return BuiltinInfNan(c, 'm', 17);
       },
       kErrObjTooLarge, {}},
      {"repmat('abc', 2^31)",
       [](EngineContext* c) {
         // The factor 2^31 is one more than int32_t can hold, so a narrowing conversion before the
         // range check would lose it.
         PushChars(c, "abc");
         (void)PushReal(c, 2147483648.0);
         return BuiltinRepmat(c, 2);
       },
       kErrObjTooLarge, {}},
      {"repmat(1, [2^31-1 2^31-1 2^31-1])",
       [big](EngineContext* c) {
         (void)PushReal(c, 1);
         // The product of the three factors is near 2^93 and overflows 64 bits, so a size check
         // that simply multiplied them could wrap to a small number.
         PushRow(c, {big, big, big});
         return BuiltinRepmat(c, 2);
       },
       kErrObjTooLarge, {}},
      {"repmat(ones(2, 0), 2^31-1, 3) is empty",
       [big](EngineContext* c) {
         // The source has no elements, so the result is empty however often it is repeated, and
         // the loop over 2^31 - 1 copies must be skipped.
         PushDoubleArray(c, {2, 0}, {});
         (void)PushReal(c, big);
         (void)PushReal(c, 3);
         return BuiltinRepmat(c, 3);
       },
       kOk, {}},
  };
  // An empty repmat of 2^31 - 1 by 3 copied nothing two billion times.
  constexpr uint64_t kFewSteps = 1000000;
  for (const HostileCase& c : cases) {
    // A new context for each case keeps one case's leftover values from affecting the next.
    ContextFixture f;
    // The counter is read after the fixture is built, so the difference covers the pushes and the
    // call alone.
    const uint64_t before = f.ctx->work.steps;
    const int e = c.run(f.ctx);
    EXPECT_EQ(e, c.error) << c.text;
    EXPECT_LT(f.ctx->work.steps - before, kFewSteps) << c.text;
    // There is a result to read only when success was both expected and obtained; a wrong code has
    // already been recorded above.
    if (e != kOk || c.error != kOk) continue;
    const V got = ReadValue(f.ctx).re;
    ASSERT_EQ(got.size(), c.result.size()) << c.text;
    for (size_t k = 0; k < got.size(); ++k) {
      // NaN never compares equal to itself, so an expected NaN needs a test of its own.
      if (std::isnan(c.result[k])) EXPECT_TRUE(std::isnan(got[k])) << c.text;
      else EXPECT_EQ(got[k], c.result[k]) << c.text;
    }
  }
}

}  // namespace
}  // namespace kvx
