// Evaluation of linear models at single complex points, and the frequency
// range and time span over which their responses are worth drawing,
// estimated from the poles. Polynomials hold the highest power first; real
// matrices are row-major; a complex matrix is its real block followed by its
// imaginary block. Nothing allocates or fails: every caller passes a work
// area of the size given below (its contents are destroyed) and reads the
// results through out-parameters.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/kernels/svd_kernels.h"

namespace kvx {

// num(s) / den(s) for polynomials of degrees n_num and n_den, coefficients
// of the highest power first: Horner evaluation and Smith's complex
// division. A vanishing denominator gives +-infinity or NaN, never a trap.
void EvalTransferFunction(const double* num, int32_t n_num, const double* den, int32_t n_den,
                          double s_re, double s_im, double* out_re, double* out_im);

// Doubles of work for the transfer-function estimators of degree n: the
// roots (2n), a copy of the polynomial (n + 1) and the root finder's area.
constexpr int64_t TfEstimateWork(int64_t n) { return n * n + 4 * n + 1; }
// Doubles of work for the state-space estimators of order n: the
// eigenvalue routine's pivots (n), the eigenvalues (2n) and a copy of A.
constexpr int64_t SsEstimateWork(int64_t n) { return n * n + 3 * n; }

// Sum of the moduli of the roots of p (degree n); 0 below degree 1.
double SumRootMagnitudes(const double* p, int32_t n, double* work);

// Frequency range [*wmin, *wmax] from the poles of den (degree n) or the
// eigenvalues of A (n x n), in the poles' units. log_axis narrows the range
// to four decades, a linear axis starts at 0 when it spans more than one.
void EstimateTfFrequencyRange(const double* den, int32_t n, bool log_axis, double* wmin,
                              double* wmax, double* work);
void EstimateSsFrequencyRange(const double* a, int32_t n, bool log_axis, double* wmin,
                              double* wmax, double* work);

// Time span of a response: the sum of 10 / |pole| over the poles away from
// the origin, at most 1e6; 10 for a model without poles. The discrete-time
// versions map each pole z to log(z) / ts first. 0 when every pole is
// within 1e-3 of the origin (of z = 1).
double EstimateTfTimeSpan(const double* den, int32_t n, double* work);
double EstimateDiscreteTfTimeSpan(const double* den, int32_t n, double ts, double* work);
double EstimateSsTimeSpan(const double* a, int32_t n, double* work);
double EstimateDiscreteSsTimeSpan(const double* a, int32_t n, double ts, double* work);

// Doubles of work for EvalStateSpaceResponse: sI - A (2n^2), C (sI - A)^-1
// (2nm) and the division's pivots.
constexpr int64_t SsResponseWork(int64_t n, int64_t m) { return 2 * n * n + 2 * n * m + n; }
// Doubles of work for EvalStateSpaceSingularValues: sI - A, then the
// response G (2 max(n^2, mp)), C (sI - A)^-1 (2nm), and behind it the
// pivots and the singular-value routine's area.
constexpr int64_t SsSingularValuesWork(int64_t n, int64_t p, int64_t m) {
  return 2 * std::max(n * n, m * p) + 2 * n * m + std::max(n, ComplexSingularValuesWork(m, p));
}

// C (sI - A)^-1 B + D at s for a single input: B is n x 1, C m x n, D m x 1
// or null (zero); the m complex values go to out_re and out_im.
void EvalStateSpaceResponse(const double* a, const double* b, const double* c, const double* d,
                            int32_t n, int32_t m, double s_re, double s_im, double* out_re,
                            double* out_im, double* work);

// The singular values of the m x p response C (sI - A)^-1 B + D at s (B is
// n x p, D m x p or null), in descending order, into out (p doubles; p - m
// of them 0 when m < p). False when the singular values do not converge.
[[nodiscard]] bool EvalStateSpaceSingularValues(const double* a, const double* b,
                                                const double* c, const double* d, int32_t n,
                                                int32_t p, int32_t m, double s_re, double s_im,
                                                double* out, double* work);

}  // namespace kvx
