// Matrix exponential by scaling and squaring with a (6, 6) Padé approximant,
// real and complex, and a scalar raised to a matrix power. Matrices are
// row-major n x n doubles; a complex matrix is its real block followed by its
// imaginary block. Inputs are destroyed, work areas come from the caller, and
// nothing fails: overflow and singular Padé denominators give Inf/NaN.
#pragma once

#include <cstdint>

namespace kvx {

// Doubles of work that the exponential kernels need.
constexpr int64_t RealExponentialWork(int64_t n) { return n + 2 * n * n; }
constexpr int64_t ComplexExponentialWork(int64_t n) { return 2 * n + 4 * n * n; }

// Largest row sum of magnitudes (0 for n = 0).
double InfinityNorm(const double* a, int32_t n);
// Largest row sum of moduli of a complex matrix given as two blocks.
double ComplexInfinityNorm(const double* a_re, const double* a_im, int32_t n);

// r := exp(a); work holds RealExponentialWork(n) doubles.
void MatrixExponential(double* a, int32_t n, double* r, double* work);
// r := exp(a) for complex a and r; work holds ComplexExponentialWork(n) doubles.
void ComplexMatrixExponential(double* a, int32_t n, double* r, double* work);

// r := s^a = exp(ln(s)·a) for a real s (a negative s gives NaN elements).
void RaiseScalarToMatrix(double s, double* a, int32_t n, double* r, double* work);
// r := z^a = exp(ln(z)·a) for a complex z and a complex a.
void RaiseComplexScalarToMatrix(double z_re, double z_im, double* a, int32_t n, double* r,
                                double* work);

}  // namespace kvx
