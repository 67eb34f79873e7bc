/*
 * Moves matrices between row-major storage with separate real and imaginary blocks and LAPACK's
 * column-major storage with interleaved complex elements, and builds identities, diagonals,
 * triangles and eigenvector matrices in these layouts. Real reordering copies go through
 * Transpose, which picks a vector kernel at run time; complex ones run element by element, tiled
 * or in plain loops. The caller supplies buffers large enough for the result, and the source and
 * destination of a reordering copy must not overlap. Variants without a leading dimension mostly
 * forward to their Ld twins, passing the row count as ld.
 */
#include "numeric/linalg/lapack/lapack_layout.h"

#include <immintrin.h>

#include <limits>

#include "engine/kernels/vector_support.h"

namespace kvx {
namespace {

// Index arithmetic in 64 bits: m*n fits, m*ld may pass 2^31.
inline int64_t At(int64_t i, int64_t j, int64_t ld) { return i + j * ld; }

// Visits every (i, j) of an m x n matrix tile by tile, so that a copy between
// the row-major and the column-major layout touches few cache lines at once.
constexpr int64_t kTile = 32;
template <typename Visit>
void ForEachTiled(int64_t m, int64_t n, Visit visit) {
  for (int64_t i0 = 0; i0 < m; i0 += kTile)
    for (int64_t j0 = 0; j0 < n; j0 += kTile) {
      // The last tile in either direction is cut short: with m = 70 the tiles cover rows 0..31,
      // 32..63 and 64..69. With m or n equal to 0 the loops never call visit.
      const int64_t i1 = i0 + kTile < m ? i0 + kTile : m;
      const int64_t j1 = j0 + kTile < n ? j0 + kTile : n;
      for (int64_t i = i0; i < i1; ++i)
        for (int64_t j = j0; j < j1; ++j) visit(i, j);
    }
}

// dst[c * dst_stride + r] := src[r * src_stride + c] for r < rows, c < cols:
// a transposing copy, 32 x 32 tiles at a time, each tile in 4 x 4 blocks
// turned in AVX registers (2 x 2 blocks in SSE2 ones without AVX2), so that
// every load and store moves a run of neighbouring doubles.
inline void TransposeEdge(const double* src, int64_t src_stride, double* dst, int64_t dst_stride,
                          int64_t r0, int64_t r1, int64_t c0, int64_t c1) {
  // Scalar fallback for the strips that a vector block does not fill; the bounds are absolute
  // indices into the whole matrix, so src and dst are passed unshifted.
  for (int64_t r = r0; r < r1; ++r)
    for (int64_t c = c0; c < c1; ++c) dst[c * dst_stride + r] = src[r * src_stride + c];
}

// The target attribute lets this one function use AVX2 whatever the build flags are, so it may run
// only after the processor check in Transpose.
__attribute__((target("avx2"))) void TransposeAvx2(const double* src, int64_t src_stride,
                                                  double* dst, int64_t dst_stride, int64_t rows,
                                                  int64_t cols) {
  for (int64_t r0 = 0; r0 < rows; r0 += kTile)
    for (int64_t c0 = 0; c0 < cols; c0 += kTile) {
      const int64_t r1 = r0 + kTile < rows ? r0 + kTile : rows;
      const int64_t c1 = c0 + kTile < cols ? c0 + kTile : cols;
      int64_t r = r0;
      // Whole groups of 4 rows come first. In a 6 x 7 tile the blocks cover rows 0..3, columns
      // 0..3; the first edge call takes columns 4..6 of those rows, the second takes rows 4..5 in
      // full.
      for (; r + 4 <= r1; r += 4) {
        const double* s = src + r * src_stride;
        int64_t c = c0;
        for (; c + 4 <= c1; c += 4) {
          const __m256d a = _mm256_loadu_pd(s + c);
          const __m256d b = _mm256_loadu_pd(s + src_stride + c);
          const __m256d e = _mm256_loadu_pd(s + 2 * src_stride + c);
          const __m256d f = _mm256_loadu_pd(s + 3 * src_stride + c);
          // The unpacks work within 128-bit halves: ab0 = a0 b0 a2 b2 and ab1 = a1 b1 a3 b3, and
          // likewise for e and f. Joining the low halves (0x20) then gives a0 b0 e0 f0, source
          // column 0, and the high halves (0x31) of the same pair give a2 b2 e2 f2, column 2.
          const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
          const __m256d ef0 = _mm256_unpacklo_pd(e, f), ef1 = _mm256_unpackhi_pd(e, f);
          // Row and column swap roles here: source column c selects the destination run, and
          // source row r the offset in it.
          double* d = dst + c * dst_stride + r;
          _mm256_storeu_pd(d, _mm256_permute2f128_pd(ab0, ef0, 0x20));
          _mm256_storeu_pd(d + dst_stride, _mm256_permute2f128_pd(ab1, ef1, 0x20));
          _mm256_storeu_pd(d + 2 * dst_stride, _mm256_permute2f128_pd(ab0, ef0, 0x31));
          _mm256_storeu_pd(d + 3 * dst_stride, _mm256_permute2f128_pd(ab1, ef1, 0x31));
        }
        TransposeEdge(src, src_stride, dst, dst_stride, r, r + 4, c, c1);
      }
      TransposeEdge(src, src_stride, dst, dst_stride, r, r1, c0, c1);
    }
}

// Same scheme as TransposeAvx2 with 2 x 2 blocks, so at most one row and one column per tile are
// left to TransposeEdge. SSE2 belongs to the x86-64 baseline and needs no target attribute.
void TransposeSse2(const double* src, int64_t src_stride, double* dst, int64_t dst_stride,
                   int64_t rows, int64_t cols) {
  for (int64_t r0 = 0; r0 < rows; r0 += kTile)
    for (int64_t c0 = 0; c0 < cols; c0 += kTile) {
      const int64_t r1 = r0 + kTile < rows ? r0 + kTile : rows;
      const int64_t c1 = c0 + kTile < cols ? c0 + kTile : cols;
      int64_t r = r0;
      for (; r + 2 <= r1; r += 2) {
        const double* s = src + r * src_stride;
        int64_t c = c0;
        for (; c + 2 <= c1; c += 2) {
          const __m128d a = _mm_loadu_pd(s + c), b = _mm_loadu_pd(s + src_stride + c);
          double* d = dst + c * dst_stride + r;
          // For rows a0 a1 and b0 b1 the low unpack gives a0 b0, source column c, and the high one
          // a1 b1, column c + 1.
          _mm_storeu_pd(d, _mm_unpacklo_pd(a, b));
          _mm_storeu_pd(d + dst_stride, _mm_unpackhi_pd(a, b));
        }
        TransposeEdge(src, src_stride, dst, dst_stride, r, r + 2, c, c1);
      }
      TransposeEdge(src, src_stride, dst, dst_stride, r, r1, c0, c1);
    }
}

void Transpose(const double* src, int64_t src_stride, double* dst, int64_t dst_stride,
               int64_t rows, int64_t cols) {
  // Both kernels only move doubles without arithmetic, so the choice affects speed and not the
  // result.
  if (Vectors().avx2)
    TransposeAvx2(src, src_stride, dst, dst_stride, rows, cols);
  else
    TransposeSse2(src, src_stride, dst, dst_stride, rows, cols);
}

}  // namespace

void CopyRealToColMajor(const double* src, double* dst, int32_t m, int32_t n) {
  CopyRealToColMajorLd(src, dst, m, m, n);
}

void CopyRealToColMajorLd(const double* src, double* dst, int32_t ld, int32_t m, int32_t n) {
  // Source rows lie n apart and destination columns ld apart. With m = 2, n = 3, ld = 4, element
  // (1, 2) goes from src[5] to dst[9]; the slots for rows m..ld-1 of each column keep their old
  // contents.
  Transpose(src, n, dst, ld, m, n);
}

void CopySplitToInterleaved(const double* re, const double* im, LapackComplex* dst, int32_t m,
                            int32_t n) {
  CopySplitToInterleavedLd(re, im, dst, m, m, n);
}

void CopySplitToInterleavedLd(const double* re, const double* im, LapackComplex* dst, int32_t ld,
                              int32_t m, int32_t n) {
  ForEachTiled(m, n, [&](int64_t i, int64_t j) {
    // A null im marks a real matrix, whose elements get a zero imaginary part. The product i * n
    // is formed in 64 bits because i is int64_t.
    dst[At(i, j, ld)] = {re[i * n + j], im != nullptr ? im[i * n + j] : 0.0};
  });
}

void CopyRealAsTransposed(const double* src, double* dst, int32_t m, int32_t n) {
  CopyRealPlain(src, dst, m, n);
}

void CopyRealAsTransposedLd(const double* src, double* dst, int32_t ld, int32_t m, int32_t n) {
  // Needs ld >= n, or one run would overwrite the next. With n = 3 and ld = 4, src[3] lands in
  // dst[4] and dst[3] is left as it was.
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) dst[i * ld + j] = src[i * n + j];
}

