// Values on the stacks: locating a value's descriptor and data by depth,
// pushing and removing raw values, blocks and array block headers.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/context.h"
#include "engine/core/value_format.h"

namespace kvx {

// ---- Locating values on the stacks -----------------------------------------
// Depth 0 is the top value. Pointers into the stacks stay valid only until the
// next push, removal or move of values.

// First of the three descriptor words of the value at depth.
inline uint32_t* DescriptorWordsAt(EngineContext* ctx, int32_t depth) {
  return DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords * (depth + 1);
}

// A lent value: a variable's stored value standing on the stack without a
// copy, its descriptor {kFlagVarRef, 0, heap index of the variable's block}
// (a VariableRef always has four data words) and no data words of its own.
// Only the interpreter pushes one, for an instruction that reads it where it
// lies (lent_values.h); the readers below (ReadDescriptor, ValueData,
// ValueBytes) give its stored descriptor and data, the stack operations
// move and drop it as the value of no words it is.
inline bool IsLentWords(const uint32_t* d) {
  return IsVarRefValue(d[kFlagsWord]) && d[kSizeWord] == 0;
}
// Words of a variable block before its data: the stored value's header.
inline constexpr int kLentDataOffsetWords = 2;
inline uint64_t* LentBlockData(EngineContext* ctx, uint32_t block) {
  return HeapBase(ctx) + block + kLentDataOffsetWords;
}

inline ValueDescriptor ReadDescriptor(EngineContext* ctx, int32_t depth) {
  const uint32_t* w = DescriptorWordsAt(ctx, depth);
  if (IsLentWords(w)) [[unlikely]]
    w = reinterpret_cast<const uint32_t*>(HeapBase(ctx) + w[kAuxWord]);
  ValueDescriptor d;
  std::memcpy(&d, w, sizeof d);
  return d;
}
inline void WriteDescriptor(EngineContext* ctx, int32_t depth, const ValueDescriptor& d) {
  std::memcpy(DescriptorWordsAt(ctx, depth), &d, sizeof d);
}

// Number of values whose descriptors lie above descriptor word `from`.
inline int32_t ValuesAbove(const EngineContext* ctx, int32_t from) {
  return (ctx->descriptor_top - from) / kDescriptorWords;
}

// Data-stack word index where the data of the value at depth begins (for a
// lent value, where its no words lie); the top two at once, the deeper ones
// by a walk down (ValueDataIndexBelow). Inline: the built-ins find their
// inputs through it.
int32_t ValueDataIndexBelow(EngineContext* ctx, int32_t depth);
inline int32_t ValueDataIndex(EngineContext* ctx, int32_t depth) {
  if (static_cast<uint32_t>(depth) > 1) return ValueDataIndexBelow(ctx, depth);
  const uint32_t* top = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  const int64_t above = depth == 0 ? 0 : top[kSizeWord];
  return static_cast<int32_t>(ctx->data_top - above - top[kSizeWord - kDescriptorWords * depth]);
}

// Start of the data of the value at depth (a lent value's in its block).
inline uint64_t* ValueData(EngineContext* ctx, int32_t depth) {
  const uint32_t* w = DescriptorWordsAt(ctx, depth);
  if (IsLentWords(w)) [[unlikely]] return LentBlockData(ctx, w[kAuxWord]);
  return DataStackBase(ctx) + ValueDataIndex(ctx, depth);
}
inline uint8_t* ValueBytes(EngineContext* ctx, int32_t depth) {
  return reinterpret_cast<uint8_t*>(ValueData(ctx, depth));
}

// Bytes of the data stack from word index `at` (as ValueDataIndex gives it);
// the index of a value stays the same while values are pushed above it.
inline uint8_t* DataBytesAt(EngineContext* ctx, int64_t at) {
  return reinterpret_cast<uint8_t*>(DataStackBase(ctx) + at);
}

// Copies n 8-byte words between distinct regions; a scalar's one word
// without the library call.
inline void CopyWords(uint64_t* to, const uint64_t* from, uint32_t n) {
  if (n == 1)
    *to = *from;
  else
    std::memcpy(to, from, 8 * static_cast<size_t>(n));
}

// Data words of the top n values together.
int64_t DataWordsOfTop(EngineContext* ctx, int32_t n);

// The two halves of CheckPushRoom: 1 for the descriptor stack, 3 for the data.
[[nodiscard]] inline int CheckDescriptorRoom(EngineContext* ctx, int32_t words, bool strict) {
  const int64_t end = int64_t{ctx->descriptor_top} + words;
  return (strict ? end >= ctx->descriptor_capacity : end > ctx->descriptor_capacity)
             ? kErrStackOverflow
             : kOk;
}
[[nodiscard]] inline int CheckDataRoom(EngineContext* ctx, int64_t words, bool strict) {
  const int64_t end = int64_t{ctx->data_top} + words;
  if (strict ? end >= ctx->data_capacity : end > ctx->data_capacity) {
    ctx->refused_data_words = words;
    return kErrDataOverflow;
  }
  return kOk;
}
// Room test for a push of desc_words descriptor words and data_words data
// words: 1 for the descriptor stack, 3 for the data stack. `strict` demands
// that the tops stay below the capacities (top + words < capacity) rather
// than reach them. Inline: every push asks it.
[[nodiscard]] inline int CheckPushRoom(EngineContext* ctx, int32_t desc_words, int64_t data_words,
                                       bool strict) {
  if (int rc = CheckDescriptorRoom(ctx, desc_words, strict)) return rc;
  return CheckDataRoom(ctx, data_words, strict);
}

// Appends a descriptor and reserves its data without any check; returns the
// start of the data (the old data top). Inline: every literal push uses it.
inline uint64_t* AppendValue(EngineContext* ctx, uint32_t flags, uint32_t size, uint32_t aux) {
  uint64_t* data = DataStackBase(ctx) + ctx->data_top;
  uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
  d[kFlagsWord] = flags;
  d[kSizeWord] = size;
  d[kAuxWord] = aux;
  ctx->descriptor_top += kDescriptorWords;
  ctx->data_top += static_cast<int32_t>(size);
  return data;
}

// Removes the top value; its descriptor and data stay in place above the tops.
inline void PopValue(EngineContext* ctx) {
  const uint32_t size = DescriptorWordsAt(ctx, 0)[1];
  ctx->descriptor_top -= kDescriptorWords;
  ctx->data_top -= static_cast<int32_t>(size);
}

// ---- Blocks --------------------------------------------------------------------

// Pushes an uninitialised block of `kind` holding `length` bytes; the tail of
// its last word is zeroed. 1 or 3 when the stacks lack room.
[[nodiscard]] int PushBlock(EngineContext* ctx, uint32_t kind, int64_t length,
                            uint8_t** out_data);

// Kind, byte length (words x 8) and data of the block at depth; 45 otherwise.
[[nodiscard]] int GetBlock(EngineContext* ctx, int32_t depth, uint32_t* out_kind,
                           int64_t* out_length, uint8_t** out_data);

// A parsed ArrayBlockHeader of a block of kind 3, 4 or 5.
struct ArrayBlockView {
  uint32_t kind;       // BlockKind
  uint32_t cls;        // ClassCode
  uint32_t ndims;
  uint8_t* header;     // start of the header (dims are words 2 .. ndims+1)
  uint8_t* elements;   // first byte after the header
  int64_t count;       // product of the dimensions
};

// Reads the array header of the value at depth; false for other values.
bool ReadArrayBlock(EngineContext* ctx, int32_t depth, ArrayBlockView* out);
// The same for a value already located: its descriptor and its data.
bool ReadArrayBlockAt(const ValueDescriptor& d, uint8_t* data, ArrayBlockView* out);

// Dimension i of an array header.
inline uint32_t ArrayDim(const ArrayBlockView& v, uint32_t i) {
  uint32_t d;
  std::memcpy(&d, v.header + 4 * (2 + i), sizeof d);
  return d;
}
inline void SetArrayDim(const ArrayBlockView& v, uint32_t i, uint32_t d) {
  std::memcpy(v.header + 4 * (2 + i), &d, sizeof d);
}
inline void SetArrayClass(const ArrayBlockView& v, uint32_t cls) {
  std::memcpy(v.header, &cls, sizeof cls);
}

// Writes an ArrayBlockHeader (with its pad word) at header.
void WriteArrayHeader(uint8_t* header, uint32_t cls, uint32_t ndims, const uint32_t* dims);

// Pushes an array block of `kind` and `cls` with the given (already
// normalised) dims and element_bytes bytes of elements; only the header and
// the tail padding are written.
[[nodiscard]] int PushArrayBlock(EngineContext* ctx, uint32_t kind, uint32_t cls,
                                 uint32_t ndims, const uint32_t* dims, int64_t element_bytes,
                                 uint8_t** out_elements);

// ---- Containers ------------------------------------------------------------------

inline ElementHeader ReadElementHeader(const uint8_t* at) {
  ElementHeader h;
  std::memcpy(&h, at, sizeof h);
  return h;
}

// Number of elements of a container's data of `words` words (dims element included).
int32_t CountContainerElements(const uint8_t* data, uint32_t words);

}  // namespace kvx
