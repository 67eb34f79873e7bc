// The core functions on lists, cell arrays and structs: num2list, num2cell,
// list2num, replist, struct, structarray, struct2cell, cell2struct, isfield,
// getfield, setfield, rmfield, fieldnames, orderfields, structmerge and the
// container tests. Entry points: the Builtin* functions of
// container_builtins.h, each routed from its core opcode's row in
// core_dispatch.cpp.
#include "engine/interp/container_builtins.h"

#include <algorithm>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_format.h"
#include "engine/core/values.h"
#include "engine/corelib/build_arrays.h"
#include "engine/interp/field_selection.h"
#include "engine/corelib/reorder.h"
#include "engine/kernels/shell_sort.h"

namespace kvx {
namespace {

using Word = uint64_t;

// Name id of the char array at depth: interned (intern) or looked up (0 when
// unknown). 211 for an empty name when interning.
int NameIdOf(EngineContext* ctx, int32_t depth, bool intern, int32_t* out) {
  // The text is copied out of the value into a local buffer first, so the name calls below get a
  // plain pointer and length and do not depend on how the char array is stored.
  char text[256];
  int length = 0;
  if (!IsChar(ctx, depth)) return kErrWrongType46;
  if (int e = CopyTextToBuffer(ctx, depth, text, sizeof text, &length)) return e;
  // A lookup leaves the name table as it is, so asking for a field that does not exist adds no
  // name. An empty text gives id 0 here, where the interning path reports an error.
  if (!intern) {
    *out = length == 0 ? 0 : FindName(ctx, text, length);
    return kOk;
  }
  return InternName(ctx, text, length, kMaxIdentifierLength, out);
}

// Name id of a name argument: a named-argument marker or a string.
int NameArgId(EngineContext* ctx, int32_t depth, int32_t* out) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  // A marker already carries its interned id in aux, so no text is read. The interning lookup in
  // the other branch means that a name seen for the first time still gets an id.
  if (IsNamedArgValue(v)) {
    *out = static_cast<int32_t>(v.aux);
    return kOk;
  }
  return NameIdOf(ctx, depth, true, out);
}

// The class whose method is running, as BuiltinGetField and BuiltinSetField use it to decide which
// part of an object may be reached. Code running outside a frame has class 0.
int32_t ClassContext(EngineContext* ctx) {
  const int32_t* frame = CurrentFrame(ctx);
  return frame == nullptr ? 0 : frame[kFrameClass];
}

// Adds delta to the size of every embedded object header in body that
// encloses the header at word offset target, and to that header itself.
void GrowEnclosingObjects(Word* body, uint32_t size, uint32_t target, int64_t delta) {
  // Works down the nesting from the outermost elements. The range from p to end is narrowed to one
  // enclosing element at a time, so the cost depends on the siblings passed over and not on the
  // whole tree.
  uint32_t p = 0, end = size;
  while (p < end) {
    const ElementHeader h = ReadHeader(body + p);
    // Computed from the size before delta is added. That still encloses target, because the words
    // were inserted behind the target's header and not ahead of it.
    const uint32_t next = p + kElementHeaderWords + h.size;
    if (p == target || (p < target && target < next)) {
      WriteHeader(body + p, h.flags, static_cast<uint32_t>(h.size + delta), h.aux, h.name_id);
      if (p == target) return;
      // The rest of the search stays inside this element: end becomes its old end and p steps over
      // its header to its first child. Siblings that do not contain target are skipped whole and
      // keep their size.
      end = next;
      p += kElementHeaderWords;
    } else {
      p = next;
    }
  }
}

// The source value of the parts below, located once: the parts pushed above
// it leave its descriptor and data index unchanged.
struct PartSource {
  ValueDescriptor desc;
  // Kept as an index into the data stack, from which ReadSource forms the address again for each
  // part, so no pointer to the source has to outlive a push.
  int64_t at;
};
// Must be called while the source is the top value, before the first part is pushed, since it
// reads depth 0.
PartSource LocateTop(EngineContext* ctx) { return {ReadDescriptor(ctx, 0), ValueDataIndex(ctx, 0)}; }
int ReadSource(EngineContext* ctx, const PartSource& src, ElementArray* x) {
  return ReadElementArrayAt(src.desc, DataBytesAt(ctx, src.at), x);
}

// Pushes a scalar (or, with count > 1, a slice) like x from `count` elements
// taken at element positions start + k * step.
int PushPart(EngineContext* ctx, const ElementArray& x, const PartSource& src, int32_t ndims,
             const int32_t* dims, int64_t start, int64_t count, int64_t run, int64_t gap) {
  bool complex = x.im != nullptr;
  const int64_t es = x.element_size;
  // A single complex double whose imaginary part is zero is pushed as a real number. Slices and
  // other element kinds stay complex whenever x is, even if their imaginary parts are all zero.
  if (complex && x.kind == 'd' && count == 1) {
    double im = 0;
    std::memcpy(&im, x.im + es * start, 8);
    complex = im != 0;
  }
  uint8_t *re = nullptr, *im = nullptr;
  if (int e = PushArrayLike(ctx, x, ndims, dims, complex, &re, &im)) return e;
  // The source is read again after the push, and the copy below uses these pointers instead of
  // those in x.
  ElementArray again;
  if (int e = ReadSource(ctx, src, &again)) return e;
  // Runs of `run` elements every `gap` elements.
  int64_t w = 0;
  // The offset o walks the source and w counts the elements written. For row 2 of a 2 by 3 matrix
  // stored row by row, a start of 3, a count of 3 and a run of 3 copy elements 3, 4 and 5 in one
  // go. The count has to be a multiple of run, because whole runs are copied and the destination
  // holds count elements.
  for (int64_t o = start; w < count; o += gap) {
    std::memcpy(re + es * w, again.re + es * o, static_cast<size_t>(es * run));
    if (im != nullptr) std::memcpy(im + es * w, again.im + es * o, static_cast<size_t>(es * run));
    w += run;
  }
  return kOk;
}

// Data words of a part of `elements` elements of x in `ndims` dimensions
// (its trailing ones aside), as PushArrayLike lays it out; the imaginary
// part of a complex scalar, which may be dropped, is not counted.
int64_t PartWords(const ElementArray& x, int32_t ndims, const int32_t* dims, int64_t elements) {
  while (ndims > 2 && dims[ndims - 1] == 1) --ndims;
  // One complex element is counted as if real, which makes this a lower bound: a push of such a
  // scalar may still need one part more than was counted.
  const int64_t parts = x.im != nullptr && elements > 1 ? 2 : 1;
  // Double matrices of up to two dimensions are stored as bare numbers, one word per element and
  // part. Other kinds, and arrays of more dimensions, carry an array header and are rounded up to
  // whole words below.
  if (x.kind == 'd' && ndims <= 2) return parts * elements;
  const int64_t bytes = ArrayHeaderBytes(static_cast<uint32_t>(ndims < 2 ? 2 : ndims)) +
                        parts * elements * x.element_size;
  return (bytes + 7) / 8;
}

// Refuses, before any is pushed, `parts` parts of x of `ndims` dims each
// that the stacks cannot hold, with the `packed` data words their packing
// adds: with the code the push or the packing that first ran out would
// have given, rather than after filling the stacks part by part.
int CheckPartsRoom(EngineContext* ctx, const ElementArray& x, int64_t parts, int32_t ndims,
                   const int32_t* dims, int64_t elements, int64_t packed) {
  const int64_t part_words = PartWords(x, ndims, dims, elements);
  const int64_t free_descriptors =
      (int64_t{ctx->descriptor_capacity} - ctx->descriptor_top) / kDescriptorWords;
  const int64_t free_data = int64_t{ctx->data_capacity} - ctx->data_top;
  // The number of parts the free data words can take. Parts without data words put no limit on it,
  // so the full number stands in and the division by zero is avoided.
  const int64_t data_parts = part_words > 0 ? free_data / part_words : parts;
  // Finds which stack would fill first. For 100 parts of 2 words with 40 free descriptors, 60 free
  // data words hold 30 parts, so the data check answers; with 100 free words they hold 50, the
  // descriptors run out first and the descriptor check answers. The request is clamped because
  // that check takes a 32-bit count.
  if (parts > free_descriptors && free_descriptors <= data_parts)
    return CheckDescriptorRoom(
        ctx, static_cast<int32_t>(std::min<int64_t>(parts * kDescriptorWords, INT32_MAX)), false);
  return CheckDataRoom(ctx, parts * part_words + packed, false);
}

}  // namespace

