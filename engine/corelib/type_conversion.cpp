/*
 * Answers class and shape questions about the value on top of the engine stack, takes magnitude,
 * angle and sign of doubles, and converts values between element classes. The built-ins either
 * rewrite elements where they lie or push a result above the inputs and drop those afterwards.
 * Depth 0 is the top, so a push moves the inputs one deeper. Changing the block kind in the
 * descriptor turns 16-bit unsigned elements into char, or char and logical arrays into numeric
 * ones, without touching an element.
 */
#include "engine/corelib/type_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/corelib/elementwise_ops.h"

namespace kvx {

namespace {

constexpr double kConversionPi = 3.141592653589793;

// Turns the wrong-type code of the shared converters into the one these built-ins report; kOk and
// other errors pass through unchanged.
int To46(int rc) { return rc == kErrWrongType ? kErrWrongType46 : rc; }

// Replaces the top value by a logical scalar.
int ReplaceByLogical(EngineContext* ctx, bool b) {
  // The result goes on top first, so a failed push returns before the input is dropped.
  if (int rc = PushLogical(ctx, b ? 1 : 0)) return rc;
  DropValues(ctx, 1, 1);
  return kOk;
}

// Relabels the top block and leaves its elements alone, so they must already have the width of the
// new kind: two unsigned bytes each before a block may become kBlockCharArray.
void SetBlockKind(EngineContext* ctx, uint32_t kind) {
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  d.aux = kind;
  WriteDescriptor(ctx, 0, d);
}

// Dims of a numeric, char or logical value as the shape tests read them.
bool NumericDims(EngineContext* ctx, int32_t* nd, uint32_t* dims, int64_t* count) {
  // The readers are tried in turn and the first that accepts the value fills the outputs. No data
  // pointers are requested, since the callers need only the shape.
  const DimsOut out{nd, dims, kMaxReadDims, count};
  return GetRealArray(ctx, 0, out, nullptr, nullptr) == kOk ||
         GetSingleArray(ctx, 0, out, nullptr, nullptr) == kOk ||
         GetIntArray(ctx, 0, out, nullptr, nullptr, nullptr) == kOk;
}

// The target class of a class name.
struct ClassTarget {
  enum Kind { kDouble, kSingle, kChar, kLogical, kInt } kind;
  // Typecast divides by this, so a successful lookup has to leave it nonzero.
  int32_t size;  // element bytes
  bool is_unsigned;
};

// Matches the exact, case-sensitive name. On false the target is left unassigned, so the caller
// must not use it.
bool LookUpClass(const char* name, int length, ClassTarget* t) {
  const std::string_view s(name, static_cast<size_t>(length));
  if (s == "double") {
    *t = {ClassTarget::kDouble, 8, false};
  } else if (s == "single") {
    *t = {ClassTarget::kSingle, 4, false};
  } else if (s == "char") {
    *t = {ClassTarget::kChar, 2, true};
  } else if (s == "logical") {
    *t = {ClassTarget::kLogical, 1, true};
  } else {
    const bool u = s.starts_with("uint");
    // The width is what follows the prefix: "uint16" leaves "16" and gives 2 bytes. A name with
    // neither prefix leaves an empty string, which gives size 0 and is refused.
    const std::string_view w = s.substr(u ? 4 : s.starts_with("int") ? 3 : s.size());
    int32_t size = w == "8" ? 1 : w == "16" ? 2 : w == "32" ? 4 : w == "64" ? 8 : 0;
    if (size == 0 || (!u && !s.starts_with("int"))) return false;
    *t = {ClassTarget::kInt, size, u};
  }
  return true;
}

// Reverses the bytes inside each element and keeps the order of the elements: with N = 4, bytes 1
// 2 3 4 become 4 3 2 1.
template <int N>
void ReverseElements(uint8_t* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) std::reverse(p + N * i, p + N * (i + 1));
}

}  // namespace

int BuiltinUplus(EngineContext* ctx) {
  if (ValuesAbove(ctx, 0) < 1 || !IsNumericOperand(ctx, 0)) return kErrWrongType46;
  // The kind is the only thing that changes, so a character code reads as the same number
  // afterwards.
  if (IsChar(ctx, 0) || IsLogical(ctx, 0)) SetBlockKind(ctx, kBlockNumericArray);
  return kOk;
}

