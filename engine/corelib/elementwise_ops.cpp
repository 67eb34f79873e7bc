/*
 * Carries out the binary element-wise operators and powers on the two top stack values, x at depth
 * 1 and y at depth 0. BuiltinArithmetic tries two real double scalars first, then brings both
 * operands to one class and a common size and hands raw pointers to the integer, real or complex
 * loops. The result is normally pushed above the operands, which are then dropped; for + - * / on
 * real double matrices it may overwrite x instead, provided the push would have found room.
 * PushPlainArithmetic skips the conversion and works on operands its caller has already located.
 */
#include "engine/corelib/elementwise_ops.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/corelib/elementwise_kernels.h"

namespace kvx {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

// Plain values pass at once. An array block passes only when its kind and its class agree, for
// example a logical block with the logical class; a block that cannot be read, or one of another
// kind, gives false.
bool IsNumericOperand(EngineContext* ctx, int32_t depth) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (IsPlainValue(d)) return true;
  ArrayBlockView v;
  if (!IsBlockValue(d) || !ReadArrayBlock(ctx, depth, &v)) return false;
  switch (v.kind) {
    case kBlockNumericArray:
      return IsIntegerClass(v.cls) || IsDoubleClass(v.cls) || IsSingleClass(v.cls);
    case kBlockCharArray:
      return v.cls == kClassChar;
    case kBlockLogicalArray:
      return v.cls == kClassLogical;
    default:
      return false;
  }
}

namespace {

// y holds an integer; false for NaN.
inline bool HoldsInteger(double y) { return std::floor(y + 0.5) == y; }

// ---- Integer classes --------------------------------------------------------------

template <class S>
struct IntOps {
  using U = std::make_unsigned_t<S>;
  // Arithmetic in at least 32 unsigned bits: no promotion to int, no overflow.
  using W = std::conditional_t<(sizeof(U) < 4), uint32_t, U>;
  static constexpr bool kSigned = std::is_signed_v<S>;

