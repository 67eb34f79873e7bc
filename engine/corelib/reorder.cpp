/*
 * Rearranges values on the data stack by describing a flip, rotation or permutation as a base
 * offset plus one signed step per dimension, which GatherTop turns into a new array that takes the
 * place of the old one. Elements of containers vary in size, so a container goes through an array
 * of element offsets: the same numeric code reorders the offsets, and the container is then
 * rebuilt from them. Reshape works out and checks dimensions, then leaves the value to ReshapeTop.
 * Depth 0 is the top of the stack, so a push or pop shifts the depth of whatever lies beneath.
 */
#include "engine/corelib/reorder.h"

#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {

int ReadElementArray(EngineContext* ctx, int32_t depth, ElementArray* out) {
  return ReadElementArrayAt(ReadDescriptor(ctx, depth), ValueBytes(ctx, depth), out);
}

int ReadElementArrayAt(const ValueDescriptor& desc, uint8_t* data, ElementArray* out) {
  *out = ElementArray{};
  // Whichever reader accepts the value writes its dims and count straight into *out through d.
  const DimsOut d{&out->ndims, out->dims, kMaxReadDims, &out->count};
  double *re = nullptr, *im = nullptr;
  if (GetRealArrayAt(desc, data, d, &re, &im) == kOk) {
    out->kind = 'd';
    out->element_size = 8;
    out->re = reinterpret_cast<uint8_t*>(re);
    out->im = reinterpret_cast<uint8_t*>(im);
    return kOk;
  }
  float *fre = nullptr, *fim = nullptr;
  if (GetSingleArrayAt(desc, data, d, &fre, &fim) == kOk) {
    out->kind = 's';
    out->element_size = 4;
    out->re = reinterpret_cast<uint8_t*>(fre);
    out->im = reinterpret_cast<uint8_t*>(fim);
    return kOk;
  }
  if (GetIntArrayAt(desc, data, d, &out->element_size, &out->is_unsigned, &out->re) == kOk) {
    // Text and logicals also arrive through the integer reader, so the class is settled afterwards
    // from the descriptor; a value that is not a block value stays 'i'.
    const bool text = IsBlockValue(desc) && desc.aux == kBlockCharArray;
    const bool logical = IsBlockValue(desc) && desc.aux == kBlockLogicalArray;
    out->kind = text ? 'c' : logical ? 'l' : 'i';
    return kOk;
  }
  return kErrWrongType46;
}

// `complex` matters for double and single alone. The other classes leave *out_im untouched, so a
// caller must set it to null beforehand if it tests it later.
int PushArrayLike(EngineContext* ctx, const ElementArray& like, int32_t ndims,
                  const int32_t* dims, bool complex, uint8_t** out_re, uint8_t** out_im) {
  switch (like.kind) {
    case 'd': {
      double *re = nullptr, *im = nullptr;
      const int e = PushNDArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
      *out_re = reinterpret_cast<uint8_t*>(re);
      if (out_im != nullptr) *out_im = reinterpret_cast<uint8_t*>(im);
      return e;
    }
    case 's': {
      float *re = nullptr, *im = nullptr;
      const int e = PushSingleArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
      *out_re = reinterpret_cast<uint8_t*>(re);
      if (out_im != nullptr) *out_im = reinterpret_cast<uint8_t*>(im);
      return e;
    }
    case 'c': {
      char16_t* data = nullptr;
      const int e = PushCharArray(ctx, ndims, dims, &data);
      *out_re = reinterpret_cast<uint8_t*>(data);
      return e;
    }
    case 'l': return PushLogicalArray(ctx, ndims, dims, out_re);
    case 'i':
      return PushIntArray(ctx, ndims, dims, like.element_size, like.is_unsigned, out_re);
    default: return kErrWrongType46;
  }
}

// Dims 2 x 3 x 4 give strides 3, 1, 6. At least two entries are written even when ndims is below
// 2, so `strides` needs room for them.
void StorageStrides(int32_t ndims, const uint32_t* dims, int64_t* strides) {
  auto dim = [&](int32_t i) -> int64_t { return i < ndims ? dims[i] : 1; };
  const int32_t n = ndims < 2 ? 2 : ndims;
  strides[1] = 1;
  strides[0] = dim(1);
  int64_t s = dim(0) * dim(1);
  for (int32_t i = 2; i < n; ++i) {
    strides[i] = s;
    s *= dim(i);
  }
}