int BuiltinAbs(EngineContext* ctx) {
  int64_t n = 0;
  double *re = nullptr, *im = nullptr;
  if (ValuesAbove(ctx, 0) < 1 || GetRealArray(ctx, 0, DimsOut{nullptr, nullptr, 0, &n}, &re, &im)) {
    return kErrWrongType46;
  }
  // A real value needs no second array and returns here; the complex path below overwrites the
  // real parts with the moduli.
  if (!im) {
    for (int64_t i = 0; i < n; ++i) re[i] = std::fabs(re[i]);
    return kOk;
  }
  for (int64_t i = 0; i < n; ++i) {
    const double a = re[i], b = im[i];
    const double x = std::fabs(a), y = std::fabs(b);
    if (a == 0 && b == 0) {
      re[i] = 0;
    } else if (x == y) {
      re[i] = x * std::sqrt(2.0);  // the ratio form would give NaN for two infinities
    } else if (x >= y) {
      // Scaling by the larger part keeps the squares from overflowing for large parts. For 3+4i
      // the branch below computes 4 * sqrt(1 + 0.75 * 0.75) = 5.
      re[i] = x * std::sqrt(1 + (b / a) * (b / a));
    } else {
      re[i] = y * std::sqrt(1 + (a / b) * (a / b));
    }
  }
  // The moduli now stand in the real parts, so the imaginary array has no further use.
  return DropImaginaryPart(ctx);
}

int BuiltinAngle(EngineContext* ctx) {
  int64_t n = 0;
  double *re = nullptr, *im = nullptr;
  if (ValuesAbove(ctx, 0) < 1 || GetRealArray(ctx, 0, DimsOut{nullptr, nullptr, 0, &n}, &re, &im)) {
    return kErrWrongType46;
  }
  // A real element has angle 0 when it is zero or positive and pi when it is negative, so -2 gives
  // pi. The call after the loop is made for real input as well.
  for (int64_t i = 0; i < n; ++i) re[i] = im ? std::atan2(im[i], re[i]) : re[i] >= 0 ? 0 : kConversionPi;
  return DropImaginaryPart(ctx);
}

int BuiltinSign(EngineContext* ctx) {
  int64_t n = 0;
  double *re = nullptr, *im = nullptr;
  if (ValuesAbove(ctx, 0) < 1 || GetRealArray(ctx, 0, DimsOut{nullptr, nullptr, 0, &n}, &re, &im)) {
    return kErrWrongType46;
  }
  for (int64_t i = 0; i < n; ++i) {
    // A real element becomes 1, 0 or -1. A complex one is divided by its modulus, 3+4i giving
    // 0.6+0.8i, and a complex zero is skipped because the division would be 0/0.
    if (!im) {
      re[i] = re[i] > 0 ? 1 : re[i] == 0 ? 0 : -1;
    } else if (!(re[i] == 0 && im[i] == 0)) {
      // The modulus is saved first because the next line overwrites the real part it depends on.
      const double r = std::sqrt(re[i] * re[i] + im[i] * im[i]);
      re[i] /= r;
      im[i] /= r;
    }
  }
  return kOk;
}

int BuiltinIsChar(EngineContext* ctx) {
  if (ValuesAbove(ctx, 0) < 1) return kErrWrongType46;
  return ReplaceByLogical(ctx, IsChar(ctx, 0));
}

int BuiltinIsLogical(EngineContext* ctx) {
  if (ValuesAbove(ctx, 0) < 1) return kErrWrongType46;
  return ReplaceByLogical(ctx, IsLogical(ctx, 0));
}

int BuiltinIsNumeric(EngineContext* ctx) {
  if (ValuesAbove(ctx, 0) < 1) return kErrWrongType46;
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  ArrayBlockView v;
  // A plain value passes at once. A block must be of the numeric kind, which excludes char and
  // logical blocks, and must also be readable as an array.
  const bool numeric = IsPlainValue(d) ||
                       (IsBlockValue(d) && d.aux == kBlockNumericArray &&
                        ReadArrayBlock(ctx, 0, &v));
  return ReplaceByLogical(ctx, numeric);
}