  // The sum wraps modulo 2^bits instead of saturating: int8 100 + 100 is 200 in U, which comes
  // back as -56. Minus and Times wrap the same way.
  static S Plus(S a, S b) { return static_cast<S>(static_cast<U>(W{static_cast<U>(a)} + W{static_cast<U>(b)})); }
  static S Minus(S a, S b) { return static_cast<S>(static_cast<U>(W{static_cast<U>(a)} - W{static_cast<U>(b)})); }
  // W matters most here: uint16 65535 * 65535 would overflow a promoted int, but fits uint32_t as
  // 4294836225, whose low 16 bits give 1.
  static S Times(S a, S b) { return static_cast<S>(static_cast<U>(W{static_cast<U>(a)} * W{static_cast<U>(b)})); }
  // Truncates towards zero, so -7 / 2 is -3; a zero divisor gives 0, since the machine division
  // would be undefined.
  static S Divide(S a, S b) {
    if (b == 0) return 0;
    if constexpr (kSigned) {
      // The int32 or int64 minimum divided by -1 does not fit its type, which is undefined; the
      // wrapping negation avoids that and gives every other a its usual quotient.
      if (b == static_cast<S>(-1)) return Minus(0, a);  // the minimum stays the minimum
      return static_cast<S>(a / b);
    } else {
      return static_cast<S>(a / b);
    }
  }
  static S Rem(S a, S b) {
    if (b == 0) return 0;
    if constexpr (kSigned) {
      // The remainder by -1 is 0 for every a, but the minimum % -1 is undefined in C++, so the
      // operator is not used for it.
      if (b == static_cast<S>(-1)) return 0;
    }
    return static_cast<S>(a % b);
  }
  static S Mod(S a, S b) {
    if constexpr (kSigned) {
      // Rem would return 0 for a zero divisor, so it is caught first to return a. Otherwise the
      // result takes b's sign: for -7 and 3, r is -1 and r + b is 2.
      if (b == 0) return a;
      const S r = Rem(a, b);
      // r and b of opposite signs: their sum cannot overflow.
      if (r != 0 && ((r < 0) != (b < 0))) return static_cast<S>(r + b);
      return r;
    } else {
      return Rem(a, b);
    }
  }
};

template <class S>
void IntKernel(int sel, uint8_t* r, const uint8_t* x, bool xs, const uint8_t* y, bool ys,
               int64_t n) {
  using O = IntOps<S>;
  auto* rr = reinterpret_cast<S*>(r);
  auto* xx = reinterpret_cast<const S*>(x);
  auto* yy = reinterpret_cast<const S*>(y);
  // The selector is examined once, outside the loops. The default stands for 'o':
  // BuiltinArithmetic has already refused '^' and 'r' for integers and turned '\\' into '/'.
  switch (sel) {
    case '+': ApplyBinary(rr, xx, xs, yy, ys, n, [](S a, S b) { return O::Plus(a, b); }); break;
    case '-': ApplyBinary(rr, xx, xs, yy, ys, n, [](S a, S b) { return O::Minus(a, b); }); break;
    case '*': ApplyBinary(rr, xx, xs, yy, ys, n, [](S a, S b) { return O::Times(a, b); }); break;
    case '/': ApplyBinary(rr, xx, xs, yy, ys, n, [](S a, S b) { return O::Divide(a, b); }); break;
    case '%': ApplyBinary(rr, xx, xs, yy, ys, n, [](S a, S b) { return O::Rem(a, b); }); break;
    default: ApplyBinary(rr, xx, xs, yy, ys, n, [](S a, S b) { return O::Mod(a, b); }); break;
  }
}

void IntArithmetic(int sel, int size, bool is_unsigned, uint8_t* r, const uint8_t* x, bool xs,
                   const uint8_t* y, bool ys, int64_t n) {
  // Size and signedness fold into one key, negative for unsigned: uint16 gives -2, and the uint64
  // key -8 falls to the default.
  switch (size * (is_unsigned ? -1 : 1)) {
    case 1: IntKernel<int8_t>(sel, r, x, xs, y, ys, n); break;
    case 2: IntKernel<int16_t>(sel, r, x, xs, y, ys, n); break;
    case 4: IntKernel<int32_t>(sel, r, x, xs, y, ys, n); break;
    case 8: IntKernel<int64_t>(sel, r, x, xs, y, ys, n); break;
    case -1: IntKernel<uint8_t>(sel, r, x, xs, y, ys, n); break;
    case -2: IntKernel<uint16_t>(sel, r, x, xs, y, ys, n); break;
    case -4: IntKernel<uint32_t>(sel, r, x, xs, y, ys, n); break;
    default: IntKernel<uint64_t>(sel, r, x, xs, y, ys, n); break;
  }
}

// ---- Floating classes, real operands --------------------------------------------

template <class T>
void RealKernel(int sel, T* r, const T* x, bool xs, const T* y, bool ys, int64_t n) {
  // The four basic operators compute in T, while '%', 'o' and 'r' go through double and are
  // rounded back to T. A '\\' must be turned into '/' before this point, since the default would
  // compute a power for it.
  switch (sel) {
    case '+': ApplyBinary(r, x, xs, y, ys, n, [](T a, T b) { return a + b; }); break;
    case '-': ApplyBinary(r, x, xs, y, ys, n, [](T a, T b) { return a - b; }); break;
    case '*': ApplyBinary(r, x, xs, y, ys, n, [](T a, T b) { return a * b; }); break;
    case '/': ApplyBinary(r, x, xs, y, ys, n, [](T a, T b) { return a / b; }); break;
    case '%':
      ApplyBinary(r, x, xs, y, ys, n, [](T a, T b) {
        return static_cast<T>(std::fmod(static_cast<double>(a), static_cast<double>(b)));
      });
      break;
    case 'o':
      ApplyBinary(r, x, xs, y, ys, n, [](T a, T b) {
        return static_cast<T>(ModDouble(static_cast<double>(a), static_cast<double>(b)));
      });
      break;
    default:  // 'r'
      ApplyBinary(r, x, xs, y, ys, n, [](T a, T b) {
        // The result stays real, so a negative base with a fractional exponent gives NaN.
        return static_cast<T>(std::pow(static_cast<double>(a), static_cast<double>(b)));
      });
      break;
  }
}

// power of real operands into the result on top; makes it complex the first
// time a negative base meets a non-integer exponent.
template <class T>
int RealPower(EngineContext* ctx, T* r, const T* x, bool xs, const T* y, bool ys, int64_t n) {
  constexpr bool kDouble = std::is_same_v<T, double>;
  // A single double exponent is classified once for the whole array. Integer exponents cannot give
  // a complex result, so these loops raise the magnitude and restore the sign for odd exponents:
  // (-2)^3 is -(2^3) = -8.
  if (kDouble && ys && n > 0) {
    const double b = static_cast<double>(y[0]);
    if (b == 2.0) {
      ApplyBinary(r, x, xs, y, ys, n, [](T a, T) { return a * a; });
      return kOk;
    }
    if (HoldsInteger(b)) {
      if (std::fmod(b, 2.0) == 0) {
        ApplyBinary(r, x, xs, y, ys, n, [](T a, T e) { return static_cast<T>(std::pow(std::fabs(a), e)); });
      } else {
        ApplyBinary(r, x, xs, y, ys, n, [](T a, T e) {
          return static_cast<T>(a < 0 ? -std::pow(-a, e) : std::pow(a, e));
        });
      }
      return kOk;
    }
  }
  T* im = nullptr;
  for (int64_t i = 0; i < n; ++i) {
    const double a = static_cast<double>(x[xs ? 0 : i]);
    const double b = static_cast<double>(y[ys ? 0 : i]);
    double v;
    if (a < 0 && HoldsInteger(b)) {
      const double p = std::pow(std::fabs(a), b);
      v = std::fmod(b, 2.0) == 0 ? p : -p;
    } else if (a < 0 && !HoldsInteger(b)) {
      if (!im) {
        void* p = nullptr;
        // The imaginary part is added to a result that is already being filled. r is used
        // afterwards, and im is written only for elements that need it, so this relies on
        // MakeComplex leaving r in place and setting the other imaginary parts to zero.
        if (int rc = MakeComplex(ctx, &p)) return rc;
        im = static_cast<T*>(p);
      }
      double vi = 0;
      ComplexPower(a, 0, b, 0, &v, &vi);
      im[i] = static_cast<T>(vi);
    } else {
      v = std::pow(a, b);
    }
    r[i] = static_cast<T>(v);
  }
  return kOk;
}

// ---- Floating classes, complex operands -----------------------------------------

// Smith's division (xr + xi i) / (yr + yi i); x_real when x has no imaginary part.
void ComplexDivide(double xr, double xi, bool x_real, double yr, double yi, double* re,
                   double* im) {
  // Scaling by the larger part of y keeps |q| at most 1 and avoids squaring y, which could
  // overflow. For (1 + 2i) / (3 + 4i), q = 0.75 and d = 1 / 6.25 = 0.16, giving 0.44 + 0.08i.
  if (std::fabs(yr) <= std::fabs(yi)) {
    // Since |yr| <= |yi| holds here, yi == 0 means that y is zero. An x without imaginary part
    // then gives xr / yr, an infinity or NaN, with imaginary part 0; another x gets NaN in both
    // parts from 0 / 0.
    if (yi == 0) {
      if (x_real || xi == 0) {
        *re = xr / yr;
        *im = 0;
      } else {
        *re = *im = yr / yr;
      }
      return;
    }
    const double q = yr / yi, d = 1 / (q * yr + yi);
    *re = (q * xr + xi) * d;
    *im = (q * xi - xr) * d;
    return;
  }
  const double q = yi / yr, d = 1 / (q * yi + yr);
  *re = (q * xi + xr) * d;
  *im = (xi - q * xr) * d;
}

template <class T>
int ComplexKernel(int sel, T* rr, T* ri, const T* xr, const T* xi, bool xs, const T* yr,
                  const T* yi, bool ys, bool y_double_scalar, int64_t n) {
  if (sel == '%' || sel == 'o') return kErrWrongType;
  // A complex base with the double scalar exponent 2 is multiplied out instead of going through
  // exp and log: (3 + 4i)^2 is exactly -7 + 24i. The single-class call passes false for
  // y_double_scalar and so takes ComplexPower.
  const bool square = sel == '^' && xi && y_double_scalar && yr[0] == 2.0 && (!yi || yi[0] == 0);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t a = xs ? 0 : i, b = ys ? 0 : i;
    const double ar = xr[a], br = yr[b];
    const double ai = xi ? static_cast<double>(xi[a]) : 0.0;
    const double bi = yi ? static_cast<double>(yi[b]) : 0.0;
    double re = 0, im = 0;
    switch (sel) {
      case '+':
        re = ar + br;
        im = !xi ? bi : !yi ? ai : ai + bi;
        break;
      case '-':
        re = ar - br;
        im = !xi ? -bi : !yi ? ai : ai - bi;
        break;
      case '*':
        // An absent imaginary part is left out rather than multiplied as 0, because 0 * Inf is
        // NaN: 2 * (1 + Inf i) stays 2 + Inf i.
        if (!xi) {
          re = ar * br;
          im = ar * bi;
        } else if (!yi) {
          re = ar * br;
          im = ai * br;
        } else {
          re = ar * br - ai * bi;
          im = ai * br + ar * bi;
        }
        break;
      case '/':
        // A real divisor divides each part separately, so (1 + 2i) / 0 is Inf + Inf i;
        // ComplexDivide would give NaN in both parts.
        if (!yi) {
          re = ar / br;
          im = ai / br;
        } else {
          ComplexDivide(ar, ai, !xi, br, bi, &re, &im);
        }
        break;
      default:  // '^'
        if (square) {
          re = ar * ar - ai * ai;
          im = ar * 2 * ai;
        } else {
          ComplexPower(ar, ai, br, bi, &re, &im);
        }
        break;
    }
    rr[i] = static_cast<T>(re);
    ri[i] = static_cast<T>(im);
  }
  return kOk;
}

