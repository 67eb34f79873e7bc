/*
 * Checks how an arena of double cells is divided into used and free blocks, and how plot lists are
 * opened, grown, committed, moved and reclaimed in it. A test lays out a chain of blocks by hand
 * or builds one through commits, runs an operation, then reads the chain back as signed sizes and
 * compares it with the expected one. Lists are written through the pointer that a search or a
 * reopen hands out, and get their size and owner when they are committed. A random run at the end
 * compares the arena with a plain map of vectors after each step.
 */
#include "graphics/commands/plot_arena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace kvx {
namespace {

// A region of cells with helpers to lay out block chains by hand: each
// entry is +size (used, owner given) or -size (free).
struct Arena {
  // The capacity is four less than the region, so Arena(24) has 20 cells to lay out. EXPECT is
  // used because ASSERT returns a value from its function, which a constructor cannot do.
  explicit Arena(int32_t cells) : region(static_cast<size_t>(cells), 0.0) {
    EXPECT_EQ(InitPlotArena(base(), cells), 0);
  }
  double* base() { return region.data(); }
  // Indexes count within the chain: a used block at i keeps its size at i, its owner at i + 1 and
  // its data from i + 2.
  double* cell(int32_t i) { return PlotArenaCell(base(), i); }
  struct Block {
    int32_t size;  // > 0 used, < 0 free
    int32_t owner = 0;
  };
  // Leaves the header alone, so the compacted flag set by InitPlotArena stays set even over a
  // fragmented layout. A test that needs it cleared has to free or truncate a block first.
  void Lay(const std::vector<Block>& blocks) {
    int32_t i = 0;
    for (const Block& b : blocks) {
      *cell(i) = b.size;
      // A free block may be a single cell, as in {-1}, and then cell i + 1 already belongs to the
      // next block.
      if (b.size > 0) *cell(i + 1) = b.owner;
      i += std::abs(b.size);
    }
    // The sizes must add up to the capacity, such as 4 + 3 + 5 + 4 = 16 for 20 cells. A failed
    // ASSERT here leaves Lay, not the test that called it.
    ASSERT_EQ(i, PlotArenaCapacity(base()));
  }
  // The chain as signed sizes.
  std::vector<int32_t> Chain() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < PlotArenaCapacity(base());) {
      const int32_t s = static_cast<int32_t>(*cell(i));
      out.push_back(s);
      // A zero size would not advance i, so it is recorded and ends the walk, which would
      // otherwise loop for ever.
      if (s == 0) break;
      i += std::abs(s);
    }
    return out;
  }
  // Resizing this vector can move the storage, so base() must be asked again and older data
  // pointers are lost.
  std::vector<double> region;
};

TEST(PlotArena, InitOverThousandCells) {
  Arena a(1000);
  EXPECT_EQ(PlotArenaCapacity(a.base()), 996);
  EXPECT_TRUE(PlotArenaCompacted(a.base()));
  double* data = nullptr;
  int32_t capacity = 0, total = 0;
  // The total counts whole blocks, 996 cells; the capacity leaves out the size and owner cells,
  // 996 - 2 = 994.
  FindLargestFreePlotBlock(a.base(), &data, &capacity, true, &total);
  EXPECT_EQ(capacity, 994);
  EXPECT_EQ(total, 996);
  EXPECT_EQ(data, a.cell(2));
  EXPECT_TRUE(CheckPlotArena(a.base()));
  // Header: little-endian capacity, flag byte, zero bytes.
  unsigned char h[8];
  std::memcpy(h, a.base(), 8);
  // 996 is 3 * 256 + 228, so the first two bytes are 228 and 3. Byte 4 is the compacted flag, set
  // from the start.
  const unsigned char want[8] = {996 & 255, 996 >> 8, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(h, want, 8), 0);
}

