/*
 * Converts numeric, char and logical arrays on the value stack between double, single, integer and
 * logical elements, adds or drops imaginary parts, and finds the size that several arguments
 * share. A conversion reads its value into a view that covers both plain matrices and array
 * blocks. It then rewrites the value where it lies, or pushes a new block and moves that into the
 * source's place, so other values keep their depths. Views point into the data stack and must be
 * read again once values move. A change of size updates the data top and the descriptor together.
 */
#include "engine/core/value_convert.h"

#include <cmath>
#include <cstring>

#include "engine/core/stack_ops.h"
#include "engine/core/values.h"

namespace kvx {

namespace {

enum class Num { kDouble, kSingle, kInt };

// A numeric, char or logical array as the conversions see it.
struct NumericView {
  Num num;
  bool complex;
  bool is_block;
  ArrayBlockView block;  // when is_block
  int32_t rows, cols;    // when a plain matrix
  // The imaginary part, if there is one, starts at re + count * bytes.
  uint8_t* re;           // first element
  int64_t count;
  int bytes;             // element bytes of one part
  bool is_unsigned;
};

// Some fields may be written even when this returns false, so v is usable only after true. The
// rows and cols are set for plain matrices only, and block for blocks only.
bool ReadNumeric(EngineContext* ctx, int32_t depth, NumericView* v) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (IsPlainValue(d)) {
    v->num = Num::kDouble;
    v->complex = IsComplexValue(d);
    v->is_block = false;
    v->cols = static_cast<int32_t>(d.aux);
    // The size counts data words: a complex 2 x 3 matrix has size 12 and aux 3, so 12 / (2 * 3) =
    // 2 rows. Testing aux first avoids a division by zero.
    v->rows = d.aux == 0 ? 0 : static_cast<int32_t>(d.size / (v->complex ? 2 * d.aux : d.aux));
    v->re = ValueBytes(ctx, depth);
    v->count = int64_t{v->rows} * v->cols;
    v->bytes = 8;
    v->is_unsigned = false;
    return true;
  }
  if (!ReadArrayBlock(ctx, depth, &v->block)) return false;
  const uint32_t cls = v->block.cls;
  v->is_block = true;
  v->re = v->block.elements;
  v->count = v->block.count;
  v->bytes = ClassElementBytes(cls);
  v->is_unsigned = (cls & kClassUnsignedBit) != 0 && IsIntegerClass(cls);
  v->complex = cls == kClassDoubleComplex || cls == kClassSingleComplex;
  if (IsDoubleClass(cls) && v->block.kind == kBlockNumericArray) {
    v->num = Num::kDouble;
  } else if (IsSingleClass(cls) && v->block.kind == kBlockNumericArray) {
    v->num = Num::kSingle;
  } else if (IsIntegerClass(cls)) {
    v->num = Num::kInt;
  } else {
    return false;
  }
  return true;
}

double LoadFloating(const uint8_t* p, int bytes) {
  if (bytes == 8) {
    double x;
    std::memcpy(&x, p, 8);
    return x;
  }
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

uint64_t LoadBits(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  std::memcpy(&v, p, static_cast<size_t>(bytes));  // little-endian low bytes
  return v;
}

// Sign- or zero-extends the low `bytes` bytes of bits.
int64_t Extend(uint64_t bits, int bytes, bool is_unsigned) {
  // For a signed byte 0xFF the shift is 56, and shifting back gives -1; an unsigned one stays 255.
  // Unsigned 64-bit values from 2^63 up come out negative, which IntInRange has to allow for.
  if (bytes == 8 || is_unsigned) return static_cast<int64_t>(bits);
  const int shift = 64 - 8 * bytes;
  return static_cast<int64_t>(bits << shift) >> shift;
}

void StoreFloating(uint8_t* p, double x, int bytes) {
  if (bytes == 8) {
    std::memcpy(p, &x, 8);
  } else {
    const float f = static_cast<float>(x);
    std::memcpy(p, &f, 4);
  }
}

// Converts n elements of type S that start at base into elements of type D
// that start at base too, in the direction that never overwrites an element
// not yet read. An integer becomes a floating value rounded once, to
// nearest; a double becomes a single rounded to nearest.
template <typename S, typename D>
void ConvertElementsInPlace(uint8_t* base, int64_t n) {
  auto one = [base](int64_t i) {
    S s;
    std::memcpy(&s, base + i * int64_t{sizeof(S)}, sizeof s);
    const D d = static_cast<D>(s);
    std::memcpy(base + i * int64_t{sizeof(D)}, &d, sizeof d);
  };
  // Going upward from int8 to double, writing element 0 would destroy elements 1 to 7, so widening
  // starts at the last element. When elements keep their size or shrink, each write ends no later
  // than the next unread element begins.
  if constexpr (sizeof(D) > sizeof(S)) {
    for (int64_t i = n - 1; i >= 0; --i) one(i);
  } else {
    for (int64_t i = 0; i < n; ++i) one(i);
  }
}

template <typename D>
void ConvertToInPlace(uint8_t* base, int64_t n, const NumericView& src) {
  if (src.num != Num::kInt) {
    if (src.bytes == 8) {
      ConvertElementsInPlace<double, D>(base, n);
    } else {
      ConvertElementsInPlace<float, D>(base, n);
    }
    return;
  }
  // The sign carries the signedness: -2 is an unsigned two-byte element, and the default takes the
  // remaining -8.
  switch (src.bytes * (src.is_unsigned ? -1 : 1)) {
    case 1: ConvertElementsInPlace<int8_t, D>(base, n); break;
    case 2: ConvertElementsInPlace<int16_t, D>(base, n); break;
    case 4: ConvertElementsInPlace<int32_t, D>(base, n); break;
    case 8: ConvertElementsInPlace<int64_t, D>(base, n); break;
    case -1: ConvertElementsInPlace<uint8_t, D>(base, n); break;
    case -2: ConvertElementsInPlace<uint16_t, D>(base, n); break;
    case -4: ConvertElementsInPlace<uint32_t, D>(base, n); break;
    default: ConvertElementsInPlace<uint64_t, D>(base, n); break;
  }
}

// Converts n elements that start at base into elements of dst_bytes bytes
// (a double or a single) that start at base too.
void ConvertInPlace(uint8_t* base, int64_t n, const NumericView& src, int dst_bytes) {
  if (dst_bytes == 8) {
    ConvertToInPlace<double>(base, n, src);
  } else {
    ConvertToInPlace<float>(base, n, src);
  }
}

// Pushes an uninitialised array block shaped like src (0 x 0 when empty).
int PushArrayLike(EngineContext* ctx, const NumericView& src, uint32_t kind, uint32_t cls,
                  int64_t element_bytes, uint8_t** out) {
  uint32_t plain_dims[2] = {0, 0};
  uint32_t nd = 2;
  const uint8_t* dims_src = nullptr;
  if (src.count > 0) {
    if (src.is_block) {
      nd = src.block.ndims;
      dims_src = src.block.header + 8;
    } else {
      plain_dims[0] = static_cast<uint32_t>(src.rows);
      plain_dims[1] = static_cast<uint32_t>(src.cols);
    }
  }
  uint8_t* data = nullptr;
  // Callers go on reading the source through src after this push, so they rely on a push leaving
  // existing data where it is.
  if (int rc = PushBlock(ctx, kind, ArrayHeaderBytes(nd) + element_bytes, &data)) return rc;
  if (dims_src) {
    std::memcpy(data, &cls, 4);
    std::memcpy(data + 4, &nd, 4);
    std::memcpy(data + 8, dims_src, 4 * size_t{nd});
    // Three dims end at byte 20, in the middle of a word, so the 4 bytes up to byte 24 are
    // cleared.
    if (nd % 2 == 1) std::memset(data + 8 + 4 * size_t{nd}, 0, 4);
  } else {
    WriteArrayHeader(data, cls, nd, plain_dims);
  }
  *out = data + ArrayHeaderBytes(nd);
  return kOk;
}

// The value just pushed replaces the source that now lies at depth + 1.
void ReplaceSourceWithTop(EngineContext* ctx, int32_t depth) {
  // With depth 2 the source lies at 3 after the push. Dropping it leaves the new value at 0, and
  // rotating the top three values by two puts it at 2, with the others in their old order.
  DropValues(ctx, depth + 1, 1);
  RotateValues(ctx, depth + 1, depth);
}

// Converts the array block on top, in place, to double or single elements.
void WidenTopInPlace(EngineContext* ctx, bool to_single) {
  NumericView v;
  // The caller has moved the value since reading its own view, so it is read afresh. The caller
  // also accepted it as numeric, so the result is not tested.
  ReadNumeric(ctx, 0, &v);
  const int parts = v.complex ? 2 : 1;
  const int dst = to_single ? 4 : 8;
  // The parts lie one after the other and are converted as one run, so the new imaginary part
  // again starts right after the new real part.
  ConvertInPlace(v.re, parts * v.count, v, dst);
  const bool complex = v.complex && v.count > 0;
  const uint32_t cls = to_single ? (complex ? kClassSingleComplex : kClassSingle)
                                 : (complex ? kClassDoubleComplex : kClassDouble);
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  const int64_t element_bytes = int64_t{parts} * v.count * dst;
  if (!to_single && v.block.ndims <= 2) {
    // This must be read before the move below, which overwrites the header.
    const uint32_t cols = ArrayDim(v.block, 1);
    // A plain matrix has no header, so the elements slide down to where the header began. A 2 x 4
    // int16 block of 16 + 16 bytes, 4 words, ends as 8 words of doubles.
    std::memmove(v.block.header, v.re, static_cast<size_t>(element_bytes));
    if (v.count == 0) {
      d = ValueDescriptor{0, 0, 0};
    } else {
      d = ValueDescriptor{complex ? kFlagComplex : 0u, static_cast<uint32_t>(element_bytes / 8),
                          cols};
    }
  } else {
    SetArrayClass(v.block, cls);
    const int64_t bytes = ArrayHeaderBytes(v.block.ndims) + element_bytes;
    const int64_t words = (bytes + 7) / 8;
    // Five singles behind a 16-byte header take 36 bytes, rounded up to 5 words, and the last 4
    // bytes are zeroed.
    std::memset(v.block.header + bytes, 0, static_cast<size_t>(8 * words - bytes));
    d = ValueDescriptor{kFlagBlock, static_cast<uint32_t>(words), kBlockNumericArray};
  }
  // The old size still comes from the descriptor, so this has to precede rewriting it.
  ctx->data_top += static_cast<int32_t>(d.size) - static_cast<int32_t>(ReadDescriptor(ctx, 0).size);
  WriteDescriptor(ctx, 0, d);
}

// A value already of the wanted class returns early without touching *changed, so one flag can
// gather the outcome of several calls.
int ConvertOneToFloating(EngineContext* ctx, int32_t depth, bool to_single, bool* changed) {
  NumericView v;
  if (!ReadNumeric(ctx, depth, &v)) return kErrWrongType;
  if (v.num == Num::kDouble && !to_single) return kOk;
  if (v.num == Num::kSingle && to_single) return kOk;
  if (v.num == Num::kDouble) {
    // To single: a new array of the same dims replaces the value.
    const bool complex = v.complex && v.count > 0;
    const int parts = complex ? 2 : 1;
    uint8_t* out = nullptr;
    if (int rc = PushArrayLike(ctx, v, kBlockNumericArray,
                               complex ? kClassSingleComplex : kClassSingle,
                               int64_t{parts} * v.count * 4, &out)) {
      return rc;
    }
    for (int64_t i = 0; i < parts * v.count; ++i) {
      StoreFloating(out + 4 * i, LoadFloating(v.re + 8 * i, 8), 4);
    }
    ReplaceSourceWithTop(ctx, depth);
    *changed = true;
    return kOk;
  }
  // Integer, char or logical to either class, or single to double: in place
  // on top of the stack.
  if (int rc = CheckDataRoom(ctx, v.count, false)) return rc;
  // Only the top value can grow without running into another. Rotating by 1 here and by depth
  // afterwards makes a full turn of depth + 1 places, which restores the order.
  RotateValues(ctx, depth + 1, 1);
  WidenTopInPlace(ctx, to_single);
  RotateValues(ctx, depth + 1, depth);
  *changed = true;
  return kOk;
}

// Range of an integer class as int64 bounds (unsigned 64-bit: hi unused).
struct IntRange {
  int64_t lo;
  int64_t hi;
};
IntRange RangeOf(int bytes, bool is_unsigned) {
  if (is_unsigned) {
    return {0, bytes == 8 ? INT64_MAX : static_cast<int64_t>((uint64_t{1} << (8 * bytes)) - 1)};
  }
  if (bytes == 8) return {INT64_MIN, INT64_MAX};
  const int64_t half = int64_t{1} << (8 * bytes - 1);
  return {-half, half - 1};
}

// Whether a floating value lies in the target integer range.
bool FloatingInRange(double x, int bytes, bool is_unsigned) {
  // The upper limits 2^64 and 2^63 are excluded, because INT64_MAX has no exact double and would
  // round up to 2^63. The narrower limits below are exact and can be included. NaN fails these
  // comparisons.
  if (bytes == 8) {
    return is_unsigned ? (x >= 0 && x < 18446744073709551616.0)
                       : (x >= -9223372036854775808.0 && x < 9223372036854775808.0);
  }
  const IntRange r = RangeOf(bytes, is_unsigned);
  return x >= static_cast<double>(r.lo) && x <= static_cast<double>(r.hi);
}

// Bits of a floating value converted to an integer of the target class.
uint64_t FloatingToIntBits(double x, int bytes, bool is_unsigned) {
  // TruncateToInt64 cannot represent the upper half of the unsigned 64-bit range, so that half is
  // cast directly. For narrower targets the caller stores only the low bytes: 300.7 becomes 300
  // and then 44 in one byte, and NaN becomes 0.
  if (bytes == 8 && is_unsigned && x >= 9223372036854775808.0 && x < 18446744073709551616.0) {
    return static_cast<uint64_t>(x);
  }
  return static_cast<uint64_t>(TruncateToInt64(x));
}

void StoreBits(uint8_t* p, uint64_t bits, int bytes) {
  std::memcpy(p, &bits, static_cast<size_t>(bytes));
}

// Whether integer element bits (of the source class) fit the target class.
bool IntInRange(uint64_t bits, const NumericView& src, int bytes, bool is_unsigned) {
  const bool src_u64 = src.bytes == 8 && src.is_unsigned;
  const int64_t x = Extend(bits, src.bytes, src.is_unsigned);
  if (bytes == 8) {
    if (is_unsigned) return src_u64 || x >= 0;
    return !src_u64 || bits <= static_cast<uint64_t>(INT64_MAX);
  }
  // Extend turns 2^64 - 1 into -1, which would pass as a signed byte, so such values are refused
  // by their raw bits first.
  if (src_u64 && bits > static_cast<uint64_t>(INT64_MAX)) return false;
  const IntRange r = RangeOf(bytes, is_unsigned);
  return x >= r.lo && x <= r.hi;
}

}  // namespace

// A selector of 0 or more is the depth of one value, while -3 converts depths 2, 1 and 0. The loop
// stops at the first error; values converted before it stay converted, and *out_changed still
// reports them.
int ConvertToDoubleOrSingle(EngineContext* ctx, int32_t selector, bool to_single,
                            bool* out_changed) {
  bool changed = false;
  int rc = kOk;
  if (selector >= 0) {
    rc = ConvertOneToFloating(ctx, selector, to_single, &changed);
  } else {
    for (int32_t depth = -selector - 1; depth >= 0 && rc == kOk; --depth) {
      rc = ConvertOneToFloating(ctx, depth, to_single, &changed);
    }
  }
  if (out_changed) *out_changed = changed;
  return rc;
}

// Floating sources are truncated into a new block, integers of the same size are relabelled in
// place, and other integers are widened or cut into a new block. Strict checks finish before
// anything changes, so a refused value stays as it was.
int ConvertToIntClass(EngineContext* ctx, int32_t depth, int32_t element_size, bool is_unsigned,
                      bool strict) {
  if (element_size != 1 && element_size != 2 && element_size != 4 && element_size != 8) {
    return kErrNotSupported;
  }
  NumericView v;
  if (!ReadNumeric(ctx, depth, &v)) return kErrWrongType;
  const uint32_t cls = static_cast<uint32_t>(element_size) + (is_unsigned ? 128u : 0u);
  if (v.num != Num::kInt) {
    if (strict) {
      // Only the first count elements are checked and converted, so an imaginary part does not
      // reach the result. Infinity equals its own truncation and is refused by the range test
      // instead.
      for (int64_t i = 0; i < v.count; ++i) {
        const double x = LoadFloating(v.re + v.bytes * i, v.bytes);
        if (x != std::trunc(x)) return kErrNonIntArg;  // NaN included
        if (!FloatingInRange(x, element_size, is_unsigned)) return kErrOutOfRangeArg;
      }
    }
    uint8_t* out = nullptr;
    if (int rc = PushArrayLike(ctx, v, kBlockNumericArray, cls, v.count * element_size, &out)) {
      return rc;
    }
    for (int64_t i = 0; i < v.count; ++i) {
      const double x = LoadFloating(v.re + v.bytes * i, v.bytes);
      StoreBits(out + element_size * i, FloatingToIntBits(x, element_size, is_unsigned),
                element_size);
    }
    ReplaceSourceWithTop(ctx, depth);
    return kOk;
  }
  if (v.bytes == element_size) {
    if (strict && v.is_unsigned != is_unsigned) {
      for (int64_t i = 0; i < v.count; ++i) {
        // At equal size only the top bit changes meaning, and it lies in the last byte of a
        // little-endian element. The byte 0xC8 is 200 unsigned but -56 signed, so neither class
        // can take it from the other.
        if (v.re[element_size * i + element_size - 1] & 0x80) return kErrOutOfRangeArg;
      }
    }
    SetArrayClass(v.block, cls);
    ValueDescriptor d = ReadDescriptor(ctx, depth);
    // A char or logical block takes the numeric kind as well, to agree with its new class.
    d.aux = kBlockNumericArray;
    WriteDescriptor(ctx, depth, d);
    return kOk;
  }
  if (strict) {
    for (int64_t i = 0; i < v.count; ++i) {
      if (!IntInRange(LoadBits(v.re + v.bytes * i, v.bytes), v, element_size, is_unsigned)) {
        return kErrOutOfRangeArg;
      }
    }
  }
  uint8_t* out = nullptr;
  if (int rc = PushArrayLike(ctx, v, kBlockNumericArray, cls, v.count * element_size, &out)) {
    return rc;
  }
  for (int64_t i = 0; i < v.count; ++i) {
    // Bits that do not fit are cut off: int16 300 is 0x012C and leaves 0x2C, or 44, in one byte.
    // Widening int8 -1 to two bytes gives 0xFFFF.
    const int64_t x = Extend(LoadBits(v.re + v.bytes * i, v.bytes), v.bytes, v.is_unsigned);
    StoreBits(out + element_size * i, static_cast<uint64_t>(x), element_size);
  }
  ReplaceSourceWithTop(ctx, depth);
  return kOk;
}

int ConvertToLogical(EngineContext* ctx, int32_t depth) {
  NumericView v;
  if (!ReadNumeric(ctx, depth, &v) || v.num == Num::kSingle) return kErrWrongType;
  if (v.num == Num::kInt && v.bytes == 1) {
    // One-byte elements already have the size of a logical, so they are reduced to 0 or 1 where
    // they lie, without a push.
    for (int64_t i = 0; i < v.count; ++i) v.re[i] = v.re[i] != 0;
    SetArrayClass(v.block, kClassLogical);
    ValueDescriptor d = ReadDescriptor(ctx, depth);
    d.aux = kBlockLogicalArray;
    WriteDescriptor(ctx, depth, d);
    return kOk;
  }
  uint8_t* out = nullptr;
  if (int rc = PushArrayLike(ctx, v, kBlockLogicalArray, kClassLogical, v.count, &out)) return rc;
  for (int64_t i = 0; i < v.count; ++i) {
    if (v.num == Num::kDouble) {
      const double re = LoadFloating(v.re + 8 * i, 8);
      // The imaginary part begins count elements after re, so 0 + 2i is true through its second
      // part.
      const double im = v.complex ? LoadFloating(v.re + 8 * (v.count + i), 8) : 0.0;
      out[i] = re != 0 || im != 0;  // NaN != 0
    } else {
      out[i] = LoadBits(v.re + v.bytes * i, v.bytes) != 0;
    }
  }
  ReplaceSourceWithTop(ctx, depth);
  return kOk;
}

// A double among the top n values wins over singles, and a single over integers. Among integers
// the largest size wins, and unsigned wins at that size: int32 with uint8 gives int32, int32 with
// uint32 gives uint32.
int PromoteToCommonClass(EngineContext* ctx, int32_t n) {
  // Real or complex double matrices only (the commonest inputs): each is of
  // the common class already, and the conversion below would change none.
  int32_t plain = 0;
  while (plain < n && IsPlainValue(ReadDescriptor(ctx, plain))) ++plain;
  if (plain == n) return kOk;
  bool any_double = false, any_single = false;
  int size = 1;
  bool is_unsigned = false;
  for (int32_t depth = n - 1; depth >= 0; --depth) {
    NumericView v;
    // A value that is not numeric has no say in the class; the conversion below refuses it.
    if (!ReadNumeric(ctx, depth, &v)) continue;
    if (v.num == Num::kDouble) {
      any_double = true;
    } else if (v.num == Num::kSingle) {
      any_single = true;
    } else if (v.bytes > size) {
      size = v.bytes;
      is_unsigned = v.is_unsigned;
    } else if (v.bytes == size && v.is_unsigned) {
      is_unsigned = true;
    }
  }
  if (any_double || any_single) return ConvertToDoubleOrSingle(ctx, -n, !any_double, nullptr);
  for (int32_t depth = n - 1; depth >= 0; --depth) {
    // Without strict, values wrap instead of failing: int32 -1 beside a uint32 becomes 4294967295.
    if (int rc = ConvertToIntClass(ctx, depth, size, is_unsigned, false)) return rc;
  }
  return kOk;
}

// Only the top value has free space above it to grow into. A value already complex keeps its
// imaginary part, and an empty one stays real, though *out_im is set in both cases.
int MakeComplex(EngineContext* ctx, void** out_im) {
  NumericView v;
  if (!ReadNumeric(ctx, 0, &v) || v.num == Num::kInt) return kErrWrongType;
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  uint8_t* im = v.re + v.count * v.bytes;
  if (!v.complex && v.count > 0) {
    if (v.is_block) {
      if (int rc = CheckDataRoom(ctx, v.count, false)) return rc;
    } else if (int rc = CheckDataRoom(ctx, d.size, true)) {
      return rc;
    }
    // The zeros go above the present data top, hence the room check first. For three singles they
    // start at byte 12 of the elements and cover the old padding too.
    std::memset(im, 0, static_cast<size_t>(v.count * v.bytes));
    if (!v.is_block) {
      d.flags = WithComplexParts(d.flags);
      d.size *= 2;
    } else {
      SetArrayClass(v.block, v.num == Num::kDouble ? kClassDoubleComplex : kClassSingleComplex);
      // Two parts of count singles fill exactly count words: three complex singles take 3 words
      // after the header, against 2 when real.
      const uint32_t words = ArrayHeaderBytes(v.block.ndims) / 8 +
                             static_cast<uint32_t>(v.num == Num::kDouble ? 2 * v.count : v.count);
      d.size = words;
    }
    ctx->data_top += static_cast<int32_t>(d.size) - static_cast<int32_t>(ReadDescriptor(ctx, 0).size);
    WriteDescriptor(ctx, 0, d);
  }
  if (out_im) *out_im = im;
  return kOk;
}

// The real part comes first, so no data moves: the value is shortened at its end and the data top
// comes down by as many words.
int DropImaginaryPart(EngineContext* ctx) {
  NumericView v;
  if (!ReadNumeric(ctx, 0, &v) || v.num == Num::kInt) return kErrWrongType;
  if (!v.complex) return kOk;
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  uint32_t drop = 0;
  if (!v.is_block) {
    drop = d.size / 2;
    d.flags = WithoutComplexParts(d.flags);
  } else if (v.num == Num::kDouble) {
    drop = static_cast<uint32_t>(v.count);
    SetArrayClass(v.block, kClassDouble);
  } else {
    // Three complex singles fill 3 words and their real part needs 2, so 3 / 2 = 1 word goes;
    // rounding down keeps the half-used word.
    drop = static_cast<uint32_t>(v.count / 2);
    SetArrayClass(v.block, kClassSingle);
  }
  d.size -= drop;
  ctx->data_top -= static_cast<int32_t>(drop);
  WriteDescriptor(ctx, 0, d);
  return kOk;
}

namespace {

// Dimension i of a numeric value (plain matrices have two).
uint32_t NumericDim(const NumericView& v, uint32_t i) {
  if (v.is_block) return ArrayDim(v.block, i);
  return i == 0 ? static_cast<uint32_t>(v.rows) : static_cast<uint32_t>(v.cols);
}
uint32_t NumericNdims(const NumericView& v) { return v.is_block ? v.block.ndims : 2; }

}  // namespace

// Scalars fit any size. The first value from the top whose count is not 1 sets the shape, and
// later ones must match it dim by dim; empty arrays are held to this too, so 0 x 0 beside 3 x 3
// fails. Entry args[i] belongs to depth i, and entries filled before an error remain, while out is
// written only on success.
int GetCommonSize(EngineContext* ctx, int32_t n, const CommonSizeRequest& request,
                  CommonSizeArg* args, const DimsOut& out) {
  bool have_shape = false;
  NumericView shape{};
  for (int32_t i = 0; i < n; ++i) {
    CommonSizeArg a;
    const ValueDescriptor d = ReadDescriptor(ctx, i);
    // Doubles are also taken when integers are not asked for, so a request for singles alone
    // accepts them.
    if (IsPlainValue(d) && (request.want_double || !request.want_int)) {
      // A real or complex double matrix, as GetRealArray and ReadNumeric
      // read it, found once.
      NumericView v{};
      v.complex = IsComplexValue(d);
      v.is_block = false;
      v.cols = static_cast<int32_t>(d.aux);
      v.rows = d.aux == 0 ? 0 : static_cast<int32_t>(d.size / (v.complex ? 2 * d.aux : d.aux));
      v.count = int64_t{v.rows} * v.cols;
      a.re = reinterpret_cast<double*>(ValueBytes(ctx, i));
      a.im = v.complex ? a.re + v.count : nullptr;
      a.non_scalar = v.count != 1;
      if (a.non_scalar) {
        if (!have_shape) {
          shape = v;
          have_shape = true;
        } else if (shape.is_block || v.count != shape.count || v.rows != shape.rows ||
                   v.cols != shape.cols) {
          // Another plain matrix of the same dims is the same shape; a block
          // is compared as below.
          bool same = v.count == shape.count && NumericNdims(v) == NumericNdims(shape);
          for (uint32_t k = 0; same && k < NumericNdims(v); ++k) {
            same = NumericDim(v, k) == NumericDim(shape, k);
          }
          if (!same) return kErrIncompSize;
        }
      }
      if (args) args[i] = a;
      continue;
    }
    // Double, single and integer readers are tried in that order until one accepts the value; if
    // none does, the error of the last one tried is returned.
    int rc = kErrWrongType;
    const DimsOut none{};
    if (request.want_double || !request.want_int) {
      rc = GetRealArray(ctx, i, none, &a.re, &a.im);
    }
    if (rc != kOk && request.want_single) {
      rc = GetSingleArray(ctx, i, none, &a.single_re, &a.single_im);
    }
    if (rc != kOk && request.want_int) {
      rc = GetIntArray(ctx, i, none, &a.element_size, &a.is_unsigned, &a.data);
    }
    if (rc != kOk) return rc;
    NumericView v;
    ReadNumeric(ctx, i, &v);
    a.non_scalar = v.count != 1;
    if (a.non_scalar) {
      if (!have_shape) {
        shape = v;
        have_shape = true;
      } else {
        // The numbers of dims are compared first, so the loop never asks either view for a dim it
        // lacks.
        bool same = v.count == shape.count && NumericNdims(v) == NumericNdims(shape);
        for (uint32_t k = 0; same && k < NumericNdims(v); ++k) {
          same = NumericDim(v, k) == NumericDim(shape, k);
        }
        if (!same) return kErrIncompSize;
      }
    }
    if (args) args[i] = a;
  }
  // Without a shape all values were scalars, or n was 0, and the common size is 1 x 1.
  if (!have_shape) {
    const uint32_t one[2] = {1, 1};
    if (out.ndims) *out.ndims = 2;
    for (int32_t k = 0; out.dims && k < 2 && k < out.dims_capacity; ++k) out.dims[k] = one[k];
    if (out.count) *out.count = 1;
    return kOk;
  }
  if (out.ndims) *out.ndims = static_cast<int32_t>(NumericNdims(shape));
  // Dims beyond the caller's capacity are left out, but *out.ndims gives the full number, so the
  // caller can tell.
  for (uint32_t k = 0; out.dims && k < NumericNdims(shape) && static_cast<int32_t>(k) < out.dims_capacity;
       ++k) {
    out.dims[k] = NumericDim(shape, k);
  }
  if (out.count) *out.count = shape.count;
  return kOk;
}

}  // namespace kvx
