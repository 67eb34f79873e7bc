/*
 * Builds engine contexts inside memory owned by the test and checks their layout, initial state,
 * settings and release. The size of a block determines how its space is divided among data stack,
 * heap, descriptor stack and code area, and the tests compare both the computed capacities and the
 * actual region addresses. Contexts come from one block or from several, where separate blocks can
 * take over a region. Each test creates a context before it reads or changes anything, and the
 * block must outlive that context.
 */
#include "engine/core/context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/name_table.h"
#include "engine/core/variable_heap.h"

namespace kvx {
namespace {

// A host block with 8-byte alignment.
struct Block {
  // The size is rounded up to whole words, whose type gives the alignment. The fill pattern lets a
  // test see whether a refused call wrote to the block, and keeps fresh-state checks from passing
  // on memory that was zero anyway.
  explicit Block(size_t bytes) : words((bytes + 7) / 8, 0xA5A5A5A5A5A5A5A5ULL), size(bytes) {}
  void* data() { return words.data(); }
  std::vector<uint64_t> words;
  size_t size;
};

// Data and heap words take 8 bytes, descriptor words 4 and code words 2. For 6144 bytes that is
// 768 + 2304 + 768 + 2304, an exact fit; for 64216 the regions add up to 64208 and 8 bytes stay
// unused.
TEST(RegionSplit, WorkedValues) {
  struct Case {
    size_t s;
    int32_t d, h, k, c, t;
  } cases[] = {
      {6144, 96, 288, 192, 1152, 9},
      {64216, 1000, 3008, 2000, 12072, 94},
      {998680, 15600, 46808, 31208, 187288, 731},
  };
  for (const Case& c : cases) {
    RegionSplit r = ComputeRegionSplit(c.s);
    EXPECT_EQ(r.data_words, c.d) << c.s;
    EXPECT_EQ(r.heap_words, c.h) << c.s;
    EXPECT_EQ(r.descriptor_words, c.k) << c.s;
    EXPECT_EQ(r.code_words, c.c) << c.s;
    EXPECT_EQ(r.definition_capacity, c.t) << c.s;
  }
}

TEST(CreateEngineContext, MinimumSize) {
  Block b(kMinContextBlockSize);
  EngineContext* ctx = nullptr;
  EXPECT_EQ(CreateEngineContext(b.data(), kMinContextBlockSize - 1, &ctx), kErrInit);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(b.words[0], 0xA5A5A5A5A5A5A5A5ULL);  // nothing written
  ASSERT_EQ(CreateEngineContext(b.data(), kMinContextBlockSize, &ctx), kOk);
  // The context structure itself lies at the start of the caller's block, with the regions behind
  // it.
  EXPECT_EQ(ctx, b.data());
  // These capacities equal those of the 6144-byte row in the split test above.
  EXPECT_EQ(ctx->data_capacity, 96);
  EXPECT_EQ(ctx->definition_capacity, 9);
}

TEST(CreateEngineContext, MisalignedBlockRefused) {
  Block b(kMinContextBlockSize + 8);
  EngineContext* ctx = nullptr;
  // The block is 8 bytes larger than needed, so the full size still fits after the shift by 4 and
  // only the alignment can cause the refusal.
  EXPECT_EQ(CreateEngineContext(static_cast<char*>(b.data()) + 4, kMinContextBlockSize, &ctx),
            kErrInit);
}

TEST(CreateEngineContext, FreshState) {
  for (size_t size : {kMinContextBlockSize, kContextHeaderSize + 64216, size_t{1000000}}) {
    Block b(size);
    EngineContext* ctx = nullptr;
    ASSERT_EQ(CreateEngineContext(b.data(), size, &ctx), kOk);
    EXPECT_EQ(ctx->descriptor_top, 0);
    EXPECT_EQ(ctx->data_top, 0);
    EXPECT_EQ(ctx->current_frame, -1);
    EXPECT_EQ(ctx->definition_count, 1);
    // Code use starts after eight words for each definition slot: with 9 slots it is 72. The first
    // eight, checked next, must be zero.
    EXPECT_EQ(ctx->code_used, 8 * ctx->definition_capacity);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(CodeBase(ctx)[i], 0);
    uint32_t h = ReadHeapHeader(HeapBase(ctx), 0);
    // The fresh heap is a single block whose header holds the number of words after it: 287 for a
    // heap of 288.
    EXPECT_EQ(h, static_cast<uint32_t>(ctx->heap_capacity - 1));
    for (int32_t cap : {ctx->data_capacity, ctx->heap_capacity, ctx->descriptor_capacity,
                        ctx->code_size}) {
      EXPECT_EQ(cap % 8, 0);
    }
    // Regions follow each other and stay inside the block.
    auto* base = static_cast<uint8_t*>(b.data());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(DataStackBase(ctx)), base + kContextHeaderSize);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(HeapBase(ctx)),
              reinterpret_cast<uint8_t*>(DataStackBase(ctx) + ctx->data_capacity));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(DescriptorBase(ctx)),
              reinterpret_cast<uint8_t*>(HeapBase(ctx) + ctx->heap_capacity));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(CodeBase(ctx)),
              reinterpret_cast<uint8_t*>(DescriptorBase(ctx) + ctx->descriptor_capacity));
    // An upper bound is tested, not equality, because rounding the regions can leave a few bytes
    // at the end of the block.
    EXPECT_LE(CodeAreaEnd(ctx), base + size);
    // Defaults.
    EXPECT_EQ(ctx->next_thread_id, 1);
    EXPECT_EQ(ctx->slice_length, 0.05);
    EXPECT_EQ(ctx->semaphore_table, -1);
    EXPECT_EQ(ctx->optimization_level, 1);
    EXPECT_EQ(ctx->display.digits, 4);
    EXPECT_EQ(ctx->display.letter, 'g');
    EXPECT_EQ(ctx->display.imaginary, 'j');
    EXPECT_EQ(ctx->display.width, 24);
    EXPECT_EQ(ctx->display.loose, -1);
    EXPECT_EQ(ctx->next_file_id, 1024);
    EXPECT_EQ(ctx->redirection.target[0], 1);
    EXPECT_EQ(ctx->redirection.target[1], 2);
    EXPECT_EQ(ctx->random_state[1], 1);
    EXPECT_EQ(ctx->random_state[3], 1);
    EXPECT_EQ(ctx->error_function, -1);
    EXPECT_EQ(ctx->breakpoint_list, -1);
    EXPECT_EQ(ctx->profiler.function, -1);
    EXPECT_EQ(ctx->profiler.counter_block, -1);
    EXPECT_EQ(ctx->trace_function, -1);
    EXPECT_STREQ(GetFileExtension(ctx, 'l'), "kvb");
    EXPECT_STREQ(GetFileExtension(ctx, 'h'), "hlp");
  }
}