TEST(PlotArena, TooSmallRegionIsRefused) {
  std::vector<double> r(3);
  EXPECT_EQ(InitPlotArena(r.data(), 3), kErrExhaustedResources);
  Arena empty(4);
  EXPECT_EQ(PlotArenaCapacity(empty.base()), 0);
  EXPECT_TRUE(CheckPlotArena(empty.base()));
  int32_t capacity = 0;
  FindLargestFreePlotBlock(empty.base(), nullptr, &capacity, true, nullptr);
  // Without a free block the capacity is -3, not 0, so a caller must test for a positive count
  // before it writes.
  EXPECT_EQ(capacity, -3);
}

TEST(PlotArena, LargestFreeBlockMergesAndPrefersFirst) {
  // The index is the cell where the chosen block starts, with the data two cells on. For "no free
  // block" it is -1, and the pointer, cell(1), is no place to write.
  struct Case {
    const char* what;
    std::vector<Arena::Block> layout;
    int32_t capacity, total, index;
    std::vector<int32_t> chain_after;
  };
  // In the first row the free 3 and 5 follow a used 4, so the merged block starts at cell 4 and
  // holds 8 - 2 = 6 data cells. In the second row both free blocks have 4 cells and the earlier
  // one wins. In the last row even the single cell joins in: 1 + 2 + 3 = 6.
  const std::vector<Case> cases = {
      {"3 + 5 merge into 8", {{4, 1}, {-3}, {-5}, {4, 2}}, 6, 8, 4, {4, -8, 4}},
      {"equal sizes: first", {{-4}, {4, 1}, {-4}, {4, 2}}, 2, 8, 0, {-4, 4, -4, 4}},
      {"no free block", {{8, 1}, {8, 2}}, -3, 0, -1, {8, 8}},
      {"run of three", {{-1}, {-2}, {-3}, {10, 1}}, 4, 6, 0, {-6, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arena a(20);
    a.Lay(c.layout);
    double* data = nullptr;
    int32_t capacity = 0, total = 0;
    // Compaction is not allowed here, so chain_after shows the effect of merging alone.
    FindLargestFreePlotBlock(a.base(), &data, &capacity, false, &total);
    EXPECT_EQ(capacity, c.capacity);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(data, a.cell(c.index + 2));
    EXPECT_EQ(a.Chain(), c.chain_after);
  }
}

TEST(PlotArena, LazyCompaction) {
  // Free 3 + 3 + 5 of 40 cells is fragmented; compaction runs only when
  // allowed and something was freed since the last compaction.
  Arena a(44);
  a.Lay({{3, 1}, {-3}, {10, 2}, {-3}, {16, 3}, {-5}});
  FreePlotBlock(a.base(), 99);  // no such owner: the flag stays
  int32_t capacity = 0;
  FindLargestFreePlotBlock(a.base(), nullptr, &capacity, true, nullptr);
  EXPECT_EQ(capacity, 3) << "compacted flag still set: no compaction";
  TruncatePlotBlock(a.base(), 1, 0);  // frees 3 cells, clears the flag
  EXPECT_FALSE(PlotArenaCompacted(a.base()));
  // The 3 cells just freed touch the free 3 behind them, and 6 - 2 = 4 beats the 5 - 2 = 3 of the
  // last block.
  FindLargestFreePlotBlock(a.base(), nullptr, &capacity, false, nullptr);
  EXPECT_EQ(capacity, 4) << "merging without compaction: 3 + 3";
  FindLargestFreePlotBlock(a.base(), nullptr, &capacity, true, nullptr);
  // The used 10 and 16 leave 40 - 26 = 14 cells in one block, hence 12 for data.
  EXPECT_EQ(capacity, 12);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{10, 16, -14}));
  EXPECT_TRUE(PlotArenaCompacted(a.base()));
}