void CopySplitToInterleavedAsTransposed(const double* re, const double* im, LapackComplex* dst,
                                        int32_t m, int32_t n) {
  // One factor is widened before multiplying: 50000 x 50000 gives 2500000000, which would overflow
  // int32_t.
  const int64_t count = int64_t{m} * n;
  for (int64_t k = 0; k < count; ++k) dst[k] = {re[k], im != nullptr ? im[k] : 0.0};
}

void CopySplitToInterleavedConjAsTransposed(const double* re, const double* im,
                                            LapackComplex* dst, int32_t m, int32_t n) {
  // The leading dimension is n, not m, because the transposed matrix has n rows.
  CopySplitToInterleavedConjAsTransposedLd(re, im, dst, n, m, n);
}

void CopySplitToInterleavedConjAsTransposedLd(const double* re, const double* im,
                                              LapackComplex* dst, int32_t ld, int32_t m,
                                              int32_t n) {
  // Negation applies only when im is present: a stored 0.0 becomes -0.0, while a null im yields
  // +0.0.
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j)
      dst[i * ld + j] = {re[i * n + j], im != nullptr ? -im[i * n + j] : 0.0};
}

void SetRealIdentity(double* dst, int32_t n) {
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < n; ++i) dst[At(i, j, n)] = i == j ? 1.0 : 0.0;
}

