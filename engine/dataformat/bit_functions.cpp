/*
 * Implements bitwise operations on double and integer arrays with scalar expansion. The
 * element-wise built-ins share one path: index or count arguments become integers, ReadBitArgs
 * fetches pointers and the common shape, PrepareResult chooses where to write, a loop loads each
 * element as 64 bits and stores the low bits, and FinishResult clears the stack. Conversions must
 * come before the pointers are read. Folding along a dimension and Gray code use the same element
 * access but arrange their results themselves.
 */
#include "engine/dataformat/bit_functions.h"

#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/operating_dimension.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"

namespace kvx {

namespace {

constexpr uint64_t kLow32 = 0xFFFFFFFFu;

// One argument of an element-wise bit operation: a double array (size 0) or
// an integer array of `size` bytes per element.
struct BitArg {
  double* re = nullptr;
  uint8_t* data = nullptr;
  int32_t size = 0;
  bool is_unsigned = false;
  bool non_scalar = false;

  bool is_double() const { return size == 0; }
  // Doubles take part as 32-bit numbers, which limits their bit indexes to 1 to 32.
  int32_t width() const { return is_double() ? 32 : 8 * size; }
  // A scalar argument answers every index with its one element.
  int64_t at(int64_t i) const { return non_scalar ? i : 0; }

  // The element as 64 bits: a double truncated toward zero, an integer
  // sign- or zero-extended.
  uint64_t Load(int64_t i) const {
    const int64_t k = at(i);
    if (is_double()) return static_cast<uint64_t>(TruncateToInt64(re[k]));
    uint64_t v = 0;
    // Copying into the low bytes of a wider integer relies on little-endian order, as Store does.
    std::memcpy(&v, data + k * size, static_cast<size_t>(size));
    if (!is_unsigned && size < 8) {
      // Moves the element's sign bit to bit 63 and shifts back arithmetically: int8 byte 255 is
      // shifted by 56 both ways and becomes -1.
      const int s = 64 - 8 * size;
      v = static_cast<uint64_t>(static_cast<int64_t>(v << s) >> s);
    }
    return v;
  }
  int32_t LoadInt32(int64_t i) const { return static_cast<int32_t>(static_cast<uint32_t>(Load(i))); }