TEST(CreateEngineContext, StandardNamesInterned) {
  Block b(kMinContextBlockSize);
  EngineContext* ctx = nullptr;
  ASSERT_EQ(CreateEngineContext(b.data(), b.size, &ctx), kOk);
  // "dim" first: -(3+1); then "fd": -4-3; "id": -7-3; "tol": -10-4 ...
  const int32_t expected[kStandardNameCount] = {-4, -7, -10, -14, -19, -24, -38};
  const char* names[kStandardNameCount] = {"dim", "fd", "id", "tol", "type", "subs",
                                           "throwAsCaller"};
  for (int i = 0; i < kStandardNameCount; ++i) {
    // Each id lies the name's length plus one below the previous one, so throwAsCaller with 13
    // characters gets -24 - 14 = -38. A change to the order or length of one name would move the
    // ids after it.
    EXPECT_EQ(ctx->standard_name_ids[i], expected[i]);
    // Looking the name up by its text must lead to the same id that was stored in the context.
    EXPECT_EQ(FindName(ctx, names[i], -1), expected[i]);
  }
}

TEST(CreateEngineContext, VersionAndEmptyApiVector) {
  Block b(kMinContextBlockSize);
  EngineContext* ctx = nullptr;
  ASSERT_EQ(CreateEngineContext(b.data(), b.size, &ctx), kOk);
  EXPECT_EQ(GetContextHeaderSize(), kContextHeaderSize);
  EXPECT_STREQ(GetEngineVersion(), "KVX 6.0");
  // The engine's set-up fills the vector; the bare context leaves it empty.
  for (ApiFunction f : ctx->api.slot) EXPECT_EQ(f, nullptr);
}

TEST(FileExtension, SelectorsAndOthers) {
  Block b(kMinContextBlockSize);
  EngineContext* ctx = nullptr;
  ASSERT_EQ(CreateEngineContext(b.data(), b.size, &ctx), kOk);
  // The context keeps this pointer, so the string must live as long as the setting is used; static
  // storage ensures that.
  static const char kLib[] = "kvl";
  SetFileExtension(ctx, 'l', kLib);
  EXPECT_EQ(GetFileExtension(ctx, 'l'), kLib);  // kept, not copied
  SetFileExtension(ctx, 'x', "zzz");
  // An unknown selector is ignored when set and gives null when read, and the two known extensions
  // keep their values.
  EXPECT_EQ(GetFileExtension(ctx, 'x'), nullptr);
  EXPECT_EQ(GetFileExtension(ctx, 'l'), kLib);
  EXPECT_STREQ(GetFileExtension(ctx, 'h'), "hlp");
}

