// Conversions between the model descriptions of the control code: state
// space to transfer function for one input, transfer function to the
// controllable canonical form, zeros-poles-gain to a cascade of first- and
// second-order sections, and the bilinear substitution of s in a transfer
// function. Polynomials hold the highest power first, matrices are
// row-major; a D of null counts as zero. Nothing allocates.
#pragma once

#include <cstdint>

namespace kvx {

// Doubles of work for SsToTf of order n: a matrix (n^2), the characteristic
// polynomial's area (4n + 1) and its result (n + 1).
constexpr int64_t SsToTfWork(int64_t n) { return n * n + 5 * n + 2; }

// The transfer functions from input iu (0-based) of A (n x n), B (n x p),
// C (m x n), D (m x p or null): den gets the monic characteristic
// polynomial of A (n + 1 coefficients); num (null: not wanted) gets m rows
// of n + 1 coefficients with D, of n without. False when an eigenvalue
// iteration does not converge (the results are then incomplete).
[[nodiscard]] bool SsToTf(const double* a, const double* b, const double* c, const double* d,
                          int32_t iu, int32_t n, int32_t p, int32_t m, double* work, double* num,
                          double* den);

// The controllable canonical form of m numerators (rows of n_num + 1
// coefficients, n_num <= n) over den (n + 1 coefficients): A (n x n),
// B (n x 1), C (m x n), D (m x 1); B, C and D may be null when not wanted.
// A zero den[0] gives infinities or NaN.
void TfToSs(const double* num, int32_t n_num, int32_t m, const double* den, int32_t n, double* a,
            double* b, double* c, double* d);

// The cascade realisation of k (s - z1)... / (s - p1)... with np >= nz: A
// (np x np), B (np x 1), C (1 x np), D (1 x 1); the first section placed
// sits next to the output. The zero and pole lists (imaginary parts null
// when real) are consumed. False when a complex zero or pole lacks its exact
// conjugate among the later ones.
[[nodiscard]] bool ZpToSs(double* z_re, double* z_im, int32_t nz, double* p_re, double* p_im,
                          int32_t np, double k, double* a, double* b, double* c, double* d);

// (c z + d)^n_den num(s) and (c z + d)^n_den den(s) at s = (a z + b)/(c z + d),
// each of n_den + 1 coefficients (a numerator of higher degree loses its
// leading n_num - n_den coefficients); with normalise and a denominator
// result, both are divided by the leading denominator coefficient. work
// holds n_den + 1 doubles and may be den itself (each coefficient is read
// before it is overwritten). Either result may be null.
void SubstituteBilinear(const double* num, int32_t n_num, const double* den, int32_t n_den,
                        double a, double b, double c, double d, bool normalise, double* num_out,
                        double* den_out, double* work);

}  // namespace kvx
