// Variables: locating a slot (through global bindings), load, store, clear,
// test and increment, and VariableRef values that reach into a variable;
// a value inside a variable's block grown or shrunk by moving the shorter
// side of the block (OpenBlockWords, GrowVariableBlock, AssignThroughRef).
#include "engine/core/variables.h"

#include <algorithm>
#include <cstring>

#include "engine/core/call_frame.h"
#include "engine/core/definition_table.h"
#include "engine/core/element_positions.h"
#include "engine/core/errors.h"
#include "engine/core/lent_values.h"
#include "engine/core/page_moves.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"

namespace kvx {

namespace {

// The code word of a definition entry (the heap block of a global's value).
int32_t* DefinitionValueWord(EngineContext* ctx, int32_t index) {
  return &DefinitionTable(ctx)[index].code;
}

// The nearest frame with variables from the current one (-1 for none).
int32_t VariablesFrame(EngineContext* ctx) {
  int32_t frame = ctx->current_frame;
  if (frame < 0) return -1;
  while (frame > 0 && FrameAt(ctx, frame)[kFrameVariables] < 1) {
    int32_t link = FrameAt(ctx, frame)[kFrameLink];
    if (link < 1) break;
    frame -= link;
  }
  return frame;
}

// The frame slot word of slot i (no binding followed).
int32_t* FrameSlot(EngineContext* ctx, int slot) {
  const int32_t frame = VariablesFrame(ctx);
  if (frame < 0) return nullptr;
  return FrameAt(ctx, frame) + kFrameHeaderWords + slot;
}

bool IsBinding(EngineContext* ctx, int32_t block) {
  return block > 0 && IsVarRefValue(HeapBlockWords(ctx, block)[kFlagsWord]);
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

// LocateVariableSlot, inline in the loads, stores and references here:
// each statement of a loop takes a few.
[[gnu::always_inline]] inline int32_t* FindSlot(EngineContext* ctx, int slot) {
  int32_t* s = FrameSlot(ctx, slot);
  if (s == nullptr) return nullptr;
  if (IsBinding(ctx, *s)) [[unlikely]]
    return BindingTarget(ctx, *s);
  return s;
}

}  // namespace

int32_t* LocateVariableSlot(EngineContext* ctx, int slot) { return FindSlot(ctx, slot); }

int FindSlotOfBlock(EngineContext* ctx, int32_t block) {
  int32_t* first = FrameSlot(ctx, 0);
  if (first == nullptr || block <= 0) return -1;
  const int32_t* header = first - kFrameHeaderWords;
  for (int32_t i = 0; i < header[kFrameVariables]; ++i) {
    if (EffectiveVariableBlock(ctx, first[i]) == block) return i;
  }
  return -1;
}

bool IsBoundVariable(EngineContext* ctx, int slot) {
  const int32_t frame = VariablesFrame(ctx);
  if (frame < 0 || slot < 0 || slot >= FrameAt(ctx, frame)[kFrameVariables]) return false;
  return IsBinding(ctx, FrameAt(ctx, frame)[kFrameHeaderWords + slot]);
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

int32_t* DecodeDefinitionSlot(EngineContext* ctx, int32_t position) {
  return DefinitionValueWord(ctx, -position - 1);
}

int PushStoredValue(EngineContext* ctx, int32_t block) {
  const uint32_t* w = HeapBlockWords(ctx, block);
  if (ctx->descriptor_top + 3 > ctx->descriptor_capacity) return kErrStackOverflow;
  if (static_cast<int64_t>(ctx->data_top) + w[kSizeWord] > ctx->data_capacity)
    return kErrDataOverflow;
  CopyWords(DataStackBase(ctx) + ctx->data_top, HeapBase(ctx) + block + kVarBlockHeaderWords,
            w[kSizeWord]);
  ctx->work.loaded_words += w[kSizeWord];
  CountCopiedWords(ctx, w[kSizeWord]);
  ctx->data_top += static_cast<int32_t>(w[kSizeWord]);
  uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
  d[kFlagsWord] = w[kFlagsWord];
  d[kSizeWord] = w[kSizeWord];
  d[kAuxWord] = w[kAuxWord];
  ctx->descriptor_top += 3;
  return 0;
}

void WriteStoredHeader(EngineContext* ctx, int32_t block, const ValueDescriptor& d) {
  NoteBlockLayoutChange(ctx, block);
  uint32_t* w = HeapBlockWords(ctx, block);
  w[kFlagsWord] = d.flags;
  w[kSizeWord] = d.size;
  w[kAuxWord] = d.aux;
  w[kNameIdWord] = 0;
}

namespace {

// Writes the top value into a variable block of its size (header name word
// 0) and pops it.
void WriteTopToBlock(EngineContext* ctx, int32_t block) {
  const uint32_t* d = TopDescriptor(ctx);
  const uint32_t size = d[kSizeWord];
  WriteStoredHeader(ctx, block, ValueDescriptor{d[kFlagsWord], size, d[kAuxWord]});
  uint64_t* to = HeapBase(ctx) + block + kVarBlockHeaderWords;
  const uint64_t* from = DataStackBase(ctx) + ctx->data_top - size;
  if (size == 1)
    *to = *from;  // a scalar's word without the library call
  else
    CopyMovingPages(ctx, to, from, 8 * static_cast<size_t>(size));
  CountCopiedWords(ctx, size);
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

namespace {

int LoadVariableAs(EngineContext* ctx, int slot, bool lend) {
  int32_t* s = FindSlot(ctx, slot);
  if (s == nullptr || *s <= 0) return RaiseErrorCode(ctx, kErrUndefVar, slot, 0, -1, nullptr);
  if (ctx->descriptor_top + 3 >= ctx->descriptor_capacity)
    return RaiseErrorCode(ctx, kErrStackOverflow2, slot, 0, -1, nullptr);
  // A value too small to lend (a scalar, a short text) is copied at once.
  if (lend && HeapBlockWords(ctx, *s)[kSizeWord] >= kLendMinWords) {
    if (PushLentValue(ctx, *s)) return 0;
    // A value too large for a copy beside the copies of the lent values:
    // those are copied first (as they were loaded before it), so that the
    // load fails where it would have.
    if (MayHaveLentValues(ctx))
      if (int err = MaterializeFrameLentValues(ctx)) return err;
  }
  int err = PushStoredValue(ctx, *s);
  if (err != 0) return RaiseErrorCode(ctx, kErrDataOverflow4, slot, 0, -1, nullptr);
  return 0;
}

}  // namespace

int LoadVariable(EngineContext* ctx, int slot) { return LoadVariableAs(ctx, slot, false); }
int LoadVariableLent(EngineContext* ctx, int slot) { return LoadVariableAs(ctx, slot, true); }

int OwnVariableBlock(EngineContext* ctx, int32_t* slot) {
  const int32_t old = *slot;
  if (old <= 0 || !IsSharedBlock(ctx, old)) return kOk;
  const uint32_t words = HeapBlockWords(ctx, old)[kSizeWord] + kVarBlockHeaderWords;
  int32_t block = 0;
  if (int err = AllocHeapBlock(ctx, static_cast<int32_t>(words), &block)) return err;
  std::memcpy(HeapBase(ctx) + block, HeapBase(ctx) + old, 8 * static_cast<size_t>(words));
  CountCopiedWords(ctx, words - kVarBlockHeaderWords);
  FreeVariableBlock(ctx, old);  // one holder less
  *slot = block;
  return kOk;
}

int OwnReferencedBlockOf(EngineContext* ctx, uint32_t* ref) {
  int32_t* slot = DecodeSlotPosition(ctx, static_cast<int32_t>(ref[kRefSlot]));
  if (slot == nullptr || *slot <= 0 || !IsSharedBlock(ctx, *slot)) return kOk;
  if (int err = OwnVariableBlock(ctx, slot)) return err;
  ref[kRefBlock] = static_cast<uint32_t>(*slot);
  return kOk;
}

int StoreVariable(EngineContext* ctx, int slot) {
  const uint32_t* d = TopDescriptor(ctx);
  if (IsVoidValue(d[kFlagsWord])) {
    ctx->descriptor_top -= 3;
    return 0;
  }
  if (IsContainerValue(d[kFlagsWord]) && d[kAuxWord] == kContainerFreeList)
    return kErrFreeListAssignment;
  int32_t* s = FindSlot(ctx, slot);
  if (s == nullptr) return kErrIllegal;
  if (IsLentWords(d)) {
    // The variable holds the lent value's block too.
    const int32_t lent = static_cast<int32_t>(d[kAuxWord]);
    if (*s != lent) {
      AddBlockHolder(ctx, lent);
      FreeVariableBlock(ctx, *s);
      *s = lent;
    }
    ctx->descriptor_top -= kDescriptorWords;
    NoteLentValuesTaken(ctx, 1);
    return 0;
  }
  uint32_t size = d[kSizeWord];
  int32_t old = *s;
  if (old > 0 && !IsSharedBlock(ctx, old) &&
      HeapBlockSize(ctx, old) == static_cast<int32_t>(size) + kVarBlockHeaderWords) {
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
  if (!IsPlainValue(HeapBlockWords(ctx, *s)[kFlagsWord]))
    return RaiseErrorCode(ctx, kErrWrongVarType, slot, 0, -1, nullptr);
  if (int err = OwnVariableBlock(ctx, s)) return err;
  const uint32_t* w = HeapBlockWords(ctx, *s);
  uint32_t count = IsComplexValue(w[kFlagsWord]) ? w[kSizeWord] / 2 : w[kSizeWord];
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
  w[kFlagsWord] = kFlagContainer;
  w[kSizeWord] = 0;
  w[kAuxWord] = kContainerList;
  w[kNameIdWord] = 0;
  *out_block = block;
  return 0;
}

int PushVariableRef(EngineContext* ctx, int slot, int access) {
  if (ctx->descriptor_top + 3 >= ctx->descriptor_capacity)
    return RaiseErrorCode(ctx, kErrStackOverflow2, slot, 0, -1, nullptr);
  if (ctx->data_top + static_cast<int32_t>(kVarRefDataWords) >= ctx->data_capacity)
    return RaiseErrorCode(ctx, kErrDataOverflow4, slot, 0, -1, nullptr);
  int32_t* s = FindSlot(ctx, slot);
  if (s == nullptr) return kErrIllegal;
  uint32_t fresh = 0;
  // A reference for an assignment writes the value in its block: the
  // variable's own, copied first when others hold it too.
  if (access != 0 && *s > 0) {
    if (int err = OwnVariableBlock(ctx, s)) return err;
  }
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
  d[kFlagsWord] = kFlagVarRef;
  d[kSizeWord] = kVarRefDataWords;
  d[kAuxWord] = 0;
  ctx->descriptor_top += 3;
  return 0;
}

int DereferenceTop(EngineContext* ctx) {
  const uint32_t* d = TopDescriptor(ctx);
  if (IsVarRefValue(d[kFlagsWord])) {
    // The block and offset words only, side by side in the reference.
    static_assert(kRefOffset == kRefBlock + 1);
    uint32_t place[2];
    std::memcpy(place,
                reinterpret_cast<const uint32_t*>(DataStackBase(ctx) + ctx->data_top -
                                                  kVarRefDataWords) + kRefBlock,
                sizeof place);
    const uint64_t* elem = HeapBase(ctx) + place[0] + place[1];
    ElementHeader h;
    std::memcpy(&h, elem, sizeof h);
    ctx->data_top -= kVarRefDataWords;
    ctx->descriptor_top -= 3;
    if (static_cast<int64_t>(ctx->data_top) + h.size > ctx->data_capacity) {
      ctx->data_top += kVarRefDataWords;
      ctx->descriptor_top += 3;
      return kErrDataOverflow;
    }
    // A scalar, the commonest element read, in one word without a call.
    CopyWords(DataStackBase(ctx) + ctx->data_top, elem + 2, h.size);
    ctx->data_top += static_cast<int32_t>(h.size);
    uint32_t* nd = DescriptorBase(ctx) + ctx->descriptor_top;
    nd[kFlagsWord] = h.flags;
    nd[kSizeWord] = h.size;
    nd[kAuxWord] = h.aux;
    ctx->descriptor_top += 3;
    return 0;
  }
  if (IsBlockValue(d[kFlagsWord]) && d[kAuxWord] == kBlockCallRecord)
    return SetUpCallRecordCall(ctx);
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

namespace {

// A block of exactly `words` data words for a value that outgrew its block
// (a value grown once is often grown again: repeated appends, stores into
// the same part of a container), with half as much again left free next to
// it: right after it, or with `before` right before it, so that the next
// growth there extends the block in place. The block itself stays exact,
// the room an ordinary free block any allocation may take. 5 when the heap
// has no free block of that size.
int AllocBlockWithRoom(EngineContext* ctx, int64_t words, bool before, int32_t* out_block) {
  const int64_t with_room = words + words / 2;
  if (with_room > kMaxHeapBlockWords || with_room - words < 2)
    return kErrVarOverflow;
  int32_t index = 0;
  if (AllocHeapBlock(ctx, static_cast<int32_t>(with_room), &index) != kOk) return kErrVarOverflow;
  uint64_t* base = HeapBase(ctx);
  if (!before) {
    ShrinkHeapBlock(ctx, base + index, static_cast<uint32_t>(words));
  } else {
    // The first words, under the header taken, are the free room; the
    // block's own header follows them.
    const int32_t room = static_cast<int32_t>(with_room - words - 1);
    const uint32_t header = ReadHeapHeader(base, index - 1);
    WriteHeapHeader(base, index + room, WithHeapHeaderSize(header, static_cast<uint32_t>(words)));
    SetHeapShareCount(base, index + room + 1, 0);  // one holder; the word was free
    WriteHeapHeader(base, index - 1, static_cast<uint32_t>(room));
    LowerHeapSearchStart(ctx, index - 1);
    index += room + 1;
  }
  *out_block = index;
  return kOk;
}

// The words by which the variable block at data index `block`, which holds
// `total` words, may grow in place: its heap block's spare words and the
// free blocks after it.
int64_t RoomAfterBlock(EngineContext* ctx, int32_t block, uint32_t total) {
  const uint64_t* base = HeapBase(ctx);
  const int32_t cap = ctx->heap_capacity;
  const uint32_t size = static_cast<uint32_t>(HeapBlockSize(ctx, block));
  int64_t room = int64_t{size} - total;
  const int64_t next = int64_t{block} + size;
  if (next < cap) {
    const uint32_t h = ReadHeapHeader(base, static_cast<int32_t>(next));
    if (!HeapHeaderInUse(h))
      room += int64_t{MergedFreeSize(base, cap, static_cast<int32_t>(next), HeapHeaderSize(h))} + 1;
  }
  return std::min<int64_t>(room, int64_t{kMaxHeapBlockWords} - total);
}

// Words [keep, split) of the variable block in *slot, of `total` words,
// become d words more: the words before `keep` and from `split` on keep
// their order, and the words [keep, split + d) are the caller's to write.
// Of the two sides the shorter moves: the words before `keep` into free
// room right before the block when the heap has it there, or the words from
// `split` into room after it (ShiftBlockTail: a run of empty elements there
// does not move). Where the words before are fewer but no room lies before
// the block, the block slides up into room after it, or moves whole to a
// block with room, and keeps the room on the side of the change, so that
// the next changes there move neither side whole. The value whose header
// is at word p, of old_size words, is the one that changed, as
// NoteValueChanged is told (`kept`: its data kept).
// The block's words, *slot updated when the block moved; null with *err
// when the heap has no room.
uint64_t* OpenBlockWords(EngineContext* ctx, int32_t* slot, uint32_t total, uint32_t keep,
                         uint32_t split, uint32_t d, uint32_t p, uint32_t old_size, bool kept,
                         int* err) {
  const int32_t old = *slot;
  uint64_t* b = HeapBase(ctx) + old;
  const int64_t words = int64_t{total} + d;
  if (words > kMaxHeapBlockWords) {
    *err = kErrVarOverflow;
    return nullptr;
  }
  // The words a shift of the tail would move.
  const uint32_t tail = total - KnownEmptyEnd(ctx, old, b, split);
  const bool front = uint64_t{keep} + kShortBlockMove < tail;
  if (front) {
    // The walk to the block before is worth at most a fraction of the
    // words it spares.
    const int32_t moved = ExtendHeapBlockDown(ctx, old, d, (tail - keep) / 16 + 1);
    if (moved != 0) {
      uint64_t* dst = HeapBase(ctx) + moved;
      std::memmove(dst, b, 8 * static_cast<size_t>(keep));
      ctx->work.moved_words += keep;
      NoteValueChanged(ctx, old, moved, p, old_size, d, kept);
      NoteBlockLayoutChange(ctx, old);
      *slot = moved;
      return dst;
    }
    // Otherwise the block slides up into the free room after it (half its
    // size, or what there is), both sides moving once, and leaves the room
    // before it.
    const int64_t room = std::min(words / 2, RoomAfterBlock(ctx, old, total));
    if (room >= d && ExtendHeapBlock(ctx, old, static_cast<int32_t>(total + room))) {
      ShiftBlockTail(ctx, old, b, split, total, static_cast<uint32_t>(room));
      const auto rise = static_cast<uint32_t>(room - d);  // the room left before
      std::memmove(b + rise, b, 8 * static_cast<size_t>(keep));
      ctx->work.moved_words += keep;
      const int32_t slid = rise > 0 ? ShrinkHeapBlockFront(ctx, old, rise) : old;
      NoteValueChanged(ctx, old, slid, p, old_size, d, kept);
      if (slid != old) NoteBlockLayoutChange(ctx, old);
      *slot = slid;
      return HeapBase(ctx) + slid;
    }
  }
  auto in_place = [&]() {
    if (!ExtendHeapBlock(ctx, old, static_cast<int32_t>(words))) return false;
    // Grown into free room after the block: only what follows the change moves.
    ShiftBlockTail(ctx, old, b, split, total, d);
    NoteValueChanged(ctx, old, old, p, old_size, d, kept);
    return true;
  };
  if (!front && in_place()) return b;
  int32_t block = 0;
  if (AllocBlockWithRoom(ctx, words, front, &block) != kOk) {
    if (front && in_place()) return b;
    if (int rc = AllocHeapBlock(ctx, static_cast<int32_t>(words), &block); rc != kOk) {
      *err = rc;
      return nullptr;
    }
  }
  const uint64_t* src = HeapBase(ctx) + old;
  uint64_t* dst = HeapBase(ctx) + block;
  std::memcpy(dst, src, 8 * static_cast<size_t>(keep));
  std::memcpy(dst + split + d, src + split, 8 * static_cast<size_t>(total - split));
  ctx->work.moved_words += total;
  NoteValueChanged(ctx, old, block, p, old_size, d, kept);
  FreeVariableBlock(ctx, old);
  *slot = block;
  return dst;
}

}  // namespace

int GrowVariableBlock(EngineContext* ctx, int32_t* slot, uint32_t p, uint32_t n,
                      uint32_t* out_gap) {
  // The value grows for a write: in the variable's own block.
  if (int err = OwnVariableBlock(ctx, slot)) return err;
  const uint32_t total = HeapBlockWords(ctx, *slot)[kSizeWord] + 2;
  ElementHeader h;
  std::memcpy(&h, HeapBase(ctx) + *slot + p, sizeof h);
  const uint32_t split = p + 2 + h.size;
  int err = kOk;
  uint64_t* dst = OpenBlockWords(ctx, slot, total, split, split, n, p, h.size, true, &err);
  if (dst == nullptr) return err;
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
  if (!IsVarRefValue(rd[kFlagsWord])) {
    if (IsContainerValue(rd[kFlagsWord]) && rd[kAuxWord] == kContainerFreeList)
      return kErrValueSeqAsgn;
    return kErrIllegal;
  }
  if (int err = OwnReferencedBlock(ctx, 0)) return err;
  uint32_t ref[2 * kVarRefDataWords];
  std::memcpy(ref, DataStackBase(ctx) + ctx->data_top - kVarRefDataWords, sizeof ref);
  uint32_t vd[3];
  std::memcpy(vd, rd - 3, sizeof vd);
  int32_t* slot = DecodeSlotPosition(ctx, static_cast<int32_t>(ref[kRefSlot]));
  const uint64_t* v = DataStackBase(ctx) + ctx->data_top - kVarRefDataWords - vd[1];
  if (int err = ReplaceStoredValue(ctx, slot, ref[kRefOffset], vd, v)) return err;
  ctx->data_top -= static_cast<int32_t>(kVarRefDataWords + vd[1]);
  ctx->descriptor_top -= 6;
  return 0;
}

int ReplaceStoredValue(EngineContext* ctx, int32_t* slot, uint32_t p, const uint32_t vd[3],
                       const uint64_t* v) {
  int32_t block = *slot;
  uint64_t* b = HeapBase(ctx) + block;
  ElementHeader h;
  std::memcpy(&h, b + p, sizeof h);
  uint32_t total = HeapBlockWords(ctx, block)[kSizeWord] + 2;
  int64_t d = static_cast<int64_t>(vd[1]) - h.size;
  const uint32_t keep = p + 2;      // the words before the designated value's data
  uint32_t after = p + 2 + h.size;  // end of the designated value
  if (d == 0) {
    NoteValueChanged(ctx, block, block, p, h.size, 0, false);
    std::memcpy(b + p + 2, v, 8 * static_cast<size_t>(vd[1]));
  } else if (d < 0) {
    const auto less = static_cast<uint32_t>(-d);
    uint32_t new_total = static_cast<uint32_t>(total + d);
    if (uint64_t{keep} + kShortBlockMove < total - after) {
      // The words before the value move up, the words they leave a free
      // block before the block: the shorter side moves.
      std::memmove(b + less, b, 8 * static_cast<size_t>(keep));
      const int32_t moved = ShrinkHeapBlockFront(ctx, block, less);
      ctx->work.moved_words += keep;
      NoteValueChanged(ctx, block, moved, p, h.size, d, false);
      NoteBlockLayoutChange(ctx, block);
      *slot = moved;
      block = moved;
      b = HeapBase(ctx) + moved;
    } else {
      NoteValueChanged(ctx, block, block, p, h.size, d, false);
      std::memmove(b + p + 2 + vd[1], b + after, 8 * static_cast<size_t>(total - after));
      ctx->work.moved_words += total - after;
    }
    std::memcpy(b + p + 2, v, 8 * static_cast<size_t>(vd[1]));
    if (HeapBlockSize(ctx, block) > static_cast<int32_t>(new_total)) ShrinkHeapBlock(ctx, b, new_total);
    GrowEnclosingSizesAt(ctx, block, b, p, static_cast<int32_t>(d));
  } else {
    int err = kOk;
    b = OpenBlockWords(ctx, slot, total, keep, after, static_cast<uint32_t>(d), p, h.size, false,
                       &err);
    if (b == nullptr) return err;
    block = *slot;
    std::memcpy(b + p + 2, v, 8 * static_cast<size_t>(vd[1]));
    GrowEnclosingSizesAt(ctx, block, b, p, static_cast<int32_t>(d));
  }
  h.flags = vd[0];
  h.size = vd[1];
  h.aux = vd[2];
  std::memcpy(b + p, &h, 12);  // the name word stays
  return 0;
}

namespace {

// err of an access to slot, an undefined variable given as an undefined
// input when the slot is one of the function's inputs.
int AsArgumentError(EngineContext* ctx, int slot, int err) {
  if (err != kErrUndefVar) return err;
  const int32_t* f = CurrentFrame(ctx);
  if (f != nullptr && f[kFrameVariables] > 0 && slot < f[kFrameVariables])
    return RaiseErrorCode(ctx, kErrUndefArgin, slot, 0, -1, nullptr);
  return err;
}

}  // namespace

int LoadVariableOrArgument(EngineContext* ctx, int slot) {
  return AsArgumentError(ctx, slot, LoadVariable(ctx, slot));
}

int LoadVariableLentOrArgument(EngineContext* ctx, int slot) {
  return AsArgumentError(ctx, slot, LoadVariableLent(ctx, slot));
}

int PushVariableRefOrArgument(EngineContext* ctx, int slot) {
  const int err = AsArgumentError(ctx, slot, PushVariableRef(ctx, slot, 0));
  // Raised for the variable, as a load raises it.
  if (err == kErrUndefVar) return RaiseErrorCode(ctx, kErrUndefVar, slot, 0, -1, nullptr);
  return err;
}

}  // namespace kvx
