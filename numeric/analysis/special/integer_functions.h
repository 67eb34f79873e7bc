// Integer and small numeric built-ins: hypot, nthroot, nchoosek, factor,
// isprime, gcd, lcm and the dilogarithm, with their scalar kernels.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

inline constexpr int kMaxPrimeFactors = 32;

// The prime factors of n in ascending order, each repeated by its
// multiplicity (written to out when given, room for kMaxPrimeFactors);
// returns their number, 0 for n = 1.
int PrimeFactors(uint32_t n, uint32_t* out);

// diln(x) = -Li2(1 - x), the integral of ln(t) / (t - 1) from 1 to x.
double DilogKernel(double x);

// exp(x) - 1 and ln(1 + x) without the cancellation near 0.
double ExpMinusOne(double x);
double LogOnePlus(double x);

// Selectors of BuiltinGcdLcm.
inline constexpr uintptr_t kSelectGcd = 'd';
inline constexpr uintptr_t kSelectLcm = 'm';

[[nodiscard]] int BuiltinHypot(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinNthroot(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinNchoosek(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinFactor(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinIsprime(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinGcdLcm(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinDiln(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
