/*
 * Enlarges an engine block in place by re-laying its data stack, heap, descriptor stack and code
 * area over a larger size. The new capacities are worked out first without touching the context,
 * so a refused size moves nothing. The regions are then moved while the context still holds the
 * old bases and capacities, and only afterwards are the new ones stored. Last, frames and thread
 * records are corrected, a step that needs the new bases. Code positions count from the code base,
 * so they change only when the definition table at its start grows.
 */
#include "engine/core/relocation.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/definition_table.h"
#include "engine/core/element_positions.h"
#include "engine/core/call_frame.h"
#include "engine/core/thread_state.h"
#include "engine/core/variable_heap.h"

namespace kvx {

namespace {


int32_t RelocationWord(const uint8_t* at) {
  int32_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}
void AddToWord(uint8_t* at, int64_t delta) {
  uint32_t w;
  std::memcpy(&w, at, sizeof w);
  w += static_cast<uint32_t>(delta);
  std::memcpy(at, &w, sizeof w);
}

// True when the four regions lie one after the other in the context's own
// block, the library area before them.
bool IsSingleBlock(const EngineContext* ctx) {
  const uintptr_t data = ctx->data_base_offset;
  return data >= kContextHeaderSize && data < (uintptr_t{1} << 40) &&
         ctx->heap_base_offset == data + 8 * uintptr_t(ctx->data_capacity) &&
         ctx->descriptor_base_offset == ctx->heap_base_offset + 8 * uintptr_t(ctx->heap_capacity) &&
         ctx->code_base_offset ==
             ctx->descriptor_base_offset + 4 * uintptr_t(ctx->descriptor_capacity);
}

// Shifts the code-area positions of a frame chain when the code moves up by
// `words` 16-bit words.
void RebaseFrames(int32_t* stack, int32_t frame, int32_t words) {
  while (frame >= 0) {
    int32_t* f = stack + frame;
    // Caller, try and suspend offsets count bytes, the names position counts 16-bit words: for
    // words = 576 the former grow by 1152, the latter by 576.
    if (f[kFrameCallerRegion] == kCodeRegionCodeArea) f[kFrameCallerOffset] += 2 * words;
    if (f[kFrameTryRegion] == kCodeRegionCodeArea) f[kFrameTryOffset] += 2 * words;
    if (f[kFrameSuspRegion] == kCodeRegionCodeArea) f[kFrameSuspOffset] += 2 * words;
    if (f[kFrameNames] > 0) f[kFrameNames] += words;
    // The link is the distance down to the next frame of the chain; zero or less ends the walk.
    if (f[kFrameLink] <= 0) return;
    frame -= f[kFrameLink];
  }
}

// Thread records keep context offsets of their stacks and state area; the
// heap moved by heap_delta bytes and the code by code_words.
void RebaseThreadRecords(EngineContext* ctx, int64_t heap_delta, int32_t code_words) {
  int32_t index = ctx->thread_list;
  // Counting n against the heap capacity ends the walk even if the links form a circle.
  for (int32_t n = 0; index > 0 && index < ctx->heap_capacity && n < ctx->heap_capacity; ++n) {
    uint8_t* rec = reinterpret_cast<uint8_t*>(HeapBase(ctx) + index);
    // This must come before the frame walk below, which reads the descriptor start back and needs
    // its new value.
    for (int field : {kThreadDescStart, kThreadDataStart, kThreadStateArea})
      AddToWord(rec + field, heap_delta);
    if (code_words != 0) {
      if (RelocationWord(rec + kThreadCodeRegion) == kCodeRegionCodeArea)
        AddToWord(rec + kThreadCodeOffset, 2 * int64_t{code_words});
      auto* stack = reinterpret_cast<int32_t*>(
          ContextPointerAt(ctx, static_cast<uint32_t>(RelocationWord(rec + kThreadDescStart))));
      RebaseFrames(stack, RelocationWord(rec + kThreadFrame), code_words);
    }
    index = RelocationWord(rec + kThreadNext);
  }
}

bool FitsInt32(int64_t v) { return v >= 0 && v <= INT32_MAX; }

}  // namespace

// The switch comes before the check, so the base thread is current even when kErrInit is returned.
int StoreContextOffsets(EngineContext* ctx) {
  // The regions then hold the base thread's stacks; the others lie in the
  // heap and their records keep context offsets.
  SwitchToThread(ctx, 0);
  return IsSingleBlock(ctx) ? kOk : kErrInit;
}

bool PlanRelocation(const EngineContext* ctx, size_t new_size, int overflow_code,
                    RelocationPlan* out) {
  // Rejecting sizes up to the header's keeps the unsigned subtraction below from wrapping.
  if (!IsSingleBlock(ctx) || new_size <= kContextHeaderSize ||
      new_size > (size_t{1} << 40))
    return false;
  const int64_t s = static_cast<int64_t>(new_size - kContextHeaderSize);
  const int64_t f = static_cast<int64_t>(ctx->data_base_offset - kContextHeaderSize);
  int64_t d = ctx->data_capacity, h = ctx->heap_capacity, k = ctx->descriptor_capacity,
          c = ctx->code_size;
  // The region that overflowed takes all bytes the others leave. With d = 100, h = 200, k = 50, c
  // = 400, f = 0 and s = 4400, a heap overflow gives h = (4400 - 800 - 200 - 800) / 8 = 325.
  switch (overflow_code) {
    case kErrStackOverflow: case 2: k = (s - 8 * d - 8 * h - f - 2 * c) / 4; break;
    case kErrDataOverflow: case 4: d = (s - 8 * h - 4 * k - f - 2 * c) / 8; break;
    case kErrVarOverflow: h = (s - 8 * d - 4 * k - f - 2 * c) / 8; break;
    case kErrCodeOverflow: c = (s - 8 * d - 8 * h - f - 4 * k) / 2; break;
    default:
      // Data and descriptors get an eighth of the bytes each, the heap three eighths, code the
      // rest less the library area: s = 64000 and f = 0 give d = 1000, h = 3000, k = 2000, c =
      // 12000.
      d = (s / 8) / 8;
      h = (3 * s / 8) / 8;
      k = (s / 8) / 4;
      c = (s - 8 * d - 8 * h - f - 4 * k) / 2;
      break;
  }
  if (!FitsInt32(d) || !FitsInt32(h) || !FitsInt32(k) || !FitsInt32(c)) return false;
  // No region may shrink; the upward moves in RelocateContext depend on this.
  if (d < ctx->data_capacity || h < ctx->heap_capacity || k < ctx->descriptor_capacity ||
      c < ctx->code_size)
    return false;
  // The table grows to one entry per 256 code words but keeps a larger capacity it already has.
  const int64_t t = c / 256 > ctx->definition_capacity ? c / 256 : ctx->definition_capacity;
  out->data_words = static_cast<int32_t>(d);
  out->heap_words = static_cast<int32_t>(h);
  out->descriptor_words = static_cast<int32_t>(k);
  out->code_words = static_cast<int32_t>(c);
  out->definition_capacity = static_cast<int32_t>(t);
  return true;
}

int RelocateContext(EngineContext* ctx, size_t new_size, int overflow_code) {
  // Only the base thread's stacks are regions of the block.
  SwitchToThread(ctx, 0);
  if (new_size == 0) return kOk;
  RelocationPlan p;
  if (!PlanRelocation(ctx, new_size, overflow_code, &p)) return kErrInit;

  const uintptr_t data_at = ctx->data_base_offset;
  const uintptr_t heap_at = data_at + 8 * uintptr_t(p.data_words);
  const uintptr_t desc_at = heap_at + 8 * uintptr_t(p.heap_words);
  const uintptr_t code_at = desc_at + 4 * uintptr_t(p.descriptor_words);

  // Highest first, every destination at or above its source: names, code,
  // table, descriptor stack, heap. The data stack and the library area stay.
  uint8_t* old_code = reinterpret_cast<uint8_t*>(CodeBase(ctx));
  uint8_t* new_code = ContextPointerAt(ctx, code_at);
  // The names lie at the end of the code area and the mark is a negative byte offset from that
  // end, so its negation is their size.
  const size_t name_bytes = static_cast<size_t>(-ctx->name_low_mark);
  std::memmove(new_code + 2 * size_t(p.code_words) - name_bytes, CodeAreaEnd(ctx) - name_bytes,
               name_bytes);
  // A table entry takes eight 16-bit words, so growing from 128 to 200 entries gives a shift of
  // 576.
  const int32_t old_table = 8 * ctx->definition_capacity;
  const int32_t new_table = 8 * p.definition_capacity;
  const int32_t shift = new_table - old_table;
  std::memmove(new_code + 2 * size_t(new_table), old_code + 2 * size_t(old_table),
               2 * size_t(ctx->code_used - old_table));
  std::memmove(new_code, old_code, kDefinitionEntryWords * 2 * size_t(ctx->definition_count));
  for (int32_t i = 1; i < ctx->definition_count; ++i) {
    DefinitionEntry e;
    std::memcpy(&e, new_code + 16 * size_t(i), sizeof e);
    // Variable entries and those without a positive code position are left as they are.
    if (e.head != kDefHeadVariable && e.code > 0) {
      e.code += shift;
      std::memcpy(new_code + 16 * size_t(i), &e, sizeof e);
    }
  }
  std::memmove(ContextPointerAt(ctx, desc_at), DescriptorBase(ctx),
               4 * size_t(ctx->descriptor_top));
  MoveHeap(HeapBase(ctx), ctx->heap_capacity,
           reinterpret_cast<uint64_t*>(ContextPointerAt(ctx, heap_at)), p.heap_words);
  // Taken before the old heap base is overwritten below.
  const int64_t heap_delta =
      static_cast<int64_t>(heap_at) - static_cast<int64_t>(ctx->heap_base_offset);

  ctx->heap_base_offset = heap_at;
  ctx->descriptor_base_offset = desc_at;
  ctx->code_base_offset = code_at;
  ctx->data_capacity = p.data_words;
  ctx->heap_capacity = p.heap_words;
  ResetHeapSearch(ctx);
  ForgetElementPositions(ctx);
  NoteFrameNamesChanged(ctx);
  ctx->descriptor_capacity = p.descriptor_words;
  ctx->code_size = p.code_words;
  ctx->definition_capacity = p.definition_capacity;
  // code_used counts from the code base, table included, so it grows with the table.
  ctx->code_used += shift;

  // Code positions in the moved code follow it.
  if (shift != 0) {
    if (ctx->code_position.region == kCodeRegionCodeArea)
      ctx->code_position.offset += 2 * static_cast<uint32_t>(shift);
    RebaseFrames(reinterpret_cast<int32_t*>(DescriptorBase(ctx)), ctx->current_frame, shift);
  }
  // Needed even when shift is 0, because the heap may have moved.
  RebaseThreadRecords(ctx, heap_delta, shift);
  return kOk;
}

}  // namespace kvx