// The scalar shortcut for two real double scalars; false when it does not apply.
bool ScalarShortcut(EngineContext* ctx, int sel, int* rc) {
  if (sel == '^' || sel == 'r') return false;
  const ValueDescriptor dx = ReadDescriptor(ctx, 1), dy = ReadDescriptor(ctx, 0);
  if (!IsRealPlainValue(dx) || !IsRealPlainValue(dy) || dx.size != 1 || dy.size != 1 ||
      dx.aux != 1 || dy.aux != 1) {
    return false;
  }
  // The result goes into x's own data word and y is popped, so no extra room is needed. '\\' is
  // computed directly here, without the swap BuiltinArithmetic makes for the general path.
  auto* px = reinterpret_cast<double*>(ValueData(ctx, 1));
  const double x = *px;
  double y;
  std::memcpy(&y, ValueData(ctx, 0), sizeof y);
  double r;
  if (!ScalarArithmetic(sel, x, y, &r)) return false;
  *px = r;
  PopValue(ctx);
  *rc = kOk;
  return true;
}

// + - * / of a real double scalar x (depth 1, one data word) with a real plain
// double matrix y: the result, which has y's descriptor, is written one word
// lower, over x and y's data, and takes x's place. Only when the push of the
// result would have found room.
bool TryScalarFirstInPlace(EngineContext* ctx, int sel, const CommonSizeArg& x,
                           const CommonSizeArg& y, bool ys, const int32_t* dims, int64_t count) {
  if (ys || count < 2) return false;
  const ValueDescriptor dx = ReadDescriptor(ctx, 1), dy = ReadDescriptor(ctx, 0);
  if (!IsRealScalarValue(dx) || !IsRealPlainValue(dy) || dy.size != count ||
      dy.aux != static_cast<uint32_t>(dims[1]) || int64_t{dims[0]} * dims[1] != count ||
      count >= 2147483647)
    return false;
  // When room is lacking this declines, and the ordinary push in BuiltinArithmetic then reports
  // the error.
  if (CheckDescriptorRoom(ctx, kDescriptorWords, true) != kOk ||
      CheckDataRoom(ctx, count, false) != kOk)
    return false;
  double* out = reinterpret_cast<double*>(ValueData(ctx, 1));
  // Sliding down by one word works only if y's data starts directly after x's single word.
  if (x.re != out || y.re != out + 1) return false;
  const double a = *x.re;
  switch (sel) {
    case '+': ApplyScalarFirstSliding(out, y.re, a, count, [](double p, double q) { return p + q; }); break;
    case '-': ApplyScalarFirstSliding(out, y.re, a, count, [](double p, double q) { return p - q; }); break;
    case '*': ApplyScalarFirstSliding(out, y.re, a, count, [](double p, double q) { return p * q; }); break;
    default: ApplyScalarFirstSliding(out, y.re, a, count, [](double p, double q) { return p / q; }); break;
  }
  // Depth is counted from the top, so x's descriptor is replaced before the top is lowered. The
  // data then shrinks by one word: with a y of 3 elements, 4 words become 3.
  WriteDescriptor(ctx, 1, dy);
  ctx->descriptor_top -= kDescriptorWords;
  ctx->data_top -= 1;
  return true;
}

