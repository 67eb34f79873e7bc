// Indexing of values and variables, indexed assignment into a variable's
// heap block, and the index keywords end, beginning, matrixrow, matrixcol.
// Entry points (indexed_assignment.h): IndexValue, IndexVariable,
// AssignIndexed, AppendRowsToVariable (the loop's x = [x v] path) and
// JoinOntoReference (horzcat onto x's reference, x = [x a b]),
// PushIndexEnd; callers: core dispatch, calls, field selection and the
// loop (engine/interp).
#include "engine/interp/indexed_assignment.h"

#include <algorithm>
#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/element_positions.h"
#include "engine/core/errors.h"
#include "engine/core/index_kernels.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "engine/interp/calls.h"
#include "engine/interp/field_selection.h"
#include "engine/interp/method_dispatch.h"
#include "engine/interp/name_resolution.h"

namespace kvx {

namespace {

// The variable a reference designates: slot, block, element offset, header.
struct Designated {
  uint32_t ref[2 * kVarRefDataWords];
  int32_t* slot;
  int32_t block;
  uint32_t offset;
  ElementHeader header;
  uint8_t* data;
};

void ReadDesignated(EngineContext* ctx, int32_t depth, Designated* d) {
  std::memcpy(d->ref, ValueData(ctx, depth), sizeof d->ref);
  d->slot = DecodeSlotPosition(ctx, static_cast<int32_t>(d->ref[kRefSlot]));
  d->block = *d->slot;
  d->offset = d->ref[kRefOffset];
  uint64_t* at = HeapBase(ctx) + d->block + d->offset;
  std::memcpy(&d->header, at, sizeof d->header);
  d->data = reinterpret_cast<uint8_t*>(at + kElementHeaderWords);
}

bool HasVariableTemplate(int code) {
  switch (code) {
    case kErrVarOverflow:
    case kErrBadIndexType:
    case kErrNonIntegerIndex:
    case kErrIndexOutOfRange:
    case kErrWrongNumInd:
    case kErrIncompSize33:
    case kErrWrongVarType:
    case kErrIncompAsgnSize:
      return true;
    default:
      return false;
  }
}

// Reports code for the variable of a reference (its name in the message).
int RaiseForVariable(EngineContext* ctx, const Designated& d, int code, int number) {
  if (!HasVariableTemplate(code)) return code;
  return RaiseErrorCode(ctx, code, static_cast<int32_t>(d.ref[kRefSlotNumber]), 0, number,
                        nullptr);
}

int ResultCountError(int32_t results) {
  return results < 2 ? kErrTooFewArgout : kErrTooManyArgout;
}

// Shape of a value given by its descriptor words and data: arrays and
// containers (fewer than two dimensions count as two); 35 otherwise.
int ShapeOf(EngineContext* ctx, const ValueDescriptor& desc, uint8_t* data, int32_t* ndims,
            int32_t* dims) {
  NumericArray a;
  if (ReadNumericArray(desc.flags, desc.size, desc.aux, data, &a)) {
    *ndims = a.ndims;
    std::copy(a.dims, a.dims + a.ndims, dims);
    return kOk;
  }
  if (IsContainerValue(desc) && desc.aux <= kContainerStructArray) {
    int32_t nd = 0, count = 0, fields = 0;
    int32_t cd[kMaxContainerDims + 1] = {};
    if (GetContainerShape(ctx, &desc, data, 0, &nd, cd, &count, &fields, nullptr) != kOk)
      return kErrWrongVarType;
    if (desc.aux == kContainerStruct) {
      nd = 2;
      cd[0] = cd[1] = 1;
    }
    *ndims = std::max(nd, 2);
    if (nd < 2) cd[1] = nd == 1 ? cd[1] : 1;
    std::copy(cd, cd + *ndims, dims);
    return kOk;
  }
  return kErrWrongVarType;
}

// Shape of the object at depth, looking through a reference.
int ShapeAt(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (IsVarRefValue(d)) {
    Designated des;
    ReadDesignated(ctx, depth, &des);
    if (IsContainerValue(des.header) && des.header.aux == kContainerList) {
      // A stored list's elements are counted from the furthest one known.
      const int32_t count =
          CountStoredElements(ctx, des.block, des.offset, des.offset + kElementHeaderWords);
      if (count >= 0) {
        *ndims = 2;
        dims[0] = count == 0 ? 0 : 1;
        dims[1] = count;
        return kOk;
      }
    }
    const ValueDescriptor inner{des.header.flags, des.header.size, des.header.aux};
    const int e = ShapeOf(ctx, inner, des.data, ndims, dims);
    return e == kOk ? e : RaiseForVariable(ctx, des, e, 0);
  }
  return ShapeOf(ctx, d, ValueBytes(ctx, depth), ndims, dims);
}

// Installs the new value on top as the designated value of the reference
// (removing the value); the stack keeps everything below it.
int InstallTop(EngineContext* ctx, const Designated& d) {
  if (int e = CheckPushRoom(ctx, kDescriptorWords, kVarRefDataWords, false)) return e;
  uint64_t* at = AppendValue(ctx, kFlagVarRef, kVarRefDataWords, 0);
  std::memcpy(at, d.ref, sizeof d.ref);
  return AssignThroughRef(ctx);
}

// Removes deleted elements of the numeric array designated by d in place,
// rewrites its header and shrinks the variable's block.
void CompactDeletion(EngineContext* ctx, const Designated& d, const NumericArray& a,
                     int32_t ndims, const int32_t* dims, const DeletionPlan& p) {
  const int32_t size = a.element_size;
  int64_t kept = 0;
  auto compact = [&](uint8_t* base, uint8_t* dst) {
    int64_t w = 0;
    if (p.all) return w;
    for (int64_t o = 0; o < p.outer; ++o) {
      int64_t li = 0;
      for (int64_t q = 0; q < p.length; ++q) {
        bool gone;
        if (p.mask) {
          gone = p.mask[q] != 0;
        } else {
          while (li < p.deleted && p.list[li] < q) ++li;
          gone = li < p.deleted && p.list[li] == q;
        }
        if (gone) continue;
        const int64_t from = (o * p.length + q) * p.stride;
        std::memmove(dst + w * size, base + from * size, static_cast<size_t>(p.stride * size));
        w += p.stride;
      }
    }
    return w;
  };
  kept = compact(a.re, a.re);
  if (a.im) compact(a.im, a.re + kept * size);
  const int64_t parts = a.im ? 2 : 1;
  uint32_t flags = kFlagBlock, aux = a.block_kind, words = 0;
  uint8_t* out = d.data;
  if (a.kind == NumericArray::kDouble && ndims <= 2) {
    const int32_t rows = dims[0], cols = ndims > 1 ? dims[1] : 1;
    flags = (a.im && rows >= 1) ? kFlagComplex : 0;
    aux = rows >= 1 ? static_cast<uint32_t>(cols) : 0;
    words = static_cast<uint32_t>(int64_t{rows} * cols * (flags ? 2 : 1));
    std::memmove(out, a.re, static_cast<size_t>(words) * 8);
  } else {
    const uint32_t hb = ArrayHeaderBytes(static_cast<uint32_t>(ndims));
    const int64_t bytes = kept * size * parts;
    std::memmove(out + hb, a.re, static_cast<size_t>(bytes));
    uint32_t udims[kMaxIndices];
    for (int32_t j = 0; j < ndims; ++j) udims[j] = static_cast<uint32_t>(dims[j]);
    WriteArrayHeader(out, a.cls, static_cast<uint32_t>(ndims), udims);
    const int64_t padded = (bytes + 7) / 8 * 8;
    std::memset(out + hb + bytes, 0, static_cast<size_t>(padded - bytes));
    words = static_cast<uint32_t>((hb + padded) / 8);
  }
  // Close the gap behind the value and shrink the enclosing sizes and block.
  uint64_t* b = HeapBase(ctx) + d.block;
  const uint32_t total = HeapBlockWords(ctx, d.block)[kSizeWord] + kVarBlockHeaderWords;
  const uint32_t after = d.offset + kElementHeaderWords + d.header.size;
  const int32_t shrink = static_cast<int32_t>(d.header.size - words);
  NoteValueChanged(ctx, d.block, d.block, d.offset, d.header.size, -shrink, false);
  std::memmove(b + d.offset + kElementHeaderWords + words, b + after,
               8 * static_cast<size_t>(total - after));
  GrowEnclosingSizesAt(ctx, d.block, b, d.offset, -shrink);
  ElementHeader h = d.header;
  h.flags = flags;
  h.size = words;
  h.aux = aux;
  std::memcpy(b + d.offset, &h, 12);
  const uint32_t new_total = total - static_cast<uint32_t>(shrink);
  if (HeapBlockSize(ctx, d.block) > static_cast<int32_t>(new_total)) ShrinkHeapBlock(ctx, b, new_total);
}


// a(i, ...) of the list, cell array, struct or struct array below the k
// indices, through its element offset array.
int IndexContainerValue(EngineContext* ctx, int32_t n, uint32_t colon_mask, int32_t k,
                        int32_t* bad) {
  const ValueDescriptor d = ReadDescriptor(ctx, k);
  bool to_list = false;
  if (n == 1 && (d.aux == kContainerList || d.aux == kContainerCell)) {
    NumericArray iv;
    to_list = (colon_mask & 1u) != 0 ||
              (ReadNumericArrayAt(ctx, 0, &iv) &&
               (iv.block_kind == kBlockLogicalArray || iv.dims[0] <= 1));
  }
  if (int e = BuildElementOffsetArray(ctx, k, false)) return e;
  RotateValues(ctx, k + 1, k);
  NumericArray offsets;
  if (!ReadNumericArrayAt(ctx, k, &offsets)) return kErrIllegal;
  if (int e = GatherIndexedElements(ctx, offsets, n, colon_mask, bad)) return e;
  int32_t fields = -1;
  if (int e = GatherContainerElements(ctx, 2, 0, &fields)) return e;
  DropValues(ctx, 1, 3);
  const ValueDescriptor r = ReadDescriptor(ctx, 0);
  if (to_list && r.aux == kContainerCell) return ReshapeList(ctx, 0, nullptr);
  return kOk;
}

// Dimensions of a stored or stacked container for indexed assignment: a list
// 1 x m (0 x 0 when empty), a struct 1 x 1; gives count, fields and first.
int ContainerDims(EngineContext* ctx, const ElementHeader& h, uint8_t* data, int32_t* nd,
                  int32_t* dims, int32_t* count, int32_t* fields, const uint64_t** first) {
  const ValueDescriptor d{h.flags, h.size, h.aux};
  ElementHeader* f = nullptr;
  int32_t q = 0;
  if (int e = GetContainerShape(ctx, &d, data, 0, &q, dims, count, fields, &f)) return e;
  *first = reinterpret_cast<const uint64_t*>(f);
  *nd = std::max(q, 2);
  if (h.aux == kContainerList) {
    dims[0] = *count == 0 ? 0 : 1;
    dims[1] = *count;
  } else if (h.aux == kContainerStruct) {
    dims[0] = dims[1] = 1;
  }
  return kOk;
}


inline uint32_t DimsElemWords(int32_t q) { return 4 + static_cast<uint32_t>(q + 1) / 2; }

void WriteDimsElem(uint64_t* p, int32_t q, const int32_t* values) {
  const ElementHeader h{kFlagBlock, DimsElemWords(q) - kElementHeaderWords, kBlockNumericArray,
                        0};
  std::memcpy(p, &h, sizeof h);
  uint32_t w[4 + kMaxContainerDims + 3] = {kClassInt32, 2, 1, static_cast<uint32_t>(q)};
  for (int32_t i = 0; i < q; ++i) w[4 + i] = static_cast<uint32_t>(values[i]);
  w[4 + q] = 0;
  std::memcpy(p + kElementHeaderWords, w, 4 * static_cast<size_t>(4 + ((q + 1) / 2) * 2));
}

// Pushes the container written at `out` (above the data top) as a value and
// installs it as the designated value of the reference.
int InstallBuilt(EngineContext* ctx, RefView* r, uint64_t* out, int64_t words, uint32_t kind) {
  uint64_t* top = DataStackBase(ctx) + ctx->data_top;
  if (out != top) std::memmove(top, out, 8 * static_cast<size_t>(words));
  AppendValue(ctx, kFlagContainer, static_cast<uint32_t>(words), kind);
  if (int e = CheckPushRoom(ctx, kDescriptorWords, kVarRefDataWords, false)) return e;
  uint64_t* at = AppendValue(ctx, kFlagVarRef, kVarRefDataWords, 0);
  r->w[kRefBlock] = static_cast<uint32_t>(*r->slot);
  std::memcpy(at, r->w, sizeof r->w);
  return AssignThroughRef(ctx);
}

// Deletes elements (records) of the stored container designated by r; the
// stack is v (empty), reference, indices.
int DeleteContainerElements(EngineContext* ctx, RefView* r, int32_t n, uint32_t colon_mask) {
  int32_t nd = 0, count = 0, fields = 0;
  int32_t dims[kMaxContainerDims + 1] = {};
  const uint64_t* first = nullptr;
  if (int e = ContainerDims(ctx, r->h, reinterpret_cast<uint8_t*>(r->at + 2), &nd, dims, &count,
                            &fields, &first))
    return e;
  const int32_t k = CountIndexValues(n, colon_mask);
  // A container v with no elements stands for the empty matrix.
  if (IsContainerValue(ReadDescriptor(ctx, k + 1))) {
    DropValues(ctx, k + 1, 1);
    if (int e = PushEmpty(ctx)) return e;
    RotateValues(ctx, k + 2, k + 1);
  }
  DeletionPlan plan;
  int32_t bad = 0;
  if (int e = PlanElementDeletion(ctx, &nd, dims, n, colon_mask, &plan, &bad))
    return RaiseForRef(ctx, *r, e, 0, e == kErrWrongNumInd ? n : bad);
  if (!plan.active) {
    DropValues(ctx, 0, k + 2);
    return kOk;
  }
  // The plan's list lies above the data top: the result is written beyond it.
  uint64_t* out = DataStackBase(ctx) + ctx->data_top;
  if (plan.list != nullptr) {
    auto* end = reinterpret_cast<const uint64_t*>(plan.list + plan.deleted);
    out = std::max(out, const_cast<uint64_t*>(end) + 1);
  } else if (plan.mask != nullptr) {
    out = std::max(out, const_cast<uint64_t*>(reinterpret_cast<const uint64_t*>(
                            plan.mask + plan.length)) + 1);
  }
  const int64_t limit = DataStackBase(ctx) + ctx->data_capacity - out;
  const uint32_t kind = r->h.aux;
  const bool arrayed = kind != kContainerList;
  const int32_t per = fields >= 0 ? fields : 1;
  int64_t words = 0;
  int32_t values[kMaxContainerDims + 1];
  for (int32_t j = 0; j < nd; ++j) values[j] = dims[j];
  int32_t q = nd;
  if (fields >= 0) values[q++] = fields;
  if (arrayed) {
    if (DimsElemWords(q) > limit) return kErrDataOverflow;
    WriteDimsElem(out, q, values);
    words = DimsElemWords(q);
  }
  const uint64_t* p = first;
  for (int64_t idx = 0; idx < count; ++idx) {
    const uint64_t* e = p;
    for (int32_t f = 0; f < per; ++f) e = NextElement(e);
    bool gone = plan.all;
    if (!gone) {
      const int64_t qpos = (idx / plan.stride) % plan.length;
      gone = plan.mask ? plan.mask[qpos] != 0
                       : std::binary_search(plan.list, plan.list + plan.deleted,
                                            static_cast<int32_t>(qpos));
    }
    if (!gone) {
      if (words + (e - p) > limit) return kErrDataOverflow;
      std::memcpy(out + words, p, 8 * static_cast<size_t>(e - p));
      words += e - p;
    }
    p = e;
  }
  const uint32_t new_kind = kind == kContainerStruct ? kContainerStructArray : kind;
  if (int e = InstallBuilt(ctx, r, out, words, new_kind)) return e;
  DropValues(ctx, 0, 1);  // v
  return kOk;
}

// c(i, ...) = v for a list or cell array c and a list or cell array v.
int AssignContainerElements(EngineContext* ctx, RefView* r, int32_t n, uint32_t colon_mask) {
  const int32_t k = CountIndexValues(n, colon_mask);
  const ValueDescriptor vd = ReadDescriptor(ctx, k + 1);
  if (!IsContainerValue(vd) || (vd.aux != kContainerList && vd.aux != kContainerCell) ||
      (r->h.aux != kContainerList && r->h.aux != kContainerCell))
    return kErrWrongType46;
  int32_t nd = 0, count = 0, fields = 0;
  int32_t dims[kMaxContainerDims + 1] = {};
  const uint64_t* first = nullptr;
  if (int e = ContainerDims(ctx, r->h, reinterpret_cast<uint8_t*>(r->at + 2), &nd, dims, &count,
                            &fields, &first))
    return e;
  int32_t vnd = 0, vcount = 0, vfields = 0;
  int32_t vdims[kMaxContainerDims + 1] = {};
  const uint64_t* vfirst = nullptr;
  const ElementHeader vh{vd.flags, vd.size, vd.aux, 0};
  if (int e = ContainerDims(ctx, vh, ValueBytes(ctx, k + 1), &vnd, vdims, &vcount, &vfields,
                            &vfirst))
    return e;
  if (vd.aux == kContainerList) {
    vdims[0] = 1;
    vdims[1] = vcount;
  }
  ResolvedIndices ri;
  if (int e = ResolveIndices(ctx, count == 0 ? 0 : nd, dims, vnd, vdims, n, colon_mask, false,
                             &ri))
    return RaiseForRef(ctx, *r, e, 0, e == kErrWrongNumInd ? n : ri.bad_index);
  if (ri.total == 0) {
    if (vcount > 1) return kErrBadSize;
    DropValues(ctx, 0, k + 2);
    return kOk;
  }
  if (vcount != 1 && vcount != ri.total) return RaiseForRef(ctx, *r, kErrIncompAsgnSize, 0, 0);
  const int32_t tnd = ri.grows ? ri.new_ndims : nd;
  const int32_t* tdims = ri.grows ? ri.new_dims : dims;
  const int64_t total = SaturatedProduct(tnd, tdims);
  // Scratch above the data top: per new position the source (v's element
  // number, or -1) and the old element's heap offset (or -1); the selected
  // offsets; then v's element offsets.
  uint64_t* base = DataStackBase(ctx) + ctx->data_top;
  const int64_t scratch_words = (4 * (2 * total + ri.total + vcount) + 7) / 8 + 1;
  const int64_t limit = DataStackBase(ctx) + ctx->data_capacity - base;
  // Each element of the result takes its header at least: a result that
  // cannot have that room is refused before anything is laid out.
  if (scratch_words + DimsElemWords(tnd) + kElementHeaderWords * total > limit)
    return kErrDataOverflow;
  auto* source = reinterpret_cast<int32_t*>(base);
  int32_t* old = source + total;
  int32_t* selected = old + total;
  int32_t* voff = selected + ri.total;
  std::fill(source, source + total, -1);
  std::fill(old, old + total, -1);
  ListSelectedOffsets(ri, tnd, tdims, selected);
  for (int64_t i = 0; i < ri.total; ++i)
    source[selected[i]] = vcount == 1 ? 0 : static_cast<int32_t>(i);
  {
    const uint64_t* vp = vfirst;
    for (int32_t i = 0; i < vcount; ++i, vp = NextElement(vp))
      voff[i] = static_cast<int32_t>(vp - vfirst);
  }
  const uint64_t* hb = HeapBase(ctx) + r->block;
  {
    const uint64_t* p = first;
    int32_t subs[kMaxIndices];
    for (int32_t i = 0; i < count; ++i, p = NextElement(p)) {
      int64_t at = i;
      if (ri.grows) {
        ComputeSubscripts(nd, dims, i, subs);
        at = ComputeLinearOffset(tnd, tdims, nd, subs);
      }
      old[at] = static_cast<int32_t>(p - hb);
    }
  }
  uint64_t* out = base + scratch_words;
  const bool cells = ri.grows || r->h.aux == kContainerCell;
  int64_t words = 0;
  if (cells) {
    if (DimsElemWords(tnd) > limit - scratch_words) return kErrDataOverflow;
    WriteDimsElem(out, tnd, tdims);
    words = DimsElemWords(tnd);
  }
  ctx->work.built_elements += static_cast<uint32_t>(total);
  for (int64_t i = 0; i < total; ++i) {
    const uint64_t* p = nullptr;
    if (source[i] >= 0) p = vfirst + voff[source[i]];
    else if (old[i] >= 0) p = hb + old[i];
    const int64_t len = p ? NextElement(p) - p : kElementHeaderWords;
    if (scratch_words + words + len > limit) return kErrDataOverflow;
    if (p) std::memcpy(out + words, p, 8 * static_cast<size_t>(len));
    else std::memset(out + words, 0, 16);
    words += len;
  }
  // Remove v, the reference and the indices, then install the result.
  RefView keep = *r;
  DropValues(ctx, 0, k + 2);
  return InstallBuilt(ctx, &keep, out, words, cells ? kContainerCell : kContainerList);
}

// x(end+1) = v: the stack holds v, the reference to x and the index. A
// scalar v of x's class appended to a stored real row, column or scalar x at
// top level (a double matrix or a typed array) whose next linear position
// the index names: x's heap block grows by the words the element needs, in
// place when free room follows it, and ends as the general path leaves it
// (1 x (n+1), or (n+1) x 1 for a column; a typed block's unused tail bytes
// zero). False, nothing changed, when the case does not apply or the heap
// has no room.
bool AppendScalar(EngineContext* ctx, const Designated& des) {
  const ElementHeader& h = des.header;
  const ValueDescriptor index = ReadDescriptor(ctx, 0);
  if (des.offset != 0 || !IsRealScalarValue(index)) return false;
  NumericArray x, v;
  if (!ReadNumericArray(h.flags, h.size, h.aux, des.data, &x) || x.im != nullptr ||
      x.count == 0 || x.ndims != 2 || (x.dims[0] != 1 && x.dims[1] != 1))
    return false;
  double at;
  std::memcpy(&at, ValueData(ctx, 0), 8);
  if (at != static_cast<double>(x.count) + 1) return false;
  const ValueDescriptor vd = ReadDescriptor(ctx, 2);
  if (!ReadNumericArray(vd.flags, vd.size, vd.aux, ValueBytes(ctx, 2), &v) || v.count != 1 ||
      v.im != nullptr || v.cls != x.cls || v.block_kind != x.block_kind)
    return false;
  const bool typed = IsBlockValue(h);
  uint32_t header_dims = 2;
  if (typed) std::memcpy(&header_dims, des.data + 4, 4);
  if (header_dims != 2) return false;
  const int64_t header_bytes = typed ? ArrayHeaderBytes(2) : 0;
  const int64_t es = x.element_size;
  const int64_t old_words = (header_bytes + x.count * es + 7) / 8;
  const int64_t new_words = (header_bytes + (x.count + 1) * es + 7) / 8;
  if (old_words != h.size || new_words > UINT32_MAX) return false;
  uint8_t element[8];
  std::memcpy(element, v.re, static_cast<size_t>(es));
  if (new_words > old_words) {
    uint32_t gap = 0;
    if (GrowVariableBlock(ctx, des.slot, 0, static_cast<uint32_t>(new_words - old_words), &gap) !=
        kOk)
      return false;
  }
  uint64_t* b = HeapBase(ctx) + *des.slot;
  auto* data = reinterpret_cast<uint8_t*>(b + kElementHeaderWords);
  const int64_t end = header_bytes + x.count * es;
  std::memcpy(data + end, element, static_cast<size_t>(es));
  std::memset(data + end + es, 0, static_cast<size_t>(8 * new_words - end - es));
  const bool column = x.dims[1] == 1 && x.dims[0] > 1;
  const uint32_t n = static_cast<uint32_t>(x.count + 1);
  if (typed) {
    const uint32_t dims[2] = {column ? n : 1, column ? 1 : n};
    std::memcpy(data + 8, dims, sizeof dims);
  } else {
    ElementHeader grown;
    std::memcpy(&grown, b, sizeof grown);
    grown.aux = column ? 1 : n;
    std::memcpy(b, &grown, sizeof grown);
  }
  DropValues(ctx, 0, 3);
  return true;
}

// x(end+1, :) = v: the stack holds v, the reference to x and the row index.
// A real double row v of x's width, or a real scalar, appended as a new last
// row of a stored real double matrix x at top level: rows are stored one
// after another, so the block grows by one row of words, in place when free
// room follows it. False, nothing changed, when the case does not apply or
// the heap has no room.
bool AppendRealRow(EngineContext* ctx, const Designated& des) {
  const ElementHeader& h = des.header;
  const ValueDescriptor index = ReadDescriptor(ctx, 0);
  const ValueDescriptor v = ReadDescriptor(ctx, 2);
  const uint32_t cols = h.aux;
  if (des.offset != 0 || !IsRealPlainValue(h) || cols == 0 || h.size == 0 || h.size % cols != 0 ||
      !IsRealScalarValue(index) || !IsRealPlainValue(v) ||
      !((v.size == cols && v.aux == cols) || (v.size == 1 && v.aux == 1)))
    return false;
  double at;
  std::memcpy(&at, ValueData(ctx, 0), 8);
  if (at != static_cast<double>(h.size / cols) + 1) return false;
  uint32_t gap = 0;
  if (GrowVariableBlock(ctx, des.slot, 0, cols, &gap) != kOk) return false;
  uint64_t* row = HeapBase(ctx) + *des.slot + gap;
  const uint64_t* from = ValueData(ctx, 2);
  if (v.size == cols) {
    std::memcpy(row, from, 8 * size_t{cols});
  } else {
    std::fill(row, row + cols, *from);
  }
  DropValues(ctx, 0, 3);
  return true;
}

// The header of the one element of the list or cell array at `depth`; null
// when it has another number of elements.
const uint64_t* SoleElement(EngineContext* ctx, int32_t depth) {
  const ValueDescriptor vd = ReadDescriptor(ctx, depth);
  int32_t nd = 0, count = 0, fields = 0;
  int32_t dims[kMaxContainerDims + 1];
  ElementHeader* first = nullptr;
  if (GetContainerShape(ctx, &vd, ValueData(ctx, depth), 0, &nd, dims, &count, &fields,
                        &first) != kOk ||
      count != 1)
    return nullptr;
  return reinterpret_cast<const uint64_t*>(first);
}

// c(end+1) = v: the stack holds v, the reference to c and the index. A list
// or cell array v of one element appended to a stored row or column cell
// array c (StoredVectorLength) whose next position the index names: v's
// element is copied to c's end in place, as the general path's rebuild
// leaves c. False, nothing changed, when the case does not apply or the heap
// has no room.
bool AppendCellElement(EngineContext* ctx, const Designated& des) {
  const ValueDescriptor index = ReadDescriptor(ctx, 0);
  const ValueDescriptor vd = ReadDescriptor(ctx, 2);
  if (!IsContainerValue(des.header) || des.header.aux != kContainerCell ||
      !IsRealScalarValue(index) || !IsContainerValue(vd) ||
      (vd.aux != kContainerList && vd.aux != kContainerCell))
    return false;
  int32_t lng = 0;
  const int32_t n = StoredVectorLength(ctx, des.block, des.offset, &lng);
  double at;
  std::memcpy(&at, ValueData(ctx, 0), 8);
  if (n < 1 || at != static_cast<double>(n) + 1) return false;
  const uint64_t* e = SoleElement(ctx, 2);
  if (e == nullptr) return false;
  const int64_t from = e - ValueData(ctx, 2);
  const int64_t words = NextElement(e) - e;
  const uint32_t gap = GrowStoredVector(ctx, des.slot, des.offset, lng, n,
                                        static_cast<uint32_t>(words));
  if (gap == 0) return false;
  std::memcpy(HeapBase(ctx) + *des.slot + gap, ValueData(ctx, 2) + from,
              8 * static_cast<size_t>(words));
  DropValues(ctx, 0, 3);
  return true;
}

// c(i) = v: the stack holds v, the reference to c and the index. A list or
// cell array v of one element stored into an element that c has (a whole
// number index within its elements, c a stored list or cell array): v's
// element is written over c's in place, as c{i} = v{1} writes it, the words
// after it moved by the difference in size and nothing else rebuilt; the
// rebuild of the general path leaves the same words. False, nothing
// changed, when the case does not apply.
bool StoreCellElement(EngineContext* ctx, const Designated& des) {
  const ValueDescriptor index = ReadDescriptor(ctx, 0);
  const uint32_t* vw = DescriptorWordsAt(ctx, 2);
  if (!IsContainerValue(des.header) ||
      (des.header.aux != kContainerCell && des.header.aux != kContainerList) ||
      !IsRealScalarValue(index) || IsLentWords(vw) || !IsContainerValue(vw[kFlagsWord]) ||
      (vw[kAuxWord] != kContainerList && vw[kAuxWord] != kContainerCell))
    return false;
  double at;
  std::memcpy(&at, ValueData(ctx, 0), 8);
  if (!(at >= 1.0 && at <= 2147483647.0) || at != static_cast<double>(static_cast<int32_t>(at)))
    return false;
  const uint64_t* cell = FindStoredCell(ctx, des.block, des.offset, static_cast<int32_t>(at) - 1);
  if (cell == nullptr) return false;
  const uint64_t* sole = SoleElement(ctx, 2);
  if (sole == nullptr) return false;
  const ElementHeader e = ReadHeader(sole);
  if (e.name_id != ReadHeader(cell).name_id) return false;  // the rebuild copies v's name word
  const uint32_t words[3] = {e.flags, e.size, e.aux};
  const auto p = static_cast<uint32_t>(cell - (HeapBase(ctx) + des.block));
  if (ReplaceStoredValue(ctx, des.slot, p, words, sole + kElementHeaderWords) != kOk)
    return false;
  DropValues(ctx, 0, 3);
  return true;
}

// A real double scalar index on top that is an integer in 1 .. count: its
// zero-based value, else -1 (the general path handles everything else).
int64_t FastScalarIndex(EngineContext* ctx, int64_t count) {
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (!IsRealScalarValue(d)) return -1;
  double x;
  std::memcpy(&x, ValueData(ctx, 0), 8);
  if (!(x >= 1.0 && x <= static_cast<double>(count))) return -1;
  const auto i = static_cast<int64_t>(x);
  return static_cast<double>(i) == x ? i - 1 : -1;
}

// The function value below the k index values called with them as its
// arguments; a value sequence among them (c{:}, s.x) gives its elements as
// separate arguments, as in a call by name.
int CallWithIndexArguments(EngineContext* ctx, int32_t library, int32_t k, int32_t results) {
  int count = 0;
  if (int e = ExpandFreeLists(ctx, k, &count)) return e;
  return SetUpFunctionValueCall(ctx, false, library, count + 1, results, true);
}

// A real row of at least one element, as x = [x v] appends it: a plain
// double matrix of one row, or a 2-D numeric, char or logical block of one
// row of a real class.
struct RealRow {
  uint32_t block_kind = 0;  // 0 for a plain matrix
  uint32_t cls = kClassDouble;
  int64_t element_size = 8;
  int64_t count = 0;
  int64_t header_bytes = 0;  // where the elements start in the value's data
};

bool ReadRealRow(uint32_t flags, uint32_t size, uint32_t aux, const uint8_t* data, RealRow* out) {
  if (IsPlainValue(flags)) {
    if (IsComplexValue(flags) || aux == 0 || size != aux) return false;
    *out = RealRow{0, kClassDouble, 8, aux, 0};
    return true;
  }
  constexpr uint32_t kHeader = ArrayHeaderBytes(2);
  if (!IsBlockValue(flags) || aux < kBlockNumericArray || aux > kBlockLogicalArray ||
      size < kHeader / 8)
    return false;
  uint32_t head[4];
  std::memcpy(head, data, sizeof head);
  const int64_t es = ClassElementBytes(head[0]);
  if (head[1] != 2 || head[2] != 1 || head[3] == 0 || es == 0 || head[0] == kClassDoubleComplex ||
      head[0] == kClassSingleComplex || kHeader + es * head[3] > 8 * int64_t{size})
    return false;
  *out = RealRow{aux, head[0], es, head[3], kHeader};
  return true;
}

}  // namespace

bool AppendRowsToVariable(EngineContext* ctx, int32_t* slot, int32_t k) {
  // A block that others hold too is never written: the general join makes
  // x a block of its own.
  if (slot == nullptr || *slot <= 0 || k < 1 || IsSharedBlock(ctx, *slot)) return false;
  uint64_t* b = HeapBase(ctx) + *slot;
  ElementHeader h;
  std::memcpy(&h, b, sizeof h);
  auto* data = reinterpret_cast<uint8_t*>(b + kElementHeaderWords);
  RealRow x;
  if (!ReadRealRow(h.flags, h.size, h.aux, data, &x)) return false;
  // Every piece a real row of x's class.
  int64_t n = x.count;
  for (int32_t depth = k - 1; depth >= 0; --depth) {
    const ValueDescriptor vd = ReadDescriptor(ctx, depth);
    RealRow v;
    if (!ReadRealRow(vd.flags, vd.size, vd.aux, ValueBytes(ctx, depth), &v) ||
        v.cls != x.cls || v.block_kind != x.block_kind || v.element_size != x.element_size)
      return false;
    n += v.count;
  }
  const int64_t es = x.element_size;
  const int64_t old_words = (x.header_bytes + x.count * es + 7) / 8;
  const int64_t new_words = (x.header_bytes + n * es + 7) / 8;
  if (old_words != h.size || new_words > UINT32_MAX || n > INT32_MAX) return false;
  if (new_words > old_words) {
    uint32_t gap = 0;
    if (GrowVariableBlock(ctx, slot, 0, static_cast<uint32_t>(new_words - old_words), &gap) != kOk)
      return false;
    b = HeapBase(ctx) + *slot;
    data = reinterpret_cast<uint8_t*>(b + kElementHeaderWords);
  }
  // The pieces' elements, deepest first, from the bottom of the top k.
  int64_t end = x.header_bytes + x.count * es;
  const uint8_t* piece = ValueBytes(ctx, k - 1);
  for (int32_t depth = k - 1; depth >= 0; --depth) {
    const ValueDescriptor vd = ReadDescriptor(ctx, depth);
    uint32_t count = vd.size;  // a plain row's; a block's is its second dimension
    if (x.block_kind != 0) std::memcpy(&count, piece + 12, sizeof count);
    const int64_t bytes = count * es;
    std::memcpy(data + end, piece + x.header_bytes, static_cast<size_t>(bytes));
    end += bytes;
    piece += 8 * int64_t{vd.size};
  }
  std::memset(data + end, 0, static_cast<size_t>(8 * new_words - end));
  if (x.block_kind != 0) {
    const uint32_t dims[2] = {1, static_cast<uint32_t>(n)};
    std::memcpy(data + 8, dims, sizeof dims);
  } else {
    ElementHeader grown;
    std::memcpy(&grown, b, sizeof grown);
    grown.aux = static_cast<uint32_t>(n);
    std::memcpy(b, &grown, sizeof grown);
  }
  for (int32_t i = 0; i < k; ++i) PopValue(ctx);
  return true;
}

bool AppendRowToVariable(EngineContext* ctx, int32_t* slot) {
  return AppendRowsToVariable(ctx, slot, 1);
}

int JoinOntoReference(EngineContext* ctx, int32_t n, bool* appended) {
  *appended = false;
  uint32_t ref[2 * kVarRefDataWords];
  std::memcpy(ref, ValueData(ctx, n - 1), sizeof ref);
  const bool whole = ref[kRefKind] == kRefKindReference && ref[kRefAccess] == 0 &&
                     ref[kRefOffset] == 0 && ref[kRefFresh] == 0;
  if (whole && n >= 2 &&
      AppendRowsToVariable(ctx, DecodeSlotPosition(ctx, static_cast<int32_t>(ref[kRefSlot])),
                           n - 1)) {
    PopValue(ctx);
    *appended = true;
    return PushVoid(ctx);
  }
  // The reference, brought to the top, becomes the copy a load pushes.
  RotateValues(ctx, n, 1);
  if (int e = DereferenceTop(ctx)) {
    RotateValues(ctx, n, n - 1);
    return e;
  }
  RotateValues(ctx, n, n - 1);
  return kOk;
}

int IndexValue(EngineContext* ctx, int32_t n, uint32_t colon_mask, bool call_allowed,
               int32_t library, int32_t results) {
  int32_t k = 0;
  if (int e = ConvertIndicesToInt32(ctx, n, colon_mask, true, &k)) return e;
  const ValueDescriptor d = ReadDescriptor(ctx, k);
  if (IsBlockValue(d) && (d.aux == kBlockInlineFunction || d.aux == kBlockFunctionRef) &&
      call_allowed && colon_mask == 0)
    return CallWithIndexArguments(ctx, library, k, results);
  if (results != 1 && results != -1) return ResultCountError(results);
  NumericArray src;
  if (ReadNumericArrayAt(ctx, k, &src)) {
    if (int e = GatherIndexedElements(ctx, src, n, colon_mask, nullptr)) return e;
    DropValues(ctx, 1, 1);
    return kOk;
  }
  if (IsContainerValue(d) && d.aux <= kContainerStructArray) {
    int32_t bad = 0;
    return IndexContainerValue(ctx, n, colon_mask, k, &bad);
  }
  return kErrWrongType46;
}

int IndexVariable(EngineContext* ctx, int32_t library, int32_t n, uint32_t colon_mask,
                  int32_t results) {
  const int32_t k = CountIndexValues(n, colon_mask);
  if (!IsVarRefValue(ReadDescriptor(ctx, k)))
    return IndexValue(ctx, n, colon_mask, true, library, results);
  if (n == 1 && colon_mask == 0 && (results == 1 || results == -1)) {
    // x(i) of a stored real matrix with a scalar i: one element, no kernels.
    Designated des;
    ReadDesignated(ctx, 1, &des);
    if (IsRealPlainValue(des.header) && des.header.aux > 0) {
      const int64_t i = FastScalarIndex(ctx, des.header.size);
      if (i >= 0) {
        double x;
        std::memcpy(&x, des.data + 8 * i, 8);
        DropValues(ctx, 0, 2);
        return PushReal(ctx, x);
      }
    }
  }
  int32_t kk = 0;
  if (int e = ConvertIndicesToInt32(ctx, n, colon_mask, true, &kk)) {
    Designated bad;
    ReadDesignated(ctx, k, &bad);
    return RaiseForVariable(ctx, bad, e, -1);  // no index number to name (1.5, 2^40)
  }
  Designated des;
  ReadDesignated(ctx, k, &des);
  const bool function_value =
      IsBlockValue(des.header) &&
      (des.header.aux == kBlockInlineFunction || des.header.aux == kBlockFunctionRef);
  if (!function_value && results != 0 && results != 1 && results != -1)
    return ResultCountError(results);
  NumericArray src;
  if (ReadNumericArray(des.header.flags, des.header.size, des.header.aux, des.data, &src)) {
    int32_t bad = 0;
    if (int e = GatherIndexedElements(ctx, src, n, colon_mask, &bad))
      return RaiseForVariable(ctx, des, e, bad);
  } else if (IsContainerValue(des.header) && des.header.aux <= kContainerStructArray) {
    // The stored container is indexed on a copy of it in the reference's place.
    RotateValues(ctx, k + 1, 1);
    if (int e = DereferenceTop(ctx)) return e;
    RotateValues(ctx, k + 1, k);
    int32_t bad = 0;
    if (int e = IndexContainerValue(ctx, n, colon_mask, k, &bad)) {
      if (e == kErrIndexOutOfRange || e == kErrNonIntegerIndex || e == kErrWrongType)
        return RaiseErrorCode(ctx, e, static_cast<int32_t>(des.ref[kRefSlotNumber]), 0, bad,
                              nullptr);
      return e;
    }
    if (results == 0) DropValues(ctx, 0, 1);
    return kOk;
  } else if (function_value && colon_mask == 0) {
    RotateValues(ctx, k + 1, 1);
    if (int e = DereferenceTop(ctx)) return e;
    RotateValues(ctx, k + 1, k);
    return CallWithIndexArguments(ctx, library, k, results);
  } else {
    return RaiseForVariable(ctx, des, kErrWrongVarType, 0);
  }
  if (results == 0) {
    DropValues(ctx, 0, 2);
  } else {
    DropValues(ctx, 1, 1);
  }
  return kOk;
}

int AssignIndexed(EngineContext* ctx, int32_t n, uint32_t colon_mask) {
  const int32_t k = CountIndexValues(n, colon_mask);
  if (!IsVarRefValue(ReadDescriptor(ctx, k))) return kErrIllegal;
  if (int e = OwnReferencedBlock(ctx, k)) return e;
  Designated des;
  ReadDesignated(ctx, k, &des);
  if (n == 1 && colon_mask == 0 && IsRealPlainValue(des.header) && des.header.aux > 0) {
    // x(i) = v, real scalars into a stored real matrix: written in place.
    const ValueDescriptor v = ReadDescriptor(ctx, 2);
    const int64_t i = FastScalarIndex(ctx, des.header.size);
    if (i >= 0 && IsRealScalarValue(v)) {
      std::memcpy(des.data + 8 * i, ValueData(ctx, 2), 8);
      DropValues(ctx, 0, 3);
      return kOk;
    }
  }
  if (n == 1 && colon_mask == 0 &&
      (AppendScalar(ctx, des) || AppendCellElement(ctx, des) || StoreCellElement(ctx, des)))
    return kOk;
  if (n == 2 && colon_mask == 2u && AppendRealRow(ctx, des)) return kOk;
  int32_t kk = 0;
  if (int e = ConvertIndicesToInt32(ctx, n, colon_mask, true, &kk))
    return RaiseForVariable(ctx, des, e, -1);  // no index number to name (Inf, 1e10)
  ReadDesignated(ctx, k, &des);  // conversion may have moved the stack data
  const ValueDescriptor v = ReadDescriptor(ctx, k + 1);
  const bool v_container = IsContainerValue(v);
  bool missing = false;
  if (((IsContainerValue(des.header) && des.header.aux == kContainerList) ||
       IsRealPlainValue(des.header)) &&
      des.header.size == 0 && des.ref[kRefFresh] != 0) {
    des.ref[kRefFresh] = 0;
    missing = !v_container;
    if (v_container && IsRealPlainValue(des.header)) {
      // A new empty element receiving cells becomes an empty list.
      uint64_t* at = HeapBase(ctx) + *des.slot + des.offset;
      des.header.flags = kFlagContainer;
      des.header.aux = kContainerList;
      NoteValueChanged(ctx, *des.slot, *des.slot, des.offset, 0, 0, false);
      std::memcpy(at, &des.header, 12);
    }
  }
  if (IsContainerValue(des.header) && !missing) {
    if (des.header.aux > kContainerStructArray) return RaiseForVariable(ctx, des, kErrWrongVarType, 0);
    RefView r;
    ReadRefAt(ctx, k, &r);
    r.w[kRefFresh] = 0;
    int64_t vcount = 1;
    if (v_container) {
      int32_t c = 0;
      ElementHeader* first = nullptr;
      int32_t nd = 0, f = 0;
      int32_t dims[kMaxContainerDims + 1];
      const ValueDescriptor vd = ReadDescriptor(ctx, k + 1);
      vcount = GetContainerShape(ctx, &vd, ValueData(ctx, k + 1), 0, &nd, dims, &c, &f,
                                 &first) == kOk ? c : 1;
    } else if (GetDims(ctx, k + 1, DimsOut{nullptr, nullptr, 0, &vcount}) != kOk) {
      vcount = 1;
    }
    if (vcount == 0) return DeleteContainerElements(ctx, &r, n, colon_mask);
    if (des.header.aux == kContainerStruct || des.header.aux == kContainerStructArray)
      return kErrWrongType46;
    return AssignContainerElements(ctx, &r, n, colon_mask);
  }
  NumericArray target;
  if (!missing &&
      !ReadNumericArray(des.header.flags, des.header.size, des.header.aux, des.data, &target))
    return RaiseForVariable(ctx, des, kErrWrongVarType, 0);
  int32_t bad = 0;
  if (!missing) {
    int32_t nd = target.ndims;
    int32_t dims[kMaxIndices];
    std::copy(target.dims, target.dims + nd, dims);
    DeletionPlan plan;
    if (int e = PlanElementDeletion(ctx, &nd, dims, n, colon_mask, &plan, &bad)) {
      return RaiseForVariable(ctx, des, e, e == kErrWrongNumInd ? n : bad);
    }
    if (plan.active) {
      CompactDeletion(ctx, des, target, nd, dims, plan);
      DropValues(ctx, 0, 1);
      return kOk;
    }
  }
  bool made = false;
  int e = StoreIndexedElements(ctx, missing ? nullptr : &target, n, colon_mask, &made, &bad);
  if (e == kOk && made) e = InstallTop(ctx, des);
  if (e != kOk) {
    if (missing) {
      // A placeholder that received nothing becomes the empty matrix.
      uint64_t* at = HeapBase(ctx) + *des.slot + des.offset;
      ElementHeader h = des.header;
      h.flags = 0;
      h.aux = 0;
      std::memcpy(at, &h, 12);
    }
    return RaiseForVariable(ctx, des, e, e == kErrWrongNumInd ? n : bad);
  }
  return kOk;
}

int PushIndexEnd(EngineContext* ctx, int32_t depth, int32_t k, int32_t n, bool beginning) {
  if (beginning) return PushReal(ctx, 1.0);
  int32_t nd = 0;
  int32_t dims[kMaxContainerDims + 1] = {};
  if (int e = ShapeAt(ctx, depth, &nd, dims)) return e;
  double value = 1.0;
  if (k < n) {
    value = k >= 1 && k <= nd ? dims[k - 1] : 1;
  } else {
    for (int32_t j = std::max(k, 1) - 1; j < nd; ++j) value *= dims[j];
  }
  return PushReal(ctx, value);
}

int PushRowColIndices(EngineContext* ctx, int32_t depth, int32_t n, bool row) {
  int32_t nd = 0;
  int32_t dims[kMaxContainerDims + 1] = {};
  if (int e = ShapeAt(ctx, depth, &nd, dims)) return e;
  double* re = nullptr;
  if (n > 1) {
    const int32_t m = row ? dims[0] : dims[1];
    if (int e = PushMatrix(ctx, m > 0 ? 1 : 0, m > 0 ? m : 0, &re, nullptr)) return e;
    for (int32_t i = 0; i < m; ++i) re[i] = i + 1;
    return kOk;
  }
  if (int e = PushNDArray(ctx, nd, dims, &re, nullptr)) return e;
  int64_t count = 1;
  for (int32_t j = 0; j < nd; ++j) count *= dims[j];
  int32_t subs[kMaxContainerDims + 1];
  for (int64_t o = 0; o < count; ++o) {
    ComputeSubscripts(nd, dims, o, subs);
    re[o] = (row ? subs[0] : subs[1]) + 1;
  }
  return kOk;
}

}  // namespace kvx
