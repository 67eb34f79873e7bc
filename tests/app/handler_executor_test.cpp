/*
 * Checks how a handler run fills its output variables, with records built and values read back
 * through the fixture: without a function the input is copied across, and with one the results are
 * stored in declared order.
 */
#include <gtest/gtest.h>

#include "app/framework_errors.h"
#include "app/handler_executor.h"
#include "app/instances.h"
#include "tests/app/handler_fixture.h"

namespace kvx {
namespace {

using testing::HandlerFixture;

TEST(HandlerExecutor, NoFunctionCopiesInputsToOutputs) {
  HandlerFixture f;
  f.NewInstance({"a", "b"});
  f.Set("a", "[1, 2; 3, 4]");
  const int32_t h = f.AddHandler(kRecordMouseDown, "", {"b"}, {"a"});
  ASSERT_EQ(f.Run(h), kOk);
  EXPECT_EQ(f.Value("b"), "[1,2; 3,4]");
  EXPECT_EQ(f.block()->handler_running, 0);
}

TEST(HandlerExecutor, NamedFunctionAndOutputOrder) {
  HandlerFixture f;
  f.NewInstance({"a", "p", "q"}, "function [u, v] = f(x)\nu = x + 1;\nv = x * 10;\n");
  f.Set("a", "2");
  // With a = 2, f returns u = 3 for p and v = 20 for q.
  const int32_t h = f.AddHandler(kRecordMouseDown, "f", {"p", "q"}, {"a"});
  ASSERT_EQ(f.Run(h), kOk) << f.Err();
  // The first declared output takes the first result.
  EXPECT_EQ(f.Value("p"), "3");
  EXPECT_EQ(f.Value("q"), "20");
}

}  // namespace
}  // namespace kvx
