#include "tests/engine/core/frames_test_support.h"
#include "engine/core/variables.h"
#include "tests/engine/core/context_image_test_engine.h"

namespace kvx {
namespace {

TEST(WorkspaceTest, BaseFrameWordsAfterReset) {
  ContextFixture fx(65536);
  EngineContext* ctx = fx.ctx;
  ResetWorkspace(ctx);
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
  EXPECT_EQ(ctx->current_frame, 0);
  const int32_t* f = FrameAt(ctx, 0);
  const struct { int word; int32_t value; } cases[] = {
      {0, 6}, {2, -1}, {3, 0}, {8, 0}, {9, -1}, {10, 0}, {11, 1}, {12, 0}, {14, 0},
      {15, 16}, {16, 0}, {17, 0}, {18, -1}, {19, -1}, {20, 0}, {21, 0}};
  for (const auto& c : cases) EXPECT_EQ(f[c.word], c.value) << "word " << c.word;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(f[22 + i], -1);
  EXPECT_STREQ(reinterpret_cast<const char*>(f + 38), "ans");
  EXPECT_EQ(GetVariableNamePtr(ctx, 0), reinterpret_cast<const char*>(f + 38));
}

TEST(WorkspaceTest, ResetFreesLocalsAndKeepsGlobals) {
  ContextFixture fx(65536);
  EngineContext* ctx = fx.ctx;
  ResetWorkspace(ctx);
  ASSERT_EQ(PushReal(ctx, 7), kOk);
  ASSERT_EQ(StoreVariable(ctx, 0), kOk);
  int32_t local = FrameAt(ctx, 0)[22];
  // A global definition whose value block must survive.
  int32_t global = 0;
  ASSERT_EQ(AllocHeapBlock(ctx, 3, &global), kOk);
  int32_t entry[4] = {1, 0, global, -1};
  std::memcpy(reinterpret_cast<uint8_t*>(CodeBase(ctx)) + 16, entry, 16);
  ctx->definition_count = 2;
  ResetWorkspace(ctx);
  EXPECT_EQ(FrameAt(ctx, 0)[22], -1);
  EXPECT_EQ(ReadHeapHeader(HeapBase(ctx), local - 1) & kHeapInUse, 0u);
  EXPECT_NE(ReadHeapHeader(HeapBase(ctx), global - 1) & kHeapInUse, 0u);
}

TEST(WorkspaceTest, ResetEngineKeepsDisplayFormatWithoutFlag) {
  ContextFixture fx(65536);
  EngineContext* ctx = fx.ctx;
  ctx->display.digits = 9;
  ctx->optimization_level = 4;
  ResetEngine(ctx, false);
  EXPECT_EQ(ctx->display.digits, 9);
  EXPECT_EQ(ctx->definition_count, 1);
  EXPECT_EQ(FindName(ctx, "throwAsCaller", -1), ctx->standard_name_ids[kStdNameThrowAsCaller]);
  ResetEngine(ctx, true);
  EXPECT_EQ(ctx->display.digits, 4);
  EXPECT_EQ(ctx->optimization_level, 1);
}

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
      EXPECT_NE(ReadHeapHeader(HeapBase(e.ctx), e.ctx->semaphore_table - 1) & kHeapInUse, 0u);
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
