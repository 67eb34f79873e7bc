// Tight element loops for element-wise operations: each operand steps by one
// element, or stays on its single element (a scalar operand is held in a
// local), so the compiler sees plain contiguous loops.
#pragma once

#include <cstdint>

namespace kvx {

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

}  // namespace kvx