// + - * / on a real plain double matrix x and a real y of x's size or a
// scalar y: the result has x's descriptor, so it is written over x's data
// (y is popped here) instead of being pushed and moved down. Taken only when
// the push of the result would have found room, so the outcome is the same.
bool TryRealInPlace(EngineContext* ctx, int sel, const CommonSizeArg& x, const CommonSizeArg& y,
                    bool ys, int32_t ndims, const int32_t* dims, int64_t count) {
  if (sel != '+' && sel != '-' && sel != '*' && sel != '/') return false;
  if (x.im || y.im || ndims != 2 || dims[0] < 1 || dims[1] < 1) return false;
  if (!x.non_scalar) return TryScalarFirstInPlace(ctx, sel, x, y, ys, dims, count);
  const ValueDescriptor dx = ReadDescriptor(ctx, 1);
  if (!IsRealPlainValue(dx) || dx.size != count || dx.aux != static_cast<uint32_t>(dims[1]) ||
      int64_t{dims[0]} * dims[1] != count || count >= 2147483647)
    return false;
  if (CheckDescriptorRoom(ctx, kDescriptorWords, true) != kOk ||
      CheckDataRoom(ctx, count, false) != kOk)
    return false;
  double* r = x.re;
  // The pointer must be x's own stack slot; otherwise the loop would change some other memory and
  // leave the old x as the result.
  if (r != reinterpret_cast<double*>(ValueData(ctx, 1))) return false;
  switch (sel) {
    case '+': ApplyBinaryInPlace(r, y.re, ys, count, [](double a, double b) { return a + b; }); break;
    case '-': ApplyBinaryInPlace(r, y.re, ys, count, [](double a, double b) { return a - b; }); break;
    case '*': ApplyBinaryInPlace(r, y.re, ys, count, [](double a, double b) { return a * b; }); break;
    default: ApplyBinaryInPlace(r, y.re, ys, count, [](double a, double b) { return a / b; }); break;
  }
  PopValue(ctx);
  return true;
}

