// Cholesky factorisation A = R^H·R of a symmetric (Hermitian) positive
// definite row-major matrix, in place. Only the upper triangle is read (for
// a complex matrix only the real parts of the diagonal); the strictly lower
// triangle serves as working storage and is cleared at the end.
#pragma once

#include <cstdint>

namespace kvx {

// True and R in a; false when a pivot is not positive (or NaN), with a
// partly overwritten.
[[nodiscard]] bool FactorRealCholesky(double* a, int32_t n);
// The complex twin; R's diagonal keeps the imaginary parts given on A's.
[[nodiscard]] bool FactorComplexCholesky(double* ar, double* ai, int32_t n);

}  // namespace kvx