// Consumes the value on top and pushes one logical. The selector 0 accepts a list, 1 a list or a
// cell array, and other values a struct or a struct array. A value that is no container gives
// false and not an error.
int BuiltinIsContainer(EngineContext* ctx, int32_t which) {
  const ValueDescriptor v = ReadDescriptor(ctx, 0);
  bool r = false;
  if (IsContainerValue(v)) {
    r = which == 0   ? v.aux == kContainerList
        : which == 1 ? (v.aux == kContainerList || v.aux == kContainerCell)
                     : (v.aux == kContainerStruct || v.aux == kContainerStructArray);
  }
  PopValue(ctx);
  return PushLogical(ctx, r ? 1 : 0);
}

// Splits x by pushing its parts one after another above it and then packing them into a list.
// Without a dimension the parts are the single elements in storage order; with one, they are the
// slices across that dimension.
int BuiltinNum2List(EngineContext* ctx, int32_t inputs) {
  const int32_t xd = inputs >= 2 ? 1 : 0;
  ElementArray x;
  // The type of x is checked while dim still lies above it, so a wrong x is reported ahead of a
  // bad dimension.
  if (ReadElementArray(ctx, xd, &x) != kOk) return kErrWrongType46;
  int32_t dim = 0;
  if (inputs >= 2) {
    if (int e = PopIntScalar(ctx, false, &dim)) return e;
    if (dim < 1) return kErrBadDim;
    if (dim > kMaxArrayDims) return kErrOutOfRangeArg;
  }
  // Popping dim has brought x to depth 0, where LocateTop and the parts below expect it.
  if (int e = ReadElementArray(ctx, 0, &x)) return e;
  if (x.count == 0) {
    PopValue(ctx);
    return PushEmptyList(ctx);
  }
  int32_t n = 0;
  const PartSource src = LocateTop(ctx);
  if (dim == 0) {
    const int32_t one[2] = {1, 1};
    // Room for all parts and for the header each gets in the list is checked before the first
    // push, so a large array is refused without having filled the stacks.
    if (int e = CheckPartsRoom(ctx, x, x.count, 2, one, 1, kElementHeaderWords * x.count))
      return e;
    for (int64_t i = 0; i < x.count; ++i, ++n) {
      ++ctx->work.built_elements;
      if (int e = ReadSource(ctx, src, &x)) return e;
      if (int e = PushPart(ctx, x, src, 2, one, i, 1, 1, 1)) return e;
    }
  } else {
    int64_t stride = 0, length = 0, outer = 0;
    LineLayout(x.ndims, x.dims, dim - 1, &stride, &length, &outer);
    int32_t dims[kMaxReadDims];
    int32_t nd = x.ndims;
    for (int32_t k = 0; k < nd; ++k) dims[k] = static_cast<int32_t>(x.dims[k]);
    // A slice has extent 1 in the dimension that is cut. A dim beyond those of x leaves the
    // extents as they are.
    if (dim - 1 < nd) dims[dim - 1] = 1;
    // When the last of more than two dimensions is cut it is dropped altogether: a 2 by 3 by 4
    // array cut along dimension 3 gives parts of 2 by 3.
    if (dim == nd && nd > 2) --nd;
    if (int e = CheckPartsRoom(ctx, x, length, nd, dims, outer * stride,
                               kElementHeaderWords * length))
      return e;
    for (int64_t q = 0; q < length; ++q, ++n) {
      ++ctx->work.built_elements;
      if (int e = ReadSource(ctx, src, &x)) return e;
      // Slice q starts q strides into the array, takes one run of stride elements and then jumps
      // over the other slices, length * stride elements in all, to its next run. It ends after
      // outer runs.
      if (int e = PushPart(ctx, x, src, nd, dims, q * stride, outer * stride, stride, length * stride)) {
        return e;
      }
    }
  }
  if (int e = PackList(ctx, n, false, nullptr, 0)) return e;
  DropValues(ctx, 1, 1);
  return kOk;
}