// Because unknown selectors are refused here, the kernels can leave their last selector to the
// default case.
bool IsKnownSelector(int sel) {
  switch (sel) {
    case '+': case '-': case '*': case '/': case '\\': case '%': case 'o': case '^': case 'r':
      return true;
    default:
      return false;
  }
}

}  // namespace

void ComplexPower(double xr, double xi, double yr, double yi, double* out_re, double* out_im) {
  // The exponent is tested first, so 0^0 is 1. A zero base leaves next, before its logarithm would
  // be taken.
  if (yr == 0 && yi == 0) {
    *out_re = 1;
    *out_im = 0;
    return;
  }
  if (xr == 0 && xi == 0) {
    *out_re = 0;
    *out_im = 0;
    return;
  }
  double l, theta;
  if (xi != 0) {
    l = std::log(xi * xi + xr * xr) / 2;
    theta = std::atan2(xi, xr);
  } else if (xr < 0) {
    l = std::log(-xr);
    theta = kPi;
  } else {
    l = std::log(xr);
    theta = 0;
  }
  // x^y is exp(y * log x) with log x = l + theta i, so m is the modulus and phi the angle of the
  // result. For (-4)^0.5, l = 1.386 and theta = pi, so m = 2 and phi = pi / 2, which is 2i up to
  // rounding.
  const double m = std::exp(l * yr - theta * yi);
  const double phi = theta * yr + l * yi;
  *out_re = std::cos(phi) * m;
  *out_im = std::sin(phi) * m;
}

