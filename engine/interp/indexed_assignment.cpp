// Indexing of values and variables, indexed assignment into a variable's
// heap block, and the index keywords end, beginning, matrixrow, matrixcol.
#include "engine/interp/indexed_assignment.h"

#include <algorithm>
#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/errors.h"
#include "engine/core/index_kernels.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"

namespace kvx {

namespace {

int32_t CountNonColons(int32_t n, uint32_t colon_mask) {
  int32_t k = 0;
  for (int32_t j = 0; j < n; ++j)
    if (((colon_mask >> j) & 1u) == 0) ++k;
  return k;
}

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
  if (desc.flags == kFlagContainer && desc.aux <= kContainerStructArray) {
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
  if (d.flags == kFlagVarRef) {
    Designated des;
    ReadDesignated(ctx, depth, &des);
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
  const uint32_t total = HeapBlockWords(ctx, d.block)[1] + kVarBlockHeaderWords;
  const uint32_t after = d.offset + kElementHeaderWords + d.header.size;
  const int32_t shrink = static_cast<int32_t>(d.header.size - words);
  std::memmove(b + d.offset + kElementHeaderWords + words, b + after,
               8 * static_cast<size_t>(total - after));
  GrowEnclosingSizes(b, d.offset, -shrink);
  ElementHeader h = d.header;
  h.flags = flags;
  h.size = words;
  h.aux = aux;
  std::memcpy(b + d.offset, &h, 12);
  const uint32_t new_total = total - static_cast<uint32_t>(shrink);
  if (HeapBlockSize(ctx, d.block) > static_cast<int32_t>(new_total)) ShrinkHeapBlock(b, new_total);
}

}  // namespace

int IndexValue(EngineContext* ctx, int32_t n, uint32_t colon_mask, bool call_allowed,
               int32_t library, int32_t results) {
  (void)call_allowed;
  (void)library;
  int32_t k = 0;
  if (int e = ConvertIndicesToInt32(ctx, n, colon_mask, true, &k)) return e;
  if (results != 1 && results != -1) return ResultCountError(results);
  NumericArray src;
  if (ReadNumericArrayAt(ctx, k, &src)) {
    if (int e = GatherIndexedElements(ctx, src, n, colon_mask, nullptr)) return e;
    DropValues(ctx, 1, 1);
    return kOk;
  }
  const ValueDescriptor d = ReadDescriptor(ctx, k);
  // Function values, lists, cells and structs are indexed by routines that
  // this build does not have yet.
  if ((d.flags == kFlagBlock && (d.aux == kBlockInlineFunction || d.aux == kBlockFunctionRef)) ||
      (d.flags == kFlagContainer && !IsObjectAux(d.aux)))
    return kErrNotSupported;
  return kErrWrongType46;
}

int IndexVariable(EngineContext* ctx, int32_t library, int32_t n, uint32_t colon_mask,
                  int32_t results) {
  const int32_t k = CountNonColons(n, colon_mask);
  if (ReadDescriptor(ctx, k).flags != kFlagVarRef)
    return IndexValue(ctx, n, colon_mask, true, library, results);
  int32_t kk = 0;
  if (int e = ConvertIndicesToInt32(ctx, n, colon_mask, true, &kk)) return e;
  if (results != 0 && results != 1 && results != -1) return ResultCountError(results);
  Designated des;
  ReadDesignated(ctx, k, &des);
  NumericArray src;
  if (ReadNumericArray(des.header.flags, des.header.size, des.header.aux, des.data, &src)) {
    int32_t bad = 0;
    if (int e = GatherIndexedElements(ctx, src, n, colon_mask, &bad))
      return RaiseForVariable(ctx, des, e, bad);
  } else {
    // Other stored values are indexed on a copy.
    if (int e = CopyValues(ctx, k, 1)) return e;
    if (int e = DereferenceTop(ctx)) return e;
    RotateValues(ctx, k + 1, k);
    if (int e = IndexValue(ctx, n, colon_mask, false, library, 1)) {
      return e == kErrWrongType46 ? RaiseForVariable(ctx, des, kErrWrongVarType, 0) : e;
    }
  }
  if (results == 0) {
    DropValues(ctx, 0, 2);
  } else {
    DropValues(ctx, 1, 1);
  }
  return kOk;
}

int AssignIndexed(EngineContext* ctx, int32_t n, uint32_t colon_mask) {
  const int32_t k = CountNonColons(n, colon_mask);
  if (ReadDescriptor(ctx, k).flags != kFlagVarRef) return kErrIllegal;
  Designated des;
  ReadDesignated(ctx, k, &des);
  int32_t kk = 0;
  if (int e = ConvertIndicesToInt32(ctx, n, colon_mask, true, &kk))
    return RaiseForVariable(ctx, des, e, 0);
  ReadDesignated(ctx, k, &des);  // conversion may have moved the stack data
  const ValueDescriptor v = ReadDescriptor(ctx, k + 1);
  const bool v_container = v.flags == kFlagContainer;
  bool missing = false;
  if (des.header.flags == kFlagContainer && des.header.aux == kContainerList &&
      des.header.size == 0 && des.ref[kRefFresh] != 0) {
    des.ref[kRefFresh] = 0;
    missing = !v_container;
  }
  if (des.header.flags == kFlagContainer && !missing) {
    // Assignment into cells and records is not part of this build.
    return des.header.aux <= kContainerStructArray ? kErrNotSupported
                                                   : RaiseForVariable(ctx, des, kErrWrongVarType, 0);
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
