/*
 * Looks up dispatch rows by opcode and calls some of their routines directly with hand-made
 * argument arrays, to check that the rows exist and that selectors and counts arrive in the order
 * the handlers expect.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/interp/core_dispatch.h"
#include "tests/engine/corelib/corelib_test_support.h"

namespace kvx {
namespace {

// Every core opcode of these handlers has a built routine.
TEST(DispatchRows, ArrayFunctionsAreBuilt) {
  const int opcodes[] = {6,   7,   8,   9,   10,  11,  12,  73,  82,  83,  84,  85,  86,  87,
                         88,  89,  127, 129, 133, 134, 187, 188, 189, 190, 191, 192, 193, 194,
                         195, 196, 197, 198, 205, 278, 279, 280, 281, 282, 283, 284, 285, 286};
  for (int op : opcodes) {
    const CoreDispatchRow* row = FindCoreDispatchRow(op);
    ASSERT_NE(row, nullptr) << op;
    EXPECT_NE(row->call, nullptr) << op;
  }
}

// The rows pass their fixed arguments in the routine's order.
TEST(DispatchRows, FixedArgumentsReachTheHandlers) {
  CorelibFixture f;
  PushM(f.ctx, 1, 3, {4, 1, 3});
  const int32_t args_max[4] = {1, 1, 2, 0};  // max: selector, inputs, results
  ASSERT_EQ(FindCoreDispatchRow(281)->call(f.ctx, args_max), kOk);
  // Both results are on the stack, the maximum 4 above its index 1.
  EXPECT_EQ(ReadResult(f.ctx, 0).re, Doubles{4});
  EXPECT_EQ(ReadResult(f.ctx, 1).re, Doubles{1});
  // No new input is pushed: sum works on the 4 that max left on top, so it gives 4 again.
  const int32_t args_sum[4] = {'s', 1, 0, 0};
  ASSERT_EQ(FindCoreDispatchRow(187)->call(f.ctx, args_sum), kOk);
  EXPECT_EQ(ReadResult(f.ctx, 0).re, Doubles{4});
  const int32_t args_eye[4] = {'e', 1, 0, 0};
  // The size 2 goes on top of the older results, and eye turns it into the 2-by-2 identity.
  PushS(f.ctx, 2);
  ASSERT_EQ(FindCoreDispatchRow(84)->call(f.ctx, args_eye), kOk);
  EXPECT_EQ(ReadResult(f.ctx, 0).re, (Doubles{1, 0, 0, 1}));
}

}  // namespace
}  // namespace kvx
