#include "engine/corelib/build_arrays.h"

#include <algorithm>
#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/corelib/reorder.h"

namespace kvx {

namespace {

// A plain matrix or a numeric, char or logical array block.
bool IsArrayKind(EngineContext* ctx, int32_t depth) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (IsPlainValue(d)) return true;
  return IsBlockValue(d) && (d.aux == kBlockNumericArray || d.aux == kBlockCharArray ||
                                   d.aux == kBlockLogicalArray);
}

bool SameClass(const ElementArray& a, const ElementArray& b) {
  return a.kind == b.kind && a.element_size == b.element_size && a.is_unsigned == b.is_unsigned;
}

// Converts the value at depth to the class of `like` (no clamping).
int ConvertToClassOf(EngineContext* ctx, int32_t depth, const ElementArray& like) {
  ElementArray v;
  int e = ReadElementArray(ctx, depth, &v);
  if (e != kOk) return e;
  if (SameClass(v, like)) return kOk;
  if (like.kind == 'd' || like.kind == 's') {
    e = ConvertToDoubleOrSingle(ctx, depth, like.kind == 's', nullptr);
  } else {
    e = ConvertToIntClass(ctx, depth, like.element_size, like.is_unsigned, false);
  }
  return e == kErrWrongType ? kErrWrongType46 : e;
}

// An operand of CatArrays as ReadElementArrayAt gives it; a plain matrix is
// read from its descriptor alone. Only the fields up to ndims are written, so
// one ElementArray serves every operand.
int ReadCatOperand(const ValueDescriptor& vd, uint8_t* data, ElementArray* v) {
  if (!IsPlainValue(vd)) return ReadElementArrayAt(vd, data, v);
  const int32_t rows = PlainRows(vd);
  v->kind = 'd';
  v->element_size = 8;
  v->is_unsigned = false;
  v->ndims = 2;
  v->dims[0] = static_cast<uint32_t>(rows);
  v->dims[1] = vd.aux;
  v->count = int64_t{rows} * vd.aux;
  v->re = data;
  v->im = IsComplexValue(vd) ? data + 8 * v->count : nullptr;
  return kOk;
}

// Concatenation of the top n arrays (numeric, char or logical) along zero-based d.
int CatArrays(EngineContext* ctx, int32_t n, int32_t d) {
  ElementArray first;
  int e = ReadElementArray(ctx, n - 1, &first);
  if (e != kOk) return e;
  // The values are visited with a running data index, so each visit costs
  // the same however deep the value lies.
  int64_t at = ctx->data_top;
  ElementArray v;
  for (int32_t depth = 0; depth < n - 1; ++depth) {
    const ValueDescriptor vd = ReadDescriptor(ctx, depth);
    at -= vd.size;
    // A plain matrix is a double: the class of a first double operand.
    if (first.kind == 'd' && IsPlainValue(vd)) continue;
    e = ReadCatOperand(vd, DataBytesAt(ctx, at), &v);
    if (e != kOk) return e;
    if (SameClass(v, first)) continue;
    e = ConvertToClassOf(ctx, depth, first);
    if (e != kOk) return e;
    at = ValueDataIndex(ctx, depth);
  }
  // Shape: the first non-empty value starts it; empty values are skipped.
  uint32_t rdims[kMaxArrayDims] = {};
  int32_t rnd = 0;
  bool have = false, complex = false;
  at = ValueDataIndex(ctx, n - 1);
  for (int32_t depth = n - 1; depth >= 0; --depth) {
    const ValueDescriptor vd = ReadDescriptor(ctx, depth);
    e = ReadCatOperand(vd, DataBytesAt(ctx, at), &v);
    if (e != kOk) return e;
    at += vd.size;
    if (v.count == 0 && v.ndims <= 2) continue;
    if (v.ndims > kMaxArrayDims) return kErrOutOfRangeArg;
    complex = complex || v.im != nullptr;
    if (!have) {
      have = true;
      rnd = v.ndims > d + 1 ? v.ndims : d + 1;
      for (int32_t k = 0; k < rnd; ++k) rdims[k] = k < v.ndims ? v.dims[k] : 1;
      continue;
    }
    if (v.ndims > rnd) return kErrIncompSize;
    for (int32_t k = 0; k < rnd; ++k) {
      const uint32_t len = k < v.ndims ? v.dims[k] : 1;
      if (k == d) {
        rdims[k] += len;
      } else if (len != rdims[k]) {
        return kErrIncompSize;
      }
    }
  }
  int32_t dims[kMaxArrayDims] = {0, 0};
  int64_t total = 1;
  for (int32_t k = 0; k < rnd; ++k) {
    total *= rdims[k];
    if (total > INT32_MAX) return kErrDataOverflow;
    dims[k] = static_cast<int32_t>(rdims[k]);
  }
  uint8_t *re = nullptr, *im = nullptr;
  e = PushArrayLike(ctx, first, have ? rnd : 2, dims, complex, &re, &im);
  if (e != kOk) return e;
  if (have) {
    int64_t stride = 0, length = 0, outer = 0;
    LineLayout(rnd, rdims, d, &stride, &length, &outer);
    const int64_t es = first.element_size, chunk_r = stride * length;
    int64_t offset = 0;
    at = ValueDataIndex(ctx, n);
    for (int32_t depth = n; depth >= 1; --depth) {
      const ValueDescriptor vd = ReadDescriptor(ctx, depth);
      e = ReadCatOperand(vd, DataBytesAt(ctx, at), &v);
      if (e != kOk) return e;
      at += vd.size;
      if (v.count == 0 && v.ndims <= 2) continue;
      const int64_t chunk_v = stride * (d < v.ndims ? v.dims[d] : 1);
      const size_t bytes = static_cast<size_t>(es * chunk_v);
      for (int64_t o = 0; o < outer; ++o) {
        const int64_t at = es * (o * chunk_r + offset), from = es * o * chunk_v;
        std::memcpy(re + at, v.re + from, bytes);
        if (im == nullptr) continue;
        if (v.im != nullptr) {
          std::memcpy(im + at, v.im + from, bytes);
        } else {
          std::memset(im + at, 0, bytes);
        }
      }
      offset += chunk_v;
    }
  }
  return kOk;
}

// Words of a raw block holding one int32 per field of the top n structs.
int64_t FieldBoundOfTop(EngineContext* ctx, int32_t n) {
  int64_t bound = 0;
  int64_t at = ctx->data_top;  // data index of the value at depth
  for (int32_t depth = 0; depth < n; ++depth) {
    const ValueDescriptor v = ReadDescriptor(ctx, depth);
    at -= v.size;
    int32_t f = 0;
    if (IsContainerValue(v) &&
        GetContainerShape(ctx, &v, DataStackBase(ctx) + at, 's', nullptr, nullptr, nullptr, &f,
                          nullptr) == kOk) {
      bound += f;
    }
  }
  return bound;
}

// True when the struct (array) of descriptor v and data has the fields ids[0
// .. count) in that order, as ReorderStructFields leaves it.
bool HasFieldOrder(EngineContext* ctx, const ValueDescriptor& v, uint64_t* data,
                   const int32_t* ids, int32_t count) {
  int32_t f = 0;
  ElementHeader* first = nullptr;
  if (GetContainerShape(ctx, &v, data, 's', nullptr, nullptr, nullptr, &f, &first) != kOk ||
      f != count)
    return false;
  const uint64_t* p = reinterpret_cast<const uint64_t*>(first);
  for (int32_t k = 0; k < count; ++k, p = NextElement(p))
    if (ReadHeader(p).name_id != ids[k]) return false;
  return true;
}

// Gives each of the top n structs the fields ids[0 .. count) in that order.
// When one lacks that order, a reordered copy of each value is built above
// them, first value first, and the originals then go in one move, so the
// work is linear in the values' size; on an error the values are unchanged.
int ReorderStructsToUnion(EngineContext* ctx, int32_t n, const int32_t* ids, int32_t count) {
  // The values stay in place while copies are pushed above them.
  const int32_t first_desc = ctx->descriptor_top - kDescriptorWords * n;
  const int64_t first_data = ValueDataIndex(ctx, n - 1);
  bool ordered = true;
  int64_t at = first_data;
  for (int32_t i = 0; i < n && ordered; ++i) {
    ValueDescriptor v;
    std::memcpy(&v, DescriptorBase(ctx) + first_desc + kDescriptorWords * i, sizeof v);
    ordered = HasFieldOrder(ctx, v, DataStackBase(ctx) + at, ids, count);
    at += v.size;
  }
  if (ordered) return kOk;
  at = first_data;
  for (int32_t i = 0; i < n; ++i) {
    ValueDescriptor v;
    std::memcpy(&v, DescriptorBase(ctx) + first_desc + kDescriptorWords * i, sizeof v);
    int e = CheckPushRoom(ctx, kDescriptorWords, v.size, false);
    if (e == kOk) {
      uint64_t* copy = AppendValue(ctx, v.flags, v.size, v.aux);
      std::memcpy(copy, DataStackBase(ctx) + at, 8 * static_cast<size_t>(v.size));
      at += v.size;
      e = ReorderStructFields(ctx, ids, count);
      if (e != kOk) PopValue(ctx);
    }
    if (e != kOk) {
      DropValues(ctx, 0, i);
      return e;
    }
  }
  DropValues(ctx, n, n);
  return kOk;
}

// Concatenation of the top n lists and cell arrays, or structs and struct
// arrays, along zero-based d through their element offset arrays; the result
// is pushed above them. Structs first get the union of their fields, the
// last value's fields first.
int CatContainers(EngineContext* ctx, int32_t n, int32_t d, bool structs) {
  int32_t field_count = -1;
  int32_t extra = 0;  // values kept below the n containers while they are used
  if (structs) {
    // The union lives in a raw block below the n values, where the moves of
    // the values above it leave it in place.
    uint8_t* raw = nullptr;
    int e = PushBlock(ctx, kBlockRaw, 4 * (FieldBoundOfTop(ctx, n) + 1), &raw);
    if (e != kOk) return e;
    SinkTopBuffer(ctx, n + 1);
    extra = 1;
    int32_t* ids = reinterpret_cast<int32_t*>(ValueBytes(ctx, n));
    const int32_t capacity = static_cast<int32_t>(FieldBoundOfTop(ctx, n) + 1);
    e = CollectStructFieldUnion(ctx, n, ids, capacity, &field_count);
    if (e == kOk) e = ReorderStructsToUnion(ctx, n, ids, field_count);
    if (e != kOk) {
      DropValues(ctx, n, 1);
      return e;
    }
  }
  // Offset arrays of the values, first value deepest, then their concatenation.
  // The containers stay in place below the arrays pushed above them, so
  // each one's data index follows from the one below it.
  int e = kOk;
  int32_t pushed = 0;
  int64_t at = ValueDataIndex(ctx, n - 1);
  while (pushed < n && e == kOk) {
    const ValueDescriptor v = ReadDescriptor(ctx, n - 1);
    e = BuildElementOffsetArrayAt(ctx, v, at, true);
    at += v.size;
    if (e == kOk) ++pushed;
  }
  if (e == kOk) e = CatArrays(ctx, n, d);
  if (e == kOk) {
    DropValues(ctx, 1, n);
    pushed = 1;
    e = GatherContainerElements(ctx, -1, 0, &field_count);
  }
  if (e != kOk) {
    DropValues(ctx, 0, pushed);
    DropValues(ctx, n, extra);
    return e;
  }
  DropValues(ctx, 1, 1);
  // The result is on top of the n values; the union block below them goes.
  DropValues(ctx, n + 1, extra);
  return kOk;
}

// The repetition of a source array (storage order: along dimension 2, then
// 1, then 3, 4, ...) into the result, level by level from the fastest
// dimension: a level's block is the source's slices along that dimension,
// each filled from the level below, then copied whole count - 1 more times.
struct RepeatLayout {
  int32_t order[kMaxArrayDims];  // dimensions, fastest first
  const int64_t* sdims;
  const int64_t* counts;
  size_t source_bytes[kMaxArrayDims];  // one source slice at each level
  size_t result_bytes[kMaxArrayDims];  // one result block below each level
};

// Returns the copies made.
int64_t RepeatLevel(const RepeatLayout& l, int32_t level, const uint8_t* src, uint8_t* dst) {
  const int32_t d = l.order[level];
  size_t slices = 0;
  int64_t copies = 0;
  if (level == 0) {
    slices = l.source_bytes[0];
    std::memcpy(dst, src, slices);
    copies = 1;
  } else {
    for (int64_t s = 0; s < l.sdims[d]; ++s)
      copies += RepeatLevel(l, level - 1, src + s * l.source_bytes[level],
                            dst + s * l.result_bytes[level]);
    slices = static_cast<size_t>(l.sdims[d]) * l.result_bytes[level];
  }
  for (int64_t c = 1; c < l.counts[d]; ++c) std::memcpy(dst + c * slices, dst, slices);
  return copies + std::max<int64_t>(l.counts[d] - 1, 0);
}

// Fills dst with the source of element size `size` repeated counts[i] times
// along dimension i (ndims >= 2 of them); returns the copies made.
int64_t RepeatArray(const uint8_t* src, uint8_t* dst, size_t size, int32_t ndims,
                    const int64_t* sdims, const int64_t* counts) {
  RepeatLayout l;
  l.sdims = sdims;
  l.counts = counts;
  for (int32_t q = 0; q < ndims; ++q) l.order[q] = q == 0 ? 1 : q == 1 ? 0 : q;
  // Level 0 copies a whole source row; each higher level steps through the
  // slices of its dimension.
  l.source_bytes[0] = size * static_cast<size_t>(sdims[1]);
  size_t src_step = l.source_bytes[0], dst_step = l.source_bytes[0] * counts[1];
  for (int32_t q = 1; q < ndims; ++q) {
    l.source_bytes[q] = src_step;
    l.result_bytes[q] = dst_step;
    src_step *= static_cast<size_t>(sdims[l.order[q]]);
    dst_step *= static_cast<size_t>(sdims[l.order[q]] * counts[l.order[q]]);
  }
  return RepeatLevel(l, ndims - 1, src, dst);
}

}  // namespace

