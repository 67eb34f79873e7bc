// Scalar kernels of the error, gamma and beta functions: plain functions of
// doubles without state, shared by the special-function, distribution,
// integer and elliptic built-ins. NaN and infinities pass through; a kernel
// with a success flag returns false when its series or continued fraction
// did not converge within its term limit.
#pragma once

namespace kvx {

// Modes of ErrorFunctionKernel.
inline constexpr int kErfMode = 0;
inline constexpr int kErfcMode = 1;
inline constexpr int kErfcxMode = 2;  // exp(x^2) erfc(x)

// erf, erfc or erfcx of x. erf takes a double-precision series below 0.5
// and a table of Taylor expansions up to 6 (within an ulp of the wide
// evaluation); erfc and erfcx take the wide evaluation.
double ErrorFunctionKernel(double x, int mode);

// The wide evaluation: a power series for |x| <= 1.5, a continued fraction
// of the Mills ratio above, in long double and rounded once.
double WideErrorFunction(double x, int mode);

// x with erf(x) = y: +-Inf at +-1, NaN outside [-1, 1].
double InverseErrorFunction(double y);

// x with erfc(x) = y: +Inf at 0, -Inf at 2, NaN outside [0, 2]. The tails
// solve for x directly instead of going through erfinv(1 - y), which loses
// every digit of a small y.
double InverseComplementaryErrorFunction(double y);

// Gamma(x), or in factorial mode x! rounded to an integer (NaN unless x is
// a non-negative integer).
double GammaKernel(double x, bool factorial);

// ln(Gamma(x)) for x > 0; +Inf at 0 and +Inf, NaN for x < 0.
double LogGamma(double x);

// ln(x^a e^-x / Gamma(a)), without the cancellation of its large terms
// for large a.
double LogGammaPrefactor(double a, double x);

// P(a, x), the regularized lower incomplete gamma function.
[[nodiscard]] bool RegularizedGammaP(double a, double x, double* out);

// B(a, b); NaN when a or b is negative.
double BetaFunction(double a, double b);

// I_x(a, b), the regularized incomplete beta function; NaN outside [0, 1].
[[nodiscard]] bool RegularizedBeta(double x, double a, double b, double* out);

// exp(-x) * sum over n >= 0 of x^n / Gamma(a + n + 1), an entire function.
double ScaledLowerGamma(double a, double x);

}  // namespace kvx
