// Functions of a square matrix through its complex Schur form: the scalar
// principal square root and logarithm applied to the eigenvalues, and the
// Parlett recurrence that completes f(T) of an upper triangular T and
// transforms it back. Complex matrices are separate real and imaginary
// row-major blocks.
#pragma once

#include <cstdint>

namespace kvx {

// The principal square root of re + i·im (a negative real gives +i·sqrt).
void PrincipalSquareRoot(double re, double im, double* out_re, double* out_im);
// ln|z| + i·atan2(im, re); 0 gives -Inf.
void PrincipalLogarithm(double re, double im, double* out_re, double* out_im);

// F := U·f(T)·U^H, where F holds f(t_ii) on its diagonal and zeros
// elsewhere and T (upper triangular) is destroyed. *significant_imag
// (optional) := 1 when F's imaginary part is significant, *estimate := the
// error estimate in [eps, 1]. An entry between two exactly equal
// eigenvalues stays 0 when the recurrence gives nothing to divide (as for a
// diagonal block); false when it does (a Jordan-like block, whose function
// needs derivatives of f), F then holding the unresolved entries as 0.
[[nodiscard]] bool ParlettMatrixFunction(double* tr, double* ti, const double* ur,
                                         const double* ui, int32_t n, double* fr, double* fi,
                                         uint8_t* significant_imag, double* estimate);

}  // namespace kvx
