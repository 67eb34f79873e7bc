#include "engine/core/workspace.h"

#include "engine/core/variable_heap.h"
#include "tests/engine/api/context_image_test_engine.h"
#include "tests/support/frames_test_support.h"

namespace kvx {
namespace {

// A reset while a cooperative thread runs empties the base thread's own
// stacks, not the thread's, and drops the threads. Semaphores survive a
// workspace reset (globals may hold their ids) and go with the whole engine;
// their ids are never given again.
TEST(WorkspaceTest, ResetsWhileAThreadRunsReturnToTheBaseThread) {
  struct Case {
    bool engine;  // ResetEngine, else ResetWorkspace
    const char* probe;
    const char* expect;
  } cases[] = {
      {false, "disp(semaphorelock(1) + 0); disp(semaphorenew());", "         1\n         2\n"},
      {true, "disp(semaphorenew());", "         2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    ImageEngine e(size_t{256} << 10, true);
    ASSERT_EQ(e.Run(kThreadFunctions), "");
    ASSERT_EQ(e.Run("s = semaphorenew();"), "");
    const uintptr_t desc = e.ctx->descriptor_base_offset;
    const uintptr_t data = e.ctx->data_base_offset;
    const int32_t desc_capacity = e.ctx->descriptor_capacity;
    ASSERT_EQ(e.StartUntilAThreadRuns(kThreadCommand), kErrSuspended);
    ASSERT_NE(e.ctx->current_thread, 0);
    if (c.engine) {
      ResetEngine(e.ctx, false);
      EXPECT_EQ(e.ctx->descriptor_top, 0);
      EXPECT_EQ(e.ctx->semaphore_table, -1);
    }
    ResetWorkspace(e.ctx);
    EXPECT_EQ(e.ctx->current_thread, 0);
    EXPECT_EQ(e.ctx->thread_list, 0);
    EXPECT_EQ(e.ctx->descriptor_base_offset, desc);
    EXPECT_EQ(e.ctx->data_base_offset, data);
    EXPECT_EQ(e.ctx->descriptor_capacity, desc_capacity);
    EXPECT_EQ(e.ctx->descriptor_top, kBaseFrameTop);
    if (!c.engine) {
      ASSERT_GT(e.ctx->semaphore_table, 0);
      EXPECT_TRUE(HeapHeaderInUse(ReadHeapHeader(HeapBase(e.ctx), e.ctx->semaphore_table - 1)));
    }
    EXPECT_EQ(e.Finish(), kOk);
    EXPECT_EQ(e.output, "");  // the thread is gone
    EXPECT_EQ(e.Run(c.probe), c.expect);
    // The freed thread block is heap space again: a new thread runs.
    if (!c.engine) {
      EXPECT_EQ(e.Run("threadnew('summer', [], 3, 2);"), "      2006\n");
    }
  }
}

}  // namespace
}  // namespace kvx