int BuiltinArithmetic(EngineContext* ctx, int selector) {
  if (!IsKnownSelector(selector)) return kErrIllegal;
  if (ValuesAbove(ctx, 0) < 2) return kErrWrongType46;
  int rc = kOk;
  if (ScalarShortcut(ctx, selector, &rc)) return rc;
  if (!IsNumericOperand(ctx, 0) || !IsNumericOperand(ctx, 1)) return kErrWrongType46;

  if ((rc = PromoteToCommonClass(ctx, 2))) return rc == kErrWrongType ? kErrWrongType46 : rc;
  int sel = selector;
  if (sel == '\\') {
    RotateValues(ctx, 2, 1);
    sel = '/';
  }
  enum { kDouble, kSingle, kInt } cls;
  // Both operands share a class after the promotion, so probing the top one is enough. With null
  // outputs these calls serve as plain tests.
  if (GetRealArray(ctx, 0, DimsOut{}, nullptr, nullptr) == kOk) {
    cls = kDouble;
  } else if (GetSingleArray(ctx, 0, DimsOut{}, nullptr, nullptr) == kOk) {
    cls = kSingle;
  } else {
    cls = kInt;
  }
  if (cls == kInt && (sel == '^' || sel == 'r')) return kErrBadArg;

  CommonSizeRequest request;
  request.want_double = cls == kDouble;
  request.want_single = cls == kSingle;
  request.want_int = cls == kInt;
  CommonSizeArg args[2];
  int32_t ndims = 0;
  uint32_t udims[kMaxReadDims];
  int64_t count = 0;
  if ((rc = GetCommonSize(ctx, 2, request, args, DimsOut{&ndims, udims, kMaxReadDims, &count}))) {
    return rc == kErrWrongType ? kErrWrongType46 : rc;
  }
  // udims has room for kMaxReadDims entries, so a larger ndims must stop here, before the copy
  // runs past both arrays.
  if (ndims > kMaxReadDims) return kErrObjTooLarge;
  int32_t dims[kMaxReadDims];
  for (int32_t k = 0; k < ndims; ++k) dims[k] = static_cast<int32_t>(udims[k]);
  const CommonSizeArg& x = args[1];
  const CommonSizeArg& y = args[0];
  const bool xs = !x.non_scalar, ys = !y.non_scalar;

  if (cls == kInt) {
    uint8_t* r = nullptr;
    if ((rc = PushIntArray(ctx, ndims, dims, x.element_size, x.is_unsigned, &r))) return rc;
    IntArithmetic(sel, x.element_size, x.is_unsigned, r, x.data, xs, y.data, ys, count);
  } else if (cls == kDouble && TryRealInPlace(ctx, sel, x, y, ys, ndims, dims, count)) {
    // y is already popped and x's slot holds the result, so DropValues must not run.
    return kOk;
  } else if (cls == kDouble) {
    // 'r' works on the real parts alone, so its result is real even for complex operands.
    const bool complex = sel != 'r' && (x.im || y.im);
    double *rr = nullptr, *ri = nullptr;
    // x and y still point into the operands after this push, so their data must stay in place
    // until DropValues removes them.
    if ((rc = PushNDArray(ctx, ndims, dims, &rr, complex ? &ri : nullptr))) return rc;
    if (complex) {
      rc = ComplexKernel<double>(sel, rr, ri, x.re, x.im, xs, y.re, y.im, ys, ys, count);
    } else if (sel == '^') {
      rc = RealPower<double>(ctx, rr, x.re, xs, y.re, ys, count);
    } else {
      WritePlainArithmetic(sel, rr, x.re, xs, y.re, ys, count);
    }
    if (rc) return rc;
  } else {
    const bool complex = sel != 'r' && (x.single_im || y.single_im);
    float *rr = nullptr, *ri = nullptr;
    if ((rc = PushSingleArray(ctx, ndims, dims, &rr, complex ? &ri : nullptr))) return rc;
    if (complex) {
      rc = ComplexKernel<float>(sel, rr, ri, x.single_re, x.single_im, xs, y.single_re,
                                y.single_im, ys, false, count);
    } else if (sel == '^') {
      rc = RealPower<float>(ctx, rr, x.single_re, xs, y.single_re, ys, count);
    } else {
      RealKernel<float>(sel, rr, x.single_re, xs, y.single_re, ys, count);
    }
    if (rc) return rc;
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

// One compiled loop for every caller, so that each gives the same bits (a
// NaN operand included, whichever order the compiler gives the operands).
[[gnu::noinline]] void WritePlainArithmetic(int selector, double* r, const double* x, bool xs,
                                            const double* y, bool ys, int64_t n) {
  RealKernel<double>(selector, r, x, xs, y, ys, n);
}

int PushPlainArithmetic(EngineContext* ctx, int selector, const ValueDescriptor& d,
                        const double* x, bool xs, const double* y, bool ys) {
  if ((selector != '+' && selector != '-' && selector != '*' && selector != '/') ||
      !IsRealPlainValue(d) || d.aux == 0)
    return kErrIllegal;
  double* r = nullptr;
  if (int rc = PushMatrix(ctx, PlainRows(d), static_cast<int32_t>(d.aux), &r, nullptr)) return rc;
  WritePlainArithmetic(selector, r, x, xs, y, ys, d.size);
  return kOk;
}

}  // namespace kvx