// Splits x into equal parts and shapes the packed list into a cell array. The listed dimensions
// stay inside the cells and the remaining ones become the dimensions of the cell array; with no
// list given each cell holds one element.
int BuiltinNum2Cell(EngineContext* ctx, int32_t inputs) {
  const int32_t xd = inputs >= 2 ? 1 : 0;
  ElementArray x;
  if (ReadElementArray(ctx, xd, &x) != kOk) return kErrWrongType46;
  if (x.count == 0) {
    DropValues(ctx, 0, inputs);
    return PushEmptyList(ctx);
  }
  if (x.ndims > kMaxArrayDims) return kErrOutOfRangeArg;
  bool listed[kMaxArrayDims] = {};
  if (inputs >= 2) {
    double* v = nullptr;
    DimsOut none;
    int64_t count = 0;
    none.count = &count;
    if (GetRealArray(ctx, 0, none, &v, nullptr) != kOk) return kErrWrongType46;
    for (int64_t i = 0; i < count; ++i) {
      // Fractions are cut off, so 2.7 names dimension 2. Naming a dimension twice has no further
      // effect, and one beyond those of x is ignored; a value below 1 is an error.
      const int64_t d = TruncateToInt64(v[i]);
      if (d < 1) return kErrBadDim;
      if (d <= x.ndims) listed[d - 1] = true;
    }
    PopValue(ctx);
  }
  const int32_t xnd = x.ndims;
  int32_t cell_dims[kMaxArrayDims], part_dims[kMaxArrayDims];
  int64_t part = 1;
  // Divides the extents between the cell array and its cells. A 2 by 3 matrix with dimension 1
  // listed gives a 1 by 3 cell array of 2 by 1 parts, with part = 2. With no list it gives a 2 by
  // 3 cell array of 1 by 1 parts, with part = 1.
  for (int32_t k = 0; k < x.ndims; ++k) {
    const bool l = inputs >= 2 && listed[k];
    cell_dims[k] = l ? 1 : static_cast<int32_t>(x.dims[k]);
    part_dims[k] = l || inputs < 2 ? (inputs < 2 ? 1 : static_cast<int32_t>(x.dims[k])) : 1;
    if (l) part *= x.dims[k];
  }
  if (inputs >= 2) {
    // Listed dimensions first, then the others, each in storage order (the
    // columns before the rows), and the first two exchanged: each cell's
    // elements then lie together in the cell's own storage order, and the
    // cells follow in the cell array's order.
    int32_t order[kMaxArrayDims];
    int32_t m = 0;
    // The first pass collects the listed dimensions, the second the others. For a matrix with
    // dimension 1 listed this gives 1, 2, and after the exchange 2, 1, a transposition: the
    // elements of each original column then lie side by side.
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t q = 0; q < x.ndims; ++q) {
        const int32_t k = q == 0 ? 1 : q == 1 ? 0 : q;
        if (listed[k] == (pass == 0)) order[m++] = k + 1;
      }
    }
    const int32_t t = order[0];
    order[0] = order[1];
    order[1] = t;
    double* pv = nullptr;
    if (int e = PushMatrix(ctx, 1, m, &pv, nullptr)) return e;
    for (int32_t k = 0; k < m; ++k) pv[k] = order[k];
    if (int e = BuiltinPermute(ctx, 0)) return e;
  }
  int32_t n = 0;
  // The permuted array has taken the place of x on the stack, so the pointers read earlier no
  // longer describe the value to be split.
  if (int e = ReadElementArray(ctx, 0, &x)) return e;
  // Here part cannot be zero: it is a product of extents of x, and an empty x has already
  // returned.
  const int64_t cells = x.count / part;
  // The packing adds a header to each cell and the cell array's dims.
  const int64_t packed = kElementHeaderWords * cells + kElementHeaderWords + 4 + kMaxArrayDims / 2;
  if (int e = CheckPartsRoom(ctx, x, cells, xnd, part_dims, part, packed)) return e;
  const PartSource src = LocateTop(ctx);
  for (int64_t c = 0; c < cells; ++c, ++n) {
    ++ctx->work.built_elements;
    if (int e = ReadSource(ctx, src, &x)) return e;
    // After the permutation cell c is the unbroken stretch of part elements from c * part, so a
    // single run copies it.
    if (int e = PushPart(ctx, x, src, xnd, part_dims, c * part, part, part, part)) return e;
  }
  int32_t nd = xnd;
  if (int e = PackList(ctx, n, false, nullptr, 0)) return e;
  while (nd > 2 && cell_dims[nd - 1] == 1) --nd;
  // The cells were pushed in the storage order of the cell array, so giving the packed list its
  // dimensions is enough and no element moves.
  if (int e = ReshapeList(ctx, nd, cell_dims)) return e;
  DropValues(ctx, 1, 1);
  return kOk;
}

// The elements become separate stack values that BuiltinCat joins. The one check made here is that
// the argument is a list; what the elements may be is left to BuiltinCat.
int BuiltinList2Num(EngineContext* ctx) {
  if (!IsList(ctx, 0)) return kErrWrongType;
  int32_t count = 0;
  if (int e = UnpackList(ctx, &count)) return e;
  return BuiltinCat(ctx, count, 2);
}

// Repeats the list in place. It is the top value, so its data ends at data_top and can be extended
// without building a second list.
int BuiltinReplist(EngineContext* ctx) {
  if (CheckArgs(ctx, 2, "li") != kOk) return kErrWrongType46;
  int32_t n = 0;
  if (int e = PopIntScalar(ctx, false, &n)) return e;
  if (n < 1) {
    PopValue(ctx);
    return PushEmptyList(ctx);
  }
  ValueDescriptor v = ReadDescriptor(ctx, 0);
  const int64_t add = int64_t{v.size} * (n - 1);
  // The size field of a descriptor is an unsigned 32-bit word count, so a longer result could not
  // be described even if the stack had room for it.
  if (int64_t{v.size} * n > UINT32_MAX) return kErrDataOverflow;
  if (int e = CheckDataRoom(ctx, add, false)) return e;
  Word* data = ValueData(ctx, 0);
  // Copy k goes directly behind the copies before it. A list of 5 words repeated 3 times has add =
  // 10, with copies written at words 5 and 10.
  for (int32_t k = 1; k < n; ++k) std::memcpy(data + int64_t{k} * v.size, data, 8 * size_t{v.size});
  ctx->data_top += static_cast<int32_t>(add);
  // The descriptor and data_top have to grow by the same amount, or the next push would overwrite
  // the copies or leave a gap behind them.
  v.size += static_cast<uint32_t>(add);
  WriteDescriptor(ctx, 0, v);
  return kOk;
}

// With one argument a struct or struct array passes through, and an object becomes a struct by a
// change of its descriptor alone. Otherwise the struct is built on top from name and value pairs,
// and the inputs are dropped from beneath it at the end.
int BuiltinStruct(EngineContext* ctx, int32_t inputs) {
  if (inputs == 1) {
    ValueDescriptor v = ReadDescriptor(ctx, 0);
    if (!IsContainerValue(v)) return kErrWrongType46;
    if (v.aux == kContainerStruct || v.aux == kContainerStructArray) return kOk;
    if (!IsObjectAux(v.aux)) return kErrWrongType46;
    v.aux = kContainerStruct;
    WriteDescriptor(ctx, 0, v);
    return kOk;
  }
  if (inputs % 2 != 0) return kErrTooFewArgin;
  if (int e = PushEmptyStruct(ctx)) return e;
  for (int32_t i = 0; i < inputs; i += 2) {
    int32_t id = 0;
    // Name i lies at depth inputs - i with the struct on top.
    int e = NameArgId(ctx, inputs - i, &id);
    // With 4 inputs the names lie at depths 4 and 2 and their values at 3 and 1. The depths stay
    // the same from pair to pair because the copied value is taken into the struct before the next
    // pair is read.
    if (e == kOk) e = CopyValues(ctx, inputs - i - 1, 1);
    if (e == kOk) e = AppendListElement(ctx, id);
    if (e != kOk) {
      DropValues(ctx, 0, 1);
      return e;
    }
  }
  DropValues(ctx, 1, inputs);
  return kOk;
}

