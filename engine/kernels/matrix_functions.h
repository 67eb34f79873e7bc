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

// An n x n complex matrix addressed by steps: element (i, j) has its parts
// at re[i·row_step + j·col_step] and im[i·row_step + j·col_step]. Serves
// both the engine's split row-major blocks and interleaved column-major
// storage.
struct ComplexMatrixView {
  double* re;
  double* im;
  int64_t row_step;
  int64_t col_step;
  int32_t n;
};

// T := sqrt(T) for an upper triangular T in place (the Schur recurrence:
// r_ii = sqrt(t_ii), r_ij = (t_ij − Σ r_ik·r_kj)/(r_ii + r_jj)); entries
// below the diagonal are neither read nor written. Two zero eigenvalues
// coupled by a non-zero entry have no square root and give non-finite
// entries.
void TriangularSquareRoot(const ComplexMatrixView& t);

// Doubles of work that TriangularLogarithm needs: two complex n x n blocks
// and the complex diagonal.
inline int64_t TriangularLogarithmWork(int32_t n) { return 4 * int64_t{n} * n + 2 * int64_t{n}; }

// T := log(T) for an upper triangular T in place, by inverse scaling and
// squaring: square roots until T is near I, then an 8-point Gauss–Legendre
// (Padé) form of log(I + X), scaled back; the diagonal is the principal
// logarithm of each eigenvalue. A zero eigenvalue gives -Inf on
// its diagonal entry and NaN above the diagonal.
void TriangularLogarithm(const ComplexMatrixView& t, double* work);

// F := U·F·U^H for an F that already holds the whole upper triangular f(T),
// with the realness flag and the estimate as ParlettMatrixFunction gives
// them; T (read for the estimate) is destroyed.
void CompleteTriangularFunction(double* tr, double* ti, const double* ur, const double* ui,
                                int32_t n, double* fr, double* fi, uint8_t* significant_imag,
                                double* estimate);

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
