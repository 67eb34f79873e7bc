// Variables: locating a slot (through global bindings), load, store, clear,
// test and increment, and VariableRef values that reach into a variable.
#include "engine/core/variables.h"

#include <cstring>

#include "engine/core/call_frame.h"
#include "engine/core/definition_table.h"
#include "engine/core/element_positions.h"
#include "engine/core/errors.h"
#include "engine/core/page_moves.h"
#include "engine/core/value_access.h"
#include "engine/core/variable_heap.h"

namespace kvx {

namespace {

// The code word of a definition entry (the heap block of a global's value).
int32_t* DefinitionValueWord(EngineContext* ctx, int32_t index) {
  return &DefinitionTable(ctx)[index].code;
}

// The frame slot word of slot i (no binding followed).
int32_t* FrameSlot(EngineContext* ctx, int slot) {
  int32_t frame = ctx->current_frame;
  if (frame < 0) return nullptr;
  while (frame > 0 && FrameAt(ctx, frame)[kFrameVariables] < 1) {
    int32_t link = FrameAt(ctx, frame)[kFrameLink];
    if (link < 1) break;
    frame -= link;
  }
  return FrameAt(ctx, frame) + kFrameHeaderWords + slot;
}

bool IsBinding(EngineContext* ctx, int32_t block) {
  return block > 0 && (HeapBlockWords(ctx, block)[0] & kFlagVarRef) != 0;
}

int32_t* BindingTarget(EngineContext* ctx, int32_t block) {
  int32_t def = static_cast<int32_t>(HeapBlockWords(ctx, block)[kBindingDefinition]);
  if (def < 1 || def >= ctx->definition_count) return nullptr;
  if (DefinitionTable(ctx)[def].head != kDefHeadVariable) return nullptr;
  return DefinitionValueWord(ctx, def);
}

uint32_t* TopDescriptor(EngineContext* ctx) {
  return DescriptorBase(ctx) + ctx->descriptor_top - 3;
}

}  // namespace

int32_t* LocateVariableSlot(EngineContext* ctx, int slot) {
  int32_t* s = FrameSlot(ctx, slot);
  if (s == nullptr) return nullptr;
  if (IsBinding(ctx, *s)) return BindingTarget(ctx, *s);
  return s;
}

int32_t EffectiveVariableBlock(EngineContext* ctx, int32_t slot_value) {
  if (slot_value <= 0) return -1;
  if (!IsBinding(ctx, slot_value)) return slot_value;
  int32_t* target = BindingTarget(ctx, slot_value);
  return (target == nullptr || *target <= 0) ? -1 : *target;
}

int32_t EncodeSlotPosition(EngineContext* ctx, const int32_t* slot) {
  const int32_t* desc = reinterpret_cast<const int32_t*>(DescriptorBase(ctx));
  if (slot >= desc && slot < desc + ctx->descriptor_capacity)
    return static_cast<int32_t>(slot - desc);
  const int32_t* table = reinterpret_cast<const int32_t*>(CodeBase(ctx));
  return -static_cast<int32_t>((slot - table - 2) / 4) - 1;
}

int32_t* DecodeSlotPosition(EngineContext* ctx, int32_t position) {
  if (position >= 0) return reinterpret_cast<int32_t*>(DescriptorBase(ctx)) + position;
  return DefinitionValueWord(ctx, -position - 1);
}

int PushStoredValue(EngineContext* ctx, int32_t block) {
  const uint32_t* w = HeapBlockWords(ctx, block);
  if (ctx->descriptor_top + 3 > ctx->descriptor_capacity) return kErrStackOverflow;
  if (static_cast<int64_t>(ctx->data_top) + w[1] > ctx->data_capacity) return kErrDataOverflow;
  std::memcpy(DataStackBase(ctx) + ctx->data_top, HeapBase(ctx) + block + kVarBlockHeaderWords,
              8 * static_cast<size_t>(w[1]));
  ctx->work.loaded_words += w[1];
  ctx->data_top += static_cast<int32_t>(w[1]);
  uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
  d[0] = w[0];
  d[1] = w[1];
  d[2] = w[2];
  ctx->descriptor_top += 3;
  return 0;
}

void WriteStoredHeader(EngineContext* ctx, int32_t block, const ValueDescriptor& d) {
  NoteBlockLayoutChange(ctx, block);
  uint32_t* w = HeapBlockWords(ctx, block);
  w[0] = d.flags;
  w[1] = d.size;
  w[2] = d.aux;
  w[3] = 0;
}

namespace {

// Writes the top value into a variable block of its size (header name word
// 0) and pops it.
void WriteTopToBlock(EngineContext* ctx, int32_t block) {
  const uint32_t* d = TopDescriptor(ctx);
  const uint32_t size = d[1];
  WriteStoredHeader(ctx, block, ValueDescriptor{d[0], size, d[2]});
  CopyMovingPages(ctx, HeapBase(ctx) + block + kVarBlockHeaderWords,
                  DataStackBase(ctx) + ctx->data_top - size, 8 * static_cast<size_t>(size));
  ctx->data_top -= static_cast<int32_t>(size);
  ctx->descriptor_top -= 3;
}

}  // namespace

int MoveTopToHeap(EngineContext* ctx, int32_t* out_block) {
  const uint32_t size = TopDescriptor(ctx)[1];
  const int32_t words = static_cast<int32_t>(size) + kVarBlockHeaderWords;
  int32_t block = 0;
  int err = kErrVarOverflow;
  // A large value gets a block whose data pages line up with its pages on
  // the stack, so that it is moved rather than copied.
  if (PageMovesAllowed(ctx, 8 * static_cast<size_t>(size))) {
    err = AllocCongruentHeapBlock(ctx, words, kVarBlockHeaderWords,
                                  DataStackBase(ctx) + ctx->data_top - size, PageMoveGranule(),
                                  &block);
  }
  if (err != 0) err = AllocHeapBlock(ctx, words, &block);
  if (err != 0) return err;
  WriteTopToBlock(ctx, block);
  *out_block = block;
  return 0;
}

int LoadVariable(EngineContext* ctx, int slot) {
  int32_t* s = LocateVariableSlot(ctx, slot);
  if (s == nullptr || *s <= 0) return RaiseErrorCode(ctx, kErrUndefVar, slot, 0, -1, nullptr);
  if (ctx->descriptor_top + 3 >= ctx->descriptor_capacity)
    return RaiseErrorCode(ctx, kErrStackOverflow2, slot, 0, -1, nullptr);
  int err = PushStoredValue(ctx, *s);
  if (err != 0) return RaiseErrorCode(ctx, kErrDataOverflow4, slot, 0, -1, nullptr);
  return 0;
}

int StoreVariable(EngineContext* ctx, int slot) {
  const uint32_t* d = TopDescriptor(ctx);
  if (d[0] == kFlagVoid) {
    ctx->descriptor_top -= 3;
    return 0;
  }
  if (d[0] == kFlagContainer && d[2] == kContainerFreeList) return kErrFreeListAssignment;
  int32_t* s = LocateVariableSlot(ctx, slot);
  if (s == nullptr) return kErrIllegal;
  uint32_t size = d[1];
  int32_t old = *s;
  if (old > 0 && HeapBlockSize(ctx, old) == static_cast<int32_t>(size) + kVarBlockHeaderWords) {
    // Same size: the block is reused in place.
    WriteTopToBlock(ctx, old);
    return 0;
  }
  // The new block is taken before the old one is freed, so a full heap
  // leaves the variable as it was.
  int32_t block = 0;
  int err = MoveTopToHeap(ctx, &block);
  if (err != 0) return err;
  FreeVariableBlock(ctx, old);
  *s = block;
  return 0;
}

void ClearVariable(EngineContext* ctx, int slot) {
  int32_t* s = FrameSlot(ctx, slot);
  if (s == nullptr) return;
  if (IsBinding(ctx, *s)) {
    if (int32_t* target = BindingTarget(ctx, *s)) {
      if (*target > 0) FreeVariableBlock(ctx, *target);
      *target = -1;
    }
  }
  FreeVariableBlock(ctx, *s);
  *s = kUnboundSlot;
  ctx->workspace_kept_slots = 0;  // the slot may be one of the base workspace's
}

int TestVariableDefined(EngineContext* ctx, int slot) {
  int32_t* s = LocateVariableSlot(ctx, slot);
  return PushLogical(ctx, s != nullptr && *s != kUnboundSlot);
}

int IncrementVariable(EngineContext* ctx, int slot, double step) {
  int32_t* s = LocateVariableSlot(ctx, slot);
  if (s == nullptr || *s <= 0) return RaiseErrorCode(ctx, kErrUndefVar, slot, 0, -1, nullptr);
  const uint32_t* w = HeapBlockWords(ctx, *s);
  if ((w[0] & kNotPlainMask) != 0) return RaiseErrorCode(ctx, kErrWrongVarType, slot, 0, -1, nullptr);
  uint32_t count = (w[0] & kFlagComplex) ? w[1] / 2 : w[1];
  uint64_t* data = HeapBase(ctx) + *s + kVarBlockHeaderWords;
  for (uint32_t i = 0; i < count; ++i) {
    double x;
    std::memcpy(&x, data + i, 8);
    x += step;
    std::memcpy(data + i, &x, 8);
  }
  return 0;
}

int AllocEmptyListBlock(EngineContext* ctx, int32_t* out_block) {
  int32_t block = 0;
  int err = AllocHeapBlock(ctx, kVarBlockHeaderWords, &block);
  if (err != 0) return err;
  uint32_t* w = HeapBlockWords(ctx, block);
  w[0] = kFlagContainer;
  w[1] = 0;
  w[2] = kContainerList;
  w[3] = 0;
  *out_block = block;
  return 0;
}

int PushVariableRef(EngineContext* ctx, int slot, int access) {
  if (ctx->descriptor_top + 3 >= ctx->descriptor_capacity)
    return RaiseErrorCode(ctx, kErrStackOverflow2, slot, 0, -1, nullptr);
  if (ctx->data_top + static_cast<int32_t>(kVarRefDataWords) >= ctx->data_capacity)
    return RaiseErrorCode(ctx, kErrDataOverflow4, slot, 0, -1, nullptr);
  int32_t* s = LocateVariableSlot(ctx, slot);
  if (s == nullptr) return kErrIllegal;
  uint32_t fresh = 0;
  if (*s <= 0) {
    if (access == 0) return kErrUndefVar;
    int32_t block = 0;
    int err = AllocEmptyListBlock(ctx, &block);
    if (err != 0) return err;
    *s = block;
    fresh = 1;
  }
  uint32_t ref[2 * kVarRefDataWords] = {static_cast<uint32_t>(access), kRefKindReference,
                                        static_cast<uint32_t>(EncodeSlotPosition(ctx, s)),
                                        static_cast<uint32_t>(*s), 0, fresh,
                                        static_cast<uint32_t>(slot), 0};
  std::memcpy(DataStackBase(ctx) + ctx->data_top, ref, sizeof ref);
  ctx->data_top += kVarRefDataWords;
  uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
  d[0] = kFlagVarRef;
  d[1] = kVarRefDataWords;
  d[2] = 0;
  ctx->descriptor_top += 3;
  return 0;
}

int DereferenceTop(EngineContext* ctx) {
  const uint32_t* d = TopDescriptor(ctx);
  if (d[0] == kFlagVarRef) {
    uint32_t ref[2 * kVarRefDataWords];
    std::memcpy(ref, DataStackBase(ctx) + ctx->data_top - kVarRefDataWords, sizeof ref);
    const uint64_t* elem = HeapBase(ctx) + ref[kRefBlock] + ref[kRefOffset];
    ElementHeader h;
    std::memcpy(&h, elem, sizeof h);
    ctx->data_top -= kVarRefDataWords;
    ctx->descriptor_top -= 3;
    if (static_cast<int64_t>(ctx->data_top) + h.size > ctx->data_capacity) {
      ctx->data_top += kVarRefDataWords;
      ctx->descriptor_top += 3;
      return kErrDataOverflow;
    }
    std::memcpy(DataStackBase(ctx) + ctx->data_top, elem + 2, 8 * static_cast<size_t>(h.size));
    ctx->data_top += static_cast<int32_t>(h.size);
    uint32_t* nd = DescriptorBase(ctx) + ctx->descriptor_top;
    nd[0] = h.flags;
    nd[1] = h.size;
    nd[2] = h.aux;
    ctx->descriptor_top += 3;
    return 0;
  }
  if (d[0] == kFlagBlock && d[2] == kBlockCallRecord) return SetUpCallRecordCall(ctx);
  return 0;
}

int SetUpCallRecordCall(EngineContext* ctx) {
  // Calling a call record needs name resolution and call set-up from
  // native code, which the interpreter's call layer provides.
  (void)ctx;
  return kErrNotSupported;
}

void GrowEnclosingSizes(uint64_t* block, uint32_t p, int32_t n) {
  GrowEnclosingSizesFrom(block, 0, p, n);
}

void GrowEnclosingSizesFrom(uint64_t* block, uint32_t from, uint32_t p, int32_t n) {
  uint32_t pos = from;
  while (pos < p) {
    ElementHeader h;
    std::memcpy(&h, block + pos, sizeof h);
    uint32_t end = pos + 2 + h.size;
    if (end == p) {
      pos = end;
      continue;
    }
    if (end > p) {
      h.size = static_cast<uint32_t>(static_cast<int64_t>(h.size) + n);
      std::memcpy(block + pos, &h, sizeof h);
      pos += 2;
    } else {
      pos = end;
    }
  }
}

// A block of exactly `words` data words for a value that outgrew its block
// (a value grown once is often grown again: repeated appends). Where the heap
// has room, half as much again is left free right after the block, so that
// the next growth extends the block in place; the block itself stays exact,
// the room after it being an ordinary free block any allocation may take.
static int AllocGrowingBlock(EngineContext* ctx, int64_t words, int32_t* out_block) {
  if (words > kHeapSizeMask) return kErrVarOverflow;
  const int64_t with_room = words + words / 2;
  if (with_room <= kHeapSizeMask &&
      AllocHeapBlock(ctx, static_cast<int32_t>(with_room), out_block) == kOk) {
    ShrinkHeapBlock(ctx, HeapBase(ctx) + *out_block, static_cast<uint32_t>(words));
    return kOk;
  }
  return AllocHeapBlock(ctx, static_cast<int32_t>(words), out_block);
}

int GrowVariableBlock(EngineContext* ctx, int32_t* slot, uint32_t p, uint32_t n,
                      uint32_t* out_gap) {
  int32_t old = *slot;
  const uint32_t* w = HeapBlockWords(ctx, old);
  uint32_t total = w[1] + 2;
  ElementHeader h;
  std::memcpy(&h, HeapBase(ctx) + old + p, sizeof h);
  const uint32_t split = p + 2 + h.size;
  uint64_t* dst = nullptr;
  if (ExtendHeapBlock(ctx, old, static_cast<int32_t>(total + n))) {
    // Grown into free room after the block: only what follows the value moves.
    dst = HeapBase(ctx) + old;
    ShiftBlockTail(ctx, old, dst, split, total, n);
    NoteValueChanged(ctx, old, old, p, h.size, n, true);
  } else {
    int32_t block = 0;
    int err = AllocGrowingBlock(ctx, int64_t{total} + n, &block);
    if (err != 0) return err;
    const uint64_t* src = HeapBase(ctx) + old;
    dst = HeapBase(ctx) + block;
    std::memcpy(dst, src, 8 * static_cast<size_t>(split));
    std::memcpy(dst + split + n, src + split, 8 * static_cast<size_t>(total - split));
    ctx->work.moved_words += total;
    NoteValueChanged(ctx, old, block, p, h.size, n, true);
    FreeVariableBlock(ctx, old);
    *slot = block;
  }
  if (n == 1)
    dst[split] = 0;  // a scalar's one word, without a call
  else
    std::memset(dst + split, 0, 8 * static_cast<size_t>(n));
  GrowEnclosingSizesAt(ctx, *slot, dst, p, static_cast<int32_t>(n));
  h.size += n;
  std::memcpy(dst + p, &h, sizeof h);
  *out_gap = split;
  return 0;
}

int AssignThroughRef(EngineContext* ctx) {
  const uint32_t* rd = TopDescriptor(ctx);
  if (rd[0] != kFlagVarRef) {
    if (rd[0] == kFlagContainer && rd[2] == kContainerFreeList) return kErrValueSeqAsgn;
    return kErrIllegal;
  }
  uint32_t ref[2 * kVarRefDataWords];
  std::memcpy(ref, DataStackBase(ctx) + ctx->data_top - kVarRefDataWords, sizeof ref);
  uint32_t vd[3];
  std::memcpy(vd, rd - 3, sizeof vd);
  int32_t* slot = DecodeSlotPosition(ctx, static_cast<int32_t>(ref[kRefSlot]));
  int32_t block = *slot;
  uint32_t p = ref[kRefOffset];
  uint64_t* b = HeapBase(ctx) + block;
  ElementHeader h;
  std::memcpy(&h, b + p, sizeof h);
  uint32_t total = HeapBlockWords(ctx, block)[1] + 2;
  int64_t d = static_cast<int64_t>(vd[1]) - h.size;
  const uint64_t* v = DataStackBase(ctx) + ctx->data_top - kVarRefDataWords - vd[1];
  uint32_t after = p + 2 + h.size;  // end of the designated value
  if (d == 0) {
    NoteValueChanged(ctx, block, block, p, h.size, 0, false);
    std::memcpy(b + p + 2, v, 8 * static_cast<size_t>(vd[1]));
  } else if (d < 0) {
    NoteValueChanged(ctx, block, block, p, h.size, d, false);
    std::memcpy(b + p + 2, v, 8 * static_cast<size_t>(vd[1]));
    std::memmove(b + p + 2 + vd[1], b + after, 8 * static_cast<size_t>(total - after));
    uint32_t new_total = static_cast<uint32_t>(total + d);
    if (HeapBlockSize(ctx, block) > static_cast<int32_t>(new_total)) ShrinkHeapBlock(ctx, b, new_total);
    GrowEnclosingSizesAt(ctx, block, b, p, static_cast<int32_t>(d));
  } else if (ExtendHeapBlock(ctx, block, static_cast<int32_t>(total + d))) {
    // The block grew into free room after it: only what follows the value moves.
    ShiftBlockTail(ctx, block, b, after, total, static_cast<uint32_t>(d));
    NoteValueChanged(ctx, block, block, p, h.size, d, false);
    std::memcpy(b + p + 2, v, 8 * static_cast<size_t>(vd[1]));
    GrowEnclosingSizesAt(ctx, block, b, p, static_cast<int32_t>(d));
  } else {
    int32_t nb = 0;
    int err = AllocGrowingBlock(ctx, total + d, &nb);
    if (err != 0) return err;
    uint64_t* dst = HeapBase(ctx) + nb;
    std::memcpy(dst, b, 8 * static_cast<size_t>(p + 2));
    std::memcpy(dst + p + 2, v, 8 * static_cast<size_t>(vd[1]));
    std::memcpy(dst + p + 2 + vd[1], b + after, 8 * static_cast<size_t>(total - after));
    ctx->work.moved_words += total;
    NoteValueChanged(ctx, block, nb, p, h.size, d, false);
    FreeVariableBlock(ctx, block);
    *slot = nb;
    ref[kRefBlock] = static_cast<uint32_t>(nb);
    block = nb;
    b = dst;
    GrowEnclosingSizesAt(ctx, block, b, p, static_cast<int32_t>(d));
  }
  h.flags = vd[0];
  h.size = vd[1];
  h.aux = vd[2];
  std::memcpy(b + p, &h, 12);  // the name word stays
  ctx->data_top -= static_cast<int32_t>(kVarRefDataWords + vd[1]);
  ctx->descriptor_top -= 6;
  return 0;
}

int LoadVariableOrArgument(EngineContext* ctx, int slot) {
  int err = LoadVariable(ctx, slot);
  const int32_t* f = CurrentFrame(ctx);
  if (err == kErrUndefVar && f != nullptr && f[kFrameVariables] > 0 && slot < f[kFrameVariables])
    return RaiseErrorCode(ctx, kErrUndefArgin, slot, 0, -1, nullptr);
  return err;
}

int PushVariableRefOrArgument(EngineContext* ctx, int slot) {
  int err = PushVariableRef(ctx, slot, 0);
  const int32_t* f = CurrentFrame(ctx);
  if (err == kErrUndefVar && f != nullptr && f[kFrameVariables] > 0 && slot < f[kFrameVariables])
    return RaiseErrorCode(ctx, kErrUndefArgin, slot, 0, -1, nullptr);
  return err;
}

}  // namespace kvx