TEST(PlotArena, CompactionSlidesUsedBlocksAndReportsAddress) {
  Arena a(30);
  // Owner 7 starts at cell 2 and owner 8 at cell 11, which puts their data at cells 4, 5 and 13.
  a.Lay({{-2}, {4, 7}, {-5}, {3, 8}, {-12}});
  *a.cell(4) = 41;
  *a.cell(5) = 42;
  *a.cell(13) = 43;
  // Returns the address just behind the last used cell: 7 cells are 56 bytes, plus 24 before the
  // chain, 80 in all.
  double* end = CompactPlotArena(a.base());
  const int32_t used = 7;
  EXPECT_EQ(reinterpret_cast<char*>(end) - reinterpret_cast<char*>(a.base()), 8 * used + 24);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{4, 3, -19}));
  double* data = nullptr;
  int32_t n = 0;
  // Owner 7 slid down by 2 cells and owner 8 by 7, so older pointers are stale and the lists are
  // looked up again by owner.
  ASSERT_TRUE(FindPlotBlock(a.base(), 7, &data, &n));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(data[0], 41);
  EXPECT_EQ(data[1], 42);
  ASSERT_TRUE(FindPlotBlock(a.base(), 8, &data, &n));
  EXPECT_EQ(data[0], 43);
}

TEST(PlotArena, Resize) {
  Arena a(24);  // capacity 20
  a.Lay({{-4}, {6, 1}, {-10}});
  EXPECT_EQ(ResizePlotArena(a.base(), 24), 0);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{-4, 6, -10})) << "same size changes nothing";
  // The storage has to grow first, because the resize writes a free block into the added cells, 36
  // - 20 = 16 of them.
  a.region.resize(40);
  EXPECT_EQ(ResizePlotArena(a.base(), 40), 0);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{-4, 6, -10, -16})) << "grown: appended, not merged";
  // Shrinking compacts: the 6 used cells slide to the front and the other 10 - 6 = 4 become one
  // free block.
  EXPECT_EQ(ResizePlotArena(a.base(), 14), 0);
  EXPECT_EQ(PlotArenaCapacity(a.base()), 10);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{6, -4}));
  // The used cells would fill the new capacity exactly, and that is refused. The old capacity of
  // 10 stays in force.
  EXPECT_EQ(ResizePlotArena(a.base(), 10), kErrExhaustedResources) << "6 used, capacity 6";
  EXPECT_EQ(PlotArenaCapacity(a.base()), 10);
  EXPECT_TRUE(PlotArenaCompacted(a.base()));
  EXPECT_TRUE(CheckPlotArena(a.base()));
}

TEST(PlotArena, CommitAndFind) {
  Arena a(24);
  double* data = nullptr;
  int32_t capacity = 0;
  FindLargestFreePlotBlock(a.base(), &data, &capacity, true, nullptr);
  data[0] = 5;
  data[1] = 6;
  // Two data cells plus size and owner make a block of 4, and the other 16 are split off as a free
  // block. The list stays where it was written, so the look-up returns the same pointer.
  EXPECT_EQ(CommitPlotBlock(a.base(), 3, data, 2), 0);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{4, -16}));
  double* found = nullptr;
  int32_t n = 0;
  ASSERT_TRUE(FindPlotBlock(a.base(), 3, &found, &n));
  EXPECT_EQ(found, data);
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(FindPlotBlock(a.base(), 4, nullptr, nullptr));
  // A commit that fills its free block exactly leaves no remainder.
  FindLargestFreePlotBlock(a.base(), &data, &capacity, true, nullptr);
  EXPECT_EQ(CommitPlotBlock(a.base(), 4, data, capacity), 0);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{4, 16}));
  EXPECT_TRUE(CheckPlotArena(a.base()));
}

TEST(PlotArena, CommitRefusesAddressesThatAreNoFreeBlock) {
  Arena a(24);
  a.Lay({{4, 1}, {-6}, {-10}});
  // The snapshot takes in the header too, so a refused commit may not change a single cell.
  const std::vector<double> before = a.region;
  struct Case {
    const char* what;
    double* data;
    int32_t cells;
  };
  // Free blocks start at cells 4 and 10, so their data addresses are cells 6 and 12. Five cells at
  // cell 6 need 5 + 2 = 7 of a 6-cell block; the free block behind it does not help, because a
  // commit does not merge.
  const Case cases[] = {
      {"inside a block", a.cell(3), 1},
      {"another instance's block", a.cell(2), 2},
      {"too many cells", a.cell(6), 5},
      {"before the arena", a.base(), 1},
      {"past the capacity", a.cell(30), 1},
      {"negative count", a.cell(6), -1},
      {"misaligned", reinterpret_cast<double*>(reinterpret_cast<char*>(a.cell(6)) + 4), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CommitPlotBlock(a.base(), 2, c.data, c.cells), kErrPlotOverflow);
    EXPECT_EQ(a.region, before);
  }
}