void SetComplexIdentity(LapackComplex* dst, int32_t n) {
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < n; ++i) dst[At(i, j, n)] = {i == j ? 1.0 : 0.0, 0.0};
}

void CopyColMajorToReal(const double* src, double* dst, int32_t m, int32_t n) {
  CopyColMajorToRealLd(src, m, dst, m, n);
}

void CopyColMajorToRealLd(const double* src, int32_t ld, double* dst, int32_t m, int32_t n) {
  // The same kernel serves the way back by treating the n source columns, ld apart, as its rows;
  // hence the swapped counts n, m. With m = 2, n = 3, ld = 4, src[9] returns to dst[5].
  Transpose(src, ld, dst, n, n, m);
}

void CopyInterleavedToSplit(const LapackComplex* src, double* re, double* im, int32_t m,
                            int32_t n) {
  CopyInterleavedToSplitLd(src, m, re, im, m, n);
}

void CopyInterleavedToSplitLd(const LapackComplex* src, int32_t ld, double* re, double* im,
                              int32_t m, int32_t n) {
  ForEachTiled(m, n, [&](int64_t i, int64_t j) {
    const LapackComplex z = src[At(i, j, ld)];
    re[i * n + j] = z.re;
    if (im != nullptr) im[i * n + j] = z.im;
  });
}

void CopyRealPlain(const double* src, double* dst, int32_t m, int32_t n) {
  const int64_t count = int64_t{m} * n;
  for (int64_t k = 0; k < count; ++k) dst[k] = src[k];
}

void CompactColMajorLd(const double* src, int32_t ld, double* dst, int32_t m, int32_t n) {
  // With m <= ld the write index never passes the read index, so columns close up towards the
  // front in ascending order. For m = 2, ld = 4, src[4] moves to dst[2].
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) dst[At(i, j, m)] = src[At(i, j, ld)];
}

// Unlike CopyInterleavedToSplit, this writes im unconditionally, so both output blocks must exist.
void CopyInterleavedToSplitAsTransposed(const LapackComplex* src, double* re, double* im,
                                        int32_t m, int32_t n) {
  const int64_t count = int64_t{m} * n;
  for (int64_t k = 0; k < count; ++k) {
    re[k] = src[k].re;
    im[k] = src[k].im;
  }
}

// Storage order stays as it is, so the result read row by row is the n x m conjugate transpose.
// Both re and im are required.
void CopyInterleavedToSplitConj(const LapackComplex* src, double* re, double* im, int32_t m,
                                int32_t n) {
  const int64_t count = int64_t{m} * n;
  for (int64_t k = 0; k < count; ++k) {
    re[k] = src[k].re;
    im[k] = -src[k].im;
  }
}

void CopyInterleavedToSplitConjLd(const LapackComplex* src, int32_t ld, double* re, double* im,
                                  int32_t m, int32_t n) {
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) {
      const LapackComplex z = src[At(i, j, ld)];
      // Output is packed with stride m, which drops the padding between source columns.
      re[At(i, j, m)] = z.re;
      im[At(i, j, m)] = -z.im;
    }
}

void MakeRealDiagonal(const double* vec, double* dst, int32_t m, int32_t n) {
  const int64_t count = int64_t{m} * n;
  for (int64_t k = 0; k < count; ++k) dst[k] = 0.0;
  const int32_t d = m < n ? m : n;
  // Diagonal elements lie n + 1 apart: a 2 x 3 matrix gets dst[0] and dst[4]. Stopping at min(m,
  // n) keeps the writes inside the matrix, and vec must hold that many values.
  for (int64_t k = 0; k < d; ++k) dst[k * n + k] = vec[k];
}

