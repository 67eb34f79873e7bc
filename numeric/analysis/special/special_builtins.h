// Built-ins of the error, gamma and beta functions, element-wise over double
// arrays (real parts only).
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Selectors of BuiltinErrorFunction.
inline constexpr uintptr_t kSelectErf = 1;
inline constexpr uintptr_t kSelectErfc = 2;
inline constexpr uintptr_t kSelectErfcx = 3;
inline constexpr uintptr_t kSelectErfinv = 11;
inline constexpr uintptr_t kSelectErfcinv = 12;

// Selectors of BuiltinGamma and BuiltinBeta.
inline constexpr uintptr_t kSelectGamma = 1;
inline constexpr uintptr_t kSelectGammaln = 2;
inline constexpr uintptr_t kSelectFactorial = 3;
inline constexpr uintptr_t kSelectBeta = 1;
inline constexpr uintptr_t kSelectBetaln = 2;

// Ids of the element kernels that BuiltinElementKernel applies, the
// selector of its entries.
enum ElementKernelId : uintptr_t {
  kKernelGammaP = 1,            // gammainc(x, a) = P(a, x)
  kKernelScaledLowerGamma = 2,  // (a, x)
  kKernelUpperGamma = 3,        // (a, x): Gamma(a) - lower incomplete gamma
  kKernelRegularizedBeta = 4,   // betainc(x, a, b)
};

// erf, erfc, erfcx, erfinv, erfcinv.
[[nodiscard]] int BuiltinErrorFunction(EngineContext* ctx, int nargin, int nargout,
                                       uintptr_t selector);
// gamma, gammaln, factorial.
[[nodiscard]] int BuiltinGamma(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// beta, betaln.
[[nodiscard]] int BuiltinBeta(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// The kernel named by the selector applied per element of its two or three
// arguments; 9 at the first element whose kernel does not converge.
[[nodiscard]] int BuiltinElementKernel(EngineContext* ctx, int nargin, int nargout,
                                       uintptr_t selector);

}  // namespace kvx