  // Stores the low bits of v: a double receives them as unsigned 32-bit.
  void Store(int64_t i, uint64_t v) const {
    if (is_double()) {
      // The unsigned step keeps bit 32 from turning the result negative: 64 one bits are stored as
      // 4294967295.
      re[i] = static_cast<double>(static_cast<uint32_t>(v));
    } else {
      std::memcpy(data + i * size, &v, static_cast<size_t>(size));
    }
  }
};

// The common shape of the top n arguments.
struct BitShape {
  int32_t ndims = 0;
  uint32_t dims[kMaxArrayDims + 48] = {};
  int64_t count = 0;
};

// Reads the top n arguments (args[i] at depth i) and their common shape:
// doubles and integer, char or logical arrays; 45 for singles and others, 20
// for different sizes.
int ReadBitArgs(EngineContext* ctx, int32_t n, BitArg* args, BitShape* shape) {
  CommonSizeRequest request;
  request.want_double = true;
  request.want_int = true;
  // The fixed array limits n to 3.
  CommonSizeArg raw[3];
  DimsOut out;
  out.ndims = &shape->ndims;
  out.dims = shape->dims;
  out.dims_capacity = static_cast<int32_t>(sizeof shape->dims / sizeof shape->dims[0]);
  out.count = &shape->count;
  if (int rc = GetCommonSize(ctx, n, request, raw, out)) return rc;
  for (int32_t i = 0; i < n; ++i) {
    args[i].re = raw[i].re;
    args[i].data = raw[i].data;
    args[i].size = raw[i].element_size;
    args[i].is_unsigned = raw[i].is_unsigned;
    args[i].non_scalar = raw[i].non_scalar;
  }
  return kOk;
}

// Pushes an uninitialised array of the class of the value at depth.
int PushLike(EngineContext* ctx, int32_t depth, const BitArg& like, int32_t ndims,
             const uint32_t* udims, BitArg* out) {
  // Has the same capacity as the dims of BitShape, from which the values come.
  int32_t dims[sizeof BitShape{}.dims / sizeof(uint32_t)];
  for (int32_t k = 0; k < ndims; ++k) dims[k] = static_cast<int32_t>(udims[k]);
  *out = like;
  out->non_scalar = true;
  if (like.is_double()) return PushNDArray(ctx, ndims, dims, &out->re, nullptr);
  // The class is looked up by depth before the push, which would shift the depths. Char and
  // logical need their own push, since their size and signedness alone do not tell them from
  // numeric arrays.
  if (IsChar(ctx, depth)) {
    char16_t* p = nullptr;
    const int rc = PushCharArray(ctx, ndims, dims, &p);
    out->data = reinterpret_cast<uint8_t*>(p);
    return rc;
  }
  if (IsLogical(ctx, depth)) return PushLogicalArray(ctx, ndims, dims, &out->data);
  return PushIntArray(ctx, ndims, dims, like.size, like.is_unsigned, &out->data);
}

// Where an element-wise result goes: into the first argument (at depth
// nargin - 1) in place, unless it is a scalar standing for a larger
// argument; then into a new array of its class pushed on top.
struct BitResult {
  BitArg out;
  bool pushed = false;
};

int PrepareResult(EngineContext* ctx, int nargin, const BitArg& a, const BitShape& shape,
                  BitResult* r) {
  // A scalar has room for one element only, so with a 1-by-4 second argument the four results need
  // a new array. An empty common shape also takes this way.
  r->pushed = !a.non_scalar && shape.count != 1;
  if (!r->pushed) {
    r->out = a;
    r->out.non_scalar = true;
    return kOk;
  }
  return PushLike(ctx, nargin - 1 + 0, a, shape.ndims, shape.dims, &r->out);
}

// Removes the inputs and leaves the result on top, real when double.
int FinishResult(EngineContext* ctx, int nargin, const BitResult& r) {
  // A pushed result has all inputs below it. Otherwise the first argument is the result and lies
  // deepest, so the others above it are removed.
  if (r.pushed) {
    DropValues(ctx, 1, nargin);
  } else {
    DropValues(ctx, 0, nargin - 1);
  }
  // Works on the top value, so the result must have come to the top by now.
  return r.out.is_double() ? DropImaginaryPart(ctx) : kOk;
}

// Index and count arguments become 32-bit integers (truncated, wrapping).
int ConvertCounts(EngineContext* ctx, int32_t first_depth, int32_t last_depth, bool is_unsigned) {
  for (int32_t d = first_depth; d <= last_depth; ++d)
    if (int rc = ConvertToIntClass(ctx, d, 4, is_unsigned, false)) return rc;
  return kOk;
}

// 29 unless every bit index lies from 1 to the width of a.
int CheckBitIndexes(const BitArg& a, const BitArg& n, int64_t count) {
  // Runs over the common shape, so a scalar index is tested against the same width each time.
  for (int64_t i = 0; i < count; ++i) {
    const int32_t k = n.LoadInt32(i);
    if (k < 1 || k > a.width()) return kErrIndexOutOfRange;
  }
  return kOk;
}

// Single arrays take no part in bit operations.
bool IsSingleArg(EngineContext* ctx, int32_t depth) {
  ArrayBlockView v;
  return ReadArrayBlock(ctx, depth, &v) && IsSingleClass(v.cls);
}

// The full width is a case of its own because shifting a 64-bit value by 64 is undefined.
uint64_t WidthOnes(int32_t w) { return w >= 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1; }

}  // namespace

// Gives ones in the low n bits of a w-bit element by shifting a full set of ones down: w = 16 and
// n = 4 give 65535 >> 12 = 15.
uint64_t BitMask(int32_t w, uint32_t n) {
  if (w == 64) {
    const uint32_t s = 64u - n;
    return s >= 64 ? 0 : ~uint64_t{0} >> s;
  }
  return WidthOnes(w) >> ((static_cast<uint32_t>(w) - n) & 31u);
}

int BuiltinBitget(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (int rc = ConvertCounts(ctx, 0, 0, false)) return rc;
  BitArg args[2];
  BitShape shape;
  if (int rc = ReadBitArgs(ctx, 2, args, &shape)) return rc;
  const BitArg& a = args[1];
  const BitArg& n = args[0];
  // Indexes are checked before anything is written, so a bad one leaves the elements unchanged and
  // the shifts below stay from 0 to 63. For 10 and index 2, 10 >> 1 & 1 gives 1.
  if (int rc = CheckBitIndexes(a, n, shape.count)) return rc;
  BitResult r;
  if (int rc = PrepareResult(ctx, nargin, a, shape, &r)) return rc;
  for (int64_t i = 0; i < shape.count; ++i)
    r.out.Store(i, a.Load(i) >> (n.LoadInt32(i) - 1) & 1);
  return FinishResult(ctx, nargin, r);
}

int BuiltinBitset(EngineContext* ctx, int nargin, int, uintptr_t) {
  // The optional third argument is on top and counts by its truth only, so it is made logical
  // first; the index then lies at nargin - 2.
  if (nargin == 3) {
    if (int rc = ConvertToLogical(ctx, 0)) return rc;
  }
  if (int rc = ConvertCounts(ctx, nargin - 2, nargin - 2, false)) return rc;
  BitArg args[3];
  BitShape shape;
  if (int rc = ReadBitArgs(ctx, nargin, args, &shape)) return rc;
  const BitArg& a = args[nargin - 1];
  const BitArg& n = args[nargin - 2];
  if (int rc = CheckBitIndexes(a, n, shape.count)) return rc;
  BitResult r;
  if (int rc = PrepareResult(ctx, nargin, a, shape, &r)) return rc;
  for (int64_t i = 0; i < shape.count; ++i) {
    // Setting bit 1 of 8 gives 9, and clearing bit 4 of 8 gives 0.
    const uint64_t bit = uint64_t{1} << (n.LoadInt32(i) - 1);
    const bool on = nargin < 3 || args[0].Load(i) != 0;
    r.out.Store(i, on ? a.Load(i) | bit : a.Load(i) & ~bit);
  }
  return FinishResult(ctx, nargin, r);
}

int BuiltinBitop(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  // Singles are refused before the promotion, while the classes are still those passed in.
  if (IsSingleArg(ctx, 0) || IsSingleArg(ctx, 1)) return kErrWrongType;
  if (int rc = PromoteToCommonClass(ctx, 2)) return rc;
  BitArg args[2];
  BitShape shape;
  if (int rc = ReadBitArgs(ctx, 2, args, &shape)) return rc;
  const BitArg& a = args[1];
  const BitArg& b = args[0];
  BitResult r;
  if (int rc = PrepareResult(ctx, nargin, a, shape, &r)) return rc;
  for (int64_t i = 0; i < shape.count; ++i) {
    const uint64_t x = a.Load(i), y = b.Load(i);
    // Both operands have been widened to 64 bits by now, and Store cuts the result back to the
    // class of the first.
    r.out.Store(i, selector == '&' ? x & y : selector == '|' ? x | y : x ^ y);
  }
  return FinishResult(ctx, nargin, r);
}

int BuiltinBitcmp(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin == 1) {
    int64_t count = 0;
    int32_t size = 0;
    bool is_unsigned = false;
    uint8_t* data = nullptr;
    DimsOut dims;
    dims.count = &count;
    if (int rc = GetIntArray(ctx, 0, dims, &size, &is_unsigned, &data)) return rc;
    // Complementing byte by byte needs no knowledge of the element width: uint8 5 becomes 250 and
    // int8 5 becomes -6. Doubles are not accepted in this form.
    for (int64_t i = 0; i < count * size; ++i) data[i] = static_cast<uint8_t>(~data[i]);
    return kOk;
  }
  if (int rc = ConvertCounts(ctx, 0, 0, true)) return rc;
  BitArg args[2];
  BitShape shape;
  if (int rc = ReadBitArgs(ctx, 2, args, &shape)) return rc;
  const BitArg& a = args[1];
  const BitArg& n = args[0];
  BitResult r;
  if (int rc = PrepareResult(ctx, nargin, a, shape, &r)) return rc;
  // Only the low n bits are complemented and the rest become zero: uint8 5 with n = 4 gives 10.
  for (int64_t i = 0; i < shape.count; ++i)
    r.out.Store(i, ~a.Load(i) & BitMask(a.width(), static_cast<uint32_t>(n.LoadInt32(i))));
  return FinishResult(ctx, nargin, r);
}

