// Lists, structs, cell arrays and struct arrays: building them from values on
// the stack, reading their shape, fields and elements, taking elements out,
// turning lists into struct arrays, and reshaping values.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/context.h"
#include "engine/core/value_format.h"

namespace kvx {

// Most dimensions a cell array or struct array may have.
inline constexpr int kMaxContainerDims = 16;

// ---- Element headers inside container data -----------------------------------

inline ElementHeader ReadHeader(const uint64_t* p) {
  ElementHeader h;
  std::memcpy(&h, p, sizeof h);
  return h;
}
inline void WriteHeader(uint64_t* p, uint32_t flags, uint32_t size, uint32_t aux,
                        int32_t name_id) {
  const ElementHeader h{flags, size, aux, name_id};
  std::memcpy(p, &h, sizeof h);
}
// The element after the one at p.
inline const uint64_t* NextElement(const uint64_t* p) {
  return p + kElementHeaderWords + ReadHeader(p).size;
}
inline uint64_t* NextElement(uint64_t* p) { return p + kElementHeaderWords + ReadHeader(p).size; }

// Words of a container's dims element holding q int32 values, and writing one.
inline uint32_t DimsElementWords(int q) { return 4 + static_cast<uint32_t>(q + 1) / 2; }
void WriteDimsElement(uint64_t* p, int q, const int32_t* values);

// ---- Building ----------------------------------------------------------------

// The top n values become elements (deepest first): of a new struct when
// `field_name` is given (even of length 0), else of a new list; with `append`
// they are appended to the container below them (107, the values removed,
// when that is no container). A name of length >= 1 is given to every element.
[[nodiscard]] int PackList(EngineContext* ctx, int n, bool append, const char* field_name,
                           int field_name_length);
[[nodiscard]] int PushEmptyList(EngineContext* ctx);
[[nodiscard]] int PushEmptyStruct(EngineContext* ctx);

// The top n values become the elements of a new list (deepest first), every
// value sequence (free list) among them giving its elements in its place;
// each value's data moves once. 3 without room for the headers.
[[nodiscard]] int PackSpreadList(EngineContext* ctx, int32_t n);

// The top value becomes the last element, named `name_id`, of the container
// below it (107, the value removed, when that is no container).
[[nodiscard]] int AppendListElement(EngineContext* ctx, int32_t name_id);

// Pushes a cell array of empty matrices; one dimension n gives n x n, no dims
// or no cells give 0 x 0. More than kMaxContainerDims dimensions: 103.
[[nodiscard]] int PushCellArray(EngineContext* ctx, int ndims, const int32_t* dims);

// The list or cell array of structs and struct arrays on top becomes one
// struct array by vertical concatenation with the union of their fields; an
// empty one becomes the empty struct. 45 when an element is not a struct.
[[nodiscard]] int ListToStructArray(EngineContext* ctx);

// ---- Reading -------------------------------------------------------------------

// Number of elements (a dims element included) and the first element header.
[[nodiscard]] int GetListElements(EngineContext* ctx, int depth, int32_t* out_count,
                                  ElementHeader** out_first);

// Shape of a container. `out_dims` holds kMaxContainerDims + 1 entries; the
// list form (list, plain struct) reports one dimension but writes two dims.
// The field count is -1 unless the value is a struct or struct array.
// Selector 'c' refuses structs, 's' refuses lists and cell arrays (45).
[[nodiscard]] int GetContainerShape(EngineContext* ctx, const ValueDescriptor* desc, void* data,
                                    int selector, int32_t* out_ndims, int32_t* out_dims,
                                    int32_t* out_count, int32_t* out_field_count,
                                    ElementHeader** out_first);
[[nodiscard]] int GetContainerDims(EngineContext* ctx, int depth, int selector,
                                   int32_t* out_ndims, int32_t* out_dims, int32_t* out_count,
                                   int32_t* out_field_count, ElementHeader** out_first);
[[nodiscard]] int GetListDims(EngineContext* ctx, int depth, int32_t* out_ndims,
                              int32_t* out_dims, ElementHeader** out_first);

// Cells of the cell array whose data of `size` words is at data (its dims
// product), or -1 when GetContainerShape would refuse it.
int32_t CellArrayCount(const uint64_t* data, uint32_t size);

bool IsList(EngineContext* ctx, int depth);    // list or cell array
bool IsStruct(EngineContext* ctx, int depth);  // struct or struct array
bool IsObject(EngineContext* ctx, int depth);  // container with a class id

// Name id, or name text, of field i (from 1) of a struct, struct array or
// object; 45 for other values, 29 when i is out of range. Id 0 gives no text.
[[nodiscard]] int GetFieldNameId(EngineContext* ctx, int depth, int i, int32_t* out_id);
[[nodiscard]] int GetFieldName(EngineContext* ctx, int depth, int i, const char** out_text,
                               int* out_length);

// ---- Taking elements out -------------------------------------------------------

// Pushes a copy of element i (from 1): a list element, a cell, a record of a
// struct array as a struct, or the whole struct for i = 1.
[[nodiscard]] int PushListElement(EngineContext* ctx, int depth, int i);
// A cursor walks the elements of a list or cell array in order, one step per
// element where PushListElement counts from the first each time: the word of
// an element header from the start of the container's data. It holds while
// the container is unchanged, wherever the container lies on the stack.
// The cursor of element 1 (the container's end when it has none); 45 for
// other values.
[[nodiscard]] int FirstElementCursor(EngineContext* ctx, int depth, uint32_t* out_cursor);
// Moves the cursor to the element after its own; 29 at the container's end.
[[nodiscard]] int NextElementCursor(EngineContext* ctx, int depth, uint32_t* cursor);
// Pushes a copy of the element at the cursor; 29 at the container's end.
[[nodiscard]] int PushElementAtCursor(EngineContext* ctx, int depth, uint32_t cursor);
// Pushes a copy of the named field of the struct at depth (39 when absent).
[[nodiscard]] int PushStructField(EngineContext* ctx, int depth, int32_t name_id);
// Pushes a copy of the named field of record i of a struct array.
[[nodiscard]] int PushStructArrayField(EngineContext* ctx, int depth, int i, int32_t name_id);
// Replaces the container on top by its elements (without a dims element).
[[nodiscard]] int UnpackList(EngineContext* ctx, int32_t* out_count);

// ---- Reshaping -------------------------------------------------------------------

// Gives the container on top an array shape, changes it, or (no dims)
// removes it; the elements are not counted against the dims.
[[nodiscard]] int ReshapeList(EngineContext* ctx, int ndims, const int32_t* dims);
// Reshapes the value on top in place; no dims means one column. 21 when the
// element count differs from the product of the dims.
[[nodiscard]] int ReshapeTop(EngineContext* ctx, int ndims, const int32_t* dims);

// ---- Field union (for concatenating structs) ----------------------------------

// Collects the union of the field names of the top n values (each a struct
// or struct array, else 46), visiting the values from the last (top) to the
// first and each one's fields in order, so the last value's fields come
// first. 3 when more than `capacity` ids would be needed.
[[nodiscard]] int CollectStructFieldUnion(EngineContext* ctx, int n, int32_t* ids,
                                          int32_t capacity, int32_t* out_count);

// ---- Element offset arrays (container reordering) ------------------------------

// Pushes an int32 array shaped like the container at depth (a list of n as
// 1 x n, 0 x 0 when empty, a struct as 1 x 1) holding the word offset of
// each element header (each record's first field for structs) from the
// first element, or with `absolute` its data-stack word index. 45 for other values.
[[nodiscard]] int BuildElementOffsetArray(EngineContext* ctx, int depth, bool absolute);
// The same for a container already located: its descriptor and the
// data-stack word index of its data.
[[nodiscard]] int BuildElementOffsetArrayAt(EngineContext* ctx, const ValueDescriptor& v,
                                            int64_t data_index, bool absolute);

// Pushes a container made of the elements addressed by the int32 offset
// array at offsets_depth, in its order and shaped like it. With a source
// (source_depth >= 0) the offsets count from its first element and the
// field count is the source's; with source_depth < 0 they are data-stack
// word indexes and *field_count (-1: cells) is given. Cells give a cell
// array, structs a struct (one record) or struct array; no element or no
// field gives the empty list or empty struct. 1 or 3 when full.
[[nodiscard]] int GatherContainerElements(EngineContext* ctx, int source_depth,
                                          int offsets_depth, int32_t* field_count);

// Gives the struct or struct array on top exactly the n fields ids[0..n) in
// this order; a field it lacks becomes an empty matrix. `ids` must not lie
// in the top value. 1 or 3 when full, 45 for other values.
[[nodiscard]] int ReorderStructFields(EngineContext* ctx, const int32_t* ids, int32_t n);

}  // namespace kvx
