// Tight element loops for element-wise operations: each operand steps by one
// element, or stays on its single element (a scalar operand is held in a
// local), so the compiler sees plain contiguous loops.
#pragma once

#include <cmath>
#include <cstdint>

namespace kvx {

// Whether x and y are whole numbers of at most 2^53 in magnitude, y not 0
// and at most y_limit: their remainders are then exact in 64-bit integers.
inline bool WholeOperands(double x, double y, double y_limit = 9007199254740992.0) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  return std::fabs(x) <= kExact && std::fabs(y) <= y_limit && y != 0 &&
         static_cast<double>(static_cast<int64_t>(x)) == x &&
         static_cast<double>(static_cast<int64_t>(y)) == y;
}

// rem of doubles: fmod(x, y). Of whole numbers, the integer remainder, which
// is that result bit for bit (a zero takes x's sign), without fmod's loop.
inline double RemDouble(double x, double y) {
  if (WholeOperands(x, y)) {
    const int64_t r = static_cast<int64_t>(x) % static_cast<int64_t>(y);
    return r != 0 ? static_cast<double>(r) : std::copysign(0.0, x);
  }
  return std::fmod(x, y);
}

// mod of doubles: x when y is 0, else fmod(fmod(x, y) + y, y). Of whole
// numbers (y at most 2^52, so that m + y below is exact in doubles too), the
// same in integers: m = fmod(x, y) is below y in magnitude, so s = m + y
// lies between 0 and 2y, and fmod(s, y) is s, or s - y when s reaches y; a
// zero takes the sign of s, which is y's.
inline double ModDouble(double x, double y) {
  if (y == 0) return x;
  if (WholeOperands(x, y, 4503599627370496.0)) {
    const int64_t yi = static_cast<int64_t>(y);
    const int64_t s = static_cast<int64_t>(x) % yi + yi;
    const int64_t r = (yi > 0 ? s >= yi : s <= yi) ? s - yi : s;
    return r != 0 ? static_cast<double>(r) : std::copysign(0.0, y);
  }
  return std::fmod(std::fmod(x, y) + y, y);
}

// The result of arithmetic selector sel ('+', '-', '*', '/', '\\', '%', 'o')
// on two real doubles; false for the other selectors. Both the interpreter's
// scalar path and the element-wise built-ins use it, so they agree bit for bit.
inline bool ScalarArithmetic(int sel, double x, double y, double* r) {
  switch (sel) {
    case '+': *r = x + y; return true;
    case '-': *r = x - y; return true;
    case '*': *r = x * y; return true;
    case '/': *r = x / y; return true;
    case '\\': *r = y / x; return true;
    case '%': *r = RemDouble(x, y); return true;
    case 'o': *r = ModDouble(x, y); return true;
    default: return false;
  }
}

// r[i] = op(x[i or 0], y[i or 0]) for i < n; xs / ys mark scalar operands.
template <class R, class X, class Y, class Op>
inline void ApplyBinary(R* __restrict r, const X* __restrict x, bool xs, const Y* __restrict y,
                        bool ys, int64_t n, Op op) {
  if (!xs && !ys) {
    for (int64_t i = 0; i < n; ++i) r[i] = op(x[i], y[i]);
  } else if (xs && !ys) {
    const X a = x[0];
    for (int64_t i = 0; i < n; ++i) r[i] = op(a, y[i]);
  } else if (!xs) {
    const Y b = y[0];
    for (int64_t i = 0; i < n; ++i) r[i] = op(x[i], b);
  } else {
    const X a = x[0];
    const Y b = y[0];
    for (int64_t i = 0; i < n; ++i) r[i] = op(a, b);
  }
}

// x[i] = op(x[i], y[i or 0]) for i < n: the result overwrites x, element by
// element in storage order; ys marks a scalar y.
template <class T, class Op>
inline void ApplyBinaryInPlace(T* x, const T* __restrict y, bool ys, int64_t n, Op op) {
  if (ys) {
    const T b = y[0];
    for (int64_t i = 0; i < n; ++i) x[i] = op(x[i], b);
  } else {
    for (int64_t i = 0; i < n; ++i) x[i] = op(x[i], y[i]);
  }
}

// out[i] = op(a, in[i]) for i < n, where out may lie below in within the
// same array (the result slides down over a scalar operand): each element is
// read before any write reaches it.
template <class T, class Op>
inline void ApplyScalarFirstSliding(T* out, const T* in, T a, int64_t n, Op op) {
  for (int64_t i = 0; i < n; ++i) {
    const T v = in[i];
    out[i] = op(a, v);
  }
}

}  // namespace kvx