TEST(PlotArena, FreeAndTruncate) {
  Arena a(24);
  a.Lay({{8, 1}, {-12}});
  // A block of 8 holds 6 data cells, so keeping 6 or 9 frees nothing and the compacted flag stays
  // set.
  TruncatePlotBlock(a.base(), 1, 6);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{8, -12})) << "keeping the length changes nothing";
  TruncatePlotBlock(a.base(), 1, 9);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{8, -12}));
  EXPECT_TRUE(PlotArenaCompacted(a.base()));
  // Keeping 2 data cells needs a block of 4. The 4 cells cut off stay apart from the free 12 until
  // a later search or reopen merges them.
  TruncatePlotBlock(a.base(), 1, 2);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{4, -4, -12}));
  EXPECT_FALSE(PlotArenaCompacted(a.base()));
  TruncatePlotBlock(a.base(), 1, 0);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{-4, -4, -12}));
  EXPECT_FALSE(FindPlotBlock(a.base(), 1, nullptr, nullptr));
  TruncatePlotBlock(a.base(), 1, 0);  // no block: nothing
  FreePlotBlock(a.base(), 1);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{-4, -4, -12}));
}

TEST(PlotArena, ReopenWithoutBlockGivesLargestFree) {
  Arena a(24);
  a.Lay({{-4}, {4, 1}, {-12}});
  double* data = nullptr;
  int32_t length = -1, capacity = 0;
  // The largest free block starts at cell 8, so the data start at cell 10 with room for 12 - 2 =
  // 10. The length starts at -1 to prove that 0 was written.
  ReopenPlotBlock(a.base(), 2, &data, &length, &capacity);
  EXPECT_EQ(data, a.cell(10));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(capacity, 10);
}

TEST(PlotArena, ReopenGrowsInPlace) {
  Arena a(24);
  a.Lay({{5, 1}, {-10}, {-5}});
  *a.cell(2) = 7;
  double* data = nullptr;
  int32_t length = 0, capacity = 0;
  ReopenPlotBlock(a.base(), 1, &data, &length, &capacity);
  EXPECT_EQ(data, a.cell(2));
  EXPECT_EQ(length, 3);
  EXPECT_EQ(capacity, 18) << "the neighbours 10 + 5 were merged first";
  // Between reopen and commit the list lies in a free block, here 5 + 10 + 5 = 20 cells without an
  // owner. It must be committed before the arena is used for something else.
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{-20}));
  data[3] = 8;
  ASSERT_EQ(CommitPlotBlock(a.base(), 1, data, 4), 0);
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{6, -14}));
  EXPECT_EQ(*a.cell(2), 7);
  EXPECT_EQ(*a.cell(5), 8);
}

TEST(PlotArena, ReopenAtTheEndGrowsInPlace) {
  Arena a(24);
  a.Lay({{-4}, {-4}, {12, 1}});
  int32_t length = 0, capacity = 0;
  double* data = nullptr;
  ReopenPlotBlock(a.base(), 1, &data, &length, &capacity);
  EXPECT_EQ(data, a.cell(10));
  EXPECT_EQ(length, 10);
  // The list ends at the capacity, and the 8 free cells before it would hold 6 data cells against
  // its 10. It stays in place with no room to grow.
  EXPECT_EQ(capacity, 10);
}

