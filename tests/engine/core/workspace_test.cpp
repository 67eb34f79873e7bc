/*
 * Checks the state that ResetWorkspace and ResetEngine leave, mostly by reading raw frame, heap
 * and definition words. A workspace reset rebuilds frame 0 with empty slots and frees the blocks
 * the old slots held, but not a block that a counted global definition holds. An engine reset
 * restores the display format only when its flag is set.
 */
#include "tests/support/frames_test_support.h"
#include "engine/core/variables.h"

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
  // The names follow the 22 header words and the 16 slots, so the first one starts at word 38.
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
  // Entries are 16 bytes, so entry 1 starts at byte 16. The count must become 2 for the reset to
  // see it.
  int32_t entry[4] = {1, 0, global, -1};
  std::memcpy(reinterpret_cast<uint8_t*>(CodeBase(ctx)) + 16, entry, 16);
  ctx->definition_count = 2;
  ResetWorkspace(ctx);
  EXPECT_EQ(FrameAt(ctx, 0)[22], -1);
  EXPECT_FALSE(HeapHeaderInUse(ReadHeapHeader(HeapBase(ctx), local - 1)));
  EXPECT_TRUE(HeapHeaderInUse(ReadHeapHeader(HeapBase(ctx), global - 1)));
}

TEST(WorkspaceTest, ResetEngineKeepsDisplayFormatWithoutFlag) {
  ContextFixture fx(65536);
  EngineContext* ctx = fx.ctx;
  // Both values differ from the defaults checked below, 4 and 1, so a kept value can be told from
  // a restored one.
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

}  // namespace
}  // namespace kvx
