// Householder reflectors H = I - beta·v·v' (v^H for complex v) built from
// strided vectors and applied to row-major matrices from either side, the
// reduction of a square matrix to upper Hessenberg form and the Householder
// QR factorisation with optional column pivoting, real and complex. Complex
// matrices and vectors are passed as separate real and imaginary blocks.
// The kernels work in place, allocate nothing and never fail.
#pragma once

#include <cstdint>

namespace kvx {

// v, beta from the n >= 1 elements x[0], x[stride], ...: H·x = -sign(x0)·|x|·e1.
void MakeHouseholderVector(const double* x, int32_t n, int32_t stride, double* v,
                           double* beta);
// The complex twin: H·x = -exp(i·arg x0)·|x|·e1.
void MakeComplexHouseholderVector(const double* xr, const double* xi, int32_t n,
                                  int32_t stride, double* vr, double* vi, double* beta);

// A := H·A on rows k .. min(m, e)-1 of the m x n matrix A.
void ApplyHouseholderLeft(double* a, int32_t m, int32_t n, const double* v, double beta,
                          int32_t k, int32_t e);
// A := A·H on columns k .. min(n, e)-1.
void ApplyHouseholderRight(double* a, int32_t m, int32_t n, const double* v, double beta,
                           int32_t k, int32_t e);
void ApplyComplexHouseholderLeft(double* ar, double* ai, int32_t m, int32_t n,
                                 const double* vr, const double* vi, double beta, int32_t k,
                                 int32_t e);
// Columns k .. e-1; callers keep e <= n.
void ApplyComplexHouseholderRight(double* ar, double* ai, int32_t m, int32_t n,
                                  const double* vr, const double* vi, double beta, int32_t k,
                                  int32_t e);

// A (n x n) := H, upper Hessenberg, with A = P·H·P' when P is given; work
// holds n doubles.
void ReduceRealHessenberg(double* a, int32_t n, double* p, double* work);
// The complex twin, A = P·H·P^H; work holds 2n doubles.
void ReduceComplexHessenberg(double* ar, double* ai, int32_t n, double* pr, double* pi,
                             double* work);

// A (m x n) := R with A0·Pc = Q·R; Q (m x m) when given; perm (n ints) when
// given switches column pivoting on (column j of A0·Pc is column perm[j] of
// A0). work holds m doubles, then n more with perm.
void FactorRealQR(double* a, int32_t m, int32_t n, double* q, int32_t* perm, double* work);
// The complex twin; work holds 2m doubles, then n more with perm.
void FactorComplexQR(double* ar, double* ai, int32_t m, int32_t n, double* qr, double* qi,
                     int32_t* perm, double* work);

}  // namespace kvx