int BuiltinBitshift(EngineContext* ctx, int nargin, int, uintptr_t) {
  // Covers the shift and, with three arguments, the bit count above it on the stack. The value to
  // shift is left in its class.
  if (int rc = ConvertCounts(ctx, 0, nargin - 2, false)) return rc;
  BitArg args[3];
  BitShape shape;
  if (int rc = ReadBitArgs(ctx, nargin, args, &shape)) return rc;
  const BitArg& a = args[nargin - 1];
  const BitArg& k = args[nargin - 2];
  BitResult r;
  if (int rc = PrepareResult(ctx, nargin, a, shape, &r)) return rc;
  const int32_t w = a.width();
  for (int64_t i = 0; i < shape.count; ++i) {
    // Held in 64 bits so that the most negative 32-bit shift can be negated without overflow.
    const int64_t shift = k.LoadInt32(i);
    const uint64_t count = static_cast<uint64_t>(shift >= 0 ? shift : -shift);
    const uint64_t x = a.Load(i);
    uint64_t v;
    if (a.is_double()) {
      // Bits pushed past bit 31 are cut off, and a right shift brings in zeros. The distance is
      // taken modulo 32.
      const uint64_t u = x & kLow32;
      v = shift >= 0 ? (u << (count & 31)) & kLow32 : u >> (count & 31);
    } else {
      // Distances wrap at 32 for elements up to 32 bits, so 33 moves by 1. For 64-bit elements
      // they wrap at 256, and those from 64 up are handled separately, as C++ leaves such shifts
      // undefined.
      const uint64_t c = w <= 32 ? (count & 31) : (count & 255);
      if (shift >= 0) {
        v = c >= 64 ? 0 : x << c;
      } else if (a.is_unsigned) {
        v = c >= 64 ? 0 : x >> c;
      } else {
        // A signed right shift copies the sign, so int8 -8 by -1 gives -4; distances from 64 up
        // leave only the sign.
        v = static_cast<uint64_t>(static_cast<int64_t>(x) >> (c >= 64 ? 63 : c));
      }
    }
    // The mask applies after the shift: 13 shifted left by 1 is 26, and its low 4 bits are 10.
    if (nargin == 3) v &= BitMask(w, static_cast<uint32_t>(args[0].LoadInt32(i)));
    r.out.Store(i, v);
  }
  return FinishResult(ctx, nargin, r);
}