int BuiltinIsFloat(EngineContext* ctx) {
  if (ValuesAbove(ctx, 0) < 1) return kErrWrongType46;
  // The readers serve purely as class tests here: nothing is requested from them but their return
  // code.
  const bool floating = GetRealArray(ctx, 0, DimsOut{}, nullptr, nullptr) == kOk ||
                        GetSingleArray(ctx, 0, DimsOut{}, nullptr, nullptr) == kOk;
  return ReplaceByLogical(ctx, floating);
}

int BuiltinIsInteger(EngineContext* ctx) {
  if (ValuesAbove(ctx, 0) < 1) return kErrWrongType46;
  return ReplaceByLogical(ctx, GetIntArray(ctx, 0, DimsOut{}, nullptr, nullptr, nullptr) == kOk);
}

int BuiltinIsScalar(EngineContext* ctx) {
  int32_t nd = 0;
  uint32_t dims[kMaxReadDims];
  int64_t count = 0;
  if (ValuesAbove(ctx, 0) < 1 || !NumericDims(ctx, &nd, dims, &count)) return kErrWrongType46;
  // The element count decides, whatever the number of dimensions, so a 1-by-1-by-1 value is a
  // scalar too.
  return ReplaceByLogical(ctx, count == 1);
}

int BuiltinIsVector(EngineContext* ctx, int selector) {
  if (selector != 'v' && selector != 'c' && selector != 'r' && selector != 'm') return kErrIllegal;
  int32_t nd = 0;
  uint32_t dims[kMaxReadDims];
  int64_t count = 0;
  if (ValuesAbove(ctx, 0) < 1 || !NumericDims(ctx, &nd, dims, &count)) return kErrWrongType46;
  // Anything with more than two dimensions fails every selector, and 'm' asks for nothing further.
  // A 1-by-4 value passes 'r', 'v' and 'm' but not 'c'.
  bool b = nd == 2;
  if (b && selector == 'r') b = dims[0] <= 1;
  if (b && selector == 'c') b = dims[1] <= 1;
  if (b && selector == 'v') b = dims[0] <= 1 || dims[1] <= 1;
  return ReplaceByLogical(ctx, b);
}

int BuiltinLogical(EngineContext* ctx, int flag) {
  if (ValuesAbove(ctx, 0) < 1) return kErrWrongType46;
  // The conversion comes first for both flags, so the inversion below can treat the data as one
  // byte per element: 2 and 0 become 1 and 0, then 0 and 1.
  if (int rc = ConvertToLogical(ctx, 0)) return To46(rc);
  if (flag) {
    int64_t n = 0;
    uint8_t* data = nullptr;
    if (int rc = GetIntArray(ctx, 0, DimsOut{nullptr, nullptr, 0, &n}, nullptr, nullptr, &data)) {
      return rc;
    }
    for (int64_t i = 0; i < n; ++i) data[i] = data[i] == 0;
  }
  return kOk;
}

int BuiltinDouble(EngineContext* ctx) {
  if (ValuesAbove(ctx, 0) < 1) return kErrWrongType46;
  // The third argument picks the target: false for double, true for single.
  return To46(ConvertToDoubleOrSingle(ctx, 0, false, nullptr));
}

int BuiltinSingle(EngineContext* ctx) {
  if (ValuesAbove(ctx, 0) < 1) return kErrWrongType46;
  return To46(ConvertToDoubleOrSingle(ctx, 0, true, nullptr));
}