// Each values argument holds one field for all records, while a struct array stores record after
// record. The arguments are first checked and measured, then interleaved in one pass into room
// reserved beforehand.
int BuiltinStructArray(EngineContext* ctx, int32_t inputs) {
  for (int32_t i = 0; i < inputs; i += 2) {
    const int32_t nd = inputs - 1 - i;
    const ValueDescriptor v = ReadDescriptor(ctx, nd);
    if (!IsNamedArgValue(v) && !IsChar(ctx, nd)) return kErrWrongType46;
    // With an odd number of inputs the last name has nothing above it, hence the depth test. The
    // odd count itself is reported after this loop, so a wrong type comes first.
    if (nd >= 1 && !IsList(ctx, nd - 1)) return kErrWrongType46;
  }
  if (inputs % 2 != 0) return kErrTooFewArgin;
  if (inputs == 0) return PushEmptyStruct(ctx);
  const int32_t F = inputs / 2;
  int32_t nd0 = 0, dims0[kMaxContainerDims + 1];
  int32_t count = 0;
  for (int32_t j = 0; j < F; ++j) {
    int32_t nd = 0, dims[kMaxContainerDims + 1], c = 0;
    if (int e = GetContainerDims(ctx, inputs - 2 - 2 * j, 'c', &nd, dims, &c, nullptr, nullptr)) {
      return e;
    }
    // A plain list counts as one row, so a list of 3 values matches a 1 by 3 cell array. An empty
    // list counts as 0 by 0.
    if (nd < 2) {
      nd = 2;
      dims[0] = c == 0 ? 0 : 1;
      dims[1] = c;
    }
    if (j == 0) {
      nd0 = nd;
      count = c;
      for (int32_t k = 0; k < nd; ++k) dims0[k] = dims[k];
      continue;
    }
    // A different number of dimensions and a different extent give different error codes.
    if (nd != nd0) return kErrBadSize;
    for (int32_t k = 0; k < nd; ++k) {
      if (dims[k] != dims0[k]) return kErrIncompSize;
    }
  }
  // No record: the empty struct.
  if (count == 0) {
    if (int e = PushEmptyStruct(ctx)) return e;
    DropValues(ctx, 1, inputs);
    return kOk;
  }
  // The field names, then the records written straight after them in one
  // pass over each values argument: record i takes the next element of
  // every argument, so nothing is walked twice.
  struct Field {
    int32_t id;
    int64_t at;  // data index of the next element to take
  };
  int64_t words = DimsElementWords(nd0 + 1);
  for (int32_t j = 0; j < F; ++j) {
    const int32_t depth = inputs - 2 - 2 * j;
    ElementHeader* first = nullptr;
    if (int e = GetContainerDims(ctx, depth, 'c', nullptr, nullptr, nullptr, nullptr, &first))
      return e;
    // Adds the words from the first element to the end of the argument. The argument's own dims
    // element lies before first and is left out, since the result gets one of its own.
    words += ValueData(ctx, depth) + ReadDescriptor(ctx, depth).size -
             reinterpret_cast<const Word*>(first);
  }
  const int64_t field_words = (int64_t{F} * static_cast<int64_t>(sizeof(Field)) + 7) / 8;
  if (words > UINT32_MAX) return kErrDataOverflow;
  // Reserves the scratch block and the result together. The result is written above data_top
  // before it is made a value, which relies on this room being there.
  if (int e = CheckPushRoom(ctx, 2 * kDescriptorWords, field_words + words, false)) return e;
  uint8_t* raw = nullptr;
  if (int e = PushBlock(ctx, kBlockRaw, 8 * field_words, &raw)) return e;
  for (int32_t j = 0; j < F; ++j) {
    // With the block on top, name j lies at depth inputs - 2j, its values
    // just above it.
    Field f{};
    if (int e = NameArgId(ctx, inputs - 2 * j, &f.id)) {
      DropValues(ctx, 0, 1);
      return e;
    }
    ElementHeader* first = nullptr;
    (void)GetContainerDims(ctx, inputs - 1 - 2 * j, 'c', nullptr, nullptr, nullptr, nullptr,
                           &first);
    f.at = reinterpret_cast<const Word*>(first) - DataStackBase(ctx);
    std::memcpy(raw + sizeof(Field) * j, &f, sizeof f);
  }
  Word* out = DataStackBase(ctx) + ctx->data_top;
  int32_t values[kMaxContainerDims + 1];
  std::copy(dims0, dims0 + nd0, values);
  // The dims element of a struct array ends with the number of fields: 1 by 3 records of 2 fields
  // are stored as 1, 3, 2.
  values[nd0] = F;
  WriteDimsElement(out, nd0 + 1, values);
  Word* w = out + DimsElementWords(nd0 + 1);
  for (int32_t i = 0; i < count; ++i) {
    // For fields a and b with the values 1, 2 and 3, 4 the elements are written as a=1, b=3, a=2,
    // b=4.
    for (int32_t j = 0; j < F; ++j) {
      Field f;
      std::memcpy(&f, raw + sizeof(Field) * j, sizeof f);
      const Word* e = DataStackBase(ctx) + f.at;
      const ElementHeader h = ReadHeader(e);
      const size_t len = kElementHeaderWords + size_t{h.size};
      std::memcpy(w, e, 8 * len);
      // The copied header still has the name id it had in the values argument, so it is written
      // again with the id of the field.
      WriteHeader(w, h.flags, h.size, h.aux, f.id);
      w += len;
      f.at += static_cast<int64_t>(len);
      // The position is stored back into the block, so the next record continues with the
      // following element of this argument.
      std::memcpy(raw + sizeof(Field) * j, &f, sizeof f);
    }
  }
  CountWorkSteps(ctx, int64_t{count} * F);
  // Turns the words already written at data_top into a value. Nothing may be pushed between taking
  // out and this call, or it would land on the result.
  AppendValue(ctx, kFlagContainer, static_cast<uint32_t>(w - out), kContainerStructArray);
  DropValues(ctx, 1, inputs + 1);
  return kOk;
}

// Converts without moving an element, as both kinds store theirs in the same order once the fields
// are seen as columns. A struct array of 1 by 3 records with 2 fields corresponds to a 3 by 2 by 1
// cell array, and back. Element names are not touched; the callers see to them.
int ConvertCellStructArray(EngineContext* ctx, bool to_cell) {
  ValueDescriptor v = ReadDescriptor(ctx, 0);
  if (!IsContainerValue(v) || v.aux != (to_cell ? kContainerStructArray : kContainerCell)) {
    return kErrWrongType;
  }
  int32_t nd = 0, dims[kMaxContainerDims + 2] = {}, fields = 0;
  if (int e = GetContainerDims(ctx, 0, 0, &nd, dims, nullptr, &fields, nullptr)) return e;
  int32_t values[kMaxContainerDims + 2];
  int32_t q = 0;
  // The fields vary fastest in a struct array, as columns do in a cell array, so they become
  // dimension 2. The record columns come next in storage and become the rows; the record rows
  // follow as dimension 3.
  if (to_cell) {
    if (nd < 2) dims[nd++] = 1;
    values[0] = dims[1];
    values[1] = fields;
    values[2] = dims[0];
    for (int32_t k = 2; k < nd; ++k) values[k + 1] = dims[k];
    q = nd + 1;
  } else {
    while (nd < 3) dims[nd++] = 1;
    values[0] = dims[2];
    values[1] = dims[0];
    for (int32_t k = 3; k < nd; ++k) values[k - 1] = dims[k];
    q = nd - 1;
    while (q > 2 && values[q - 1] == 1) --q;
    // The number of fields has to come last, so trailing extents of 1 are removed before it is
    // added and not after.
    values[q++] = dims[1];
  }
  // The dims element is rewritten in cell form, then the kind set.
  v.aux = kContainerCell;
  WriteDescriptor(ctx, 0, v);
  if (int e = ReshapeList(ctx, q, values)) return e;
  v = ReadDescriptor(ctx, 0);
  v.aux = to_cell ? kContainerCell : kContainerStructArray;
  WriteDescriptor(ctx, 0, v);
  return kOk;
}