TEST(Settings, StoreAndRead) {
  Block b(kMinContextBlockSize);
  EngineContext* ctx = nullptr;
  ASSERT_EQ(CreateEngineContext(b.data(), b.size, &ctx), kOk);
  SetOptimizationLevel(ctx, 4, 2);
  EXPECT_EQ(GetOptimizationLevel(ctx), 4);
  EXPECT_EQ(GetSyntaxOptionFlag(ctx), 2);
  SetShowHiddenCode(ctx, true);
  EXPECT_TRUE(GetShowHiddenCode(ctx));
  SetLineInfoEnabled(ctx, true);
  EXPECT_EQ(ctx->line_info, 1);
  SetHostWords(ctx, 7, 9);
  EXPECT_EQ(ctx->host_words[0], 7u);
  EXPECT_EQ(ctx->host_words[1], 9u);
}

TEST(CreateEngineContextInBlocks, Placement) {
  // Beyond the header this block leaves 64216 bytes, the value of s used in the calculation below.
  Block b0(kContextHeaderSize + 64216);
  Block data(64000), heap(64000), tiny(16);
  EngineContext* ctx = nullptr;
  int used = 0;
  EXPECT_EQ(CreateEngineContextInBlocks(nullptr, nullptr, 0, &ctx, &used), kErrInit);
  {
    void* blocks[] = {b0.data()};
    size_t sizes[] = {kMinContextBlockSize - 1};
    // The first block must reach the minimum size by itself, because it holds the context header.
    EXPECT_EQ(CreateEngineContextInBlocks(blocks, sizes, 1, &ctx, &used), kErrInit);
  }
  {
    // Data stack and heap each get their own block; the tiny block is refused
    // for the code area and the descriptor stack.
    void* blocks[] = {b0.data(), data.data(), heap.data(), tiny.data()};
    size_t sizes[] = {b0.size, data.size, heap.size, tiny.size};
    ASSERT_EQ(CreateEngineContextInBlocks(blocks, sizes, 4, &ctx, &used), kOk);
    // Three of the four blocks are in use, and the result is negative with the tiny one left out.
    // In the single-block case below, where no block is left over, it is positive.
    EXPECT_EQ(used, -3);
    EXPECT_EQ(static_cast<void*>(DataStackBase(ctx)), data.data());
    // The region takes the whole block: 64000 bytes make 8000 words.
    EXPECT_EQ(ctx->data_capacity, 8000);
    EXPECT_EQ(static_cast<void*>(HeapBase(ctx)), heap.data());
    EXPECT_EQ(ctx->heap_capacity, 8000);
    const int64_t s = 64216;
    // With data and heap elsewhere, the first block is shared by descriptors and code alone. An
    // eighth of s, 8027, is rounded down to 8024 bytes, or 2006 descriptor words; the remaining
    // 56192 bytes hold 28096 code words.
    const int64_t c = (s - (s / 8 - (s / 8) % 4)) / 2;
    EXPECT_EQ(ctx->code_size, c);
    EXPECT_EQ(ctx->descriptor_capacity, (s - 2 * c) / 4);
    auto* base = static_cast<uint8_t*>(b0.data()) + kContextHeaderSize;
    // The descriptor stack moves up directly behind the header, since no data stack or heap lies
    // in between.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(DescriptorBase(ctx)), base);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(CodeBase(ctx)), base + 4 * ctx->descriptor_capacity);
    EXPECT_LE(CodeAreaEnd(ctx), static_cast<uint8_t*>(b0.data()) + b0.size);
    EXPECT_EQ(ReadHeapHeader(HeapBase(ctx), 0), 7999u);
  }
  {
    void* blocks[] = {b0.data()};
    size_t sizes[] = {b0.size};
    ASSERT_EQ(CreateEngineContextInBlocks(blocks, sizes, 1, &ctx, &used), kOk);
    EXPECT_EQ(used, 1);
  }
}

TEST(FreeEngineContextRegions, ReleasesEachRegionOnce) {
  Block b(kMinContextBlockSize);
  EngineContext* ctx = nullptr;
  ASSERT_EQ(CreateEngineContext(b.data(), b.size, &ctx), kOk);
  struct Log { std::vector<void*> released; } log;
  // A lambda without captures converts to a plain function pointer, so the log has to travel
  // through the integer argument.
  auto release = [](void* p, uintptr_t arg) { reinterpret_cast<Log*>(arg)->released.push_back(p); };
  // The addresses are read beforehand because the release changes the context.
  void* desc = DescriptorBase(ctx);
  void* data = DataStackBase(ctx);
  void* heap = HeapBase(ctx);
  FreeEngineContextRegions(ctx, release, reinterpret_cast<uintptr_t>(&log));
  // ASSERT stops the test here if the count is wrong, before the three entries are indexed.
  ASSERT_EQ(log.released.size(), 3u);
  EXPECT_EQ(log.released[0], desc);
  EXPECT_EQ(log.released[1], data);
  EXPECT_EQ(log.released[2], heap);
  EXPECT_EQ(ctx->data_capacity, 0);
  FreeEngineContextRegions(ctx, release, reinterpret_cast<uintptr_t>(&log));
  // A second call releases nothing more, so repeating it does not hand the same region back twice.
  EXPECT_EQ(log.released.size(), 3u);
}

}  // namespace
}  // namespace kvx
