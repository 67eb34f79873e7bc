// Polynomials as coefficient arrays, highest power first (a[0]·x^n + ... +
// a[n]); complex coefficients and roots as separate arrays of real and
// imaginary parts. Coefficients from roots, characteristic polynomials of
// matrices, and roots through the eigenvalues of the companion matrix with a
// Laguerre iteration with deflation as fallback. Nothing allocates; the
// leading coefficient must be non-zero.
#pragma once

#include <cstdint>

namespace kvx {

// What a root finder or characteristic polynomial found: only real roots
// (or real coefficients), complex ones, or no convergence (the outputs are
// then incomplete).
enum class PolyStatus : uint8_t { kReal, kComplex, kNoConvergence };

// Starting points the Laguerre fallbacks try for one root before they give up.
inline constexpr int32_t kLaguerreAttempts = 30;
// Iterations of one Laguerre refinement.
inline constexpr int32_t kLaguerreIterations = 200;

// c (n + 1) := the coefficients of (x - r0)···(x - r[n-1]).
void BuildPolyFromRealRoots(const double* r, int32_t n, double* c);
// The complex twin; true when every root with a non-zero imaginary part has a
// later partner with the negated imaginary part (the caller may then treat c
// as real). The first n bytes of c_re serve as marks meanwhile.
bool BuildPolyFromComplexRoots(const double* r_re, const double* r_im, int32_t n, double* c_re,
                               double* c_im);

// c (n + 1) := det(x·I - A) of a real A (destroyed) from its eigenvalues;
// the imaginary parts are left at work + 3n. work holds 4n + 1 doubles.
// kReal when the eigenvalues pair up, kNoConvergence when they fail.
[[nodiscard]] PolyStatus ComputeCharPoly(double* a, int32_t n, double* c, double* work);
// det(x·I - A) of a complex A (destroyed) by similarity to companion form
// through the pivot vector p (n ints). False when a pivot is zero (the
// reduction then cannot go on; c is not meaningful).
[[nodiscard]] bool ComputeComplexCharPoly(double* a_re, double* a_im, int32_t n, double* c_re,
                                          double* c_im, int32_t* p);

// Roots of the real a (n + 1; overwritten only by the fallback); work holds
// n^2 + n doubles. Zero roots from trailing zeros come last.
[[nodiscard]] PolyStatus FindPolyRoots(double* a, int32_t n, double* r_re, double* r_im,
                                       double* work);
// Laguerre iteration with deflation; a is normalised and deflated in place.
[[nodiscard]] PolyStatus FindPolyRootsLaguerre(double* a, int32_t n, double* r_re, double* r_im);
// Roots of complex coefficients; work holds 2n^2 + 2n doubles. False when
// neither the Schur form nor the fallback converges.
[[nodiscard]] bool FindComplexPolyRoots(double* a_re, double* a_im, int32_t n, double* r_re,
                                        double* r_im, double* work);
[[nodiscard]] bool FindComplexPolyRootsLaguerre(double* a_re, double* a_im, int32_t n,
                                                double* r_re, double* r_im);

// One Laguerre refinement of x for the real a (n >= 3); *x_im < 0 on entry
// starts on the real axis; on return it is -1 for a real root or the
// non-negative imaginary part of a conjugate pair. True when converged.
[[nodiscard]] bool RefinePolyRootLaguerre(const double* a, int32_t n, double* x_re,
                                          double* x_im, double tolerance_base);
// The complex twin (no classification).
[[nodiscard]] bool RefineComplexPolyRootLaguerre(const double* a_re, const double* a_im,
                                                 int32_t n, double* x_re, double* x_im,
                                                 double tolerance_base);

}  // namespace kvx
