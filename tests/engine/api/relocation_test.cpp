// Relocation: a moved block runs as before; an enlarged one gives the growth
// to the region that overflowed and keeps every value; a smaller one is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/relocation.h"
#include "tests/engine/api/context_image_test_engine.h"

namespace kvx {
namespace relocation_test {
namespace {

constexpr size_t kBlock = size_t{256} << 10;
const char kSetup[] = "x = 3; s = 'abc';\nfunction y = twice(a)\n  y = 2 * a;\nendfunction\n";

TEST(RelocationTest, GrowthGoesToTheNamedRegionAndValuesStay) {
  struct Case {
    int code;
    int grown;  // 0 descriptor, 1 data, 2 heap, 3 code
  } cases[] = {{kErrStackOverflow, 0}, {kErrDataOverflow, 1}, {kErrVarOverflow, 2},
               {kErrCodeOverflow, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ImageEngine e(kBlock);
    ASSERT_EQ(e.Run(kSetup), "");
    const std::string want = e.Run("s, twice(x)");
    const std::vector<uint8_t> image_before = e.Save();
    const int32_t before[4] = {e.ctx->descriptor_capacity, e.ctx->data_capacity,
                               e.ctx->heap_capacity, e.ctx->code_size};
    ASSERT_EQ(e.MoveTo(2 * kBlock, c.code), kOk);
    const int32_t after[4] = {e.ctx->descriptor_capacity, e.ctx->data_capacity,
                              e.ctx->heap_capacity, e.ctx->code_size};
    for (int r = 0; r < 4; ++r) {
      if (r == c.grown) {
        EXPECT_GT(after[r], before[r]);
      } else {
        EXPECT_EQ(after[r], before[r]);
      }
    }
    if (c.code != kErrCodeOverflow) {
      EXPECT_EQ(e.Save(), image_before);
    }
    EXPECT_EQ(e.Run("s, twice(x)"), want);
  }
}

TEST(RelocationTest, MoveWithoutResizeAndSmallerBlock) {
  ImageEngine e(kBlock);
  ASSERT_EQ(e.Run(kSetup), "");
  const std::string want = e.Run("twice(x)");
  ASSERT_EQ(e.MoveTo(kBlock, 0), kOk);
  EXPECT_EQ(e.Run("twice(x)"), want);
  EXPECT_EQ(e.MoveTo(kBlock / 2, kErrDataOverflow), kErrInit);
  EXPECT_EQ(e.Run("twice(x)"), want);
}

// Growing the block while a cooperative thread runs keeps both threads'
// stacks; the base thread is current afterwards and the thread still runs
// to its end. Data and heap growth leave the code in place, so the stacks
// stay equal byte for byte; code growth moves the code under the frames.
TEST(RelocationTest, GrowingWhileAThreadRunsKeepsBothThreads) {
  const std::string want = ThreadScenarioOutput(kBlock);
  struct Case {
    int code;
    bool same_bytes;
  } cases[] = {{kErrDataOverflow, true}, {kErrVarOverflow, true}, {kErrCodeOverflow, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ImageEngine e(kBlock, true);
    ASSERT_EQ(e.Run(kThreadFunctions), "");
    ASSERT_EQ(e.Run("x = 7;"), "");
    ASSERT_EQ(e.StartUntilAThreadRuns(kThreadCommand), kErrSuspended);
    const int32_t id = e.ctx->current_thread;
    ASSERT_NE(id, 0);
    const std::vector<uint8_t> base = ThreadStackBytes(e.ctx, 0);
    const std::vector<uint8_t> thread = ThreadStackBytes(e.ctx, id);
    const int32_t heap_before = e.ctx->heap_capacity;
    const int32_t table_before = e.ctx->definition_capacity;
    ASSERT_EQ(e.MoveTo(2 * kBlock, c.code), kOk);
    EXPECT_EQ(e.ctx->current_thread, 0);
    if (c.code == kErrVarOverflow) {
      EXPECT_GT(e.ctx->heap_capacity, heap_before);
    }
    if (c.code == kErrCodeOverflow) {
      EXPECT_GT(e.ctx->definition_capacity, table_before);  // the code moved
    }
    if (c.same_bytes) {
      EXPECT_EQ(ThreadStackBytes(e.ctx, 0), base);
      EXPECT_EQ(ThreadStackBytes(e.ctx, id), thread);
    } else {
      EXPECT_EQ(ThreadStackBytes(e.ctx, id).size(), thread.size());
    }
    EXPECT_EQ(e.Finish(), kOk);
    EXPECT_EQ(e.output, want);
    EXPECT_EQ(e.ctx->thread_list, 0);
    EXPECT_EQ(e.Run("disp(x + b)"), "        13\n");
  }
}

}  // namespace
}  // namespace relocation_test
}  // namespace kvx
