/*
 * Gathers the operands of element-wise built-ins from the value stack and tidies the stack
 * afterwards. ReadElementwiseOperands fills an ElementwiseOperands, the caller writes its results
 * through Result(), and KeepResultOperand then removes the other operands. The single-argument
 * path is ReadUnaryOperand followed by DropImaginaryPartOfTop.
 */
#include "numeric/analysis/special/elementwise_args.h"

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"

namespace kvx {

int ReadUnaryOperand(EngineContext* ctx, double** out_re, int64_t* out_count) {
  DimsOut out;
  out.count = out_count;
  double* im = nullptr;
  return GetRealArray(ctx, 0, out, out_re, &im) != kOk ? kErrWrongType46 : kOk;
}

int DropImaginaryPartOfTop(EngineContext* ctx) { return DropImaginaryPart(ctx); }

int ReadElementwiseOperands(EngineContext* ctx, int32_t n, ElementwiseOperands* ops) {
  *ops = ElementwiseOperands{};
  if (n < 1 || n > kMaxElementwiseArgs) return kErrBadArg;
  CommonSizeArg args[kMaxElementwiseArgs];
  uint32_t dims[kMaxReadDims];
  DimsOut out;
  out.ndims = &ops->ndims;
  out.dims = dims;
  out.dims_capacity = kMaxReadDims;
  out.count = &ops->count;
  CommonSizeRequest request;
  request.want_double = true;
  if (const int rc = GetCommonSize(ctx, n, request, args, out); rc != kOk)
    return rc == kErrWrongType ? kErrWrongType46 : rc;
  if (ops->ndims > kMaxReadDims) return kErrObjTooLarge;
  ops->n = n;
  for (int32_t d = 0; d < ops->ndims; ++d) ops->dims[d] = static_cast<int32_t>(dims[d]);
  ops->holder = -1;
  for (int32_t j = 0; j < n; ++j) {
    // GetCommonSize reports from the top of the stack down, so the index is reversed to get
    // argument order.
    const CommonSizeArg& a = args[n - 1 - j];
    ops->re[j] = a.re;
    ops->im[j] = a.im;
    ops->non_scalar[j] = a.non_scalar;
    if (a.non_scalar && ops->holder < 0) ops->holder = j;
  }
  if (ops->holder < 0) ops->holder = 0;
  return kOk;
}

int KeepResultOperand(EngineContext* ctx, const ElementwiseOperands& ops) {
  // With n = 3 and holder = 1, one value above the holder is popped, then one beneath it is
  // dropped.
  const int32_t above = ops.n - 1 - ops.holder;
  for (int32_t i = 0; i < above; ++i) PopValue(ctx);
  DropValues(ctx, 1, ops.holder);
  return DropImaginaryPart(ctx);
}

}  // namespace kvx