TEST(PlotArena, ReopenMovesIntoLargestFreeBlock) {
  Arena a(44);  // capacity 40
  a.Lay({{4, 1}, {3, 2}, {-33}});
  *a.cell(2) = 11;
  *a.cell(3) = 12;
  double* data = nullptr;
  int32_t length = 0, capacity = 0;
  // Owner 2 sits right behind the list, so it is copied to the free block at cell 7: data from
  // cell 9, room for 33 - 2 = 31. Its old 4 cells become free, which clears the flag, and the copy
  // has no owner until a commit.
  ReopenPlotBlock(a.base(), 1, &data, &length, &capacity);
  EXPECT_EQ(data, a.cell(9));
  EXPECT_EQ(length, 2);
  EXPECT_EQ(capacity, 31);
  EXPECT_EQ(data[0], 11);
  EXPECT_EQ(data[1], 12);
  EXPECT_FALSE(PlotArenaCompacted(a.base()));
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{-4, 3, -33}));
}

TEST(PlotArena, ReopenCompactsBeforeMovingWhenFragmented) {
  // Free 4 + 4 + 4 + 4 + 4: the list of instance 1 (4 cells) cannot grow into
  // its 4-cell neighbour and the largest free data capacity (6) is below half
  // the free total (20), so the arena is compacted and the list moved behind.
  Arena a(40);  // capacity 36
  a.Lay({{-4}, {6, 1}, {-4}, {6, 2}, {-4}, {8, 3}, {-4}});
  // The 4 cells cut from owner 3 touch the last free 4; merged, these 8 are the largest free
  // block.
  TruncatePlotBlock(a.base(), 3, 2);  // clears the compacted flag
  *a.cell(6) = 21;
  *a.cell(9) = 24;
  double* data = nullptr;
  int32_t length = 0, capacity = 0;
  ReopenPlotBlock(a.base(), 1, &data, &length, &capacity);
  EXPECT_EQ(length, 4);
  // Compaction packs 6 + 6 + 4 = 16 used cells in front, so the free 20 begin at cell 16 and their
  // data at cell 18.
  EXPECT_EQ(data, a.cell(18));
  EXPECT_EQ(capacity, 18);
  EXPECT_EQ(data[0], 21);
  EXPECT_EQ(data[3], 24);
  EXPECT_TRUE(CheckPlotArena(a.base()));
  ASSERT_EQ(CommitPlotBlock(a.base(), 1, data, 5), 0);
  // The leading free 6 is the list's old place after compaction. Five data cells take 7, which
  // leaves 20 - 7 = 13.
  EXPECT_EQ(a.Chain(), (std::vector<int32_t>{-6, 6, 4, 7, -13}));
  double* found = nullptr;
  ASSERT_TRUE(FindPlotBlock(a.base(), 1, &found, nullptr));
  EXPECT_EQ(found, data);
}

TEST(PlotArena, ReopenLeavesListInPlaceWhenNoBlockHoldsIt) {
  // 10 data cells, free blocks of at most 4 data cells that cannot merge.
  Arena a(36);  // capacity 32
  a.Lay({{12, 1}, {2, 2}, {-6}, {2, 3}, {-6}, {4, 4}});
  *a.cell(2) = 31;
  double* data = nullptr;
  int32_t length = 0, capacity = 0;
  ReopenPlotBlock(a.base(), 1, &data, &length, &capacity);
  EXPECT_EQ(data, a.cell(2));
  EXPECT_EQ(length, 10);
  EXPECT_EQ(capacity, 10);
  EXPECT_EQ(*a.cell(2), 31);
  double* found = nullptr;
  ASSERT_TRUE(FindPlotBlock(a.base(), 1, &found, nullptr)) << "the list stays its owner's";
  // Closing without an append keeps the block as it was.
  EXPECT_EQ(CommitPlotBlock(a.base(), 1, data, 10), 0);
  EXPECT_TRUE(CheckPlotArena(a.base()));
}

