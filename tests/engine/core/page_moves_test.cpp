/*
 * Tests a copy that, for long ranges lying alike within their granules, exchanges whole pages
 * through a remapping call instead of copying words. The fixture maps one anonymous region, names
 * it to a zeroed context, and splits it into a source and a destination area filled with
 * address-dependent words. A test fills both areas, reads the exchange counter, copies, then
 * compares the counter and both areas. The counter, the remapping call and the effect of a failed
 * call outlive a single context, so tests compare counter differences and the teardown sets the
 * call back.
 */
#include "engine/core/page_moves.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/context.h"

namespace kvx {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// A private anonymous mapping like the hosts': a "stack" area and a "heap"
// area, each starting on a granule, every word holding a pattern of its own
// address.
class PageMovesTest : public ::testing::Test {
 protected:
  // Must be a whole number of granules: heap_ is placed kArea plus one granule after stack_, so it
  // starts on a granule only then. 24 MiB fits granules of 4 KiB, 64 KiB or 2 MiB.
  static constexpr size_t kArea = 24 * kMiB;

  void SetUp() override {
    granule_ = PageMoveGranule();
    ASSERT_GE(granule_, size_t{4096});
    // Rounding the start up loses less than one granule and the gap between the areas takes one
    // more, so the third granule keeps the end of the heap area inside the mapping.
    reserved_ = 2 * kArea + 3 * granule_;
    map_ = mmap(nullptr, reserved_, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map_, MAP_FAILED);
    const uintptr_t at = reinterpret_cast<uintptr_t>(map_);
    stack_ = reinterpret_cast<uint8_t*>((at + granule_ - 1) / granule_ * granule_);
    heap_ = stack_ + kArea + granule_;
    ctx_ = std::make_unique<EngineContext>();
    std::memset(static_cast<void*>(ctx_.get()), 0, sizeof(EngineContext));
    SetPageMoveMapping(ctx_.get(), map_, reserved_);
  }
  void TearDown() override {
    // Setting the call again also ends the copy-only state a failed call leaves behind, so a test
    // with injected failures does not change the tests after it.
    SetPageRemapCall(nullptr);
    if (map_ != MAP_FAILED) munmap(map_, reserved_);
  }

  // The multiplier is odd, so within one area no two words are equal, and a word that lands at the
  // wrong address shows up. The salt, 1 for the stack area and 2 for the heap area, tells which
  // area a word came from.
  static uint64_t Pattern(const void* p, uint64_t salt) {
    return (reinterpret_cast<uintptr_t>(p) / 8) * 0x9E3779B97F4A7C15ull ^ salt;
  }
  void Fill() {
    for (auto* w = reinterpret_cast<uint64_t*>(stack_); w < reinterpret_cast<uint64_t*>(stack_ + kArea); ++w)
      *w = Pattern(w, 1);
    for (auto* w = reinterpret_cast<uint64_t*>(heap_); w < reinterpret_cast<uint64_t*>(heap_ + kArea); ++w)
      *w = Pattern(w, 2);
  }
  // Both areas read as Fill left them outside [dst, dst + bytes) and
  // [src, src + bytes), dst holds what src held, and every page of both
  // areas takes a write (none lost its mapping).
  void ExpectCopied(const uint8_t* dst, const uint8_t* src, size_t bytes, const char* what) {
    // Mismatches are counted and reported once per kind, as a check per word could print millions
    // of lines. The source range itself is left out of the stack check, because an exchange may
    // leave other contents there.
    size_t wrong_value = 0, wrong_heap = 0, wrong_stack = 0;
    for (size_t i = 0; i < bytes; i += 8) {
      uint64_t w;
      std::memcpy(&w, dst + i, 8);
      wrong_value += w != Pattern(src + i, 1);
    }
    for (auto* w = reinterpret_cast<uint64_t*>(heap_); w < reinterpret_cast<uint64_t*>(heap_ + kArea); ++w) {
      const auto* b = reinterpret_cast<const uint8_t*>(w);
      if (b < dst || b >= dst + bytes) wrong_heap += *w != Pattern(w, 2);
    }
    for (auto* w = reinterpret_cast<uint64_t*>(stack_); w < reinterpret_cast<uint64_t*>(stack_ + kArea); ++w) {
      const auto* b = reinterpret_cast<const uint8_t*>(w);
      if (b < src || b >= src + bytes) wrong_stack += *w != Pattern(w, 1);
    }
    EXPECT_EQ(wrong_value, 0u) << what;
    EXPECT_EQ(wrong_heap, 0u) << what;
    EXPECT_EQ(wrong_stack, 0u) << what;
    // One write per 4096 bytes reaches each page, and a page without a mapping would end the
    // process here. The writes destroy the pattern, so Fill has to run again before the next
    // comparison.
    for (size_t i = 0; i < kArea; i += 4096) {
      stack_[i] = 1;
      heap_[i] = 1;
    }
  }

