#include "engine/core/variable_heap.h"

#include <cstring>

#include "engine/core/element_positions.h"

namespace kvx {

// The search start (ctx->heap_search_start) is a block-header index in
// [0, capacity] below which every block is in use. First fit walks in-use
// blocks without touching them, so starting there picks the same block and
// performs the same merges as starting at 0. Merges only remove headers that
// follow a free block, hence lie above the start; whatever frees, shrinks or
// rewrites headers below it must lower it (LowerHeapSearchStart) or reset it.
//
// The fit start (ctx->heap_fit_start) spares a larger request the walk over
// the blocks between a small free block low in the heap and the blocks most
// recently taken: without it, a heap that grows block by block above such a
// hole (a deep recursion) would be walked whole by every allocation. It is
// the header of a block in use, so no free block below it merges past it;
// freeing that block or one below it, or lowering the search start to it,
// drops it.
void InitHeap(EngineContext* ctx) {
  ResetHeapSearch(ctx);
  ForgetElementPositions(ctx);
  if (ctx->heap_capacity > 0) {
    WriteHeapHeader(HeapBase(ctx), 0, static_cast<uint32_t>(ctx->heap_capacity - 1));
  }
}


int AllocHeapBlockWalk(EngineContext* ctx, int32_t n, int32_t* out_index) {
  if (n == 0) {
    *out_index = 0;
    return kOk;
  }
  if (n < 0 || static_cast<uint32_t>(n) > kMaxHeapBlockWords) return kErrVarOverflow;
  uint64_t* base = HeapBase(ctx);
  const int32_t cap = ctx->heap_capacity;
  const int32_t start = ctx->heap_search_start;
  int64_t i = (start > 0 && start <= cap) ? start : 0;
  // First free block met: every block below it stays in use afterwards.
  int64_t first_free = -1;
  // The largest free block passed, or the bound of those skipped below the
  // fit start, which then also keeps the search start where it is.
  uint32_t largest_passed = 0;
  bool passed_free = false;
  const int32_t fit = ctx->heap_fit_start;
  if (fit > i && fit < cap && static_cast<uint32_t>(n) >= static_cast<uint32_t>(ctx->heap_fit_size)) {
    first_free = i;
    largest_passed = static_cast<uint32_t>(ctx->heap_fit_size > 0 ? ctx->heap_fit_size - 1 : 0);
    passed_free = true;
    i = fit;
  }
  int64_t walked = 0;
  while (i < cap) {
    const int32_t at = static_cast<int32_t>(i);
    ++walked;
    uint32_t h = ReadHeapHeader(base, at);
    uint32_t s = HeapHeaderSize(h);
    if (!HeapHeaderInUse(h)) {
      s = MergeFreeBlockAt(base, cap, at, s);
      if (s >= static_cast<uint32_t>(n)) {
        const uint32_t un = static_cast<uint32_t>(n);
        WriteTakenHeader(base, at, un);
        if (s != un) WriteHeapHeader(base, at + n + 1, s - un - 1);
        *out_index = at + 1;
        // The next header after the new block is at + n + 1 (or the end).
        ctx->heap_search_start =
            first_free >= 0 ? static_cast<int32_t>(first_free) : at + n + 1;
        // Every free block below the new one holds fewer than n words.
        ctx->heap_fit_start = passed_free ? at : 0;
        ctx->heap_fit_size = passed_free ? static_cast<int32_t>(largest_passed + 1) : 0;
        CountWorkSteps(ctx, walked);
        return kOk;
      }
      if (first_free < 0) first_free = i;
      if (s > largest_passed) largest_passed = s;
      passed_free = true;
    }
    i += int64_t{s} + 1;
  }
  ctx->heap_search_start = first_free >= 0 ? static_cast<int32_t>(first_free) : cap;
  ctx->refused_heap_words = n;
  CountWorkSteps(ctx, walked);
  return kErrVarOverflow;
}

int AllocCongruentHeapBlock(EngineContext* ctx, int32_t n, int32_t lead, const void* like,
                            size_t granule, int32_t* out_index) {
  if (n <= 0 || static_cast<uint32_t>(n) > kMaxHeapBlockWords || lead < 0 || granule < 8 ||
      (granule & (granule - 1)) != 0)
    return kErrVarOverflow;
  uint64_t* base = HeapBase(ctx);
  const uintptr_t mask = granule - 1;
  const uintptr_t want = reinterpret_cast<uintptr_t>(like) & mask;
  if ((want & 7) != 0 || (reinterpret_cast<uintptr_t>(base) & 7) != 0) return kErrVarOverflow;
  const int32_t cap = ctx->heap_capacity;
  const int32_t start = ctx->heap_search_start;
  // The blocks below the search start stay in use, and the pieces of a
  // free block taken from are smaller than it: neither start needs to move.
  for (int64_t i = (start > 0 && start <= cap) ? start : 0; i < cap;) {
    const int32_t at = static_cast<int32_t>(i);
    uint32_t h = ReadHeapHeader(base, at);
    uint32_t s = HeapHeaderSize(h);
    if (!HeapHeaderInUse(h)) {
      s = MergeFreeBlockAt(base, cap, at, s);
      // Words of slack before the block's header: none, or a free block.
      const uintptr_t first = reinterpret_cast<uintptr_t>(base + at + 1 + lead);
      const uint64_t slack = ((want - first) & mask) / 8;
      if (slack + static_cast<uint64_t>(n) <= s) {
        const int32_t k = static_cast<int32_t>(slack);
        if (k > 0) WriteHeapHeader(base, at, static_cast<uint32_t>(k - 1));
        const uint32_t rest = s - static_cast<uint32_t>(k) - static_cast<uint32_t>(n);
        WriteTakenHeader(base, at + k, static_cast<uint32_t>(n));
        if (rest != 0) WriteHeapHeader(base, at + k + n + 1, rest - 1);
        *out_index = at + k + 1;
        return kOk;
      }
    }
    i += int64_t{s} + 1;
  }
  return kErrVarOverflow;
}

int32_t ExtendHeapBlockDown(EngineContext* ctx, int32_t index, uint32_t d, int64_t budget) {
  uint64_t* base = HeapBase(ctx);
  const int32_t cap = ctx->heap_capacity;
  const int32_t own = index - 1;  // the block's header
  if (d == 0 || own <= 0 || own >= cap) return 0;
  const uint32_t header = ReadHeapHeader(base, own);
  const uint32_t size = HeapHeaderSize(header);
  if (int64_t{size} + d > int64_t{kMaxHeapBlockWords}) return 0;
  // Every block below the search start is in use, and no free block below
  // the fit start (a block in use) reaches past it.
  const int32_t start = ctx->heap_search_start;
  int64_t i = (start > 0 && start <= cap) ? start : 0;
  const int32_t fit = ctx->heap_fit_start;
  if (fit > i && fit < own) i = fit;
  int64_t walked = 0;
  int32_t found = -1;
  uint32_t free = 0;
  while (i < own && walked < budget) {
    const int32_t at = static_cast<int32_t>(i);
    ++walked;
    const uint32_t h = ReadHeapHeader(base, at);
    uint32_t s = HeapHeaderSize(h);
    // A free block merges with its free successors: the block itself, in
    // use, ends the merge.
    if (!HeapHeaderInUse(h)) s = MergeFreeBlockAt(base, cap, at, s);
    i += int64_t{s} + 1;
    if (i == own && !HeapHeaderInUse(h)) {
      found = at;
      free = s;
    }
  }
  CountWorkSteps(ctx, walked);
  if (found < 0 || i != own) return 0;
  // The free block keeps its first words (none when it is taken whole,
  // header and all).
  if (free >= d) {
    WriteHeapHeader(base, found, free - d);
  } else if (free + 1 != d) {
    return 0;
  }
  const int32_t moved = own - static_cast<int32_t>(d);
  const uint32_t shares = HeapShareCount(base, index);
  WriteHeapHeader(base, moved, WithHeapHeaderSize(header, size + d));
  SetHeapShareCount(base, moved + 1, shares);  // the new header's high word was free words
  // The old header is gone: it can no longer be the fit start. The search
  // start lay at or below the free block, whose header, when it was taken
  // whole, is the block's own now.
  if (ctx->heap_fit_start == own) ctx->heap_fit_start = 0;
  return moved + 1;
}

int32_t ShrinkHeapBlockFront(EngineContext* ctx, int32_t index, uint32_t d) {
  uint64_t* base = HeapBase(ctx);
  const int32_t own = index - 1;
  const uint32_t header = ReadHeapHeader(base, own);
  const uint32_t size = HeapHeaderSize(header);
  if (d == 0 || d >= size) return index;
  const int32_t moved = own + static_cast<int32_t>(d);
  const uint32_t shares = HeapShareCount(base, index);
  WriteHeapHeader(base, moved, WithHeapHeaderSize(header, size - d));
  SetHeapShareCount(base, moved + 1, shares);  // the new header's high word was data
  WriteHeapHeader(base, own, d - 1);
  LowerHeapSearchStart(ctx, own);
  return moved + 1;
}

void LowerHeapSearchStart(EngineContext* ctx, int32_t header_index) {
  if (header_index < ctx->heap_search_start) ctx->heap_search_start = header_index;
  if (header_index <= ctx->heap_fit_start) ctx->heap_fit_start = 0;
}

void ShrinkHeapBlock(EngineContext* ctx, uint64_t* block, uint32_t n) {
  uint32_t header = ReadHeapHeader(block - 1, 0);
  uint32_t size = HeapHeaderSize(header);
  if (n >= size) return;
  header = InUseHeapHeader(WithHeapHeaderSize(header, n));
  WriteHeapHeader(block - 1, 0, header);
  uint32_t rest = size - 1 - n;
  WriteHeapHeader(block + n, 0, rest);
  LowerHeapSearchStart(ctx, static_cast<int32_t>(block + n - HeapBase(ctx)));
}

int32_t HeapBlockSize(EngineContext* ctx, int32_t index) {
  return static_cast<int32_t>(HeapHeaderSize(ReadHeapHeader(HeapBase(ctx), index - 1)));
}

int32_t CountHeapUsed(EngineContext* ctx) {
  const uint64_t* base = HeapBase(ctx);
  int64_t used = 0;
  for (int64_t i = 0; i < ctx->heap_capacity;) {
    uint32_t h = ReadHeapHeader(base, static_cast<int32_t>(i));
    int64_t words = int64_t{HeapHeaderSize(h)} + 1;
    if (HeapHeaderInUse(h)) used += words;
    i += words;
  }
  return static_cast<int32_t>(used);
}

int32_t MergeFreeHeapBlocks(EngineContext* ctx) {
  uint64_t* base = HeapBase(ctx);
  const int32_t cap = ctx->heap_capacity;
  for (int64_t i = 0; i < cap;) {
    const int32_t at = static_cast<int32_t>(i);
    uint32_t h = ReadHeapHeader(base, at);
    uint32_t s = HeapHeaderSize(h);
    if (!HeapHeaderInUse(h)) {
      s = MergeFreeBlockAt(base, cap, at, s);
      if (int64_t{at} + s + 1 >= cap) return at;
    }
    i += int64_t{s} + 1;
  }
  return cap;
}

void MoveHeap(uint64_t* old_base, int32_t old_capacity, uint64_t* new_base,
              int32_t new_capacity) {
  if (old_capacity > 0 && old_base != new_base) {
    std::memmove(new_base, old_base, static_cast<size_t>(old_capacity) * 8);
  }
  if (new_capacity > old_capacity) {
    WriteHeapHeader(new_base, old_capacity,
                    static_cast<uint32_t>(new_capacity - old_capacity - 1));
  }
}

}  // namespace kvx