// A single struct is converted in place to a column of cells. A struct array is first seen as a
// cell array with its fields as columns and then permuted to bring the fields to the front.
int BuiltinStruct2Cell(EngineContext* ctx) {
  const ValueDescriptor v = ReadDescriptor(ctx, 0);
  if (!IsContainerValue(v)) return kErrWrongType46;
  if (v.aux == kContainerStruct) {
    int32_t F = 0;
    if (int e = GetContainerDims(ctx, 0, 's', nullptr, nullptr, nullptr, &F, nullptr)) return e;
    Word* p = ValueData(ctx, 0);
    for (int32_t f = 0; f < F; ++f, p = const_cast<Word*>(NextElement(p))) {
      const ElementHeader h = ReadHeader(p);
      // The elements of a list have no field name, so the name ids are cleared before the value is
      // relabelled.
      WriteHeader(p, h.flags, h.size, h.aux, 0);
    }
    ValueDescriptor l = v;
    l.aux = kContainerList;
    WriteDescriptor(ctx, 0, l);
    const int32_t dims[2] = {F, 1};
    return ReshapeList(ctx, 2, dims);
  }
  if (v.aux != kContainerStructArray) return kErrWrongType46;
  int32_t nd = 0, dims[kMaxContainerDims + 1] = {};
  if (int e = GetContainerDims(ctx, 0, 's', &nd, dims, nullptr, nullptr, nullptr)) return e;
  if (int e = ConvertCellStructArray(ctx, true)) return e;
  // (d2, F, d1, d3, ...) becomes (F, d1, d2, d3, ...).
  const int32_t m = nd < 2 ? 3 : nd + 1;
  double* pv = nullptr;
  if (int e = PushMatrix(ctx, 1, m, &pv, nullptr)) return e;
  // For 1 by 3 records with 2 fields the converted array is 3 by 2 by 1, and the order 2, 3, 1
  // makes it 2 by 1 by 3. Dimensions from the fourth on stay in place.
  pv[0] = 2;
  pv[1] = 3;
  pv[2] = 1;
  for (int32_t k = 3; k < m; ++k) pv[k] = k + 1;
  return BuiltinPermute(ctx, 0);
}