int BuiltinChar(EngineContext* ctx, int n) {
  if (n == 0) {
    const int32_t dims[2] = {0, 0};
    return PushCharArray(ctx, 2, dims, nullptr);
  }
  if (n < 0 || ValuesAbove(ctx, 0) < n) return kErrWrongType46;
  if (int rc = CheckArgs(ctx, n, nullptr)) return rc;
  // All inputs become 16-bit unsigned in place before any size is read. Only the top input has its
  // wrong-type code translated; deeper ones return theirs as it is.
  for (int32_t depth = 0; depth < n; ++depth) {
    if (int rc = ConvertToIntClass(ctx, depth, 2, true, false)) {
      return depth == 0 ? To46(rc) : rc;
    }
  }
  if (n == 1) {
    SetBlockKind(ctx, kBlockCharArray);
    return kOk;
  }
  // First pass: the row counts add up and the widest input sets the width. The sums are 64-bit so
  // that they can be tested before they are narrowed.
  int64_t rows = 0, cols = 0;
  for (int32_t depth = 0; depth < n; ++depth) {
    int32_t nd = 0;
    uint32_t dims[kMaxReadDims];
    if (int rc = GetDims(ctx, depth, DimsOut{&nd, dims, kMaxReadDims, nullptr})) return rc;
    if (nd != 2) return kErrBadSize;
    rows += dims[0];
    cols = std::max<int64_t>(cols, dims[1]);
  }
  // Testing the row count first keeps the product within 64 bits, and makes the narrowing of the
  // row count below lossless.
  if (rows > INT32_MAX || rows * cols > kMaxIntArrayElements) return kErrDataOverflow;
  const int32_t dims[2] = {static_cast<int32_t>(rows), static_cast<int32_t>(cols)};
  char16_t* out = nullptr;
  if (int rc = PushCharArray(ctx, 2, dims, &out)) return rc;
  // Padding is written up front, so the copy below needs to place only the characters each row
  // has: "ab" and "cde" give "ab " and "cde".
  std::fill(out, out + rows * cols, u' ');
  int64_t at = 0;  // first result row of the current input
  // The deepest input is the first argument and supplies the top rows, hence the downward count.
  for (int32_t depth = n; depth >= 1; --depth) {  // the inputs lie below the result
    int32_t nd = 0;
    // Two entries suffice because the first pass rejected every input that is not two-dimensional.
    uint32_t in_dims[2];
    uint8_t* data = nullptr;
    (void)GetIntArray(ctx, depth, DimsOut{&nd, in_dims, 2, nullptr}, nullptr, nullptr, &data);
    for (uint32_t r = 0; r < in_dims[0]; ++r) {
      // The characters of a row lie next to each other, two bytes each, so a row is copied as one
      // piece.
      std::memcpy(out + (at + r) * cols, data + 2 * size_t{r} * in_dims[1], 2 * size_t{in_dims[1]});
    }
    at += in_dims[0];
  }
  DropValues(ctx, 1, n);
  return kOk;
}

