/*
 * Binds the error, gamma and beta function families to the element-wise calling conventions. Each
 * built-in uses its selector to choose a scalar kernel, and the mapping helpers apply it over the
 * operand arrays in place. Kernels that can fail go through a table instead, where
 * BuiltinElementKernel looks up the row, checks the argument count and runs the loop itself.
 */
#include "numeric/analysis/special/special_builtins.h"

#include <cmath>
#include <limits>

#include "engine/core/error_codes.h"
#include "engine/core/value_convert.h"
#include "numeric/analysis/special/elementwise_args.h"
#include "numeric/analysis/special/special_kernels.h"

namespace kvx {

namespace {

constexpr double kBuiltinNaN = std::numeric_limits<double>::quiet_NaN();

template <class F>
int MapUnary(EngineContext* ctx, F f) {
  return MapUnaryInPlace(ctx, f);
}

template <class F>
int MapBinary(EngineContext* ctx, F f) {
  return MapBinaryInPlace(ctx, f);
}

// Element kernels over their arguments in argument order.
using ElementKernel = bool (*)(const double* v, double* out);

// The built-in takes x first and the kernel takes a first, so the two are swapped.
bool GammaPOfXA(const double* v, double* out) { return RegularizedGammaP(v[1], v[0], out); }
bool ScaledLowerGammaOfAX(const double* v, double* out) {
  *out = ScaledLowerGamma(v[0], v[1]);
  return true;
}
bool UpperGammaOfAX(const double* v, double* out) {
  const double a = v[0], x = v[1];
  *out = GammaKernel(a, false) * (1.0 - std::pow(x, a) * ScaledLowerGamma(a, x));
  return true;
}
bool RegularizedBetaOfXAB(const double* v, double* out) {
  return RegularizedBeta(v[0], v[1], v[2], out);
}

// arity is both the exact nargin required and the number of entries of v the kernel may read, so
// it must not exceed kMaxElementwiseArgs.
struct ElementKernelRow {
  ElementKernelId id;
  int32_t arity;
  ElementKernel kernel;
};
constexpr ElementKernelRow kElementKernels[] = {
    {kKernelGammaP, 2, &GammaPOfXA},
    {kKernelScaledLowerGamma, 2, &ScaledLowerGammaOfAX},
    {kKernelUpperGamma, 2, &UpperGammaOfAX},
    {kKernelRegularizedBeta, 3, &RegularizedBetaOfXAB},
};

const ElementKernelRow* FindElementKernel(uintptr_t id) {
  for (const ElementKernelRow& row : kElementKernels)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace

int BuiltinErrorFunction(EngineContext* ctx, int, int, uintptr_t selector) {
  switch (selector) {
    case kSelectErf:
      return MapUnary(ctx, [](double x) { return ErrorFunctionKernel(x, kErfMode); });
    case kSelectErfc:
      return MapUnary(ctx, [](double x) { return ErrorFunctionKernel(x, kErfcMode); });
    case kSelectErfcx:
      return MapUnary(ctx, [](double x) { return ErrorFunctionKernel(x, kErfcxMode); });
    case kSelectErfinv:
      return MapUnary(ctx, [](double y) { return InverseErrorFunction(y); });
    case kSelectErfcinv:
      return MapUnary(ctx, [](double y) { return InverseComplementaryErrorFunction(y); });
    default:
      return kErrNotSupported;
  }
}

int BuiltinGamma(EngineContext* ctx, int, int, uintptr_t selector) {
  switch (selector) {
    case kSelectGamma:
      return MapUnary(ctx, [](double x) { return GammaKernel(x, false); });
    case kSelectFactorial:
      return MapUnary(ctx, [](double x) { return GammaKernel(x, true); });
    case kSelectGammaln:
      // Negative arguments are answered with NaN here and do not reach LogGamma.
      return MapUnary(ctx, [](double x) { return x < 0.0 ? kBuiltinNaN : LogGamma(x); });
    default:
      return kErrNotSupported;
  }
}

int BuiltinBeta(EngineContext* ctx, int, int, uintptr_t selector) {
  if (selector == kSelectBeta) return MapBinary(ctx, &BetaFunction);
  // Every selector other than kSelectBeta lands here and gets the logarithm. For a = 2, b = 3 it
  // is ln 1 + ln 2 - ln 24 = ln(1/12).
  return MapBinary(ctx, [](double a, double b) {
    if (a < 0.0 || b < 0.0) return kBuiltinNaN;
    return LogGamma(a) + LogGamma(b) - LogGamma(a + b);
  });
}

int BuiltinElementKernel(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  const ElementKernelRow* row = FindElementKernel(selector);
  if (row == nullptr) return kErrNotSupported;
  if (nargin != row->arity) return kErrBadArg;
  ElementwiseOperands ops;
  if (const int rc = ReadElementwiseOperands(ctx, nargin, &ops)) return rc;
  double* out = ops.Result();
  double v[kMaxElementwiseArgs];
  for (int64_t i = 0; i < ops.count; ++i) {
    // out aliases one operand, so all arguments of element i are copied before the result
    // overwrites it. A scalar holds the result only when all operands are scalars, so no expanded
    // scalar is overwritten while later elements still need it.
    for (int32_t j = 0; j < nargin; ++j) v[j] = ops.At(j, i);
    // A kernel returning false stops the call at that element.
    if (!row->kernel(v, &out[i])) return kErrNoConvergence;
  }
  return KeepResultOperand(ctx, ops);
}

}  // namespace kvx
