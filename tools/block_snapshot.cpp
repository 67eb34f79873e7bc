#include "tools/block_snapshot.h"

#include <cstring>

#include "engine/core/variable_heap.h"

namespace kvx {
namespace {

// Free heap blocks of more words than this keep only their header in a
// snapshot; smaller ones are copied with the blocks around them.
constexpr int32_t kSkippedFreeWords = 64;

}  // namespace

void BlockSnapshot::Take(EngineContext* ctx, size_t block_bytes) {
  segments_.clear();
  heap_extent_ = -1;
  auto add = [&](uintptr_t begin, uintptr_t end) {
    if (end > begin) segments_.push_back({begin, end - begin});
  };
  if (ctx->current_thread != 0) {
    // A thread's stacks live in heap blocks: keep the whole block.
    add(0, block_bytes);
  } else {
    const uintptr_t data = ctx->data_base_offset, heap = ctx->heap_base_offset;
    const uintptr_t descriptors = ctx->descriptor_base_offset, code = ctx->code_base_offset;
    const uintptr_t code_end = code + 2 * uintptr_t(ctx->code_size);
    add(0, kContextHeaderSize);
    add(data, data + 8 * uintptr_t(ctx->data_top));
    // The library records and copied tables lie between the data stack and the heap.
    add(data + 8 * uintptr_t(ctx->data_capacity), heap);
    // The heap up to its last block in use, without the data of its large
    // free blocks: a restored header makes such a block free again, and what
    // a failed attempt wrote into it is then free room that nothing reads.
    const uint64_t* heap_words = HeapBase(ctx);
    int32_t extent = 0, run = 0;  // end of the last block in use; start of the words kept
    for (int32_t i = 0; i < ctx->heap_capacity;) {
      const uint32_t h = ReadHeapHeader(heap_words, i);
      const int32_t next = i + 1 + static_cast<int32_t>(HeapHeaderSize(h));
      if (HeapHeaderInUse(h)) {
        extent = next;
      } else if (next - i > kSkippedFreeWords && next < ctx->heap_capacity) {
        add(heap + 8 * uintptr_t(run), heap + 8 * (uintptr_t(i) + 1));
        run = next;
      }
      i = next;
    }
    if (extent > run) add(heap + 8 * uintptr_t(run), heap + 8 * uintptr_t(extent));
    if (extent < ctx->heap_capacity) heap_extent_ = extent;
    add(descriptors, descriptors + 4 * uintptr_t(ctx->descriptor_top));
    add(code, code + 2 * uintptr_t(ctx->code_used));
    add(code_end - uintptr_t(-int64_t{ctx->name_low_mark}), code_end);
  }
  size_t total = 0;
  for (const Segment& g : segments_) total += g.length;
  if (total > capacity_) {
    bytes_ = std::make_unique_for_overwrite<uint8_t[]>(total);
    capacity_ = total;
  }
  const auto* base = reinterpret_cast<const uint8_t*>(ctx);
  size_t at = 0;
  for (const Segment& g : segments_) {
    std::memcpy(bytes_.get() + at, base + g.offset, g.length);
    at += g.length;
  }
}

void BlockSnapshot::Restore(EngineContext* ctx) {
  auto* base = reinterpret_cast<uint8_t*>(ctx);
  size_t at = 0;
  for (const Segment& g : segments_) {
    std::memcpy(base + g.offset, bytes_.get() + at, g.length);
    at += g.length;
  }
  if (heap_extent_ >= 0) {
    // The heap's free tail, whatever the command wrote there, is one free block.
    WriteHeapHeader(HeapBase(ctx), heap_extent_,
                    static_cast<uint32_t>(ctx->heap_capacity - heap_extent_ - 1));
    LowerHeapSearchStart(ctx, heap_extent_);
  }
}

}  // namespace kvx
