// The element-wise calling conventions of the special-function built-ins.
// One argument: the double array on top is overwritten in place and made
// real. Several arguments: all must be double arrays (46), the non-scalar
// ones of one shape (20); scalars expand, and the result is written over the
// first non-scalar argument (the first argument when all are scalars), which
// alone stays on the stack, made real. Only real parts are read.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/value_access.h"

namespace kvx {

inline constexpr int32_t kMaxElementwiseArgs = 4;

// The real part of the double array on top and its element count; 46 for
// any other value.
[[nodiscard]] int ReadUnaryOperand(EngineContext* ctx, double** out_re, int64_t* out_count);

// f applied to every element of the double array on top, in place; the
// value is then made real.
[[nodiscard]] int DropImaginaryPartOfTop(EngineContext* ctx);
template <class F>
[[nodiscard]] int MapUnaryInPlace(EngineContext* ctx, F f) {
  double* re = nullptr;
  int64_t n = 0;
  if (const int rc = ReadUnaryOperand(ctx, &re, &n)) return rc;
  for (int64_t i = 0; i < n; ++i) re[i] = f(re[i]);
  return DropImaginaryPartOfTop(ctx);
}

// The top n arguments of an element-wise call, indexed in argument order
// (arg 0 is the first input, deepest on the stack).
struct ElementwiseOperands {
  int32_t n = 0;
  double* re[kMaxElementwiseArgs] = {};
  double* im[kMaxElementwiseArgs] = {};  // null for a real argument
  bool non_scalar[kMaxElementwiseArgs] = {};
  int64_t count = 0;  // elements of the common shape
  int32_t ndims = 0;
  int32_t dims[kMaxReadDims] = {};
  int32_t holder = 0;  // argument that receives the result in place

  // Element i of argument j, a scalar expanded.
  double At(int32_t j, int64_t i) const { return re[j][non_scalar[j] ? i : 0]; }
  double* Result() const { return re[holder]; }
};

// Reads the top n (2 .. kMaxElementwiseArgs) arguments: 46 for a value that
// is not a double array, 20 for non-scalars of different shapes.
[[nodiscard]] int ReadElementwiseOperands(EngineContext* ctx, int32_t n,
                                          ElementwiseOperands* ops);

// Removes every argument but the one holding the result and drops its
// imaginary part.
[[nodiscard]] int KeepResultOperand(EngineContext* ctx, const ElementwiseOperands& ops);

// out = f(a, b) per element under the several-argument convention.
template <class F>
[[nodiscard]] int MapBinaryInPlace(EngineContext* ctx, F f) {
  ElementwiseOperands ops;
  if (const int rc = ReadElementwiseOperands(ctx, 2, &ops)) return rc;
  double* out = ops.Result();
  for (int64_t i = 0; i < ops.count; ++i) out[i] = f(ops.At(0, i), ops.At(1, i));
  return KeepResultOperand(ctx, ops);
}

}  // namespace kvx
