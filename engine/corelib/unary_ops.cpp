/*
 * Negates or conjugates the top value of the engine stack without moving it. Both built-ins take
 * plain double values straight from their bytes and other arrays through a block view, then flip
 * sign bits of floating-point data. Complex data holds all real parts first and all imaginary
 * parts after them, which lets one call cover either half or both.
 */
#include "engine/corelib/unary_ops.h"

#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/values.h"
#include "engine/corelib/elementwise_ops.h"

namespace kvx {

namespace {

// Flips the sign bit of n consecutive IEEE values of `bytes` bytes.
void FlipSigns(uint8_t* p, int64_t n, int bytes) {
  // Flipping the bit is exact and also turns 0 into -0, which subtracting from zero would not. The
  // copies through memcpy avoid aliasing and alignment trouble.
  if (bytes == 8) {
    for (int64_t i = 0; i < n; ++i) {
      uint64_t w;
      std::memcpy(&w, p + 8 * i, 8);
      w ^= uint64_t{1} << 63;
      std::memcpy(p + 8 * i, &w, 8);
    }
  } else {
    for (int64_t i = 0; i < n; ++i) {
      uint32_t w;
      std::memcpy(&w, p + 4 * i, 4);
      w ^= uint32_t{1} << 31;
      std::memcpy(p + 4 * i, &w, 4);
    }
  }
}

// Unsigned arithmetic gives the two's complement result for signed and unsigned elements alike:
// byte 5 becomes 251, which is -5 as int8, and int8 -128 stays -128.
template <class U>
void NegateInts(uint8_t* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    U v;
    std::memcpy(&v, p + sizeof(U) * i, sizeof(U));
    v = static_cast<U>(0u - static_cast<uint64_t>(v));
    std::memcpy(p + sizeof(U) * i, &v, sizeof(U));
  }
}

}  // namespace

int BuiltinUminus(EngineContext* ctx) {
  if (ValuesAbove(ctx, 0) < 1) return kErrWrongType46;
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsPlainValue(d)) {
    // The size of a plain value counts the imaginary parts too, so complex values are negated
    // whole.
    FlipSigns(ValueBytes(ctx, 0), d.size, 8);
    return kOk;
  }
  ArrayBlockView v;
  if (!IsNumericOperand(ctx, 0) || !ReadArrayBlock(ctx, 0, &v)) {
    return kErrWrongType46;
  }
  if (IsDoubleClass(v.cls) || IsSingleClass(v.cls)) {
    const bool complex = v.cls == kClassDoubleComplex || v.cls == kClassSingleComplex;
    // A complex class has two components per element, and the byte size is that of one component.
    FlipSigns(v.elements, v.count * (complex ? 2 : 1), ClassElementBytes(v.cls));
    return kOk;
  }
  switch (ClassElementBytes(v.cls)) {
    case 1: NegateInts<uint8_t>(v.elements, v.count); break;
    case 2: NegateInts<uint16_t>(v.elements, v.count); break;
    case 4: NegateInts<uint32_t>(v.elements, v.count); break;
    default: NegateInts<uint64_t>(v.elements, v.count); break;
  }
  // The negated codes or truth values are numbers now, so a char or logical block changes its
  // kind; a numeric one keeps it.
  d.aux = kBlockNumericArray;
  WriteDescriptor(ctx, 0, d);
  return kOk;
}

int BuiltinConj(EngineContext* ctx) {
  if (ValuesAbove(ctx, 0) < 1) return kErrWrongType46;
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsPlainValue(d)) {
    // The second half of the doubles is the imaginary part: for three complex elements the size is
    // 6 and the flip starts at byte 24.
    if (IsComplexValue(d)) FlipSigns(ValueBytes(ctx, 0) + 8 * (d.size / 2), d.size / 2, 8);
    return kOk;
  }
  ArrayBlockView v;
  if (!IsNumericOperand(ctx, 0) || !ReadArrayBlock(ctx, 0, &v)) {
    return kErrWrongType46;
  }
  if (v.cls == kClassDoubleComplex || v.cls == kClassSingleComplex) {
    const int bytes = ClassElementBytes(v.cls);
    FlipSigns(v.elements + v.count * bytes, v.count, bytes);
  }
  return kOk;
}

}  // namespace kvx
