// Cholesky factorisation A = R^H·R of a symmetric (Hermitian) positive
// definite row-major matrix, in place. Only the upper triangle is read; the
// strictly lower triangle serves as working storage and is cleared at the
// end.
#pragma once

#include <cstdint>

namespace kvx {

// True and R in a; false when a pivot is not positive (or NaN), with a
// partly overwritten.
[[nodiscard]] bool FactorRealCholesky(double* a, int32_t n);
// The complex twin; also false when the diagonal is not real (A is then
// not Hermitian), before anything is changed.
[[nodiscard]] bool FactorComplexCholesky(double* ar, double* ai, int32_t n);

}  // namespace kvx
