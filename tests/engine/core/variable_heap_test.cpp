#include "engine/core/variable_heap.h"

#include <gtest/gtest.h>

#include "tests/engine/core/core_test_fixture.h"

namespace kvx {
namespace {

TEST(VariableHeap, FirstAllocationSplitsFreshHeap) {
  ContextFixture f;
  const int32_t h = f.ctx->heap_capacity;
  int32_t idx = -1;
  ASSERT_EQ(AllocHeapBlock(f.ctx, 10, &idx), kOk);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(ReadHeapHeader(HeapBase(f.ctx), 0), 10u | kHeapInUse);
  EXPECT_EQ(ReadHeapHeader(HeapBase(f.ctx), 11), static_cast<uint32_t>(h - 10 - 2));
  EXPECT_EQ(CountHeapUsed(f.ctx), 11);
}

TEST(VariableHeap, ZeroWordsAndExhaustion) {
  ContextFixture f;
  const int32_t h = f.ctx->heap_capacity;
  int32_t idx = -1;
  EXPECT_EQ(CountHeapUsed(f.ctx), 0);
  ASSERT_EQ(AllocHeapBlock(f.ctx, 0, &idx), kOk);
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(AllocHeapBlock(f.ctx, h, &idx), kErrVarOverflow);
  ASSERT_EQ(AllocHeapBlock(f.ctx, h - 1, &idx), kOk);
  EXPECT_EQ(CountHeapUsed(f.ctx), h);
  EXPECT_EQ(AllocHeapBlock(f.ctx, 1, &idx), kErrVarOverflow);
  EXPECT_EQ(AllocHeapBlock(f.ctx, -1, &idx), kErrVarOverflow);
}

TEST(VariableHeap, MergesFreedNeighbours) {
  ContextFixture f;
  int32_t a, b, c;
  ASSERT_EQ(AllocHeapBlock(f.ctx, 3, &a), kOk);
  ASSERT_EQ(AllocHeapBlock(f.ctx, 4, &b), kOk);
  ASSERT_EQ(AllocHeapBlock(f.ctx, f.ctx->heap_capacity - 9 - 1, &c), kOk);  // rest of heap
  FreeHeapBlock(f.ctx, a);
  FreeHeapBlock(f.ctx, b);
  int32_t d = -1;
  ASSERT_EQ(AllocHeapBlock(f.ctx, 8, &d), kOk);  // 3 + 4 + 1
  EXPECT_EQ(d, 1);
  EXPECT_EQ(ReadHeapHeader(HeapBase(f.ctx), 0), 8u | kHeapInUse);
  EXPECT_EQ(AllocHeapBlock(f.ctx, 1, &d), kErrVarOverflow);
}

TEST(VariableHeap, SplitLeavesZeroSizeFreeBlock) {
  ContextFixture f;
  int32_t a, b, c;
  ASSERT_EQ(AllocHeapBlock(f.ctx, 5, &a), kOk);
  ASSERT_EQ(AllocHeapBlock(f.ctx, 2, &b), kOk);
  FreeHeapBlock(f.ctx, a);
  ASSERT_EQ(AllocHeapBlock(f.ctx, 4, &c), kOk);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(ReadHeapHeader(HeapBase(f.ctx), 5), 0u);  // free, size 0
  EXPECT_EQ(ReadHeapHeader(HeapBase(f.ctx), 6), 2u | kHeapInUse);
}

TEST(VariableHeap, HeaderLeavesHighWordAlone) {
  ContextFixture f;
  HeapBase(f.ctx)[0] |= 0x1234567800000000ULL;
  int32_t a;
  ASSERT_EQ(AllocHeapBlock(f.ctx, 2, &a), kOk);
  EXPECT_EQ(HeapBase(f.ctx)[0] >> 32, 0x12345678u);
}

TEST(VariableHeap, MergeBeforeSaveFindsTrailingFreeBlock) {
  ContextFixture f;
  int32_t a, b;
  ASSERT_EQ(AllocHeapBlock(f.ctx, 3, &a), kOk);
  ASSERT_EQ(AllocHeapBlock(f.ctx, 3, &b), kOk);
  EXPECT_EQ(MergeFreeHeapBlocks(f.ctx), 8);
  FreeHeapBlock(f.ctx, b);
  EXPECT_EQ(MergeFreeHeapBlocks(f.ctx), 4);
  EXPECT_EQ(ReadHeapHeader(HeapBase(f.ctx), 4), static_cast<uint32_t>(f.ctx->heap_capacity - 5));
  ASSERT_EQ(AllocHeapBlock(f.ctx, f.ctx->heap_capacity - 5, &b), kOk);
  EXPECT_EQ(MergeFreeHeapBlocks(f.ctx), f.ctx->heap_capacity);
}

TEST(VariableHeap, MoveHeapAddsFreeTail) {
  std::vector<uint64_t> from(16), to(24);
  WriteHeapHeader(from.data(), 0, 3u | kHeapInUse);
  WriteHeapHeader(from.data(), 4, 10u);
  from[1] = 42;
  MoveHeap(from.data(), 16, to.data(), 24);
  EXPECT_EQ(to[1], 42u);
  EXPECT_EQ(ReadHeapHeader(to.data(), 16), 7u);
}

}  // namespace
}  // namespace kvx