TEST(PlotArena, MoveUpDownAndIntoSmallerRegion) {
  for (int32_t shift : {-7, 0, 7}) {
    SCOPED_TRACE(shift);
    std::vector<double> region(80, 0.0);
    double* src = region.data() + 20;
    ASSERT_EQ(InitPlotArena(src, 30), 0);
    double* d = nullptr;
    int32_t cap = 0;
    FindLargestFreePlotBlock(src, &d, &cap, true, nullptr);
    d[0] = 1.5;
    ASSERT_EQ(CommitPlotBlock(src, 9, d, 1), 0);
    double* dst = src + shift;
    // Source and target overlap for each shift, so cells must not be overwritten before they are
    // read. The same call grows the capacity from 26 to 36.
    ASSERT_EQ(MovePlotArena(src, dst, 40), 0);
    EXPECT_EQ(PlotArenaCapacity(dst), 36);
    EXPECT_TRUE(CheckPlotArena(dst));
    double* found = nullptr;
    ASSERT_TRUE(FindPlotBlock(dst, 9, &found, nullptr));
    EXPECT_EQ(found[0], 1.5);
  }
  // Into a region smaller than the old capacity: only the used blocks travel.
  std::vector<double> big(100, 0.0), small(10, -1.0);
  ASSERT_EQ(InitPlotArena(big.data(), 100), 0);
  double* d = nullptr;
  FindLargestFreePlotBlock(big.data(), &d, nullptr, true, nullptr);
  d[0] = 2.5;
  ASSERT_EQ(CommitPlotBlock(big.data(), 4, d, 1), 0);
  // One data cell makes a used block of 3, which fits the capacity of 6 here but not the 6 - 4 = 2
  // of the tiny region below.
  ASSERT_EQ(MovePlotArena(big.data(), small.data(), 10), 0);
  EXPECT_EQ(PlotArenaCapacity(small.data()), 6);
  EXPECT_TRUE(CheckPlotArena(small.data()));
  double* found = nullptr;
  ASSERT_TRUE(FindPlotBlock(small.data(), 4, &found, nullptr));
  EXPECT_EQ(found[0], 2.5);
  std::vector<double> tiny(6, -1.0);
  EXPECT_EQ(MovePlotArena(small.data(), tiny.data(), 6), kErrExhaustedResources);
  EXPECT_EQ(tiny, std::vector<double>(6, -1.0)) << "nothing written when it does not fit";
}

TEST(PlotArena, DamagedChainsEndTheWalks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The bad value replaces the size of the second block. Zero would not advance a walk, NaN, the
  // infinities and 1e300 do not fit an int32_t, 50 and -50 run past the capacity of 20, and a used
  // block of 1 has no cell for its owner. Chain() is not called here, since its cast is undefined
  // for several of these.
  for (double bad : {0.0, nan, inf, -inf, 1e300, 50.0, -50.0, 1.0}) {
    SCOPED_TRACE(bad);
    Arena a(24);
    a.Lay({{4, 1}, {-16}});
    *a.cell(4) = bad;
    EXPECT_FALSE(CheckPlotArena(a.base()));
    // Owner 1 lies before the damage and is still found; the search for owner 2 runs into it and
    // has to end without a match.
    EXPECT_TRUE(FindPlotBlock(a.base(), 1, nullptr, nullptr));
    EXPECT_FALSE(FindPlotBlock(a.base(), 2, nullptr, nullptr));
    int32_t capacity = 0;
    FindLargestFreePlotBlock(a.base(), nullptr, &capacity, true, nullptr);
    double* data = nullptr;
    int32_t length = 0;
    ReopenPlotBlock(a.base(), 1, &data, &length, &capacity);
    EXPECT_EQ(length, 2);
    CompactPlotArena(a.base());
    EXPECT_TRUE(CheckPlotArena(a.base())) << "compaction drops what cannot be reached";
  }
  Arena owner(24);
  owner.Lay({{4, 1}, {-16}});
  *owner.cell(1) = nan;
  // A NaN owner must match no id, not even 0, which a plain conversion to an integer might
  // produce.
  EXPECT_FALSE(FindPlotBlock(owner.base(), 0, nullptr, nullptr));
}