// Works on a copy of the cell array: it is permuted so that the fields are its columns, relabelled
// as a struct array, and then its elements are named. The inputs stay below until it has
// succeeded.
int BuiltinCell2Struct(EngineContext* ctx, int32_t inputs) {
  if (CheckArgs(ctx, inputs, "EE[i") != kOk) return kErrWrongType46;
  int32_t dim = 1;
  if (inputs >= 3) {
    if (int e = PopIntScalar(ctx, false, &dim)) return e;
    if (dim < 1) return kErrBadDim;
  }
  if (dim > kMaxContainerDims) return kErrOutOfRangeArg;
  // The names, checked and interned; they are assigned after the relabelling.
  int32_t names = 0;
  if (int e = GetContainerDims(ctx, 0, 'c', nullptr, nullptr, &names, nullptr, nullptr)) return e;
  // The ids are thrown away here. The pass makes a name that is no string, or is empty, fail
  // before the cell array is copied and permuted.
  for (int32_t i = 0; i < names; ++i) {
    if (int e = PushListElement(ctx, 0, i + 1)) return e;
    int32_t id = 0;
    const int e = NameIdOf(ctx, 0, true, &id);
    PopValue(ctx);
    if (e != kOk) return e;
  }
  // c becomes a struct array whose field dimension is dim.
  if (int e = CopyValues(ctx, 1, 1)) return e;
  // A plain list has no dimensions to permute, so it is first shaped as one row of cells, or as 0
  // by 0 when empty.
  if (ReadDescriptor(ctx, 0).aux == kContainerList) {
    int32_t c = 0;
    (void)GetContainerDims(ctx, 0, 'c', nullptr, nullptr, &c, nullptr, nullptr);
    const int32_t dims[2] = {c == 0 ? 0 : 1, c};
    if (int e = ReshapeList(ctx, 2, dims)) {
      PopValue(ctx);
      return e;
    }
  }
  int32_t m = dim <= 2 ? 3 : dim + 1;
  double* pv = nullptr;
  int e = PushMatrix(ctx, 1, m, &pv, nullptr);
  if (e != kOk) {
    PopValue(ctx);
    return e;
  }
  if (dim == 1) {
    pv[0] = 2, pv[1] = 3, pv[2] = 1;
  } else if (dim == 2) {
    // A 4 by 2 cell array with 2 names becomes 1 by 2 by 4, which ConvertCellStructArray turns
    // into 4 by 1 records of 2 fields.
    pv[0] = 3, pv[1] = 2, pv[2] = 1;
  } else {
    pv[0] = 3, pv[1] = 1;
    for (int32_t k = 2; k < m - 1; ++k) pv[k] = k + 2;
    pv[m - 1] = 2;
  }
  e = BuiltinPermute(ctx, 1);
  if (e == kOk && ReadDescriptor(ctx, 0).aux == kContainerList) e = kErrIncompSize;
  int32_t nd = 0, dims[kMaxContainerDims + 2] = {};
  if (e == kOk) e = GetContainerDims(ctx, 0, 'c', &nd, dims, nullptr, nullptr, nullptr);
  if (e == kOk && nd < 2) dims[1] = 1;
  // The columns are the fields by now, so their number has to equal the number of names. A result
  // with fewer than two dimensions counts as one column.
  if (e == kOk && (nd < 2 ? 1 : dims[1]) != names) e = kErrIncompSize;
  if (e == kOk) e = names == 0 ? kErrIncompSize : ConvertCellStructArray(ctx, false);
  if (e == kOk) {
    // Name every record's fields in turn.
    ElementHeader* el = nullptr;
    int32_t records = 0;
    e = GetContainerDims(ctx, 0, 's', nullptr, nullptr, &records, nullptr, &el);
    // Advances through the elements in storage order, which is field by field within a record, so
    // that p and the loop indices r and f stay in step.
    Word* p = reinterpret_cast<Word*>(el);
    for (int32_t r = 0; r < records && e == kOk; ++r) {
      for (int32_t f = 0; f < names && e == kOk; ++f) {
        // The names list lies at depth 1, beneath the new struct array. Each name is pushed,
        // turned into its id and popped, so that depth holds for the next one.
        e = PushListElement(ctx, 1, f + 1);
        int32_t id = 0;
        if (e == kOk) {
          e = NameIdOf(ctx, 0, true, &id);
          PopValue(ctx);
        }
        if (e != kOk) break;
        const ElementHeader h = ReadHeader(p);
        WriteHeader(p, h.flags, h.size, h.aux, id);
        p = const_cast<Word*>(NextElement(p));
      }
    }
  }
  // All failures after the copy was made meet here, and dropping the top value leaves the two
  // inputs.
  if (e != kOk) {
    PopValue(ctx);
    return e;
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

// The name is looked up without being interned. Whatever failure FindField reports counts as not
// found, so the result is a logical once the argument types are right.
int BuiltinIsField(EngineContext* ctx) {
  if (CheckArgs(ctx, 2, "tS") != kOk) return kErrWrongType46;
  int32_t id = 0;
  if (int e = NameIdOf(ctx, 0, false, &id)) return e;
  const ValueDescriptor v = ReadDescriptor(ctx, 1);
  uint32_t at = 0;
  const bool found = FindField(ctx, ValueData(ctx, 1), v.size, id, v.aux, 0, &at) == kOk;
  DropValues(ctx, 0, 2);
  return PushLogical(ctx, found ? 1 : 0);
}

namespace {

// Checks (s, name [, v]) for getfield and setfield: a struct, or an object.
int CheckFieldArgs(EngineContext* ctx, int32_t n) {
  // An object is accepted through this test, with s at depth n - 1 and the name right above it.
  // Other values have to pass the signature for a struct and a string.
  if (IsObject(ctx, n - 1) && IsChar(ctx, n - 2)) return kOk;
  return CheckArgs(ctx, n, "tS") != kOk ? kErrWrongType46 : kOk;
}

}  // namespace

// Finds the element in the struct's data and pushes its body as a value of its own, with the flags
// and aux taken from the element header; the two inputs are then removed from below it.
int BuiltinGetField(EngineContext* ctx) {
  if (int e = CheckFieldArgs(ctx, 2)) return e;
  int32_t id = 0;
  if (int e = NameIdOf(ctx, 0, false, &id)) return e;
  // A name missing from the name table cannot belong to a field, so the search is skipped.
  if (id == 0) return kErrUndefField;
  const ValueDescriptor v = ReadDescriptor(ctx, 1);
  const Word* data = ValueData(ctx, 1);
  uint32_t at = 0;
  if (int e = FindField(ctx, data, v.size, id, v.aux, ClassContext(ctx), &at)) return e;
  const Word* f = data + at;
  const ElementHeader h = ReadHeader(f);
  if (int e = CheckPushRoom(ctx, kDescriptorWords, h.size, false)) return e;
  const int64_t from = f - DataStackBase(ctx) + kElementHeaderWords;
  Word* out = AppendValue(ctx, h.flags, h.size, h.aux);
  std::memcpy(out, DataStackBase(ctx) + from, 8 * size_t{h.size});
  DropValues(ctx, 1, 2);
  return kOk;
}

// Builds a complete new value above the inputs from three pieces: the words before the field, the
// new element and the words after it. The inputs are not changed, so an error return leaves them
// as they were.
int BuiltinSetField(EngineContext* ctx) {
  if (int e = CheckFieldArgs(ctx, 3)) return e;
  int32_t id = 0;
  // The name is interned, unlike in getfield, because the field may be a new one.
  if (int e = NameIdOf(ctx, 1, true, &id)) return e;
  const ValueDescriptor s = ReadDescriptor(ctx, 2);
  const ValueDescriptor x = ReadDescriptor(ctx, 0);
  const Word* data = ValueData(ctx, 2);
  // An object of another class: only the embedded object of the running
  // method's class is visible.
  uint32_t base = 0, visible = s.size, at = 0;
  const auto context = static_cast<uint32_t>(ClassContext(ctx));
  if (IsObjectAux(s.aux) &&
      FindParentObject(ctx, data, s.size, s.aux, context, &base, &visible) != kOk) {
    return kErrInvalidFieldAccess;
  }
  // From here on the visible stretch is searched as an ordinary struct. The access rule for
  // objects has already been applied by narrowing it to base and visible.
  const bool found = FindField(ctx, data + base, visible, id, kContainerStruct, 0, &at) == kOk;
  // The words from cut_from to cut_to are replaced. For an existing field they are its whole
  // element; for a new one the stretch is empty and lies at the end of the visible part, so the
  // field is appended there.
  const int64_t cut_from = base + (found ? at : visible);
  const int64_t cut_to = found ? NextElement(data + cut_from) - data : cut_from;
  // Replacing a value of 1 word by one of 4 gives delta = 3, as both elements have a header.
  // Appending a value of 4 words gives the header words plus 4.
  const int64_t delta = kElementHeaderWords + int64_t{x.size} - (cut_to - cut_from);
  const int64_t words = s.size + delta;
  if (words > UINT32_MAX) return kErrDataOverflow;
  if (int e = CheckPushRoom(ctx, kDescriptorWords, words, false)) return e;
  const int64_t s_at = data - DataStackBase(ctx), x_at = ValueDataIndex(ctx, 0);
  // The result keeps the aux of s, so an object stays an object of its class.
  Word* out = AppendValue(ctx, kFlagContainer, static_cast<uint32_t>(words), s.aux);
  const Word* src = DataStackBase(ctx) + s_at;
  std::memcpy(out, src, 8 * static_cast<size_t>(cut_from));
  WriteHeader(out + cut_from, x.flags, x.size, x.aux, id);
  std::memcpy(out + cut_from + kElementHeaderWords, DataStackBase(ctx) + x_at, 8 * size_t{x.size});
  std::memcpy(out + cut_from + kElementHeaderWords + x.size, src + cut_to,
              8 * static_cast<size_t>(s.size - cut_to));
  // Embedded objects around the field grow with it.
  if (base != 0) {
    GrowEnclosingObjects(out, static_cast<uint32_t>(words), base - kElementHeaderWords, delta);
  }
  DropValues(ctx, 1, 3);
  return kOk;
}

// Removes the names one at a time, squeezing the struct together in place. It has to be the top
// value for that, because its data end is then data_top and can simply be lowered.
int BuiltinRmField(EngineContext* ctx) {
  if (!IsStruct(ctx, 1)) return kErrWrongType46;
  // The names: one string, or a list or cell array of strings.
  int32_t n = 1;
  const bool many = IsList(ctx, 0);
  if (many) {
    if (int e = GetContainerDims(ctx, 0, 'c', nullptr, nullptr, &n, nullptr, nullptr)) return e;
  } else if (!IsChar(ctx, 0)) {
    return kErrWrongType46;
  }
  RotateValues(ctx, 2, 1);  // s on top, the names below it
  for (int32_t i = 0; i < n; ++i) {
    int32_t id = 0;
    if (many) {
      if (int e = PushListElement(ctx, 1, i + 1)) return e;
      const int e = NameIdOf(ctx, 0, false, &id);
      PopValue(ctx);
      if (e != kOk) return e;
    } else if (int e = NameIdOf(ctx, 1, false, &id)) {
      return e;
    }
    // An unknown name belongs to no field, so removing it is no error and changes nothing.
    if (id == 0) continue;
    // Compact the top value in place, dropping every element named id.
    ValueDescriptor v = ReadDescriptor(ctx, 0);
    Word* data = ValueData(ctx, 0);
    Word* body = data;
    // The first element of a struct array holds its dimensions and is no field, so the compaction
    // starts behind it.
    if (v.aux == kContainerStructArray) body = const_cast<Word*>(NextElement(data));
    const Word* end = data + v.size;
    Word* w = body;
    bool removed = false;
    // The number of fields removed is counted over the first F elements, the first record. With
    // fields a, b, c in two records, removing b scans six elements and keeps four; per_record is 1
    // and the new field count is 2.
    int32_t per_record = 0, seen = 0;
    int32_t F = 0;
    if (int e = GetContainerDims(ctx, 0, 's', nullptr, nullptr, nullptr, &F, nullptr)) return e;
    for (const Word* p = body; p < end;) {
      const Word* q = NextElement(p);
      if (ReadHeader(p).name_id == id) {
        if (seen < F) removed = true;
        if (seen < F) ++per_record;
      } else {
        // The kept elements slide down over the removed ones. Source and destination can overlap,
        // which memmove allows.
        std::memmove(w, p, 8 * static_cast<size_t>(q - p));
        w += q - p;
      }
      ++seen;
      p = q;
    }
    const int64_t cut = end - w;
    v.size -= static_cast<uint32_t>(cut);
    ctx->data_top -= static_cast<int32_t>(cut);
    WriteDescriptor(ctx, 0, v);
    if (removed && v.aux == kContainerStructArray) {
      int32_t nd = 0, dims[kMaxContainerDims + 1];
      if (int e = GetContainerDims(ctx, 0, 's', &nd, dims, nullptr, nullptr, nullptr)) return e;
      // The field count is the dims element's last value.
      uint8_t* block = reinterpret_cast<uint8_t*>(data + kElementHeaderWords);
      const int32_t nf = F - per_record;
      std::memcpy(block + 4 * (4 + nd), &nf, 4);
    }
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinFieldNames(EngineContext* ctx) {
  if (CheckArgs(ctx, 1, "T") != kOk) return kErrWrongType46;
  int32_t F = 0, records = 0;
  if (int e = GetContainerDims(ctx, 0, 's', nullptr, nullptr, &records, &F, nullptr)) return e;
  // A struct array without records reports no field names, whatever its field count is.
  if (records == 0) F = 0;
  for (int32_t f = 0; f < F; ++f) {
    const char* text = nullptr;
    int length = 0;
    // The f names already pushed lie above the struct, so it is found at depth f.
    int e = GetFieldName(ctx, f, f + 1, &text, &length);
    if (e == kOk) e = PushText(ctx, length, text);
    if (e != kOk) {
      DropValues(ctx, 0, f);
      return e;
    }
  }
  if (int e = PackList(ctx, F, false, nullptr, 0)) return e;
  DropValues(ctx, 1, 1);
  return kOk;
}

namespace {

// What the sort callback needs besides two indices. The ids point into the scratch block, which
// has to stay in place during the sort; the comparison itself pushes nothing.
struct FieldSortContext {
  EngineContext* ctx;
  const int32_t* ids;
};

// Byte order of signed characters; a prefix comes first.
int CompareFieldNames(int32_t i, int32_t j, const void* context) {
  const auto* c = static_cast<const FieldSortContext*>(context);
  const char *a = nullptr, *b = nullptr;
  int32_t la = 0, lb = 0;
  // An id of 0 leaves the length at 0, so a field without a name sorts before the named ones.
  if (c->ids[i] != 0) (void)NameText(c->ctx, c->ids[i], &a, &la);
  if (c->ids[j] != 0) (void)NameText(c->ctx, c->ids[j], &b, &lb);
  for (int32_t k = 0; k < la && k < lb; ++k) {
    // Compared as signed values, bytes from 128 up sort before ASCII: byte 200 counts as -56 and
    // comes before the letter a.
    const auto x = static_cast<signed char>(a[k]), y = static_cast<signed char>(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  return la < lb ? -1 : la > lb ? 1 : 0;
}

}  // namespace

// First works out a permutation of old field positions, by sorting or from the second argument,
// and keeps it in a scratch block. The new struct is then assembled by appending the old fields in
// that order.
int BuiltinOrderFields(EngineContext* ctx, int32_t inputs, int32_t results) {
  if (CheckArgs(ctx, inputs, "t*") != kOk) return kErrWrongType46;
  // The stack height on entry. After an error everything above it is dropped, whichever step
  // failed.
  const int32_t base = ctx->descriptor_top;
  const int32_t sd = inputs - 1;
  int32_t F = 0;
  if (int e = GetContainerDims(ctx, sd, 's', nullptr, nullptr, nullptr, &F, nullptr)) return e;
  // Scratch block above the inputs: F ids, then the old position of each new field.
  uint8_t* raw = nullptr;
  // Two 32-bit numbers per field, and 8 bytes more so that the block is not empty for a struct
  // without fields.
  if (int e = PushBlock(ctx, kBlockRaw, 8 * int64_t{F} + 8, &raw)) return e;
  // Takes the depth as an argument because the block sinks as results are pushed: 0 at first, 1
  // under the permutation row, above + 1 once the new struct is on top.
  auto ids = [&](int32_t depth) { return reinterpret_cast<int32_t*>(ValueBytes(ctx, depth)); };
  for (int32_t f = 0; f < F; ++f) (void)GetFieldNameId(ctx, sd + 1, f + 1, &ids(0)[f]);
  auto position_of = [&](int32_t id) -> int32_t {
    for (int32_t f = 0; f < F; ++f) {
      if (id != 0 && ids(0)[f] == id) return f;
    }
    return -1;
  };
  int e = kOk;
  const int32_t order = 1;  // depth of the wanted order (a struct, a list of names or a permutation), below the block
  if (inputs < 2) {
    const FieldSortContext c{ctx, ids(0)};
    ShellSortIndicesByCallback(F, CompareFieldNames, ids(0) + F, &c, false);
  } else if (IsPlainMatrix(ctx, order) || IsStruct(ctx, order) || IsList(ctx, order)) {
    int64_t count = 0;
    if (IsStruct(ctx, order)) {
      int32_t sf = 0;
      e = GetContainerDims(ctx, order, 's', nullptr, nullptr, nullptr, &sf, nullptr);
      count = sf;
    } else if (IsList(ctx, order)) {
      int32_t c = 0;
      e = GetContainerDims(ctx, order, 'c', nullptr, nullptr, &c, nullptr, nullptr);
      count = c;
    } else {
      double* im = nullptr;
      int32_t r = 0, c = 0;
      e = GetMatrix(ctx, order, &r, &c, nullptr, &im);
      if (e == kOk && im != nullptr) e = kErrWrongType;
      count = int64_t{r} * c;
    }
    // The wanted order has to cover all fields. Together with the range and duplicate tests below,
    // an equal count makes the positions a full permutation.
    if (e == kOk && count != F) e = kErrBadSize;
    for (int32_t j = 0; j < F && e == kOk; ++j) {
      int32_t at = -1;
      if (IsPlainMatrix(ctx, order)) {
        const double x = reinterpret_cast<const double*>(ValueData(ctx, order))[j];
        const int64_t k = TruncateToInt64(x);
        // A fractional position is reported as such, while a whole number out of range becomes -1
        // and ends as a bad argument.
        if (static_cast<double>(k) != x) {
          e = kErrNonIntArg;
          break;
        }
        at = k >= 1 && k <= F ? static_cast<int32_t>(k - 1) : -1;
      } else if (IsStruct(ctx, order)) {
        int32_t id = 0;
        e = GetFieldNameId(ctx, order, j + 1, &id);
        at = position_of(id);
      } else {
        e = PushListElement(ctx, order, j + 1);
        int32_t id = 0;
        if (e == kOk) {
          // A list element that is no string keeps id 0, which position_of answers with -1, so it
          // is refused like an unknown name.
          e = IsChar(ctx, 0) ? NameIdOf(ctx, 0, false, &id) : kOk;
          PopValue(ctx);
        }
        at = position_of(id);
      }
      if (e != kOk) break;
      // A position already used by an earlier entry is turned into -1, so naming a field twice is
      // refused.
      for (int32_t k = 0; k < j && at >= 0; ++k) {
        if (ids(0)[F + k] == at) at = -1;
      }
      if (at < 0) e = kErrBadArg;
      else ids(0)[F + j] = at;
    }
  } else {
    e = kErrWrongType;
  }
  // The permutation row (with two results), then the new struct above it.
  int32_t above = 0;
  if (e == kOk && results >= 2) {
    double* pv = nullptr;
    e = PushMatrix(ctx, F == 0 ? 0 : 1, F, &pv, nullptr);
    if (e == kOk) {
      // Positions are kept from 0 in the block and reported from 1. The row is on top at this
      // point, so the block is read at depth 1.
      for (int32_t j = 0; j < F; ++j) pv[j] = ids(1)[F + j] + 1;
      above = 1;
    }
  }
  if (e == kOk) e = PushEmptyStruct(ctx);
  for (int32_t j = 0; j < F && e == kOk; ++j) {
    const int32_t* block = ids(above + 1);
    // The second half of the block gives the old position, and the first half the name id at that
    // position. Fields c, a, b in sorted order have the positions 1, 2, 0, so a, b, c are appended
    // and the row reads 2, 3, 1.
    const int32_t id = block[block[F + j]];
    // The new struct is on top, the block below the row; s lies below the inputs.
    const ValueDescriptor v = ReadDescriptor(ctx, sd + above + 2);
    const Word* body = ValueData(ctx, sd + above + 2);
    const Word* f = body;
    // Elements differ in length, so the field is reached by stepping over those before it, from
    // the start for each field.
    for (int32_t k = 0; k < block[F + j]; ++k) f = NextElement(f);
    const ElementHeader h = ReadHeader(f);
    (void)v;
    e = CheckPushRoom(ctx, kDescriptorWords, h.size, false);
    if (e != kOk) break;
    const int64_t from = f - DataStackBase(ctx) + kElementHeaderWords;
    Word* out = AppendValue(ctx, h.flags, h.size, h.aux);
    std::memcpy(out, DataStackBase(ctx) + from, 8 * size_t{h.size});
    e = AppendListElement(ctx, id);
  }
  if (e != kOk) {
    DropValues(ctx, 0, ValuesAbove(ctx, base));
    return e;
  }
  // Keeps the new struct, and the row beneath it if there is one, while the scratch block and the
  // inputs below are removed.
  DropValues(ctx, above + 1, inputs + 1);
  return kOk;
}

// Merges record by record by calling BuiltinSetField for the fields of the second argument.
// Merging a=1, b=2 with b=3, c=4 gives a=1, b=3, c=4: a shared field keeps its place and takes the
// second value, and a new one goes to the end.
int BuiltinStructMerge(EngineContext* ctx) {
  if (CheckArgs(ctx, 2, "TT") != kOk) return kErrWrongType46;
  int32_t nd1 = 0, d1[kMaxContainerDims + 1] = {}, c1 = 0, nd2 = 0, d2[kMaxContainerDims + 1] = {},
          c2 = 0;
  if (int e = GetContainerDims(ctx, 1, 's', &nd1, d1, &c1, nullptr, nullptr)) return e;
  if (int e = GetContainerDims(ctx, 0, 's', &nd2, d2, &c2, nullptr, nullptr)) return e;
  // A single record on either side is combined with all records of the other. Otherwise both must
  // have the same dimensions, not just the same number of records.
  if (c1 != 1 && c2 != 1) {
    if ((nd1 < 2 ? 2 : nd1) != (nd2 < 2 ? 2 : nd2)) return kErrIncompSize;
    for (int32_t k = 0; k < (nd1 < 2 ? 2 : nd1); ++k) {
      if (d1[k] != d2[k]) return kErrIncompSize;
    }
  }
  // Selects the argument that sets the number and shape of the results. If one side has a single
  // record and the other none, the count is 0 and the result is the empty struct.
  const bool from1 = c1 != 1;
  const int32_t count = from1 ? c1 : c2;
  int32_t made = 0;
  int e = kOk;
  for (int32_t i = 0; i < count && e == kOk; ++i) {
    // The record of s1, then each field of s2's record set into it.
    e = PushListElement(ctx, made + 1, c1 == 1 ? 1 : i + 1);
    if (e == kOk) e = PushListElement(ctx, made + 1, c2 == 1 ? 1 : i + 1);
    int32_t F2 = 0;
    if (e == kOk) e = GetContainerDims(ctx, 0, 's', nullptr, nullptr, nullptr, &F2, nullptr);
    for (int32_t f = 0; f < F2 && e == kOk; ++f) {
      int32_t id = 0;
      e = GetFieldNameId(ctx, 0, f + 1, &id);
      if (e != kOk) break;
      // Stack: record 1, record 2 -> record 2, record 1, name, value.
      RotateValues(ctx, 2, 1);
      const char* text = nullptr;
      int32_t len = 0;
      if (id != 0) (void)NameText(ctx, id, &text, &len);
      e = PushText(ctx, len, text);
      // With the name pushed, record 2 is at depth 2. The value goes on top, giving the record,
      // name and value order that BuiltinSetField takes and replaces by the changed record.
      if (e == kOk) e = PushStructField(ctx, 2, id);
      if (e == kOk) e = BuiltinSetField(ctx);
      if (e != kOk) break;
      // Puts record 2 back on top, where the next pass reads its field name.
      RotateValues(ctx, 2, 1);
    }
    if (e == kOk) {
      DropValues(ctx, 0, 1);
      ++made;
    }
  }
  if (e == kOk) e = PackList(ctx, made, false, nullptr, 0);
  if (e == kOk) e = made == 0 ? kOk : ListToStructArray(ctx);
  if (e == kOk && made == 0) {
    DropValues(ctx, 0, 1);
    e = PushEmptyStruct(ctx);
  }
  // The packed list has lost the arrangement of the records, so several records get the dimensions
  // of the argument they were counted from. One record needs no reshaping.
  if (e == kOk && count != 1 && made > 0) {
    e = from1 ? ReshapeList(ctx, nd1 < 2 ? 2 : nd1, d1) : ReshapeList(ctx, nd2 < 2 ? 2 : nd2, d2);
  }
  if (e != kOk) return e;
  DropValues(ctx, 1, 2);
  return kOk;
}

}  // namespace kvx
