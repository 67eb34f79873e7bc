// Dense Gaussian elimination with partial pivoting on row-major double
// matrices: left and right division, real and complex, the determinant and
// the packed LU factorisation.
// A complex matrix is its real block followed by its imaginary block. The
// kernels work in place, take the pivot vector (n ints) from the caller,
// never fail and do not test for singularity: a zero pivot gives Inf/NaN.
#pragma once

#include <cstdint>

namespace kvx {

// B := inv(A)·B for a real n x n A and an n x m B; with complex_b, B's
// imaginary block (at B + n·m) undergoes the same row operations. A is
// destroyed (its first n doubles serve as a temporary column at the end).
void SolveRealLeftDivision(double* a, double* b, int32_t n, int32_t m, int32_t* perm,
                           bool complex_b);

// B := inv(A)·B for a complex n x n A and a complex n x m B.
void SolveComplexLeftDivision(double* a, double* b, int32_t n, int32_t m, int32_t* perm);

// B := B·inv(A) for a real n x n A and a real m x n B (no imaginary block;
// a complex B is solved by passing 2m rows).
void SolveRealRightDivision(double* a, double* b, int32_t n, int32_t m, int32_t* perm);

// B := B·inv(A) for a complex n x n A and a complex m x n B.
void SolveComplexRightDivision(double* a, double* b, int32_t n, int32_t m, int32_t* perm);

// *det := det(A) of a real n x n A (1 for n = 0); A is overwritten.
void ComputeRealDeterminant(double* a, double* det, int32_t n, int32_t* perm);

// (*det_re, *det_im) := det(A) of a complex A given as its two blocks.
void ComputeComplexDeterminant(double* a_re, double* a_im, double* det_re, double* det_im,
                               int32_t n, int32_t* perm);

// Packed LU factors of the row-permuted m x n A in place: U on and above
// the diagonal, the multipliers of the unit lower L below it; p (m ints)
// receives the input row that ends at each position. Zero pivots skip
// their column.
void FactorRealLU(double* a, int32_t m, int32_t n, int32_t* p);
void FactorComplexLU(double* ar, double* ai, int32_t m, int32_t n, int32_t* p);

}  // namespace kvx