int BuiltinCat(EngineContext* ctx, int32_t inputs, int32_t dim) {
  int32_t n = inputs;
  if (dim < 0) {
    if (inputs < 1) return kErrTooFewArgin;
    const int e = GetIntScalar(ctx, inputs - 1, false, &dim);
    if (e != kOk) return e == kErrWrongType ? kErrWrongType46 : e;
    n = inputs - 1;
  }
  if (dim < 1 || dim > kMaxArrayDims) return kErrBadDim;
  if (n == 0) {
    DropValues(ctx, 0, inputs);
    return PushEmpty(ctx);
  }
  if (n == 1) {
    DropValues(ctx, 1, inputs - 1);
    return kOk;
  }
  const bool lists = IsList(ctx, 0), structs = IsStruct(ctx, 0);
  for (int32_t depth = 0; depth < n; ++depth) {
    const bool ok = lists ? IsList(ctx, depth) : structs ? IsStruct(ctx, depth)
                                                         : IsArrayKind(ctx, depth);
    if (!ok) return kErrWrongType46;
    // Each value and word joined is a step.
    CountWorkSteps(ctx, int64_t{ReadDescriptor(ctx, depth).size} + 1);
  }
  if (lists || structs) {
    const int e = CatContainers(ctx, n, dim - 1, structs);
    if (e != kOk) return e;
    DropValues(ctx, 1, inputs);
    return kOk;
  }
  const int e = CatArrays(ctx, n, dim - 1);
  if (e != kOk) return e;
  DropValues(ctx, 1, inputs);
  return kOk;
}

