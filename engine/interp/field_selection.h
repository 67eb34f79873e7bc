// Field and element selection: a.name, a.(expr), a{i, ...} and a(i, ...).name
// on values and on variable references (moved deeper without copying, and
// creating what an assignment needs), the stored containers they walk, and
// the core functions subsref and subsasgn.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/context.h"
#include "engine/core/element_positions.h"
#include "engine/core/index_kernels.h"
#include "engine/core/value_format.h"
#include "engine/core/values.h"
#include "engine/core/variables.h"

namespace kvx {

// A VariableRef on the stack and the stored value it designates.
struct RefView {
  uint32_t w[8];
  int32_t* slot;        // effective slot word
  int32_t block;        // heap data index of the variable's block
  uint32_t offset;      // word offset of the designated header
  ElementHeader h;
  uint64_t* at;         // the designated header in the heap
  bool assign() const { return w[kRefAccess] == 1; }
  bool fresh() const { return w[kRefFresh] != 0; }
};
// The reference whose data words are `words` (on the stack) read into r.
inline void ReadRefFrom(EngineContext* ctx, const uint32_t* words, RefView* r) {
  std::memcpy(r->w, words, sizeof r->w);
  r->slot = DecodeSlotPosition(ctx, static_cast<int32_t>(r->w[kRefSlot]));
  r->block = *r->slot;
  r->offset = r->w[kRefOffset];
  r->at = HeapBase(ctx) + r->block + r->offset;
  r->h = ReadHeader(r->at);
}
// Writes block, offset and fresh flag back into the reference whose data
// words are `words`, the one r was read from (its other words are r's own).
inline void WriteRefTo(uint32_t* words, const RefView& r) {
  const uint32_t place[3] = {static_cast<uint32_t>(*r.slot), r.offset, r.w[kRefFresh]};
  static_assert(kRefOffset == kRefBlock + 1 && kRefFresh == kRefBlock + 2);
  std::memcpy(words + kRefBlock, place, sizeof place);
}
// The same for the reference at depth; inline, as ReadRefAt: every
// selection through a reference takes both.
inline void ReadRefAt(EngineContext* ctx, int32_t depth, RefView* r) {
  ReadRefFrom(ctx, reinterpret_cast<const uint32_t*>(ValueData(ctx, depth)), r);
}
inline void WriteRefAt(EngineContext* ctx, int32_t depth, const RefView& r) {
  WriteRefTo(reinterpret_cast<uint32_t*>(ValueData(ctx, depth)), r);
}
// Records code for the reference's variable (%v), with %f = name id and %i.
[[nodiscard]] int RaiseForRef(EngineContext* ctx, const RefView& r, int code, int32_t name_id,
                              int number);

// Field operator on the value or reference on top.
[[nodiscard]] int SelectField(EngineContext* ctx, int32_t name_id, int32_t class_context);
// The same with the name given as a string on top (below it the value).
[[nodiscard]] int SelectFieldByName(EngineContext* ctx, int32_t class_context);

// Word offset from body of the field header named name_id among the elements
// of a body of size words; 39 when absent, 41 when an object's part for the
// class context is missing.
[[nodiscard]] int FindField(EngineContext* ctx, const uint64_t* body, uint32_t size,
                            int32_t name_id, uint32_t container_kind, int32_t class_context,
                            uint32_t* out_offset);
// Offset and size of the embedded object of class `wanted` in an object body
// (the whole body for the object's own class), searched depth first in body
// order; 39 when absent, 45 for class 0, 3 when the search stack does not fit.
[[nodiscard]] int FindParentObject(EngineContext* ctx, const uint64_t* body, uint32_t size,
                                   uint32_t object_class, uint32_t wanted, uint32_t* out_offset,
                                   uint32_t* out_size);

// Element selection (mode 0: braces on a list or cell array; mode 1:
// parentheses on a struct or struct array, then the field when not 0) on the
// value or reference below the n indices.
[[nodiscard]] int SelectElement(EngineContext* ctx, int mode, int32_t n, uint32_t colon_mask,
                                int32_t field);
// Element sub (zero-based) of the list or cell array whose header is at word
// `container` of the variable block `block`, when it has that element (a
// cell array: within its cells): its header, else null. c{k} finds it.
// Inline: c{k} in a loop looks for an element twice an iteration.
inline uint64_t* FindStoredCell(EngineContext* ctx, int32_t block, uint32_t container, int32_t sub) {
  uint64_t* base = HeapBase(ctx) + block;
  const ElementHeader h = ReadHeader(base + container);
  const uint64_t* body = base + container + kElementHeaderWords;
  const uint64_t* p = nullptr;
  if (!IsContainerValue(h) || sub < 0) return nullptr;
  if (h.aux == kContainerList) {
    // A list has no dims to count: the walk meets its end first.
    p = FindStoredElement(ctx, block, container, container + kElementHeaderWords, sub,
                          h.size / kElementHeaderWords);
  } else if (h.aux == kContainerCell) {
    const auto first = static_cast<uint32_t>(NextElement(body) - base);
    // The element found last time and the next one need no count of the
    // cells and no walk.
    if (const uint64_t* near = NearStoredElement(ctx, block, container, h.size, first, sub))
      return const_cast<uint64_t*>(near);
    const int32_t cells = CellArrayCount(body, h.size);
    if (sub >= cells) return nullptr;
    p = FindStoredElement(ctx, block, container, first, sub, cells);
    NoteElementCount(ctx, block, container, h.size, first, cells);
  }
  if (p == nullptr || p >= body + h.size) return nullptr;
  return const_cast<uint64_t*>(p);
}

// Mode 1 with the field name given as a string on top.
[[nodiscard]] int SelectElementFieldByName(EngineContext* ctx, int32_t n, uint32_t colon_mask);

// Pops n positive integer scalars into zero-based subscripts (first index
// first). Nothing is popped on failure: 31 for a value that is not a number,
// 29 below 1, 34 for more than 16.
[[nodiscard]] int PopIndexScalars(EngineContext* ctx, int32_t n, int32_t* subs);

// Elements in the body of the stored container whose header is given.
int32_t CountListElements(const ElementHeader* header);

// Stored numeric arrays of each family; 35 for any other stored value.
[[nodiscard]] int GetStoredRealArray(const ElementHeader* header, NumericArray* out);
[[nodiscard]] int GetStoredSingleArray(const ElementHeader* header, NumericArray* out);
[[nodiscard]] int GetStoredIntArray(const ElementHeader* header, NumericArray* out);

// Rebuilds the designated list, cell array, struct or struct array with new
// dimensions inside the variable (field count -1 for cells); r follows.
[[nodiscard]] int ResizeVariableContainer(EngineContext* ctx, RefView* r, int32_t old_ndims,
                                          const int32_t* old_dims, int32_t fields,
                                          int32_t new_ndims, const int32_t* new_dims);
// Pushes the container of new dimensions holding the old elements (from
// first_old) at their old subscripts and empty elements elsewhere.
[[nodiscard]] int BuildResizedContainer(EngineContext* ctx, int32_t old_ndims,
                                        const int32_t* old_dims, int32_t fields,
                                        int32_t new_ndims, const int32_t* new_dims,
                                        const uint64_t* first_old);
// Growing a stored row or column by one element at its end, in place. The
// cell array or struct array whose header is at word `container` of variable
// block `block`: when it is a row or column of n >= 1 elements (n x 1 with
// n > 1 is a column) with the dims element a rebuild writes (two dims and,
// for a struct array, a field count >= 1), n and in *lng the dimension
// holding n; else -1.
int32_t StoredVectorLength(EngineContext* ctx, int32_t block, uint32_t container, int32_t* lng);
// For a struct array whose header is at word `container` of variable block
// `block` and that is a row or column (StoredVectorLength): the header of
// field `field` of its record sub (zero-based) when it has that record and
// that field, else null.
const uint64_t* FindStoredRecordField(EngineContext* ctx, int32_t block, uint32_t container,
                                      int32_t sub, int32_t field);
// For such a container of length n: `words` zero words added at its end
// (GrowVariableBlock: *slot may move) and dimension lng raised to n + 1, as
// a rebuild to that size would leave it, the new words aside. Their word
// offset in the block, or 0 when the heap has no room (nothing changed).
uint32_t GrowStoredVector(EngineContext* ctx, int32_t* slot, uint32_t container, int32_t lng,
                          int32_t n, uint32_t words);
// Appends the empty-list field {4, 0, 0, name} to the stored struct whose
// header is at offset p; gives the new field's offset.
[[nodiscard]] int AddFieldPlaceholder(EngineContext* ctx, RefView* r, uint32_t p,
                                      int32_t name_id, uint32_t* out_field);
// Adds an empty field to every record of the designated struct array.
[[nodiscard]] int AddFieldToStructArray(EngineContext* ctx, RefView* r, int32_t ndims,
                                        const int32_t* dims, int32_t fields, int32_t name_id);

// Core functions subsref (a, s) and subsasgn (a, s, v).
[[nodiscard]] int BuiltinSubsref(EngineContext* ctx);
[[nodiscard]] int BuiltinSubsasgn(EngineContext* ctx, int32_t library);

}  // namespace kvx
