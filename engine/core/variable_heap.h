// The variable heap: 8-byte words cut into blocks, each a header word and its
// data words. A block is freed by clearing its in-use bit; free neighbours are
// merged lazily while allocating and before saving.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/core/context.h"
#include "engine/core/element_positions.h"
#include "engine/core/error_codes.h"

namespace kvx {

// Header bits, in the low 32 bits of a block's first word.
inline constexpr uint32_t kHeapSizeMask = (1u << 30) - 1;
inline constexpr uint32_t kHeapInUse = 1u << 30;
inline constexpr uint32_t kHeapKeep = 1u << 31;

// The high 32 bits of an in-use block's header word count its holders
// beyond the first: a variable's value that several variables (or a
// variable and a value lent on the stack) hold at once, until one of them
// writes it (the write takes a copy of its own first). 0 for a block that
// one holder has, as every block is when it is taken; freeing a block that
// others hold only takes one holder off.
inline constexpr int kHeapShareByte = 4;

static_assert(std::endian::native == std::endian::little,
              "heap headers are the low 32 bits of a little-endian word");

// Largest size a header holds: data words of one block.
inline constexpr uint32_t kMaxHeapBlockWords = kHeapSizeMask;

// ---- What a header says ---------------------------------------------------------
// Every reading and making of a header goes through these, so that a change
// of its layout is one edit here.
// Data words of the block (its header not counted).
inline constexpr uint32_t HeapHeaderSize(uint32_t h) { return h & kHeapSizeMask; }
inline constexpr bool HeapHeaderInUse(uint32_t h) { return (h & kHeapInUse) != 0; }
// Marked to be kept while a workspace is cleared.
inline constexpr bool HeapHeaderKept(uint32_t h) { return (h & kHeapKeep) != 0; }
// The header of a free block of n data words.
inline constexpr uint32_t FreeHeapHeader(uint32_t n) { return n; }
// The header of a block of n data words in use.
inline constexpr uint32_t InUseHeapHeader(uint32_t n) { return n | kHeapInUse; }
// Header h with its size set to n words, its other bits kept.
inline constexpr uint32_t WithHeapHeaderSize(uint32_t h, uint32_t n) {
  return (h & ~kHeapSizeMask) | n;
}
// Header h with its in-use bit cleared (the block freed).
inline constexpr uint32_t FreedHeapHeader(uint32_t h) { return h & ~kHeapInUse; }
// Header h with its keep mark set or cleared.
inline constexpr uint32_t KeptHeapHeader(uint32_t h) { return h | kHeapKeep; }
inline constexpr uint32_t UnkeptHeapHeader(uint32_t h) { return h & ~kHeapKeep; }

// Header word of the block whose header is the heap word at p.
inline uint32_t ReadHeapHeaderAt(const uint64_t* p) {
  uint32_t h;
  std::memcpy(&h, p, sizeof h);
  return h;
}
inline void WriteHeapHeaderAt(uint64_t* p, uint32_t header) {
  std::memcpy(p, &header, sizeof header);
}
// The same of the block whose header is word i of the heap at base.
inline uint32_t ReadHeapHeader(const uint64_t* base, int32_t i) {
  return ReadHeapHeaderAt(base + i);
}
inline void WriteHeapHeader(uint64_t* base, int32_t i, uint32_t header) {
  WriteHeapHeaderAt(base + i, header);
}
// The header word of a block taken for n words: in use, one holder.
inline void WriteTakenHeader(uint64_t* base, int64_t i, uint32_t n) {
  base[i] = uint64_t{InUseHeapHeader(n)};
}

// Holders beyond the first of the in-use block at data index `index` (> 0).
inline uint32_t HeapShareCount(const uint64_t* base, int32_t index) {
  uint32_t c;
  std::memcpy(&c, reinterpret_cast<const uint8_t*>(base + index - 1) + kHeapShareByte, sizeof c);
  return c;
}
inline void SetHeapShareCount(uint64_t* base, int32_t index, uint32_t count) {
  std::memcpy(reinterpret_cast<uint8_t*>(base + index - 1) + kHeapShareByte, &count, sizeof count);
}

// Writes one free block covering the whole heap.
void InitHeap(EngineContext* ctx);

// Forgets where free blocks lie: the next allocation walks the heap from its
// first block. For whoever frees or rewrites blocks anywhere at once.
inline void ResetHeapSearch(EngineContext* ctx) {
  ctx->heap_search_start = 0;
  ctx->heap_fit_start = 0;
  ctx->heap_fit_size = 0;
}

// The size of the free block at header index i (size s) merged with the
// free blocks after it while they fit the heap and the size field; writes
// nothing.
inline uint32_t MergedFreeSize(const uint64_t* base, int32_t cap, int32_t i, uint32_t size) {
  int64_t s = size;
  for (;;) {
    const int64_t next = i + s + 1;
    if (next >= cap) break;
    const uint32_t nh = ReadHeapHeaderAt(base + next);
    if (HeapHeaderInUse(nh)) break;
    const int64_t t = HeapHeaderSize(nh);
    if (next + t + 1 > cap || s + t + 1 > int64_t{kMaxHeapBlockWords}) break;
    s += t + 1;
  }
  return static_cast<uint32_t>(s);
}

// Merges the free block at i (size s) with its free successors while they
// fit the heap: its header takes the merged size, which is returned.
inline uint32_t MergeFreeBlockAt(uint64_t* base, int32_t cap, int32_t i, uint32_t s) {
  const uint32_t merged = MergedFreeSize(base, cap, i, s);
  if (merged != s) WriteHeapHeader(base, i, merged);
  return merged;
}

// AllocHeapBlock past its first step: the whole first-fit walk.
[[nodiscard]] int AllocHeapBlockWalk(EngineContext* ctx, int32_t n, int32_t* out_index);

// Allocates a block of n data words (first fit, merging free neighbours on the
// way); *out_index is the index of its first data word. n = 0 gives index 0.
// 5 when no free block is large enough.
//
// Inline first step: when the block at the search start is free and holds n
// words, alone or merged with the free blocks after it, first fit takes it;
// its two headers are written as the walk leaves them (the merged header is
// written over at once, the inner ones stay as they are). Otherwise nothing
// has been written and the walk does it all.
//
// TakeFirstFitBlock is that first step on a heap at `base` of `cap` words
// whose search start the caller keeps in *search: the data index of the
// block taken, *search moved past it; 0 with nothing written (the caller
// stores *search back and walks).
[[gnu::always_inline]] inline int32_t TakeFirstFitBlock(uint64_t* base, int32_t cap,
                                                        int32_t* search, int32_t n) {
  const int32_t at = *search;
  if (n <= 0 || at <= 0 || at >= cap) return 0;
  const uint32_t h = ReadHeapHeaderAt(base + at);
  if (HeapHeaderInUse(h)) return 0;
  // A block that holds n words alone is taken without merging the free
  // blocks after it (the walk merges them when it passes them).
  const uint32_t first = HeapHeaderSize(h);
  const int64_t s = first >= static_cast<uint32_t>(n) ? first : MergedFreeSize(base, cap, at, first);
  if (s < n) return 0;
  WriteTakenHeader(base, at, static_cast<uint32_t>(n));
  if (s != n) {
    const uint32_t rest = static_cast<uint32_t>(s - n - 1);
    WriteHeapHeaderAt(base + at + n + 1, FreeHeapHeader(rest));
  }
  *search = at + n + 1;
  return at + 1;
}
[[nodiscard, gnu::always_inline]] inline int AllocHeapBlock(EngineContext* ctx, int32_t n,
                                                           int32_t* out_index) {
  int32_t search = ctx->heap_search_start;
  if (const int32_t index = TakeFirstFitBlock(HeapBase(ctx), ctx->heap_capacity, &search, n)) {
    *out_index = index;
    ctx->heap_search_start = search;
    CountWorkSteps(ctx, 1);
    return kOk;
  }
  return AllocHeapBlockWalk(ctx, n, out_index);
}

// Allocates a block of n data words, first fit like AllocHeapBlock, whose
// data word `lead` lies at an address congruent to `like` modulo `granule`
// bytes (a power of two, at least 8): the words before the block that this
// takes from its free block stay a free block. 5 when no free block holds
// it; the heap is then as the walk's merges leave it, nothing taken.
[[nodiscard]] int AllocCongruentHeapBlock(EngineContext* ctx, int32_t n, int32_t lead,
                                          const void* like, size_t granule, int32_t* out_index);

// Frees the block at data index (clears its in-use bit), or, when others
// hold it too, takes one holder off; inline, since every return from a
// function frees its variables.
inline void FreeHeapBlock(EngineContext* ctx, int32_t index) {
  if (index <= 0) return;
  if (const uint32_t shares = HeapShareCount(HeapBase(ctx), index)) [[unlikely]] {
    SetHeapShareCount(HeapBase(ctx), index, shares - 1);
    return;
  }
  NoteBlockLayoutChange(ctx, index);
  uint64_t* header = HeapBase(ctx) + index - 1;
  WriteHeapHeaderAt(header, FreedHeapHeader(ReadHeapHeaderAt(header)));
  if (index - 1 < ctx->heap_search_start) ctx->heap_search_start = index - 1;
  // The freed block may join a free block below it into a larger one.
  if (index - 1 <= ctx->heap_fit_start) ctx->heap_fit_start = 0;
}

// Shrinks the in-use block whose data starts at block to n data words; the
// rest becomes a free block. No effect when n is not below its size.
void ShrinkHeapBlock(EngineContext* ctx, uint64_t* block, uint32_t n);

// Grows the in-use block at data index to n data words by taking in the
// free blocks right after it; false, the block unchanged, when they are too
// small (n not above its size: true only when n is its size). Inline: a
// value grown word by word (cells filled one by one) extends its block
// every time.
inline bool ExtendHeapBlock(EngineContext* ctx, int32_t index, int32_t n) {
  if (index <= 0 || n < 0 || static_cast<uint32_t>(n) > kMaxHeapBlockWords) return false;
  uint64_t* base = HeapBase(ctx);
  const int32_t cap = ctx->heap_capacity;
  const uint32_t header = ReadHeapHeader(base, index - 1);
  const uint32_t size = HeapHeaderSize(header);
  const uint32_t un = static_cast<uint32_t>(n);
  if (un <= size) return un == size;
  const int64_t next = int64_t{index} + size;
  if (next >= cap) return false;
  const uint32_t nh = ReadHeapHeader(base, static_cast<int32_t>(next));
  if (HeapHeaderInUse(nh)) return false;
  const uint32_t free = MergeFreeBlockAt(base, cap, static_cast<int32_t>(next), HeapHeaderSize(nh));
  const int64_t room = int64_t{size} + 1 + free;
  if (room < un) return false;
  WriteHeapHeader(base, index - 1, WithHeapHeaderSize(header, un));
  const int64_t after = int64_t{index} + un;  // header of what follows the block
  if (room > un)
    WriteHeapHeader(base, static_cast<int32_t>(after), static_cast<uint32_t>(room - un - 1));
  // Every block below the search start is in use, so it lay at or below the
  // free block taken over; the block's new end keeps that true.
  if (ctx->heap_search_start > index - 1 && ctx->heap_search_start < after) {
    ctx->heap_search_start = static_cast<int32_t>(after);
  }
  return true;
}
// Grows the in-use block at data index `index` by d words at its start,
// taken from the free block that ends right before its header: the block's
// new data index (index - d), its old data words now its words from d on
// and the d words before them the caller's to fill. The free block is found
// by a walk of the headers from the search start (or the fit start, when
// that lies between it and the block), merging free neighbours as the
// allocating walk does, over at most `budget` blocks; 0, nothing taken,
// when the walk is longer or the block before is in use or too small.
[[nodiscard]] int32_t ExtendHeapBlockDown(EngineContext* ctx, int32_t index, uint32_t d,
                                          int64_t budget);

// Shrinks the in-use block at data index `index` by d words at its start
// (fewer than its size): the d words, with its old header, become a free
// block before it, and its new data index (index + d) is returned; its data
// words from d on stay where they are, and its new header is written over
// data word d - 1 (whatever the caller keeps of the first words it moves
// up first).
int32_t ShrinkHeapBlockFront(EngineContext* ctx, int32_t index, uint32_t d);

// Moves the first-fit search start down to header_index; call it after
// freeing or splitting a block by writing its header directly.
void LowerHeapSearchStart(EngineContext* ctx, int32_t header_index);

// Data words of the block at data index.
int32_t HeapBlockSize(EngineContext* ctx, int32_t index);

// Words held by blocks in use, headers included.
int32_t CountHeapUsed(EngineContext* ctx);

// Merges every free block with its free successors and returns the start of
// the trailing free block (the capacity when the last block is in use).
int32_t MergeFreeHeapBlocks(EngineContext* ctx);

// Copies a heap of old_capacity words to new_base (highest word first, so the
// new base may lie above the old one); a larger new heap gets its extra words
// as one free block at word old_capacity.
void MoveHeap(uint64_t* old_base, int32_t old_capacity, uint64_t* new_base,
              int32_t new_capacity);

}  // namespace kvx