// `outer` counts blocks of stride * length elements, each holding `stride` interleaved lines. For
// 2 x 3 x 4 along dim 0 the stride is 3, the length 2 and outer 24 / 6 = 4.
void LineLayout(int32_t ndims, const uint32_t* dims, int32_t dim, int64_t* stride,
                int64_t* length, int64_t* outer) {
  int64_t total = 1;
  for (int32_t i = 0; i < ndims; ++i) total *= dims[i];
  *length = dim < ndims ? dims[dim] : 1;
  if (dim == 1) {
    *stride = 1;
  } else if (dim == 0) {
    *stride = ndims > 1 ? dims[1] : 1;
  } else {
    // The product of all dims before this one; for a dim beyond ndims it is the whole element
    // count.
    int64_t s = 1;
    for (int32_t i = 0; i < dim && i < ndims; ++i) s *= dims[i];
    *stride = s;
  }
  // An empty dimension makes this 0, which must not be divided by.
  const int64_t line = *stride * *length;
  *outer = line == 0 ? 0 : total / line;
}

namespace {

// Works like an odometer: `off` follows the subscripts by additions, so steps may be negative or
// 0. With rdims 2 x 3, base 2 and steps {3, -1} the source offsets are 2, 1, 0, 5, 4, 3. ndims
// must be at least 2, because the column subscript is advanced first.
template <size_t N>
void GatherElements(const uint8_t* src, uint8_t* dst, int32_t ndims, const int64_t* rdims,
                    int64_t base, const int64_t* steps) {
  int64_t total = 1;
  for (int32_t i = 0; i < ndims; ++i) total *= rdims[i];
  int64_t idx[kMaxReadDims] = {};
  int64_t off = base;
  for (int64_t t = 0; t < total; ++t) {
    std::memcpy(dst + N * t, src + N * off, N);
    // Next subscripts in storage order: column, row, then pages.
    for (int32_t q = 0; q < ndims; ++q) {
      const int32_t k = q == 0 ? 1 : q == 1 ? 0 : q;
      off += steps[k];
      if (++idx[k] < rdims[k]) break;
      // The subscript has run its full length, so its whole travel is taken back before the next
      // dimension advances.
      off -= steps[k] * rdims[k];
      idx[k] = 0;
    }
  }
}

}  // namespace

// The width alone selects the copy, not the class; a size other than 1, 2 or 4 is copied as 8
// bytes.
void StridedGather(const uint8_t* src, uint8_t* dst, int32_t element_size, int32_t ndims,
                   const int64_t* rdims, int64_t base, const int64_t* steps) {
  switch (element_size) {
    case 1: GatherElements<1>(src, dst, ndims, rdims, base, steps); break;
    case 2: GatherElements<2>(src, dst, ndims, rdims, base, steps); break;
    case 4: GatherElements<4>(src, dst, ndims, rdims, base, steps); break;
    default: GatherElements<8>(src, dst, ndims, rdims, base, steps); break;
  }
}

int SwitchToOffsetArray(EngineContext* ctx, int32_t depth, int64_t copies) {
  // Room for the offsets, their rearranged copy and the rebuilt container,
  // checked before any of them is laid out.
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  // Other values skip the estimate, and BuildElementOffsetArray decides what becomes of them.
  if (IsContainerValue(v)) {
    int32_t nd = 0, count = 0, fields = 0;
    int32_t dims[kMaxContainerDims + 1] = {};
    ElementHeader* first = nullptr;
    if (GetContainerDims(ctx, depth, 0, &nd, dims, &count, &fields, &first) == kOk) {
      // Dividing first keeps copies * v.size from overflowing and leaves headroom for adding the
      // offsets below.
      if (v.size > 0 && copies > INT64_MAX / 4 / v.size) return kErrDataOverflow;
      // Half a word is counted per offset, rounded up: 5 elements with copies 1 need (5 * 2 + 1) /
      // 2 = 5 words, plus the allowance for dims.
      const int64_t offsets = (int64_t{count} * (1 + copies) + 1) / 2 + 2 * kMaxContainerDims;
      if (int e = CheckPushRoom(ctx, 3 * kDescriptorWords, copies * v.size + offsets, false))
        return e;
    }
  }
  if (int e = BuildElementOffsetArray(ctx, depth, false)) return e == kErrWrongType ? kErrWrongType46 : e;
  // The offset array was built on top; this sinks it below the inputs, so x, k, offsets becomes x,
  // offsets, k.
  RotateValues(ctx, depth + 1, depth);
  return kOk;
}

