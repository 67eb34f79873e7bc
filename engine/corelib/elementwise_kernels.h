// Tight element loops for element-wise operations: each operand steps by one
// element, or stays on its single element (a scalar operand is held in a
// local), so the compiler sees plain contiguous loops.
#pragma once

#include <cmath>
#include <cstdint>

namespace kvx {

// mod of doubles: x when y is 0, else fmod(fmod(x, y) + y, y).
inline double ModDouble(double x, double y) {
  if (y == 0) return x;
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
    case '%': *r = std::fmod(x, y); return true;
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
