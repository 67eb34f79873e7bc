/*
 * Rounds each element of x by dividing by a power of ten, rounding to a whole number and
 * multiplying back. The operands are brought to a common size, and every exponent is checked
 * before the result is pushed, so a bad exponent leaves no partial result.
 */
#include "engine/corelib/roundn.h"

#include <cmath>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"

namespace kvx {

namespace {

constexpr double kRoundnLimit = 310;

double RoundToPower(double x, double n) {
  if (n > kRoundnLimit) return 0;
  if (n < -kRoundnLimit) return x;
  const double p = std::pow(10.0, n);
  // Halves go towards positive infinity: with n = 1, 25 becomes 30 but -25 becomes -20.
  return std::floor(x / p + 0.5) * p;
}

}  // namespace

int BuiltinRoundn(EngineContext* ctx) {
  if (ValuesAbove(ctx, 0) < 2) return kErrWrongType46;
  // With no outputs requested this only tests the class of both operands.
  if (GetRealArray(ctx, 0, DimsOut{}, nullptr, nullptr) != kOk ||
      GetRealArray(ctx, 1, DimsOut{}, nullptr, nullptr) != kOk) {
    return kErrWrongType46;
  }
  CommonSizeRequest request;
  request.want_double = true;
  CommonSizeArg args[2];
  int32_t ndims = 0;
  uint32_t udims[kMaxReadDims];
  int64_t count = 0;
  if (int rc = GetCommonSize(ctx, 2, request, args, DimsOut{&ndims, udims, kMaxReadDims, &count})) {
    return rc;
  }
  if (ndims > kMaxReadDims) return kErrObjTooLarge;
  const CommonSizeArg& x = args[1];
  const CommonSizeArg& n = args[0];
  const int64_t n_count = n.non_scalar ? count : 1;
  for (int64_t i = 0; i < n_count; ++i) {
    const double e = n.re[i];
    // The comparison also rejects NaN, which equals nothing, while infinities pass and are handled
    // by the limits in RoundToPower.
    if (std::floor(e + 0.5) != e || (n.im && n.im[i] != 0)) return kErrNonIntArg;
  }
  // A scalar n beyond the limit makes every element 0: the result is real.
  const bool complex = x.im && !(!n.non_scalar && n.re[0] > kRoundnLimit);
  int32_t dims[kMaxReadDims];
  for (int32_t k = 0; k < ndims; ++k) dims[k] = static_cast<int32_t>(udims[k]);
  double *rr = nullptr, *ri = nullptr;
  if (int rc = PushNDArray(ctx, ndims, dims, &rr, complex ? &ri : nullptr)) return rc;
  // A scalar operand is read at index 0 for every element; real and imaginary parts are rounded
  // separately with the same exponent.
  for (int64_t i = 0; i < count; ++i) {
    const int64_t a = x.non_scalar ? i : 0;
    const double e = n.re[n.non_scalar ? i : 0];
    rr[i] = RoundToPower(x.re[a], e);
    if (complex) ri[i] = RoundToPower(x.im[a], e);
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

}  // namespace kvx
