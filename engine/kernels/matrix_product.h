// Matrix product kernels shared by the matrix operators and the matrix
// functions. Every element of C is summed with k ascending from a zero
// accumulator, exactly as the plain triple loop does, so results are
// bit-identical to it; the loops are only reordered and vectorised.
#pragma once

#include <cstdint>

namespace kvx {

// C := A·B for a real m x n A and a real n x p B, all row-major; C (m x p)
// is overwritten and must not overlap A or B. For a large product B's
// blocks are copied first into memory of its own (without that memory B is
// read where it lies, with the same results).
void RealMatrixProduct(int32_t m, int32_t n, int32_t p, const double* a, const double* b,
                       double* c);

// The same for complex A, B and C, each its real block followed by its
// imaginary block; per k the real part gains A_re·B_re − A_im·B_im and the
// imaginary part A_im·B_re + A_re·B_im.
void ComplexMatrixProduct(int32_t m, int32_t n, int32_t p, const double* a, const double* b,
                          double* c);

}  // namespace kvx
