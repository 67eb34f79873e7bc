// Probability distributions chosen by name: the density, the cumulative
// distribution function and its inverse over one table of fifteen
// distributions, and the two inverse solvers they use.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// Modes of BuiltinDistribution, the selectors of its entries.
inline constexpr uintptr_t kDistributionCdf = 'c';
inline constexpr uintptr_t kDistributionIcdf = 'i';
inline constexpr uintptr_t kDistributionPdf = 'p';
inline constexpr uintptr_t kDistributionRandom = 'r';  // no entry: gamma samples

// x in [0, 1] with I_x(a, b) = p by damped Newton steps; NaN for a negative
// parameter or p outside [0, 1]; false without convergence in 100 passes.
[[nodiscard]] bool InverseRegularizedBeta(double p, double a, double b, double* out);

// x >= 0 with P(a, x / b) = p (shape a, scale b); false without convergence.
[[nodiscard]] bool InverseGammaCdf(double p, double a, double b, double* out);

// pdf(name, x, ...), cdf(name, x, ...), icdf(name, p, ...).
[[nodiscard]] int BuiltinDistribution(EngineContext* ctx, int nargin, int nargout,
                                      uintptr_t selector);

}  // namespace kvx