int RepmatTop(EngineContext* ctx, const int32_t* counts, int32_t n) {
  if (IsContainerValue(ReadDescriptor(ctx, 0))) return kErrNotSupported;
  ElementArray x;
  int e = ReadElementArray(ctx, 0, &x);
  if (e != kOk) return e;
  uint8_t *re = nullptr, *im = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    if (counts[i] >= 1) continue;
    const int32_t empty[2] = {0, 0};
    e = PushArrayLike(ctx, x, 2, empty, false, &re, &im);
    if (e != kOk) return e;
    DropValues(ctx, 1, 1);
    return kOk;
  }
  if (x.ndims > kMaxArrayDims || n > kMaxArrayDims) return kErrOutOfRangeArg;
  const int32_t rnd = std::max({n, x.ndims, int32_t{2}});
  int64_t rdims[kMaxArrayDims], sdims[kMaxArrayDims];
  int32_t dims[kMaxArrayDims];
  int64_t total = 1;
  for (int32_t i = 0; i < rnd; ++i) {
    sdims[i] = i < x.ndims ? x.dims[i] : 1;
    // Each product is checked before the next is formed: no count of more
    // than 2^31 - 1 elements is ever multiplied again.
    rdims[i] = sdims[i] * (i < n ? counts[i] : 1);
    if (rdims[i] > INT32_MAX || (rdims[i] > 0 && total > INT32_MAX / rdims[i])) return kErrObjTooLarge;
    total *= rdims[i];
    dims[i] = static_cast<int32_t>(rdims[i]);
  }
  e = PushArrayLike(ctx, x, rnd, dims, x.im != nullptr, &re, &im);
  if (e != kOk) return e;
  e = ReadElementArray(ctx, 1, &x);
  if (e != kOk) return e;
  int64_t reps[kMaxArrayDims];
  for (int32_t i = 0; i < rnd; ++i) reps[i] = i < n ? counts[i] : 1;
  // An empty result has nothing to copy, however many repetitions it asks.
  for (int part = 0; total > 0 && part < (im != nullptr ? 2 : 1); ++part) {
    const uint8_t* src = part == 0 ? x.re : x.im;
    uint8_t* dst = part == 0 ? re : im;
    // Each copy is a step.
    CountWorkSteps(ctx,
                   RepeatArray(src, dst, static_cast<size_t>(x.element_size), rnd, sdims, reps));
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

namespace {

// RepmatTop for the container on top: its element offsets are replicated
// like an int32 array and the container rebuilt from them. One whose
// copies cannot fit is refused before its offsets are laid out.
int RepmatContainerTop(EngineContext* ctx, const int32_t* counts, int32_t n) {
  int64_t copies = 1;
  for (int32_t i = 0; i < n; ++i) {
    copies *= counts[i];
    if (copies > INT32_MAX) return kErrObjTooLarge;
  }
  if (int e = SwitchToOffsetArray(ctx, 0, copies)) return e;
  const int32_t at = ctx->descriptor_top - kDescriptorWords;
  if (int e = RepmatTop(ctx, counts, n)) {
    DropValues(ctx, ValuesAbove(ctx, at) - 1, 1);
    return e;
  }
  return RebuildFromOffsetArray(ctx);
}

int32_t ClampCount(double v) {
  const int64_t c = TruncateToInt64(v);
  return c < 1 ? 0 : c > INT32_MAX ? INT32_MAX : static_cast<int32_t>(c);
}

}  // namespace

int BuiltinRepmat(EngineContext* ctx, int32_t inputs) {
  if (inputs < 2 || inputs > 3) return inputs < 2 ? kErrTooFewArgin : kErrTooManyArgin;
  const int32_t xd = inputs - 1;
  const ValueDescriptor xv = ReadDescriptor(ctx, xd);
  const bool container = IsContainerValue(xv);
  int e = kOk;
  if (container) {
    if (IsObjectAux(xv.aux)) return kErrWrongType46;
  } else {
    ElementArray x;
    e = ReadElementArray(ctx, xd, &x);
    if (e != kOk) return e;
  }
  for (int32_t depth = 0; depth < xd; ++depth) {
    if (!IsPlainMatrix(ctx, depth)) return kErrWrongType46;
  }
  int32_t counts[kMaxArrayDims];
  int32_t nc = 2;
  if (inputs == 3) {
    e = PopIntScalar(ctx, false, &counts[1]);
    if (e == kOk) e = PopIntScalar(ctx, false, &counts[0]);
    if (e != kOk) return e;
  } else {
    int32_t rows = 0, cols = 0;
    double* v = nullptr;
    e = PopMatrix(ctx, &rows, &cols, &v, nullptr);
    if (e != kOk) return e;
    if (cols == 1) {
      counts[0] = counts[1] = ClampCount(v[rows - 1]);
    } else {
      if (cols == 0 || cols > kMaxArrayDims || int64_t{rows} * cols > kMaxArrayDims) {
        return kErrOutOfRangeArg;
      }
      nc = rows * cols;
      for (int32_t i = 0; i < nc; ++i) counts[i] = ClampCount(v[i]);
    }
  }
  return container ? RepmatContainerTop(ctx, counts, nc) : RepmatTop(ctx, counts, nc);
}

int BuiltinMeshgrid(EngineContext* ctx, int32_t inputs, int32_t outputs, int32_t meshgrid) {
  if (inputs > kMaxArrayDims || outputs > kMaxArrayDims) return kErrOutOfRangeArg;
  if (inputs < 1) return kErrTooFewArgin;
  int32_t m = outputs < 1 ? 1 : outputs;
  int32_t k = inputs;
  if (meshgrid != 0 && k > 2) return kErrTooManyArgin;
  if (meshgrid != 0 && k == 2) ReverseValues(ctx, 2);
  if (k == 1 && (meshgrid != 0 || m > 1)) {
    const int32_t want = meshgrid != 0 ? 2 : m;
    for (; k < want; ++k) {
      const int e = CopyValues(ctx, 0, 1);
      if (e != kOk) return e;
    }
  } else if (m > k) {
    return kErrTooManyArgout;
  }
  if (meshgrid != 0 && m > 2) return kErrTooManyArgout;
  int32_t counts[kMaxArrayDims];
  for (int32_t i = 0; i < k; ++i) {
    int64_t c = 0;
    const int e = GetDims(ctx, k - 1 - i, DimsOut{nullptr, nullptr, 0, &c});
    if (e != kOk) return e == kErrWrongType ? kErrWrongType46 : e;
    counts[i] = static_cast<int32_t>(c);
  }
  const int32_t made = meshgrid != 0 ? 2 : m;
  for (int32_t i = 0; i < made; ++i) {
    int e = CopyValues(ctx, k - 1, 1);
    if (e != kOk) return e;
    int32_t dims[kMaxArrayDims];
    int32_t nd = i + 1 < 2 ? 2 : i + 1;
    for (int32_t j = 0; j < nd; ++j) dims[j] = j == i ? counts[i] : 1;
    while (nd > 2 && dims[nd - 1] == 1) --nd;
    e = ReshapeTop(ctx, nd, dims);
    if (e != kOk) return e;
    int32_t reps[kMaxArrayDims];
    for (int32_t j = 0; j < k; ++j) reps[j] = j == i ? 1 : counts[j];
    e = RepmatTop(ctx, reps, k);
    if (e != kOk) return e;
  }
  // meshgrid: the grid of x (the second after the swap) is already on top.
  if (meshgrid != 0) {
    if (m == 1) DropValues(ctx, 1, 1);
  } else {
    ReverseValues(ctx, m);
  }
  DropValues(ctx, m, k);
  return kOk;
}

int BuiltinKron(EngineContext* ctx) {
  int32_t ra = 0, ca = 0, rb = 0, cb = 0;
  double *are = nullptr, *aim = nullptr, *bre = nullptr, *bim = nullptr;
  int e = GetMatrix(ctx, 1, &ra, &ca, &are, &aim);
  if (e == kOk) e = GetMatrix(ctx, 0, &rb, &cb, &bre, &bim);
  if (e != kOk) return e == kErrWrongType ? kErrWrongType46 : e;
  const int64_t rows = int64_t{ra} * rb, cols = int64_t{ca} * cb;
  if (rows > INT32_MAX || cols > INT32_MAX || rows * cols > INT32_MAX) return kErrDataOverflow;
  const bool complex = aim != nullptr || bim != nullptr;
  double *re = nullptr, *im = nullptr;
  e = PushMatrix(ctx, static_cast<int32_t>(rows), static_cast<int32_t>(cols), &re,
                 complex ? &im : nullptr);
  if (e != kOk) return e;
  e = GetMatrix(ctx, 2, nullptr, nullptr, &are, &aim);
  if (e == kOk) e = GetMatrix(ctx, 1, nullptr, nullptr, &bre, &bim);
  if (e != kOk) return e;
  for (int64_t ia = 0; ia < ra; ++ia) {
    for (int64_t ja = 0; ja < ca; ++ja) {
      const int64_t a = ia * ca + ja;
      for (int64_t ib = 0; ib < rb; ++ib) {
        for (int64_t jb = 0; jb < cb; ++jb) {
          const int64_t b = ib * cb + jb;
          const int64_t r = (ia * rb + ib) * cols + ja * cb + jb;
          double pr = are[a] * bre[b];
          if (aim != nullptr && bim != nullptr) pr -= aim[a] * bim[b];
          re[r] = pr;
          if (!complex) continue;
          double pi = 0;
          if (bim != nullptr) pi += are[a] * bim[b];
          if (aim != nullptr) pi = bim != nullptr ? pi + aim[a] * bre[b] : aim[a] * bre[b];
          im[r] = pi;
        }
      }
    }
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

}  // namespace kvx