// Random opens, appends, closes, frees, truncations and resizes keep the chain
// sound and every list's cells intact.
TEST(PlotArena, RandomRunKeepsChainAndContents) {
  // The standard fixes the output of mt19937 for a seed, and pick uses a plain remainder, so a
  // failing step can be repeated.
  std::mt19937 rng(12345);
  // The largest resize target is 200 + 399 = 599 cells, so the storage stays in place for the
  // whole run.
  std::vector<double> region(600, 0.0);
  int32_t cells = 400;
  ASSERT_EQ(InitPlotArena(region.data(), cells), 0);
  std::map<int32_t, std::vector<double>> lists;
  auto pick = [&](int n) { return static_cast<int32_t>(rng() % static_cast<unsigned>(n)); };
  // Each stored value is different, so a cell copied from the wrong place shows up.
  double stamp = 1;
  for (int step = 0; step < 5000; ++step) {
    double* arena = region.data();
    const int32_t id = pick(8);
    switch (pick(6)) {
      case 0:
      case 1: {  // reopen and append
        double* data = nullptr;
        int32_t length = 0, capacity = 0;
        ReopenPlotBlock(arena, id, &data, &length, &capacity);
        std::vector<double>& want = lists[id];
        // For an owner without a list, lists[id] has just made an empty entry, so this also checks
        // that the length is then 0.
        ASSERT_EQ(length, static_cast<int32_t>(want.size()));
        for (int32_t k = 0; k < length; ++k) ASSERT_EQ(data[k], want[k]);
        const int32_t extra = pick(20);
        // Cuts the append to the room there is. Without a free block the capacity can be -3, and
        // then neither the loop nor the commit runs.
        const int32_t n = std::min(capacity, length + extra);
        for (int32_t k = length; k < n; ++k) {
          data[k] = stamp++;
          want.push_back(data[k]);
        }
        if (n > 0) {
          ASSERT_EQ(CommitPlotBlock(arena, id, data, n), 0);
        }
        // An empty entry has to go, because the check after the switch expects a block for each
        // entry.
        if (want.empty()) lists.erase(id);
        break;
      }
      case 2: {  // fresh list
        FreePlotBlock(arena, id);
        lists.erase(id);
        double* data = nullptr;
        int32_t capacity = 0;
        FindLargestFreePlotBlock(arena, &data, &capacity, true, nullptr);
        const int32_t n = std::min(capacity, pick(30));
        std::vector<double> want;
        for (int32_t k = 0; k < n; ++k) want.push_back(data[k] = stamp++);
        if (n > 0) {
          ASSERT_EQ(CommitPlotBlock(arena, id, data, n), 0);
          lists[id] = want;
        }
        break;
      }
      case 3: {
        const int32_t keep = pick(12);
        TruncatePlotBlock(arena, id, keep);
        auto it = lists.find(id);
        // Truncating beyond the length changes nothing, whereas vector::resize would append zeros,
        // hence the size test. Keeping 0 cells removes the block, and so the entry.
        if (it != lists.end()) {
          if (keep == 0) lists.erase(it);
          else if (keep < static_cast<int32_t>(it->second.size())) it->second.resize(keep);
        }
        break;
      }
      case 4: {
        const int32_t target = 200 + pick(400);
        const int rc = ResizePlotArena(arena, target);
        // After a refusal the old count stands, and the capacity check below confirms that the
        // arena kept it too.
        if (rc == 0) cells = target;
        else {
          ASSERT_EQ(rc, kErrExhaustedResources);
        }
        break;
      }
      case 5: {
        void* scratch = nullptr;
        size_t bytes = 0;
        GetFreePlotSpace(arena, &scratch, &bytes);
        std::memset(scratch, 0xAB, bytes);  // scratch use must not harm any list
        break;
      }
    }
    ASSERT_TRUE(CheckPlotArena(arena)) << "step " << step;
    ASSERT_EQ(PlotArenaCapacity(arena), cells - 4);
    for (const auto& [owner, want] : lists) {
      double* data = nullptr;
      int32_t n = 0;
      ASSERT_TRUE(FindPlotBlock(arena, owner, &data, &n)) << "step " << step;
      ASSERT_EQ(n, static_cast<int32_t>(want.size()));
      for (int32_t k = 0; k < n; ++k) ASSERT_EQ(data[k], want[k]) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace kvx
