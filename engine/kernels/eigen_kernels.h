// Eigenvalues of real square row-major matrices: elimination to Hessenberg
// form and the double-shift QR iteration (eigenvalues only), the cyclic
// Jacobi method for symmetric matrices (with optional eigenvectors), and
// balancing by powers of two. The kernels work in place, allocate nothing
// and take their scratch from the caller.
#pragma once

#include <cstdint>

namespace kvx {

// Double-shift steps allowed per order of the matrix (one budget for all
// eigenvalues).
inline constexpr int32_t kHessenbergQrStepsPerOrder = 30;

// a (n x n, destroyed) -> eigenvalues wr[k] + i·wi[k] in the order they
// deflate; pivots holds n ints. False when the step budget is used up (the
// values above the row where it stopped are valid).
[[nodiscard]] bool HessenbergQrEigen(double* a, int32_t n, int32_t* pivots, double* wr,
                                     double* wi,
                                     int32_t steps_per_order = kHessenbergQrStepsPerOrder);

// Upper Hessenberg form by stabilised elementary eliminations; the
// multipliers stay below the subdiagonal, pivots[1 .. n-2] get the pivot rows.
void EliminateToHessenberg(double* a, int32_t n, int32_t* pivots);

// The double-shift QR iteration on an upper Hessenberg a (destroyed; what
// lies below the subdiagonal is ignored). False as for HessenbergQrEigen.
[[nodiscard]] bool HessenbergQrIterate(double* a, int32_t n, double eps, double* wr, double* wi,
                                       int32_t steps_per_order = kHessenbergQrStepsPerOrder);

// Eigenvalues d (in the order of the diagonal they grew from) and, when v
// is given, unit eigenvectors as the columns of v, of the symmetric a (only
// its upper triangle is read and it is destroyed); work holds 2n doubles.
void JacobiEigen(double* a, int32_t n, double* d, double* v, double* work);

// D^-1·A·D with D = diag(scale), powers of two, so that each row and the
// matching column have comparable norms; im is null for a real matrix.
void BalanceMatrix(double* re, double* im, int32_t n, double* scale);

}  // namespace kvx
