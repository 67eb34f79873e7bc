// Variables of running functions: the stored form of a value in its heap
// block, the slot rule (globals and persistents included), the variable
// opcodes' operations and the VariableRef that reaches into a variable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"

namespace kvx {

// Header words of a variable block (u32): flags, size, aux, name id, data.
inline constexpr int kVarBlockHeaderWords = 2;  // 8-byte words before the data

// Allocates a variable block holding the empty list, without a name.
[[nodiscard]] int AllocEmptyListBlock(EngineContext* ctx, int32_t* out_block);

// VariableRef: descriptor {8, 4, 0}, data of eight u32.
inline constexpr uint32_t kVarRefDataWords = 4;
enum VarRefWord : int {
  kRefAccess = 0,   // 1 made for an assignment
  kRefKind = 1,     // 2 for a reference, 1 for a GlobalBinding
  kRefSlot = 2,     // effective slot (EncodeSlotPosition)
  kRefBlock = 3,    // heap data index of the variable's block
  kRefOffset = 4,   // word offset of the designated element header
  kRefFresh = 5,    // the designated value is a new placeholder
  kRefSlotNumber = 6,
};
inline constexpr uint32_t kRefKindReference = 2;
inline constexpr uint32_t kRefKindGlobalBinding = 1;
// GlobalBinding u32 words after the descriptor words 0..3.
inline constexpr int kBindingDefinition = 6;  // function-table index of the definition
inline constexpr int kBindingSlotNumber = 10;

// Heap block helpers (index = data index, header at index - 1).
inline uint32_t* HeapBlockWords(EngineContext* ctx, int32_t index) {
  return reinterpret_cast<uint32_t*>(HeapBase(ctx) + index);
}
// Frees a block by clearing its in-use bit; index 0 or below names none.
inline void FreeVariableBlock(EngineContext* ctx, int32_t index) { FreeHeapBlock(ctx, index); }

// The effective slot word of slot i of the current function, or null when
// a binding names a missing definition.
int32_t* LocateVariableSlot(EngineContext* ctx, int slot);

// The slot of the current function whose variable holds block (following
// its global binding), or -1.
int FindSlotOfBlock(EngineContext* ctx, int32_t block);

// Whether slot i of the current function exists and is bound to a global or
// persistent variable.
bool IsBoundVariable(EngineContext* ctx, int slot);

// The heap index of the value block that a slot word designates, following
// a GlobalBinding; -1 when the variable has no value.
int32_t EffectiveVariableBlock(EngineContext* ctx, int32_t slot_value);

// Position of an effective slot that survives moves of the block: >= 0 a
// descriptor-stack word, < 0 the value word of definition -(p + 1).
int32_t EncodeSlotPosition(EngineContext* ctx, const int32_t* slot);
// A definition's value word (a negative position) found out of line.
int32_t* DecodeDefinitionSlot(EngineContext* ctx, int32_t position);
// Inline: every selection through a reference decodes its slot.
inline int32_t* DecodeSlotPosition(EngineContext* ctx, int32_t position) {
  if (position >= 0) [[likely]]
    return reinterpret_cast<int32_t*>(DescriptorBase(ctx)) + position;
  return DecodeDefinitionSlot(ctx, position);
}

// Pushes a copy of the value stored in a variable block; 1/3 on no room.
[[nodiscard]] int PushStoredValue(EngineContext* ctx, int32_t block);

// The header words a store writes into variable block `block` for a value
// of descriptor d that takes it in place (flags, size and aux; name word
// 0), the known positions of elements in it dropped: it may have held a
// container.
void WriteStoredHeader(EngineContext* ctx, int32_t block, const ValueDescriptor& d);

// Moves the top value into a new heap block (header name word 0) and pops
// it; gives the block index.
[[nodiscard]] int MoveTopToHeap(EngineContext* ctx, int32_t* out_block);

// Makes the block that the slot word `slot` names the variable's own
// before a write: a block others hold too is copied into a new block, which
// the slot then names (5, the variable unchanged, when the heap is full).
[[nodiscard]] int OwnVariableBlock(EngineContext* ctx, int32_t* slot);

// The same for the variable that the reference at depth designates, when
// it was made for an assignment: the write it leads to goes into the
// variable's own block, whatever took a holder of that block since the
// reference was pushed (a call in an index that stored the variable's value
// elsewhere). The copy keeps every offset, so the reference stays valid.
// Inline, the reference's words read once: a reference made for a read, the
// common case of a selection, needs no more.
[[nodiscard]] int OwnReferencedBlockOf(EngineContext* ctx, uint32_t* ref);
[[nodiscard]] inline int OwnReferencedBlock(EngineContext* ctx, int32_t depth) {
  const uint32_t* d = DescriptorWordsAt(ctx, depth);
  if (!IsVarRefValue(d[kFlagsWord]) || d[kSizeWord] != kVarRefDataWords) return kOk;
  auto* ref = reinterpret_cast<uint32_t*>(ValueData(ctx, depth));
  if (ref[kRefAccess] != 1 || ref[kRefKind] != kRefKindReference) return kOk;
  return OwnReferencedBlockOf(ctx, ref);
}

// Whether others hold the block of data index `block` too (block > 0).
inline bool IsSharedBlock(EngineContext* ctx, int32_t block) {
  return HeapShareCount(HeapBase(ctx), block) != 0;
}

// The block at data index `block` gets one more holder.
inline void AddBlockHolder(EngineContext* ctx, int32_t block) {
  SetHeapShareCount(HeapBase(ctx), block, HeapShareCount(HeapBase(ctx), block) + 1);
}

[[nodiscard]] int LoadVariable(EngineContext* ctx, int slot);
// LoadVariable for the interpreter's load: a large value is lent
// (lent_values.h) instead of copied.
[[nodiscard]] int LoadVariableLent(EngineContext* ctx, int slot);
[[nodiscard]] int StoreVariable(EngineContext* ctx, int slot);
void ClearVariable(EngineContext* ctx, int slot);
[[nodiscard]] int TestVariableDefined(EngineContext* ctx, int slot);
[[nodiscard]] int IncrementVariable(EngineContext* ctx, int slot, double step);
[[nodiscard]] int PushVariableRef(EngineContext* ctx, int slot, int access);
[[nodiscard]] int DereferenceTop(EngineContext* ctx);
[[nodiscard]] int AssignThroughRef(EngineContext* ctx);
// The write of AssignThroughRef: the value of descriptor words vd and data
// words v (not in the heap) written over the value whose header is at word p
// of the variable block *slot, which it owns; the block grows or shrinks by
// the difference in words, in place where it can (*slot may move), and the
// sizes of the containers enclosing the value follow.
[[nodiscard]] int ReplaceStoredValue(EngineContext* ctx, int32_t* slot, uint32_t p,
                                     const uint32_t vd[3], const uint64_t* v);
[[nodiscard]] int GrowVariableBlock(EngineContext* ctx, int32_t* slot,
                                    uint32_t p, uint32_t n, uint32_t* out_gap);
void GrowEnclosingSizes(uint64_t* block, uint32_t p, int32_t n);
// The same walk begun at word `from`, an element at p's level or above it
// that starts at or before p.
void GrowEnclosingSizesFrom(uint64_t* block, uint32_t from, uint32_t p, int32_t n);

// Sets up the call that a call record on top stands for; needs the call
// layer for native code (not available yet: 1000).
[[nodiscard]] int SetUpCallRecordCall(EngineContext* ctx);

// The effects of the variable opcodes (OpLoadVar, OpPushVarRef): an
// undefined slot of a function frame is reported as an undefined argument,
// any other undefined variable by its name.
[[nodiscard]] int LoadVariableOrArgument(EngineContext* ctx, int slot);
[[nodiscard]] int LoadVariableLentOrArgument(EngineContext* ctx, int slot);
[[nodiscard]] int PushVariableRefOrArgument(EngineContext* ctx, int slot);

}  // namespace kvx