void MakeComplexDiagonal(const LapackComplex* vec, double* re, double* im, int32_t m, int32_t n) {
  const int64_t count = int64_t{m} * n;
  for (int64_t k = 0; k < count; ++k) re[k] = im[k] = 0.0;
  const int32_t d = m < n ? m : n;
  for (int64_t k = 0; k < d; ++k) {
    re[k * n + k] = vec[k].re;
    im[k * n + k] = vec[k].im;
  }
}

void ExtractRealLower(const double* src, double* dst, int32_t m, int32_t n) {
  // The diagonal is copied as stored; where a LAPACK factor merely implies a unit diagonal, the
  // ones have to be stored separately. For m < n the columns from m on come out zero.
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) dst[i * n + j] = j <= i ? src[At(i, j, m)] : 0.0;
}

void ExtractComplexLower(const LapackComplex* src, double* re, double* im, int32_t m, int32_t n) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      const LapackComplex z = j <= i ? src[At(i, j, m)] : LapackComplex{0.0, 0.0};
      re[i * n + j] = z.re;
      im[i * n + j] = z.im;
    }
}

void ExtractRealLowerPermuted(const double* src, double* dst, int32_t m, int32_t n,
                              const LapackInt* perm) {
  for (int64_t i = 0; i < m; ++i) {
    // Entries of perm count from 0 and must form a permutation of 0..m-1, otherwise some rows of
    // dst stay unwritten. With perm = {2, 0, 1}, triangle row 0 becomes dst row 2. LAPACK's pivot
    // lists are successive 1-based swaps and do not fit here directly.
    double* row = dst + int64_t{perm[i]} * n;
    for (int64_t j = 0; j < n; ++j) row[j] = j <= i ? src[At(i, j, m)] : 0.0;
  }
}

void ExtractComplexLowerPermuted(const LapackComplex* src, double* re, double* im, int32_t m,
                                 int32_t n, const LapackInt* perm) {
  for (int64_t i = 0; i < m; ++i) {
    const int64_t row = int64_t{perm[i]} * n;
    for (int64_t j = 0; j < n; ++j) {
      const LapackComplex z = j <= i ? src[At(i, j, m)] : LapackComplex{0.0, 0.0};
      re[row + j] = z.re;
      im[row + j] = z.im;
    }
  }
}

void ExtractRealUpper(const double* src, double* dst, int32_t m, int32_t n) {
  ExtractRealUpperLd(src, m, dst, m, n);
}

void ExtractRealUpperLd(const double* src, int32_t ld, double* dst, int32_t m, int32_t n) {
  // Whatever src holds below the diagonal, such as the multipliers or reflectors LAPACK leaves
  // there, is replaced by zeros. An m below the source's row count takes just the top m rows.
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) dst[i * n + j] = j >= i ? src[At(i, j, ld)] : 0.0;
}

void ExtractComplexUpper(const LapackComplex* src, double* re, double* im, int32_t m, int32_t n) {
  ExtractComplexUpperLd(src, m, re, im, m, n);
}

void ExtractComplexUpperLd(const LapackComplex* src, int32_t ld, double* re, double* im,
                           int32_t m, int32_t n) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      const LapackComplex z = j >= i ? src[At(i, j, ld)] : LapackComplex{0.0, 0.0};
      re[i * n + j] = z.re;
      im[i * n + j] = z.im;
    }
}

void FillWithInf(double* dst, int32_t m, int32_t n) {
  const int64_t count = int64_t{m} * n;
  for (int64_t k = 0; k < count; ++k) dst[k] = std::numeric_limits<double>::infinity();
}

void UnpackRealEigenvectors(const double* vr, const double* wi, double* re, double* im,
                            int32_t n) {
  for (int64_t j = 0; j < n;) {
    // Two comparisons instead of wi[j] != 0 make NaN count as real, since both are false for it.
    // The bound on j + 1 keeps the last column from reading past vr.
    const bool pair = (wi[j] < 0 || wi[j] > 0) && j + 1 < n;
    for (int64_t i = 0; i < n; ++i) {
      const double a = vr[At(i, j, n)];
      re[i * n + j] = a;
      im[i * n + j] = 0.0;
      if (pair) {
        const double b = vr[At(i, j + 1, n)];
        // Both vectors share the real part a and differ in the sign of b. Column j gets +b because
        // LAPACK puts the eigenvalue with positive imaginary part first in a pair.
        re[i * n + j + 1] = a;
        im[i * n + j] = b;
        im[i * n + j + 1] = -b;
      }
    }
    // A pair fills two output columns at once, so its second column must be skipped: wi = {0, 2,
    // -2} is handled at j = 0 and j = 1 only.
    j += pair ? 2 : 1;
  }
}

}  // namespace kvx
