// Converters between the engine's matrix layout (row by row, the real block
// followed by the imaginary block; im null for a real matrix) and LAPACK's
// (column by column with a leading dimension, complex elements interleaved).
// "col m x n" is LAPACK's layout with leading dimension m, "col ld" with an
// explicit one; indices count from 0.
#pragma once

#include <cstdint>

#include "numeric/linalg/lapack/lapack_routines.h"

namespace kvx {

// ---- Engine layout to LAPACK's -----------------------------------------------------
// dst[i + j*m] := src[i*n + j]
void CopyRealToColMajor(const double* src, double* dst, int32_t m, int32_t n);
// dst[i + j*ld] := src[i*n + j]
void CopyRealToColMajorLd(const double* src, double* dst, int32_t ld, int32_t m, int32_t n);
// dst[i + j*m] := (re, im or 0)[i*n + j]
void CopySplitToInterleaved(const double* re, const double* im, LapackComplex* dst, int32_t m,
                            int32_t n);
void CopySplitToInterleavedLd(const double* re, const double* im, LapackComplex* dst, int32_t ld,
                              int32_t m, int32_t n);
// dst[k] := src[k]: the engine m x n matrix read as col n x m, its transpose.
void CopyRealAsTransposed(const double* src, double* dst, int32_t m, int32_t n);
// dst[i*ld + j] := src[i*n + j]: the transpose as col n x m with leading dimension ld.
void CopyRealAsTransposedLd(const double* src, double* dst, int32_t ld, int32_t m, int32_t n);
// dst[k] := (re[k], im[k] or 0): the transpose, interleaved.
void CopySplitToInterleavedAsTransposed(const double* re, const double* im, LapackComplex* dst,
                                        int32_t m, int32_t n);
// dst[k] := (re[k], -im[k] or 0): the conjugate transpose.
void CopySplitToInterleavedConjAsTransposed(const double* re, const double* im,
                                            LapackComplex* dst, int32_t m, int32_t n);
// dst[i*ld + j] := (re[i*n + j], -im[i*n + j] or 0)
void CopySplitToInterleavedConjAsTransposedLd(const double* re, const double* im,
                                              LapackComplex* dst, int32_t ld, int32_t m,
                                              int32_t n);
void SetRealIdentity(double* dst, int32_t n);
void SetComplexIdentity(LapackComplex* dst, int32_t n);

// ---- LAPACK's layout to the engine's -----------------------------------------------
// dst[i*n + j] := src[i + j*m]
void CopyColMajorToReal(const double* src, double* dst, int32_t m, int32_t n);
// dst[i*n + j] := src[i + j*ld]
void CopyColMajorToRealLd(const double* src, int32_t ld, double* dst, int32_t m, int32_t n);
// re, im[i*n + j] := parts of src[i + j*m]; the imaginary parts are dropped without im.
void CopyInterleavedToSplit(const LapackComplex* src, double* re, double* im, int32_t m,
                            int32_t n);
void CopyInterleavedToSplitLd(const LapackComplex* src, int32_t ld, double* re, double* im,
                              int32_t m, int32_t n);
// dst[k] := src[k] for k < m*n (a col n x m result read as engine m x n is its transpose).
void CopyRealPlain(const double* src, double* dst, int32_t m, int32_t n);
// dst[i + j*m] := src[i + j*ld]: col ld to col m x n (as engine n x m: the transpose).
void CompactColMajorLd(const double* src, int32_t ld, double* dst, int32_t m, int32_t n);
// re[k], im[k] := parts of src[k]
void CopyInterleavedToSplitAsTransposed(const LapackComplex* src, double* re, double* im,
                                        int32_t m, int32_t n);
// re[k] := real part, im[k] := -imaginary part of src[k]
void CopyInterleavedToSplitConj(const LapackComplex* src, double* re, double* im, int32_t m,
                                int32_t n);
// re, im[i + j*m] := real part, -imaginary part of src[i + j*ld] (as engine n x m: the
// conjugate transpose).
void CopyInterleavedToSplitConjLd(const LapackComplex* src, int32_t ld, double* re, double* im,
                                  int32_t m, int32_t n);
// Engine m x n zeros with dst[k*n + k] := vec[k] for k < min(m, n).
void MakeRealDiagonal(const double* vec, double* dst, int32_t m, int32_t n);
void MakeComplexDiagonal(const LapackComplex* vec, double* re, double* im, int32_t m, int32_t n);
// From col m x n: row i of dst gets src(i, j) for j <= i, 0 for i < j < n.
void ExtractRealLower(const double* src, double* dst, int32_t m, int32_t n);
void ExtractComplexLower(const LapackComplex* src, double* re, double* im, int32_t m, int32_t n);
// As ExtractRealLower, row i of the triangle written into row perm[i] of dst.
void ExtractRealLowerPermuted(const double* src, double* dst, int32_t m, int32_t n,
                              const LapackInt* perm);
void ExtractComplexLowerPermuted(const LapackComplex* src, double* re, double* im, int32_t m,
                                 int32_t n, const LapackInt* perm);
// From col m x n: row i of dst gets 0 for j < i and src(i, j) for i <= j < n.
void ExtractRealUpper(const double* src, double* dst, int32_t m, int32_t n);
void ExtractRealUpperLd(const double* src, int32_t ld, double* dst, int32_t m, int32_t n);
void ExtractComplexUpper(const LapackComplex* src, double* re, double* im, int32_t m, int32_t n);
void ExtractComplexUpperLd(const LapackComplex* src, int32_t ld, double* re, double* im,
                           int32_t m, int32_t n);
// dst[k] := +Inf for k < m*n.
void FillWithInf(double* dst, int32_t m, int32_t n);
// LAPACK's real eigenvector matrix (col n x n) to engine n x n complex
// vectors: a column with wi[j] = 0 (or NaN) is real; a pair j, j+1 with
// wi[j] != 0 holds the real and imaginary parts of a conjugate pair.
void UnpackRealEigenvectors(const double* vr, const double* wi, double* re, double* im,
                            int32_t n);

}  // namespace kvx
