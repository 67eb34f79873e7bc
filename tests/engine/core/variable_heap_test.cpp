#include "engine/core/variable_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "tests/engine/core/core_test_fixture.h"

namespace kvx {
namespace {

TEST(VariableHeap, FirstAllocationSplitsFreshHeap) {
  ContextFixture f;
  const int32_t h = f.ctx->heap_capacity;
  int32_t idx = -1;
  ASSERT_EQ(AllocHeapBlock(f.ctx, 10, &idx), kOk);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(ReadHeapHeader(HeapBase(f.ctx), 0), InUseHeapHeader(10u));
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
  EXPECT_EQ(ReadHeapHeader(HeapBase(f.ctx), 0), InUseHeapHeader(8u));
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
  EXPECT_EQ(ReadHeapHeader(HeapBase(f.ctx), 6), InUseHeapHeader(2u));
}

// The high word of an in-use block's header counts its holders beyond the
// first: a block taken has one holder whatever the word held before, and
// freeing a block that others hold takes one holder off, the block kept.
TEST(VariableHeap, TakenBlockHasOneHolder) {
  ContextFixture f;
  HeapBase(f.ctx)[0] |= 0x1234567800000000ULL;
  int32_t a;
  ASSERT_EQ(AllocHeapBlock(f.ctx, 2, &a), kOk);
  EXPECT_EQ(HeapBase(f.ctx)[0] >> 32, 0u);
  EXPECT_EQ(HeapShareCount(HeapBase(f.ctx), a), 0u);
}

TEST(VariableHeap, FreeingASharedBlockTakesOneHolderOff) {
  ContextFixture f;
  int32_t a, b;
  ASSERT_EQ(AllocHeapBlock(f.ctx, 4, &a), kOk);
  SetHeapShareCount(HeapBase(f.ctx), a, 2);
  FreeHeapBlock(f.ctx, a);
  EXPECT_EQ(HeapShareCount(HeapBase(f.ctx), a), 1u);
  FreeHeapBlock(f.ctx, a);
  EXPECT_EQ(HeapShareCount(HeapBase(f.ctx), a), 0u);
  EXPECT_TRUE(HeapHeaderInUse(ReadHeapHeader(HeapBase(f.ctx), a - 1)));
  // Still in use: a new block goes after it.
  ASSERT_EQ(AllocHeapBlock(f.ctx, 4, &b), kOk);
  EXPECT_NE(b, a);
  FreeHeapBlock(f.ctx, a);
  EXPECT_FALSE(HeapHeaderInUse(ReadHeapHeader(HeapBase(f.ctx), a - 1)));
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
  WriteHeapHeader(from.data(), 0, InUseHeapHeader(3u));
  WriteHeapHeader(from.data(), 4, 10u);
  from[1] = 42;
  MoveHeap(from.data(), 16, to.data(), 24);
  EXPECT_EQ(to[1], 42u);
  EXPECT_EQ(ReadHeapHeader(to.data(), 16), 7u);
}

// Every block whose header lies below the search start is in use, and the
// start is a header index or the capacity.
void ExpectSearchStartValid(EngineContext* ctx) {
  const uint64_t* base = HeapBase(ctx);
  int64_t i = 0;
  while (i < ctx->heap_search_start) {
    uint32_t h = ReadHeapHeader(base, static_cast<int32_t>(i));
    ASSERT_TRUE(HeapHeaderInUse(h)) << "free block at " << i << " below start "
                                << ctx->heap_search_start;
    i += int64_t{HeapHeaderSize(h)} + 1;
  }
  EXPECT_EQ(i, ctx->heap_search_start);
  // Above the search start and below the fit start, every free block merged
  // with its free successors is smaller than the fit size; the fit start is
  // the header of a block in use.
  const int32_t fit = ctx->heap_fit_start;
  if (fit <= ctx->heap_search_start) return;
  while (i < fit) {
    const uint32_t h = ReadHeapHeader(base, static_cast<int32_t>(i));
    uint32_t s = HeapHeaderSize(h);
    if (!HeapHeaderInUse(h)) {
      s = MergedFreeSize(base, ctx->heap_capacity, static_cast<int32_t>(i), s);
      ASSERT_LT(s, static_cast<uint32_t>(ctx->heap_fit_size)) << "free block at " << i;
    }
    i += int64_t{s} + 1;
  }
  ASSERT_EQ(i, fit);
  EXPECT_TRUE(HeapHeaderInUse(ReadHeapHeader(base, fit)));
}

// Allocates blocks of the given sizes, one after another from a fresh heap:
// their data indices.
std::vector<int32_t> AllocInTurn(EngineContext* ctx, std::initializer_list<int32_t> sizes) {
  std::vector<int32_t> blocks;
  for (const int32_t n : sizes) {
    int32_t index = -1;
    EXPECT_EQ(AllocHeapBlock(ctx, n, &index), kOk);
    blocks.push_back(index);
  }
  return blocks;
}

TEST(VariableHeap, ExtendTakesInFollowingFreeBlocks) {
  ContextFixture f;
  const std::vector<int32_t> blocks = AllocInTurn(f.ctx, {4, 3, 2, 5});
  const int32_t a = blocks[0], b = blocks[1], c = blocks[2], d = blocks[3];
  const uint64_t* base = HeapBase(f.ctx);
  EXPECT_FALSE(ExtendHeapBlock(f.ctx, a, 5));  // b is in use
  EXPECT_EQ(ReadHeapHeader(base, a - 1), InUseHeapHeader(4u));
  FreeHeapBlock(f.ctx, b);
  FreeHeapBlock(f.ctx, c);
  EXPECT_FALSE(ExtendHeapBlock(f.ctx, a, 12));  // 4 + 1 + 3 + 1 + 2 = 11 words at most
  EXPECT_TRUE(ExtendHeapBlock(f.ctx, a, 6));
  EXPECT_EQ(ReadHeapHeader(base, a - 1), InUseHeapHeader(6u));
  EXPECT_EQ(ReadHeapHeader(base, a + 6), 4u);  // the rest, free
  EXPECT_EQ(f.ctx->heap_search_start, a + 6);
  EXPECT_TRUE(ExtendHeapBlock(f.ctx, a, 11));  // exactly up to d's header
  EXPECT_EQ(ReadHeapHeader(base, a - 1), InUseHeapHeader(11u));
  EXPECT_EQ(a + 11, d - 1);
  EXPECT_EQ(ReadHeapHeader(base, d - 1), InUseHeapHeader(5u));
  EXPECT_TRUE(ExtendHeapBlock(f.ctx, a, 11));
  EXPECT_FALSE(ExtendHeapBlock(f.ctx, a, 10));
  EXPECT_FALSE(ExtendHeapBlock(f.ctx, 0, 3));
  ExpectSearchStartValid(f.ctx);
}

// A block grows at its start into the free block right before its header,
// taking it whole (header and all) when its size is one less than the words
// wanted, and shrinks at its start into a new free block; the search start
// stays valid.
TEST(VariableHeap, BlocksGrowAndShrinkAtTheirStart) {
  ContextFixture f;
  const std::vector<int32_t> blocks = AllocInTurn(f.ctx, {4, 6, 3, 5});
  const int32_t b = blocks[1], c = blocks[2], d = blocks[3];
  const uint64_t* base = HeapBase(f.ctx);
  EXPECT_EQ(ExtendHeapBlockDown(f.ctx, c, 1, 100), 0);  // b is in use
  FreeHeapBlock(f.ctx, b);
  EXPECT_EQ(ExtendHeapBlockDown(f.ctx, c, 8, 100), 0);  // b holds 6 words and a header
  EXPECT_EQ(ExtendHeapBlockDown(f.ctx, c, 2, 0), 0);    // no walk allowed
  const int32_t c2 = ExtendHeapBlockDown(f.ctx, c, 2, 100);
  EXPECT_EQ(c2, c - 2);
  EXPECT_EQ(ReadHeapHeader(base, c2 - 1), InUseHeapHeader(5u));
  EXPECT_EQ(ReadHeapHeader(base, b - 1), 4u);  // b's free block, shorter
  ExpectSearchStartValid(f.ctx);
  const int32_t c3 = ExtendHeapBlockDown(f.ctx, c2, 5, 100);  // all of b's block
  EXPECT_EQ(c3, b);
  EXPECT_EQ(ReadHeapHeader(base, c3 - 1), InUseHeapHeader(10u));
  EXPECT_EQ(ExtendHeapBlockDown(f.ctx, c3, 1, 100), 0);  // a is in use
  ExpectSearchStartValid(f.ctx);
  // Back: four words at the start become a free block of three.
  const int32_t c4 = ShrinkHeapBlockFront(f.ctx, c3, 4);
  EXPECT_EQ(c4, c3 + 4);
  EXPECT_EQ(ReadHeapHeader(base, c3 - 1), 3u);
  EXPECT_EQ(ReadHeapHeader(base, c4 - 1), InUseHeapHeader(6u));
  EXPECT_EQ(c4 + 6, d - 1);
  ExpectSearchStartValid(f.ctx);
  EXPECT_EQ(ShrinkHeapBlockFront(f.ctx, c4, 6), c4);  // not below one word
  int32_t e = -1;
  ASSERT_EQ(AllocHeapBlock(f.ctx, 3, &e), kOk);  // first fit takes the words left
  EXPECT_EQ(e, c3);
}

// A block grown or shrunk at its start keeps its holders, though its new
// header lies over words that were free or its data.
TEST(VariableHeap, GrowthAtTheStartKeepsTheHolders) {
  ContextFixture f;
  const std::vector<int32_t> blocks = AllocInTurn(f.ctx, {4, 6, 3});
  uint64_t* base = HeapBase(f.ctx);
  const int32_t b = blocks[1], c = blocks[2];
  for (int32_t i = b; i < b + 6; ++i) base[i] = ~uint64_t{0};
  FreeHeapBlock(f.ctx, b);
  SetHeapShareCount(base, c, 1);
  const int32_t c2 = ExtendHeapBlockDown(f.ctx, c, 3, 100);
  ASSERT_EQ(c2, c - 3);
  EXPECT_EQ(HeapShareCount(base, c2), 1u);
  for (int32_t i = c2; i < c2 + 9; ++i) base[i] = ~uint64_t{0};
  const int32_t c3 = ShrinkHeapBlockFront(f.ctx, c2, 2);
  ASSERT_EQ(c3, c2 + 2);
  EXPECT_EQ(HeapShareCount(base, c3), 1u);
  SetHeapShareCount(base, c3, 0);
  EXPECT_EQ(HeapShareCount(base, ShrinkHeapBlockFront(f.ctx, c3, 1)), 0u);
}

// Random allocations, frees, shrinks and growths at either end of blocks:
// every block keeps its words (a pattern of its own), and the search and
// fit starts stay valid.
TEST(VariableHeap, GrowthAtEitherEndKeepsEveryBlock) {
  ContextFixture f;
  const int32_t cap = f.ctx->heap_capacity;
  struct Live {
    int32_t index;
    uint32_t words;  // words holding the block's pattern, from its start
    uint64_t tag;
  };
  std::vector<Live> live;
  uint32_t seed = 777;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  uint64_t tags = 0;
  auto fill = [&](const Live& l) {
    for (uint32_t w = 0; w < l.words; ++w) HeapBase(f.ctx)[l.index + w] = l.tag + w;
  };
  int down = 0, front = 0;
  for (int step = 0; step < 20000; ++step) {
    const uint32_t op = next(12);
    if (op < 5 || live.empty()) {
      const int32_t n = next(8) == 0 ? static_cast<int32_t>(next(cap / 8)) + 1
                                     : static_cast<int32_t>(next(12)) + 1;
      int32_t a = -1;
      if (AllocHeapBlock(f.ctx, n, &a) == kOk) {
        live.push_back({a, static_cast<uint32_t>(n), (++tags) << 32});
        fill(live.back());
      }
    } else if (op < 8) {
      const size_t k = next(static_cast<uint32_t>(live.size()));
      FreeHeapBlock(f.ctx, live[k].index);
      live[k] = live.back();
      live.pop_back();
    } else {
      Live& l = live[next(static_cast<uint32_t>(live.size()))];
      const uint32_t size = static_cast<uint32_t>(HeapBlockSize(f.ctx, l.index));
      if (op == 8) {
        const uint32_t n = next(size + 1);
        ShrinkHeapBlock(f.ctx, HeapBase(f.ctx) + l.index, n);
        l.words = std::min(l.words, n);
      } else if (op == 9) {
        if (ExtendHeapBlock(f.ctx, l.index, static_cast<int32_t>(size + next(16) + 1))) {}
      } else if (op == 10) {
        const uint32_t d = next(16) + 1;
        const int32_t moved = ExtendHeapBlockDown(f.ctx, l.index, d, next(64));
        if (moved != 0) {
          ASSERT_EQ(moved, l.index - static_cast<int32_t>(d));
          ASSERT_EQ(static_cast<uint32_t>(HeapBlockSize(f.ctx, moved)), size + d);
          // The old words now start d words in.
          std::memmove(HeapBase(f.ctx) + moved, HeapBase(f.ctx) + l.index, 8 * size_t{l.words});
          l.index = moved;
          ++down;
        }
      } else if (size > 1) {
        // The first words that still fit move up by d.
        const uint32_t d = next(size - 1) + 1;
        l.words = std::min(l.words, size - d);
        std::memmove(HeapBase(f.ctx) + l.index + d, HeapBase(f.ctx) + l.index, 8 * size_t{l.words});
        l.index = ShrinkHeapBlockFront(f.ctx, l.index, d);
        ++front;
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSearchStartValid(f.ctx)) << "step " << step;
    if (step % 500 == 0) {
      for (const Live& l : live)
        for (uint32_t w = 0; w < l.words; ++w)
          ASSERT_EQ(HeapBase(f.ctx)[l.index + w], l.tag + w) << "step " << step;
    }
  }
  for (const Live& l : live) {
    ASSERT_TRUE(HeapHeaderInUse(ReadHeapHeader(HeapBase(f.ctx), l.index - 1)));
    for (uint32_t w = 0; w < l.words; ++w) ASSERT_EQ(HeapBase(f.ctx)[l.index + w], l.tag + w);
  }
  // The blocks tile the heap.
  int64_t i = 0;
  while (i < cap)
    i += int64_t{HeapHeaderSize(ReadHeapHeader(HeapBase(f.ctx), static_cast<int32_t>(i)))} + 1;
  EXPECT_EQ(i, cap);
  EXPECT_GT(down, 50);
  EXPECT_GT(front, 100);
}

// The search and fit starts never change the block first fit chooses: a heap
// that searches from 0 every time and one that keeps its starts get the same
// offsets, errors and (merged) headers over random allocations, frees,
// shrinks and extensions.
TEST(VariableHeap, SearchStartGivesFirstFitChoices) {
  ContextFixture with, without;
  ASSERT_EQ(with.ctx->heap_capacity, without.ctx->heap_capacity);
  const int32_t cap = with.ctx->heap_capacity;
  std::vector<int32_t> live;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  int allocated = 0, overflowed = 0, fit_starts = 0;
  for (int step = 0; step < 20000; ++step) {
    const uint32_t op = next(11);
    if (op < 5 || live.empty()) {
      // Mostly small blocks, sometimes large ones that may not fit.
      const int32_t n = next(8) == 0 ? static_cast<int32_t>(next(cap / 4)) + 1
                                     : static_cast<int32_t>(next(12)) + 1;
      int32_t a = -1, b = -1;
      ResetHeapSearch(without.ctx);
      if (with.ctx->heap_fit_start > with.ctx->heap_search_start) ++fit_starts;
      const int ra = AllocHeapBlock(with.ctx, n, &a);
      const int rb = AllocHeapBlock(without.ctx, n, &b);
      ASSERT_EQ(ra, rb) << "step " << step;
      if (ra == kOk) {
        ASSERT_EQ(a, b) << "step " << step;
        live.push_back(a);
        ++allocated;
      } else {
        ++overflowed;
      }
    } else if (op < 9) {
      const size_t k = next(static_cast<uint32_t>(live.size()));
      FreeHeapBlock(with.ctx, live[k]);
      FreeHeapBlock(without.ctx, live[k]);
      live[k] = live.back();
      live.pop_back();
    } else if (op < 10) {
      const int32_t idx = live[next(static_cast<uint32_t>(live.size()))];
      const uint32_t size = static_cast<uint32_t>(HeapBlockSize(with.ctx, idx));
      const uint32_t n = next(size + 1);
      ShrinkHeapBlock(with.ctx, HeapBase(with.ctx) + idx, n);
      ShrinkHeapBlock(without.ctx, HeapBase(without.ctx) + idx, n);
    } else {
      const int32_t idx = live[next(static_cast<uint32_t>(live.size()))];
      const int32_t n = HeapBlockSize(with.ctx, idx) + static_cast<int32_t>(next(16)) + 1;
      ASSERT_EQ(ExtendHeapBlock(with.ctx, idx, n), ExtendHeapBlock(without.ctx, idx, n));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSearchStartValid(with.ctx)) << "step " << step;
  }
  // A walk from the fit start leaves the free runs below it unmerged.
  (void)MergeFreeHeapBlocks(with.ctx);
  (void)MergeFreeHeapBlocks(without.ctx);
  for (int32_t i = 0; i < cap; ++i) {
    ASSERT_EQ(ReadHeapHeader(HeapBase(with.ctx), i), ReadHeapHeader(HeapBase(without.ctx), i))
        << "word " << i;
  }
  EXPECT_GT(allocated, 1000);
  EXPECT_GT(overflowed, 10);
  EXPECT_GT(fit_starts, 100);
}

// Lays the heap out block by block from word 0 ({size, in use}); the last
// block, free, runs to the end. Every word gets a pattern (headers in their
// high half), so that a stray write shows.
void LayOutHeap(EngineContext* ctx, const std::vector<std::pair<uint32_t, bool>>& blocks) {
  uint64_t* base = HeapBase(ctx);
  for (int32_t i = 0; i < ctx->heap_capacity; ++i)
    base[i] = 0x5A5A000000000000ULL | static_cast<uint64_t>(i);
  int32_t at = 0;
  for (const auto& [size, used] : blocks) {
    WriteHeapHeader(base, at, used ? InUseHeapHeader(size) : FreeHeapHeader(size));
    at += static_cast<int32_t>(size) + 1;
  }
  WriteHeapHeader(base, at, static_cast<uint32_t>(ctx->heap_capacity - at - 1));
}

// The inline first step of AllocHeapBlock (the block at the search start,
// merged with the free blocks after it) against the walk alone on equal
// heaps: same code, index, search start and every heap word.
TEST(VariableHeap, FirstStepMatchesTheWalk) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, bool>> blocks;
    int32_t start;  // search start (a header index)
    int32_t n;
  };
  const int32_t tail = -100;   // n: the whole free tail after the blocks
  const int32_t beyond = -101;  // n: the heap's capacity, which never fits
  const std::vector<Case> cases = {
      {"exact fit before a block in use", {{3, true}, {4, false}, {2, true}}, 4, 4},
      {"split before a block in use", {{3, true}, {4, false}, {2, true}}, 4, 2},
      {"split leaving size 0", {{3, true}, {4, false}, {2, true}}, 4, 3},
      {"two merged, exact", {{3, true}, {2, false}, {3, false}, {1, true}}, 4, 6},
      {"two merged, split", {{3, true}, {2, false}, {3, false}, {1, true}}, 4, 4},
      {"merged into the tail", {{3, true}, {2, false}, {1, false}}, 4, 9},
      {"merged too small: the walk goes on",
       {{3, true}, {1, false}, {1, false}, {2, true}, {10, false}, {1, true}}, 4, 5},
      {"nothing fits", {{3, true}, {1, false}, {2, true}}, 4, beyond},
      {"start on a block in use", {{3, true}, {2, true}, {5, false}, {1, true}}, 4, 3},
      {"start at 0", {{2, false}, {3, true}}, 0, 2},
      {"the whole tail", {{3, true}}, 4, tail},
      {"zero words", {{3, true}, {4, false}, {1, true}}, 4, 0},
      {"negative size", {{3, true}, {4, false}, {1, true}}, 4, -1},
      {"above the size mask", {{3, true}, {4, false}, {1, true}}, 4,
       static_cast<int32_t>(kMaxHeapBlockWords) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContextFixture inline_step, walk;
    ASSERT_EQ(inline_step.ctx->heap_capacity, walk.ctx->heap_capacity);
    const int32_t cap = walk.ctx->heap_capacity;
    int32_t used = 0;
    for (const auto& b : c.blocks) used += static_cast<int32_t>(b.first) + 1;
    const int32_t n = c.n == tail ? cap - used - 1 : c.n == beyond ? cap : c.n;
    for (EngineContext* ctx : {inline_step.ctx, walk.ctx}) {
      LayOutHeap(ctx, c.blocks);
      ctx->heap_search_start = c.start;
    }
    int32_t a = -7, b = -7;
    const int ra = AllocHeapBlock(inline_step.ctx, n, &a);
    const int rb = AllocHeapBlockWalk(walk.ctx, n, &b);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(a, b);
    EXPECT_EQ(inline_step.ctx->heap_search_start, walk.ctx->heap_search_start);
    for (int32_t i = 0; i < cap; ++i)
      ASSERT_EQ(HeapBase(inline_step.ctx)[i], HeapBase(walk.ctx)[i]) << "word " << i;
  }
}

// A congruent block: its data word `lead` lies at the address of `like`
// modulo the granule, the words skipped before it stay a free block, and the
// blocks still tile the heap. Rows: words taken before, n, lead, the wanted
// residue in words, the granule in bytes.
TEST(VariableHeap, CongruentBlockLinesUpWithTheGivenAddress) {
  struct Case {
    int32_t before, n, lead;
    uintptr_t residue_words;
    size_t granule;
  };
  const Case cases[] = {
      {0, 40, 2, 0, 4096},     {0, 40, 2, 1, 4096},    {7, 300, 2, 511, 4096},
      {3, 1000, 0, 100, 4096}, {0, 10, 2, 5, 64},      {1, 600, 2, 0, 8192},
  };
  for (const Case& c : cases) {
    ContextFixture f(1 << 16);
    int32_t first = 0, idx = 0;
    if (c.before > 0) {
      ASSERT_EQ(AllocHeapBlock(f.ctx, c.before, &first), kOk);
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(HeapBase(f.ctx));
    const uintptr_t like = (base / c.granule + 5) * c.granule + 8 * c.residue_words;
    ASSERT_EQ(AllocCongruentHeapBlock(f.ctx, c.n, c.lead, reinterpret_cast<const void*>(like),
                                      c.granule, &idx), kOk);
    const uintptr_t at = reinterpret_cast<uintptr_t>(HeapBase(f.ctx) + idx + c.lead);
    EXPECT_EQ((at - like) % c.granule, 0u) << c.n;
    const uint64_t* heap = HeapBase(f.ctx);
    EXPECT_EQ(ReadHeapHeader(heap, idx - 1), InUseHeapHeader(static_cast<uint32_t>(c.n)));
    // Every block from the first on tiles the heap; only the two taken are in use.
    int32_t in_use = 0, i = 0;
    for (; i < f.ctx->heap_capacity;) {
      const uint32_t h = ReadHeapHeader(heap, i);
      in_use += HeapHeaderInUse(h);
      if (HeapHeaderInUse(h)) {
        EXPECT_TRUE(i + 1 == idx || i + 1 == first) << i;
      }
      i += 1 + static_cast<int32_t>(HeapHeaderSize(h));
    }
    EXPECT_EQ(i, f.ctx->heap_capacity);
    EXPECT_EQ(in_use, c.before > 0 ? 2 : 1);
    // The words skipped before the block are taken by an ordinary request.
    int32_t next = 0;
    const int32_t skipped = idx - 1 - (c.before > 0 ? first + c.before : 0);
    if (skipped > 1) {
      ASSERT_EQ(AllocHeapBlock(f.ctx, skipped - 1, &next), kOk);
      EXPECT_LT(next, idx);
    }
  }
}

TEST(VariableHeap, CongruentBlockRefusedWhenNoFreeBlockHoldsIt) {
  ContextFixture f(1 << 16);
  const int32_t cap = f.ctx->heap_capacity;
  int32_t idx = 0;
  const uintptr_t base = reinterpret_cast<uintptr_t>(HeapBase(f.ctx));
  // The whole heap less a word, wanted one word past where it would start.
  const void* like = reinterpret_cast<const void*>(base + 16);
  EXPECT_EQ(AllocCongruentHeapBlock(f.ctx, cap - 1, 0, like, 4096, &idx), kErrVarOverflow);
  EXPECT_EQ(ReadHeapHeader(HeapBase(f.ctx), 0), static_cast<uint32_t>(cap - 1));
  EXPECT_EQ(AllocHeapBlock(f.ctx, cap - 1, &idx), kOk);
}

}  // namespace
}  // namespace kvx