int BuiltinCast(EngineContext* ctx, int flag) {
  if (ValuesAbove(ctx, 0) < 2 ||
      (CheckArgs(ctx, 2, "AS") && CheckArgs(ctx, 2, "BS") && CheckArgs(ctx, 2, "jS"))) {
    return kErrWrongType46;
  }
  char name[16];
  int length = 0;
  ClassTarget t{};
  // A name that cannot be copied into the buffer is reported like an unknown class.
  if (CopyTextToBuffer(ctx, 0, name, sizeof name, &length) != kOk ||
      !LookUpClass(name, length, &t)) {
    return kErrUnknownOpt;
  }
  // With the name gone, the value to convert is at depth 0 for everything that follows.
  PopValue(ctx);
  if (flag == 0) {
    switch (t.kind) {
      case ClassTarget::kDouble:
      case ClassTarget::kSingle:
        return ConvertToDoubleOrSingle(ctx, 0, t.kind == ClassTarget::kSingle, nullptr);
      case ClassTarget::kLogical:
        return ConvertToLogical(ctx, 0);
      case ClassTarget::kChar:
        // Char has no converter of its own: the elements become 16-bit unsigned first, and only
        // then may the block be relabelled.
        if (int rc = ConvertToIntClass(ctx, 0, 2, true, false)) return rc;
        SetBlockKind(ctx, kBlockCharArray);
        return kOk;
      case ClassTarget::kInt:
        return ConvertToIntClass(ctx, 0, t.size, t.is_unsigned, false);
    }
  }
  // typecast: the bytes of the real parts, reinterpreted.
  int32_t nd = 0;
  uint32_t dims[kMaxReadDims];
  int64_t count = 0;
  const DimsOut out{&nd, dims, kMaxReadDims, &count};
  double* dre = nullptr;
  float* fre = nullptr;
  int32_t size = 0;
  uint8_t* src = nullptr;
  if (GetRealArray(ctx, 0, out, &dre, nullptr) == kOk) {
    src = reinterpret_cast<uint8_t*>(dre);
    size = 8;
  } else if (GetSingleArray(ctx, 0, out, &fre, nullptr) == kOk) {
    src = reinterpret_cast<uint8_t*>(fre);
    size = 4;
  } else if (GetIntArray(ctx, 0, out, &size, nullptr, &src) != kOk) {
    return kErrWrongType46;
  }
  const int64_t bytes = count * size;
  // The bytes must fill whole target elements: three uint8 values cannot become int16, while two
  // singles give eight uint8 values.
  if (bytes % t.size != 0) return kErrBadSize;
  const int64_t n = bytes / t.size;
  if (n > INT32_MAX) return kErrObjTooLarge;
  int32_t rdims[2] = {0, 0};
  // A row stays a row and any other shape becomes a column: 1-by-2 single to uint8 gives 1-by-8,
  // 2-by-2 gives 16-by-1. Without elements the result is 0-by-0.
  if (n > 0) {
    const bool row = nd == 2 && dims[0] == 1;
    rdims[0] = row ? 1 : static_cast<int32_t>(n);
    rdims[1] = row ? static_cast<int32_t>(n) : 1;
  }
  uint8_t* dst = nullptr;
  int rc = kOk;
  switch (t.kind) {
    case ClassTarget::kDouble: {
      double* p = nullptr;
      rc = PushNDArray(ctx, 2, rdims, &p, nullptr);
      dst = reinterpret_cast<uint8_t*>(p);
      break;
    }
    case ClassTarget::kSingle: {
      float* p = nullptr;
      rc = PushSingleArray(ctx, 2, rdims, &p, nullptr);
      dst = reinterpret_cast<uint8_t*>(p);
      break;
    }
    case ClassTarget::kChar: {
      char16_t* p = nullptr;
      rc = PushCharArray(ctx, 2, rdims, &p);
      dst = reinterpret_cast<uint8_t*>(p);
      break;
    }
    case ClassTarget::kLogical:
      rc = PushLogicalArray(ctx, 2, rdims, &dst);
      break;
    case ClassTarget::kInt:
      rc = PushIntArray(ctx, 2, rdims, t.size, t.is_unsigned, &dst);
      break;
  }
  if (rc) return rc;
  // The guard keeps memcpy from being called with pointers that may be null when there is nothing
  // to copy.
  if (bytes > 0) std::memcpy(dst, src, static_cast<size_t>(bytes));
  // The source bytes belong to the input, so it can go only after the copy.
  DropValues(ctx, 1, 1);
  return kOk;
}

int BuiltinSwapBytes(EngineContext* ctx) {
  if (ValuesAbove(ctx, 0) < 1 || !IsNumericOperand(ctx, 0)) return kErrWrongType46;
  int64_t n = 0;
  const DimsOut out{nullptr, nullptr, 0, &n};
  double* dre = nullptr;
  float* fre = nullptr;
  int32_t size = 0;
  uint8_t* data = nullptr;
  if (GetRealArray(ctx, 0, out, &dre, nullptr) == kOk ||
      GetSingleArray(ctx, 0, out, &fre, nullptr) == kOk) {
    // The pointers read above are used after this call, so it must leave the real parts at their
    // address.
    if (int rc = DropImaginaryPart(ctx)) return rc;
    if (dre) {
      ReverseElements<8>(reinterpret_cast<uint8_t*>(dre), n);
    } else {
      ReverseElements<4>(reinterpret_cast<uint8_t*>(fre), n);
    }
    return kOk;
  }
  if (GetIntArray(ctx, 0, out, &size, nullptr, &data) != kOk) return kErrWrongType46;
  // One-byte elements read the same in either order and fall to the default.
  switch (size) {
    case 2: ReverseElements<2>(data, n); break;
    case 4: ReverseElements<4>(data, n); break;
    case 8: ReverseElements<8>(data, n); break;
    default: break;
  }
  return kOk;
}

}  // namespace kvx