// Expects the container at depth 1 and its offsets at depth 0. On success both go from beneath the
// new container; on failure the original container is left on top.
int RebuildFromOffsetArray(EngineContext* ctx) {
  int32_t fields = -1;
  if (int e = GatherContainerElements(ctx, 1, 0, &fields)) {
    DropValues(ctx, 0, 1);
    return e;
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

namespace {

bool IsContainerValue(EngineContext* ctx, int32_t depth) {
  return IsContainerValue(ReadDescriptor(ctx, depth));
}

// A list, struct, cell array or struct array (objects are not rearranged).
bool IsPlainContainer(EngineContext* ctx, int32_t depth) {
  const ValueDescriptor v = ReadDescriptor(ctx, depth);
  return IsContainerValue(v) && v.aux <= kContainerStructArray;
}

// Runs `op` (a numeric rearrangement of the value at depth `xd`, the inputs
// above it consumed) on a container through its element offset array, and
// rebuilds the container from the rearranged offsets.
template <typename Op>
int RearrangeContainer(EngineContext* ctx, int32_t xd, Op op) {
  if (!IsPlainContainer(ctx, xd)) return kErrWrongType46;
  if (int e = SwitchToOffsetArray(ctx, xd)) return e;
  // The offset array now sits at depth xd. Its descriptor is remembered as an absolute position,
  // because `op` may pop some inputs before it fails and so change the depth. If ValuesAbove then
  // gives 2, one input is left and the offsets are at depth 1.
  const int32_t at = ctx->descriptor_top - kDescriptorWords * (xd + 1);
  if (int e = op()) {
    // The offsets go; whatever inputs the operation left stay above x.
    DropValues(ctx, ValuesAbove(ctx, at) - 1, 1);
    return e;
  }
  // Needs the rearranged offsets on top with the container directly beneath, so a successful `op`
  // must have consumed its other inputs.
  return RebuildFromOffsetArray(ctx);
}

// Length of the value at depth along zero-based dim (1 beyond its dims).
uint32_t LengthAlong(EngineContext* ctx, int32_t depth, int32_t dim) {
  int32_t nd = 0;
  uint32_t dims[kMaxReadDims] = {};
  // Unreadable dims count as length 1, which the caller treats as nothing to flip.
  if (GetDims(ctx, depth, DimsOut{&nd, dims, kMaxReadDims, nullptr}) != kOk) return 1;
  return dim < nd ? dims[dim] : 1;
}

// Reverses the list on top into a new list.
int ReverseListTop(EngineContext* ctx) {
  const ValueDescriptor v = ReadDescriptor(ctx, 0);
  if (int e = CheckPushRoom(ctx, kDescriptorWords, v.size, false)) return e;
  // Kept as an index and turned into a pointer only after the append, so it does not depend on the
  // stack base staying put.
  const int64_t from = ValueDataIndex(ctx, 0);
  const int32_t count = CountContainerElements(ValueBytes(ctx, 0), v.size);
  // The result holds the same elements with their headers, so it takes exactly the size of the
  // source.
  uint64_t* out = AppendValue(ctx, kFlagContainer, v.size, kContainerList);
  const uint64_t* data = DataStackBase(ctx) + from;
  // Element starts, walked once per element from the front (no scratch).
  uint64_t* w = out;
  // Elements have no fixed size, so element i is reached by stepping over the i headers before it.
  // The cost is quadratic: 4 elements take 3 + 2 + 1 + 0 = 6 steps.
  for (int32_t i = count - 1; i >= 0; --i) {
    const uint64_t* p = data;
    for (int32_t k = 0; k < i; ++k) p += kElementHeaderWords + ReadElementHeader(reinterpret_cast<const uint8_t*>(p)).size;
    const uint32_t len = kElementHeaderWords + ReadElementHeader(reinterpret_cast<const uint8_t*>(p)).size;
    std::memcpy(w, p, 8 * static_cast<size_t>(len));
    w += len;
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

// Pushes x (the top value) rearranged: result dims rdims, the source element
// of each result position at base + subscripts * steps, per page part. The
// rearranged copy replaces x.
int GatherTop(EngineContext* ctx, int32_t ndims, const int64_t* rdims, int64_t base,
              const int64_t* steps) {
  ElementArray x;
  int e = ReadElementArray(ctx, 0, &x);
  if (e != kOk) return e;
  int32_t dims[kMaxReadDims];
  for (int32_t i = 0; i < ndims; ++i) dims[i] = static_cast<int32_t>(rdims[i]);
  uint8_t *re = nullptr, *im = nullptr;
  e = PushArrayLike(ctx, x, ndims, dims, x.im != nullptr, &re, &im);
  if (e != kOk) return e;
  // The push put the result on top, so x is now at depth 1, and its pointers are read afresh
  // rather than carried across the push.
  e = ReadElementArray(ctx, 1, &x);
  if (e != kOk) return e;
  StridedGather(x.re, re, x.element_size, ndims, rdims, base, steps);
  // The imaginary block has the layout of the real one, so the same base and steps serve both.
  if (x.im != nullptr) StridedGather(x.im, im, x.element_size, ndims, rdims, base, steps);
  DropValues(ctx, 1, 1);
  return kOk;
}

// Flips the top value along zero-based dimension dim.
int FlipTop(EngineContext* ctx, int32_t dim) {
  ElementArray x;
  const int e = ReadElementArray(ctx, 0, &x);
  if (e != kOk) return e;
  // Reversing a dimension of length 0 or 1, or one beyond the dims, changes nothing, so x itself
  // is the result.
  if (dim >= x.ndims || x.dims[dim] <= 1) return kOk;
  int64_t rdims[kMaxReadDims], steps[kMaxReadDims];
  StorageStrides(x.ndims, x.dims, steps);
  for (int32_t i = 0; i < x.ndims; ++i) rdims[i] = x.dims[i];
  // Start at the last position along dim and walk backwards. For 2 x 3 along dim 0 the base is 3
  // and the steps are {-3, 1}, which reads 3, 4, 5, 0, 1, 2.
  const int64_t base = (rdims[dim] - 1) * steps[dim];
  steps[dim] = -steps[dim];
  return GatherTop(ctx, x.ndims, rdims, base, steps);
}

}  // namespace

int BuiltinFlipUD(EngineContext* ctx, int32_t dim) {
  const int32_t xd = dim == 0 ? 1 : 0;
  const bool container = IsContainerValue(ctx, xd);
  // x is checked before the dimension is popped, so a refused class leaves both inputs on the
  // stack.
  if (!container) {
    ElementArray x;
    const int e = ReadElementArray(ctx, xd, &x);
    if (e != kOk) return e;
  } else if (!IsPlainContainer(ctx, xd)) {
    return kErrWrongType46;
  }
  if (dim == 0) {
    const int e = PopIntScalar(ctx, false, &dim);
    if (e != kOk) return e;
    if (dim < 1) return kErrBadDim;
  }
  if (!container) return FlipTop(ctx, dim - 1);
  // Answers the trivial case without building offsets for the container.
  if (LengthAlong(ctx, 0, dim - 1) <= 1) return kOk;
  return RearrangeContainer(ctx, 0, [&] { return FlipTop(ctx, dim - 1); });
}

int BuiltinFlipLR(EngineContext* ctx) {
  const ValueDescriptor v = ReadDescriptor(ctx, 0);
  // A list is reversed directly, element by element, without an offset array.
  if (IsContainerValue(v) && v.aux == kContainerList) return ReverseListTop(ctx);
  return BuiltinFlipUD(ctx, 2);
}

int BuiltinRot90(EngineContext* ctx, int32_t inputs) {
  const int32_t xd = inputs >= 2 ? 1 : 0;
  if (IsContainerValue(ctx, xd)) {
    int64_t count = 0;
    // An empty container is returned as it is, and k is dropped without being looked at.
    if (GetDims(ctx, xd, DimsOut{nullptr, nullptr, 0, &count}) == kOk && count == 0) {
      if (inputs >= 2) DropValues(ctx, 0, 1);
      return kOk;
    }
    // The inner call finds the offset array at depth xd, which is no container, so it takes the
    // numeric path and pops k itself.
    return RearrangeContainer(ctx, xd, [&] { return BuiltinRot90(ctx, inputs); });
  }
  ElementArray x;
  int e = ReadElementArray(ctx, xd, &x);
  if (e != kOk) return e;
  int32_t k = 1;
  if (x.count == 0) {
    if (inputs >= 2) DropValues(ctx, 0, 1);
    return kOk;
  }
  if (inputs >= 2) {
    e = PopIntScalar(ctx, false, &k);
    if (e != kOk) return e;
  }
  // Masking the unsigned form reduces negative turns correctly too: -1 becomes 3 and 5 becomes 1.
  k = static_cast<int32_t>(static_cast<uint32_t>(k) & 3u);
  if (k == 0) return kOk;
  int64_t src[kMaxReadDims], rdims[kMaxReadDims], steps[kMaxReadDims];
  const int32_t nd = x.ndims;
  StorageStrides(nd, x.dims, src);
  // Dimensions from the third on keep their length and stride, so every page is turned alike.
  for (int32_t i = 0; i < nd; ++i) {
    rdims[i] = x.dims[i];
    steps[i] = src[i];
  }
  const int64_t m = x.dims[0], n = x.dims[1];
  int64_t base = 0;
  // For 2 x 3 the base is 2 and the steps are {-1, 3}, so the 3 x 2 result reads 2, 5, 1, 4, 0, 3:
  // rows 1 2 3 and 4 5 6 become 3 6, 2 5 and 1 4.
  if (k == 1) {  // result (r, c) = x(c, n-1-r)
    rdims[0] = n, rdims[1] = m;
    base = n - 1, steps[0] = -1, steps[1] = n;
  } else if (k == 2) {  // result (r, c) = x(m-1-r, n-1-c)
    base = (m - 1) * n + (n - 1), steps[0] = -n, steps[1] = -1;
  } else {  // result (r, c) = x(m-1-c, r)
    rdims[0] = n, rdims[1] = m;
    base = (m - 1) * n, steps[0] = 1, steps[1] = -n;
  }
  return GatherTop(ctx, nd, rdims, base, steps);
}

int BuiltinPermute(EngineContext* ctx, int32_t inverse) {
  int64_t count = 0;
  int32_t nd = 0;
  uint32_t dims[kMaxReadDims];
  int e = GetDims(ctx, 1, DimsOut{&nd, dims, kMaxReadDims, &count});
  if (e != kOk) return e == kErrWrongType ? kErrWrongType46 : e;
  // An empty x comes back with its dims unchanged, and the order is not validated.
  if (count == 0) {
    DropValues(ctx, 0, 1);
    return kOk;
  }
  if (IsContainerValue(ctx, 1)) {
    return RearrangeContainer(ctx, 1, [&] { return BuiltinPermute(ctx, inverse); });
  }
  ElementArray x;
  e = ReadElementArray(ctx, 1, &x);
  if (e != kOk) return e;
  int32_t rows = 0, cols = 0;
  double* order = nullptr;
  e = PopMatrix(ctx, &rows, &cols, &order, nullptr);
  if (e != kOk) return e;
  const int64_t n = int64_t{rows} * cols;
  // Both bounds protect the fixed-size tables p and seen.
  if (n > kMaxArrayDims || x.ndims > kMaxArrayDims) return kErrOutOfRangeArg;
  int32_t p[kMaxArrayDims];
  bool seen[kMaxArrayDims] = {};
  for (int32_t i = 0; i < n; ++i) {
    const int64_t v = TruncateToInt64(order[i]);
    // With n entries, each within 1..n and none repeated, every dimension is named exactly once,
    // so p is completely filled.
    if (v < 1 || v > n || seen[v - 1]) return kErrNonPermutation;
    seen[v - 1] = true;
    // p[i] is the source dimension of result dimension i. Order 3 1 2 gives p = {2, 0, 1}, and its
    // inverse gives p = {1, 2, 0}.
    if (inverse != 0) {
      p[v - 1] = i;
    } else {
      p[i] = static_cast<int32_t>(v - 1);
    }
  }
  const int32_t rnd = static_cast<int32_t>(n) > nd ? static_cast<int32_t>(n) : nd;
  // Dimensions of x that the order does not reach stay in place: 2 1 on a 2 x 3 x 4 array acts as
  // 2 1 3.
  for (int32_t i = static_cast<int32_t>(n); i < rnd; ++i) p[i] = i;
  int64_t src[kMaxReadDims], rdims[kMaxReadDims], steps[kMaxReadDims];
  StorageStrides(nd, x.dims, src);
  for (int32_t i = 0; i < rnd; ++i) {
    // An order longer than the dims of x names dimensions of length 1, which never move the
    // offset. A 2 x 3 array with order 3 1 2 gets dims 1 x 2 x 3 and steps {0, 3, 1}.
    rdims[i] = p[i] < nd ? x.dims[p[i]] : 1;
    steps[i] = p[i] < nd ? src[p[i]] : 0;
  }
  return GatherTop(ctx, rnd < 2 ? 2 : rnd, rdims, 0, steps);
}

int BuiltinReshape(EngineContext* ctx, int32_t inputs) {
  // The size inputs lie above x; squeeze and a single input find x on top.
  const int32_t xd = inputs < 1 ? 0 : inputs - 1;
  int64_t count = 0;
  int32_t nd = 0;
  uint32_t xdims[kMaxReadDims];
  int e = GetDims(ctx, xd, DimsOut{&nd, xdims, kMaxReadDims, &count});
  if (e != kOk) return e == kErrWrongType ? kErrWrongType46 : e;
  int32_t dims[kMaxReadDims];
  int32_t rnd = 0;
  if (inputs < 0) {  // squeeze
    // Dropping the ones turns 2 x 1 x 5 into 2 x 5; if fewer than two dims remain, ones are
    // appended, so 1 x 1 x 5 becomes 5 x 1.
    for (int32_t i = 0; i < nd; ++i) {
      if (xdims[i] != 1) dims[rnd++] = static_cast<int32_t>(xdims[i]);
    }
    while (rnd < 2) dims[rnd++] = 1;
  } else if (inputs <= 1) {
    dims[0] = static_cast<int32_t>(count);
    dims[1] = 1;
    rnd = 2;
  } else if (inputs == 2) {
    int32_t rows = 0, cols = 0;
    double* v = nullptr;
    e = PopMatrix(ctx, &rows, &cols, &v, nullptr);
    if (e != kOk) return e;
    const int64_t n = int64_t{rows} * cols;
    if (n > kMaxArrayDims) return kErrOutOfRangeArg;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t d = TruncateToInt64(v[i]);
      if (d < 0 || d > INT32_MAX) return kErrBadSize;
      dims[rnd++] = static_cast<int32_t>(d);
    }
  } else {
    rnd = inputs - 1;
    if (rnd > kMaxArrayDims) return kErrTooManyArgin;
    int32_t free_dim = -1;
    // The last size is on top, so dims fills from its end, and x is on top once the loop finishes.
    for (int32_t i = rnd - 1; i >= 0; --i) {
      e = PopIntScalar(ctx, false, &dims[i]);
      if (e == kOk) {
        if (dims[i] < 0) return kErrBadSize;
        continue;
      }
      int32_t r = 1, c = 1;
      // Only an empty matrix may stand for a dimension to compute; for anything else the scalar
      // error is returned.
      if (!IsPlainMatrix(ctx, 0) || GetMatrix(ctx, 0, &r, &c, nullptr, nullptr) != kOk ||
          int64_t{r} * c != 0) {
        return e;
      }
      if (free_dim >= 0) return kErrBadSize;  // only one dimension can be computed
      free_dim = i;
      dims[i] = 1;
      PopValue(ctx);
    }
    if (free_dim >= 0) {
      int64_t others = 1;
      for (int32_t i = 0; i < rnd; ++i) {
        if (i != free_dim) others *= dims[i];
        // The cap keeps the 64-bit product from overflowing, and a later 0 still brings it down to
        // 0.
        if (others > INT32_MAX) others = INT32_MAX;
      }
      // With 24 elements and sizes 4, [], 2 the others make 8 and this one is 3. A division that
      // leaves a remainder is caught by the product check below.
      dims[free_dim] = others == 0 ? 0 : static_cast<int32_t>(count / others);
    }
  }
  // The product must match in 32-bit and in double arithmetic.
  uint32_t p32 = 1;
  double pd = 1;
  for (int32_t i = 0; i < rnd; ++i) {
    p32 *= static_cast<uint32_t>(dims[i]);
    pd *= dims[i];
  }
  // The 32-bit product can wrap: 65536 x 65536 gives 0 and would match an empty x, but the double
  // product 4294967296 does not.
  if (p32 != static_cast<uint64_t>(count) || pd != static_cast<double>(count)) {
    return kErrBadSize;
  }
  while (rnd > 2 && dims[rnd - 1] == 1) --rnd;
  // An empty result is 0 x 0 whichever sizes were asked for.
  if (count == 0) {
    dims[0] = dims[1] = 0;
    rnd = 2;
  }
  return ReshapeTop(ctx, rnd, dims);
}

}  // namespace kvx