int BuiltinBitfold(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  const int32_t depth = nargin - 1;
  // The value -1 stands for no dimension given and is settled by OperatingDimension below. A given
  // one is converted from 1-based to 0-based.
  int32_t dim = -1;
  if (nargin == 2) {
    if (int rc = GetIntScalar(ctx, 0, false, &dim)) return rc;
    if (dim < 1) return kErrBadDim;
    --dim;
  }
  BitArg a;
  int32_t ndims = 0;
  uint32_t dims[kMaxArrayDims + 48];
  int64_t count = 0;
  DimsOut out;
  out.ndims = &ndims;
  out.dims = dims;
  out.dims_capacity = static_cast<int32_t>(sizeof dims / sizeof dims[0]);
  out.count = &count;
  // Tested apart from the readers below, because the integer reader also accepts char and logical
  // arrays.
  if (IsChar(ctx, depth) || IsLogical(ctx, depth)) return kErrWrongType46;
  if (GetRealArray(ctx, depth, out, &a.re, nullptr) != kOk &&
      GetIntArray(ctx, depth, out, &a.size, &a.is_unsigned, &a.data) != kOk)
    return kErrWrongType46;
  // The result dims have only kMaxArrayDims entries, though more can be read above.
  if (ndims > kMaxArrayDims) return kErrOutOfRangeArg;
  // Without this, Load would take the array for a scalar and return its first element for every
  // index.
  a.non_scalar = true;
  const DimensionCounts c = OperatingDimension(ndims, dims, &dim);
  int32_t rdims[kMaxArrayDims];
  for (int32_t q = 0; q < ndims; ++q) rdims[q] = static_cast<int32_t>(dims[q]);
  // A dimension past the last one has no entry to reduce, so the shape stays as it is.
  if (dim < ndims) rdims[dim] = 1;
  BitArg result = a;
  if (a.is_double()) {
    if (int rc = PushNDArray(ctx, ndims, rdims, &result.re, nullptr)) return rc;
  } else if (int rc = PushIntArray(ctx, ndims, rdims, a.size, a.is_unsigned, &result.data)) {
    return rc;
  }
  // Neutral start values let the first element pass through unchanged. Over zero elements, '&'
  // therefore yields all ones in the element width and '|' yields 0.
  const uint64_t start = selector == '&' ? WidthOnes(a.width()) : 0;
  for (int64_t o = 0; o < c.outer; ++o) {
    for (int64_t s = 0; s < c.stride; ++s) {
      uint64_t acc = start;
      for (int64_t q = 0; q < c.length; ++q) {
        // Elements of one slice lie stride apart: with stride 2 and length 3, slice 1 of block 0
        // reads elements 1, 3 and 5 and writes element 1.
        const uint64_t x = a.Load((o * c.length + q) * c.stride + s);
        acc = selector == '&' ? acc & x : acc | x;
      }
      result.Store(o * c.stride + s, acc);
    }
  }
  // The dimension argument was never popped, so it goes here together with the array.
  DropValues(ctx, 1, nargin);
  return kOk;
}