  size_t granule_ = 0;
  size_t reserved_ = 0;
  void* map_ = MAP_FAILED;
  uint8_t* stack_ = nullptr;
  uint8_t* heap_ = nullptr;
  std::unique_ptr<EngineContext> ctx_;
};

// Rows: destination and source offsets in their areas, bytes, whether whole
// granules are exchanged.
TEST_F(PageMovesTest, CopiesMoveWholeGranulesOnlyWhenTheyLineUp) {
  const size_t g = granule_, t = kPageMoveMinBytes;
  // With at least two granules of bytes, a range contains a whole granule wherever it starts: from
  // offset 8, 2 * g bytes run to 2 * g + 8 and cover [g, 2 * g). The row at the threshold depends
  // on this.
  ASSERT_GE(t, 2 * g);
  struct Case {
    const char* what;
    size_t dst, src, bytes;
    bool exchanged;
  };
  const Case cases[] = {
      {"both on a granule", 0, 0, 8 * kMiB, true},
      {"congruent, partial head and tail", 3 * 4096 + 8, g + 3 * 4096 + 8, 6 * kMiB + 24, true},
      {"congruent, tail only", 2 * g, 0, 5 * kMiB + 8, true},
      {"at the threshold", 8, 8, t, true},
      {"just below the threshold", 0, 0, t - 8, false},
      {"a word apart", 8, 0, 8 * kMiB, false},
      {"a page apart", 4096, 0, 8 * kMiB, false},
  };
  for (const Case& c : cases) {
    Fill();
    const uint64_t before = PageExchangeCount();
    CopyMovingPages(ctx_.get(), heap_ + c.dst, stack_ + c.src, c.bytes);
    // The counter rises by one for a whole copy, not by one per granule, so 8 MiB still counts as
    // 1.
    EXPECT_EQ(PageExchangeCount() - before, c.exchanged ? 1u : 0u) << c.what;
    ExpectCopied(heap_ + c.dst, stack_ + c.src, c.bytes, c.what);
  }
}

TEST_F(PageMovesTest, PlainCopyOutsideTheMappingOrWithoutOne) {
  // The source in memory of another kind.
  std::vector<uint64_t> outside(8 * kMiB / 8 + granule_ / 8);
  auto* src = reinterpret_cast<uint8_t*>(outside.data());
  for (size_t i = 0; i < 8 * kMiB; i += 8) {
    const uint64_t w = Pattern(src + i, 1);
    std::memcpy(src + i, &w, 8);
  }
  Fill();
  const uint64_t before = PageExchangeCount();
  // The destination gets the source's offset within a granule, so the two line up and the size is
  // above the threshold. Only the source's place outside the mapping is left to prevent an
  // exchange.
  const size_t residue = reinterpret_cast<uintptr_t>(src) % granule_;
  CopyMovingPages(ctx_.get(), heap_ + residue, src, 8 * kMiB);
  EXPECT_EQ(PageExchangeCount(), before);
  EXPECT_EQ(std::memcmp(heap_ + residue, src, 8 * kMiB), 0);
  // No mapping named: the lined-up copy of the first row copies.
  Fill();
  SetPageMoveMapping(ctx_.get(), nullptr, 0);
  CopyMovingPages(ctx_.get(), heap_, stack_, 8 * kMiB);
  EXPECT_EQ(PageExchangeCount(), before);
  ExpectCopied(heap_, stack_, 8 * kMiB, "no mapping");
}

// A remapping call that fails at one of the exchange's steps, in one of the
// ways the system may leave things.
enum class Failure { kNothingDone, kDestinationUnmapped, kHalfMovedRestUnmapped };
int g_calls = 0;
int g_failing_call = 0;
Failure g_failure = Failure::kNothingDone;
size_t g_granule = 0;

// Stands in for mremap and passes calls through until call number g_failing_call. That call first
// brings the mappings into the state g_failure names, then reports ENOMEM.
void* FailingRemap(void* old_address, size_t old_size, size_t new_size, int flags,
                   void* new_address) {
  if (++g_calls != g_failing_call) return mremap(old_address, old_size, new_size, flags, new_address);
  if (g_failure != Failure::kNothingDone) munmap(new_address, new_size);
  if (g_failure == Failure::kHalfMovedRestUnmapped) {
    // Rounded down to whole granules: 5 granules give a half of 2. The first 2 then sit at the
    // destination, the other 3 stay at the old address, and the rest of the destination has no
    // mapping.
    const size_t half = old_size / 2 / g_granule * g_granule;
    if (mremap(old_address, half, half, flags, new_address) == MAP_FAILED) return nullptr;
  }
  errno = ENOMEM;
  return MAP_FAILED;
}

TEST_F(PageMovesTest, EveryFailedStepStillStoresTheValue) {
  g_granule = granule_;
  const Failure failures[] = {Failure::kNothingDone, Failure::kDestinationUnmapped,
                              Failure::kHalfMovedRestUnmapped};
  const char* names[] = {"nothing done", "destination unmapped", "half moved, rest unmapped"};
  // Both offsets leave 4104 past a granule boundary, so the ranges line up and the copy has a
  // partial head and tail around the exchanged granules.
  const size_t dst = 4096 + 8, src = 2 * granule_ + 4096 + 8, bytes = 10 * kMiB + 40;
  for (int step = 1; step <= 3; ++step) {
    for (int k = 0; k < 3; ++k) {
      Fill();
      g_calls = 0;
      g_failing_call = step;
      g_failure = failures[k];
      // Setting the call in each round lets exchanges be tried again; without it the failure of
      // the round before would keep the copy from reaching the hook.
      SetPageRemapCall(&FailingRemap);
      const uint64_t before = PageExchangeCount();
      CopyMovingPages(ctx_.get(), heap_ + dst, stack_ + src, bytes);
      EXPECT_EQ(PageExchangeCount(), before);
      // Equality shows two things: the exchange gets as far as this step, and no further remapping
      // goes through the hook once a call has failed.
      EXPECT_EQ(g_calls, step) << "step " << step << ", " << names[k];
      const std::string what = "step " + std::to_string(step) + ", " + names[k];
      ExpectCopied(heap_ + dst, stack_ + src, bytes, what.c_str());
      // After a failure the process copies, until the call is set again.
      Fill();
      CopyMovingPages(ctx_.get(), heap_ + dst, stack_ + src, bytes);
      EXPECT_EQ(g_calls, step) << what;
      ExpectCopied(heap_ + dst, stack_ + src, bytes, what.c_str());
    }
  }
  SetPageRemapCall(nullptr);
  Fill();
  const uint64_t before = PageExchangeCount();
  CopyMovingPages(ctx_.get(), heap_ + dst, stack_ + src, bytes);
  EXPECT_EQ(PageExchangeCount(), before + 1);
  ExpectCopied(heap_ + dst, stack_ + src, bytes, "after the failures");
}

// Counts the lines of the process's map list, one per mapping, or gives -1 if the list can't be
// opened.
int CountMappings() {
  FILE* f = std::fopen("/proc/self/maps", "r");
  if (f == nullptr) return -1;
  int lines = 0;
  for (int c; (c = std::fgetc(f)) != EOF;) lines += c == '\n';
  std::fclose(f);
  return lines;
}

// Exchanges at many places split the mapping; the splits stay few, as
// later exchanges over the same ranges replace them.
TEST_F(PageMovesTest, ManyExchangesAtVaryingPlacesKeepTheMappingsFew) {
  const int before = CountMappings();
  ASSERT_GT(before, 0);
  const uint64_t exchanges = PageExchangeCount();
  uint32_t r = 12345;
  for (int i = 0; i < 300; ++i) {
    r = r * 1103515245u + 12345u;
    const size_t granules = kArea / granule_;
    // Picks a granule in the first half of the area and a word offset of 0 to 120 bytes. The
    // source uses dst % granule_, which is the same word offset, so the two line up while the
    // sources all start in the stack area's first granule.
    const size_t dst = (r >> 8) % (granules / 2) * granule_ + 8 * ((r >> 4) % 16);
    const size_t bytes = kPageMoveMinBytes + (r % 7) * granule_;
    if (dst + bytes > kArea) continue;
    CopyMovingPages(ctx_.get(), heap_ + dst, stack_ + dst % granule_, bytes);
  }
  EXPECT_GT(PageExchangeCount() - exchanges, 200u);
  // The bound is two mappings per granule of both areas: with 2 MiB granules, 48 MiB make 24
  // granules and a limit of 48, far below the more than 200 exchanges made.
  EXPECT_LT(CountMappings() - before, 2 * static_cast<int>(2 * kArea / granule_));
}

}  // namespace
}  // namespace kvx