int BuiltinGraycode(EngineContext* ctx, int, int, uintptr_t selector) {
  BitArg a;
  int64_t count = 0;
  DimsOut out;
  out.count = &count;
  if (GetRealArray(ctx, 0, out, &a.re, nullptr) != kOk &&
      GetIntArray(ctx, 0, out, &a.size, &a.is_unsigned, &a.data) != kOk)
    return kErrWrongType46;
  a.non_scalar = true;
  // Doubles use all 64 bits here, unlike in the other operations, so values beyond 32 bits keep
  // their upper half.
  const int32_t w = a.is_double() ? 64 : a.width();
  for (int64_t i = 0; i < count; ++i) {
    // Removes the sign extension, whose bits the right shift would otherwise bring into the
    // element: int8 -1 becomes 255 and encodes to 128 instead of 0.
    uint64_t x = a.Load(i) & WidthOnes(w);
    if (selector == 'g') {
      // Each bit is combined with its upper neighbour: 5 (101) becomes 7 (111).
      x ^= x >> 1;
    } else {
      // Undoes the encoding by doubling shifts, so each bit collects all bits above it: 7 becomes
      // 4 with shift 1, then 5 with shift 2. Once a shift gives zero, larger ones cannot change
      // anything.
      for (int s = 1; s <= 32 && (x >> s) != 0; s *= 2) x ^= x >> s;
    }
    if (a.is_double()) {
      // Store would keep just the low 32 bits of a double, so both halves are put together here.
      a.re[i] = static_cast<double>(x >> 32) * 4294967296.0 + static_cast<double>(x & kLow32);
    } else {
      a.Store(i, x);
    }
  }
  return a.is_double() ? DropImaginaryPart(ctx) : kOk;
}

}  // namespace kvx
