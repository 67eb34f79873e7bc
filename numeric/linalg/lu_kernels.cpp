/*
 * Dense Gaussian elimination with partial pivoting on row-major matrices: it solves A·X = B and
 * X·A = B, computes determinants and factors a rectangular A into L and U. The solvers and
 * determinants swap no data; they reorder the index array perm and reach rows or columns through
 * it, so position k means perm[k] in storage. A solver eliminates forward, substitutes backward,
 * then puts B in natural order with the spent A as scratch space. The two LU routines swap rows in
 * memory instead, so that the factors lie in plain order. Complex values are split into a real and
 * an imaginary block.
 */
#include "numeric/linalg/lu_kernels.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace kvx {
namespace {

using Index = std::ptrdiff_t;

// Row (or column) among k .. n-1 whose magnitude is strictly the largest,
// the first of equal maxima; k when every magnitude is NaN.
template <typename Magnitude>
Index ChoosePivot(Index k, Index n, Magnitude magnitude) {
  Index pivot = k;
  // Starting below zero lets a zero magnitude win at k, while a NaN loses to any number:
  // magnitudes NaN, 2, 2 from k = 0 give 1.
  double best = -1.0;
  for (Index r = k; r < n; ++r) {
    const double mag = magnitude(r);
    if (mag > best) {
      best = mag;
      pivot = r;
    }
  }
  return pivot;
}

void IdentityPermutation(int32_t* perm, Index n) {
  for (Index i = 0; i < n; ++i) perm[i] = static_cast<int32_t>(i);
}

// x := x·(rr + i·ri) for the complex number (xr, xi).
inline void MulComplex(double& xr, double& xi, double rr, double ri) {
  // Both parts are computed before either is stored, because im still needs the old xr.
  const double re = xr * rr - xi * ri;
  const double im = xr * ri + xi * rr;
  xr = re;
  xi = im;
}

// x := x − f·y in complex arithmetic.
inline void SubComplexProduct(double& xr, double& xi, double fr, double fi, double yr,
                              double yi) {
  xr -= fr * yr - fi * yi;
  xi -= fr * yi + fi * yr;
}

// Puts the rows of the n x m block b back in natural order: row i of the
// result is row perm[i]; one column at a time through temp (n doubles).
void ReorderRows(double* b, Index n, Index m, const int32_t* perm, double* temp) {
  // Writing straight into place would overwrite rows still to be read, hence the buffer. With perm
  // = {2, 0, 1}, row 0 of the result is stored row 2.
  for (Index c = 0; c < m; ++c) {
    for (Index i = 0; i < n; ++i) temp[i] = b[perm[i] * m + c];
    for (Index i = 0; i < n; ++i) b[i * m + c] = temp[i];
  }
}

// Puts the columns of the m x n block b back in natural order: column j of
// the result is column perm[j]; one row at a time through temp.
void ReorderColumns(double* b, Index n, Index m, const int32_t* perm, double* temp) {
  for (Index i = 0; i < m; ++i) {
    double* row = b + i * n;
    for (Index j = 0; j < n; ++j) temp[j] = row[perm[j]];
    for (Index j = 0; j < n; ++j) row[j] = temp[j];
  }
}

}  // namespace

// Solves A·X = B for a real n x n A and an n x m B, leaving X in b and destroying a; perm needs
// room for n entries. With complex_b the imaginary block starts at b + n·m and gets the same row
// operations as the real one, since a real A never mixes the two. Singularity is not reported: a
// zero pivot makes recip infinite, and Inf or NaN then reaches the result.
void SolveRealLeftDivision(double* a, double* b, int32_t n32, int32_t m32, int32_t* perm,
                           bool complex_b) {
  const Index n = n32, m = m32;
  double* const blocks[2] = {b, complex_b ? b + n * m : nullptr};
  const int nblocks = complex_b ? 2 : 1;
  IdentityPermutation(perm, n);
  for (Index k = 0; k < n; ++k) {
    const Index pivot =
        ChoosePivot(k, n, [&](Index r) { return std::fabs(a[perm[r] * n + k]); });
    std::swap(perm[k], perm[pivot]);
    double* const prow = a + perm[k] * n;
    const double recip = 1.0 / prow[k];
    // Dividing the pivot row makes its diagonal count as 1. Neither that diagonal nor the entries
    // eliminated below it are written, because nothing reads them again.
    for (Index c = k + 1; c < n; ++c) prow[c] *= recip;
    for (int q = 0; q < nblocks; ++q) {
      double* const brow = blocks[q] + perm[k] * m;
      for (Index j = 0; j < m; ++j) brow[j] *= recip;
    }
    for (Index r = k + 1; r < n; ++r) {
      double* const row = a + perm[r] * n;
      const double f = row[k];
      // For finite data a zero factor changes nothing. Skipping it saves the work and keeps an Inf
      // in the pivot row from becoming NaN through 0·Inf.
      if (f == 0.0) continue;
      for (Index c = k + 1; c < n; ++c) row[c] -= f * prow[c];
      for (int q = 0; q < nblocks; ++q) {
        double* const dst = blocks[q] + perm[r] * m;
        const double* const src = blocks[q] + perm[k] * m;
        for (Index j = 0; j < m; ++j) dst[j] -= f * src[j];
      }
    }
  }
  // Back substitution: once the later positions are done, row perm[k] of b is final, and its
  // multiples are taken out of the rows at earlier positions. The unit diagonal makes a division
  // unnecessary.
  for (Index k = n - 1; k >= 0; --k) {
    for (Index j = 0; j < k; ++j) {
      const double f = a[perm[j] * n + k];
      if (f == 0.0) continue;
      for (int q = 0; q < nblocks; ++q) {
        double* const dst = blocks[q] + perm[j] * m;
        const double* const src = blocks[q] + perm[k] * m;
        for (Index c = 0; c < m; ++c) dst[c] -= f * src[c];
      }
    }
  }
  // The factors in a are no longer needed, and its n·n doubles cover the n that the buffer takes.
  for (int q = 0; q < nblocks; ++q) ReorderRows(blocks[q], n, m, perm, a);
}

// The scheme of SolveRealLeftDivision with both matrices complex: the imaginary blocks start at a
// + n·n and b + n·m.
void SolveComplexLeftDivision(double* a, double* b, int32_t n32, int32_t m32, int32_t* perm) {
  const Index n = n32, m = m32;
  double* const ar = a;
  double* const ai = a + n * n;
  double* const br = b;
  double* const bi = b + n * m;
  IdentityPermutation(perm, n);
  for (Index k = 0; k < n; ++k) {
    const Index pivot = ChoosePivot(k, n, [&](Index r) {
      const double re = ar[perm[r] * n + k], im = ai[perm[r] * n + k];
      // Squared magnitudes rank the candidates as the magnitudes would, without a square root.
      return re * re + im * im;
    });
    std::swap(perm[k], perm[pivot]);
    const Index pk = perm[k] * n;
    const double pr = ar[pk + k], pi = ai[pk + k];
    const double d = pr * pr + pi * pi;
    // The reciprocal of the pivot is its conjugate over its squared magnitude: 3 + 4i gives d = 25
    // and 0.12 − 0.16i.
    const double rr = pr / d, ri = -pi / d;
    for (Index c = k + 1; c < n; ++c) MulComplex(ar[pk + c], ai[pk + c], rr, ri);
    // The same stored row starts at perm[k]·n in A but at perm[k]·m in B, so the two offsets are
    // not interchangeable.
    const Index bk = perm[k] * m;
    for (Index j = 0; j < m; ++j) MulComplex(br[bk + j], bi[bk + j], rr, ri);
    for (Index r = k + 1; r < n; ++r) {
      const Index pr_row = perm[r] * n;
      const double fr = ar[pr_row + k], fi = ai[pr_row + k];
      if (fr == 0.0 && fi == 0.0) continue;
      for (Index c = k + 1; c < n; ++c)
        SubComplexProduct(ar[pr_row + c], ai[pr_row + c], fr, fi, ar[pk + c], ai[pk + c]);
      const Index br_row = perm[r] * m;
      for (Index j = 0; j < m; ++j)
        SubComplexProduct(br[br_row + j], bi[br_row + j], fr, fi, br[bk + j], bi[bk + j]);
    }
  }
  for (Index k = n - 1; k >= 0; --k) {
    const Index bk = perm[k] * m;
    for (Index j = 0; j < k; ++j) {
      const double fr = ar[perm[j] * n + k], fi = ai[perm[j] * n + k];
      if (fr == 0.0 && fi == 0.0) continue;
      const Index bj = perm[j] * m;
      for (Index c = 0; c < m; ++c)
        SubComplexProduct(br[bj + c], bi[bj + c], fr, fi, br[bk + c], bi[bk + c]);
    }
  }
  ReorderRows(br, n, m, perm, ar);
  ReorderRows(bi, n, m, perm, ar);
}

// The elimination runs over the columns of A; B's updates are applied row by
// row, which performs the same single update per element and step.
void SolveRealRightDivision(double* a, double* b, int32_t n32, int32_t m32, int32_t* perm) {
  // Solves X·A = B, where b has m rows of n values and receives X. The pivot is sought along row
  // k, so perm orders columns here, not rows.
  const Index n = n32, m = m32;
  IdentityPermutation(perm, n);
  for (Index k = 0; k < n; ++k) {
    // This row stays constant during step k, because the updates below touch only later rows of A.
    const double* const arow = a + k * n;
    const Index pivot = ChoosePivot(k, n, [&](Index j) { return std::fabs(arow[perm[j]]); });
    std::swap(perm[k], perm[pivot]);
    const Index pk = perm[k];
    const double recip = 1.0 / arow[pk];
    // Row k's own entry in the pivot column is left undivided, as it is not read again. The
    // divided entries below it are what the backward pass later reads as factors.
    for (Index i = k + 1; i < n; ++i) a[i * n + pk] *= recip;
    for (Index i = 0; i < m; ++i) b[i * n + pk] *= recip;
    for (Index i = k + 1; i < n; ++i) {
      double* const row = a + i * n;
      for (Index j = k + 1; j < n; ++j) {
        const double f = arow[perm[j]];
        // The factor is row k's undivided entry and row[pk] is already divided by the pivot. With
        // row k = (2, 6) and a later row (4, 5), the 4 becomes 2 and the 5 becomes 5 − 6·2 = −7.
        if (f != 0.0) row[perm[j]] -= f * row[pk];
      }
    }
    for (Index i = 0; i < m; ++i) {
      double* const row = b + i * n;
      for (Index j = k + 1; j < n; ++j) {
        const double f = arow[perm[j]];
        if (f != 0.0) row[perm[j]] -= f * row[pk];
      }
    }
  }
  // In pivot order A is now unit lower triangular, so the last column of X is final first, and its
  // multiples are removed from the columns at earlier positions.
  for (Index k = n - 1; k >= 0; --k) {
    const double* const arow = a + k * n;
    const Index pk = perm[k];
    for (Index i = 0; i < m; ++i) {
      double* const row = b + i * n;
      for (Index j = 0; j < k; ++j) {
        const double f = arow[perm[j]];
        if (f != 0.0) row[perm[j]] -= f * row[pk];
      }
    }
  }
  ReorderColumns(b, n, m, perm, a);
}

// The complex form of SolveRealRightDivision, with the imaginary blocks at a + n·n and b + m·n.
void SolveComplexRightDivision(double* a, double* b, int32_t n32, int32_t m32, int32_t* perm) {
  const Index n = n32, m = m32;
  double* const ar = a;
  double* const ai = a + n * n;
  double* const br = b;
  double* const bi = b + m * n;
  IdentityPermutation(perm, n);
  for (Index k = 0; k < n; ++k) {
    const Index rk = k * n;
    const Index pivot = ChoosePivot(k, n, [&](Index j) {
      const double re = ar[rk + perm[j]], im = ai[rk + perm[j]];
      return re * re + im * im;
    });
    std::swap(perm[k], perm[pivot]);
    const Index pk = perm[k];
    const double pr = ar[rk + pk], pi = ai[rk + pk];
    const double scale = 1.0 / (pr * pr + pi * pi);
    const double rr = pr * scale, ri = -pi * scale;
    for (Index i = k + 1; i < n; ++i) MulComplex(ar[i * n + pk], ai[i * n + pk], rr, ri);
    for (Index i = 0; i < m; ++i) MulComplex(br[i * n + pk], bi[i * n + pk], rr, ri);
    // Applies step k's column operations to rows first .. last-1 of either matrix. Column pk is
    // only read, since pj differs from pk for j > k, so the order of the columns does not matter.
    auto eliminate = [&](double* xr, double* xi, Index first, Index last) {
      for (Index i = first; i < last; ++i) {
        const Index row = i * n;
        for (Index j = k + 1; j < n; ++j) {
          const Index pj = perm[j];
          const double fr = ar[rk + pj], fi = ai[rk + pj];
          if (fr == 0.0 && fi == 0.0) continue;
          SubComplexProduct(xr[row + pj], xi[row + pj], fr, fi, xr[row + pk], xi[row + pk]);
        }
      }
    };
    // A is updated only after row k, which supplies the factors and must keep its values; B takes
    // the step in all its rows.
    eliminate(ar, ai, k + 1, n);
    eliminate(br, bi, 0, m);
  }
  for (Index k = n - 1; k >= 0; --k) {
    const Index rk = k * n;
    const Index pk = perm[k];
    for (Index i = 0; i < m; ++i) {
      const Index row = i * n;
      for (Index j = 0; j < k; ++j) {
        const Index pj = perm[j];
        const double fr = ar[rk + pj], fi = ai[rk + pj];
        if (fr == 0.0 && fi == 0.0) continue;
        SubComplexProduct(br[row + pj], bi[row + pj], fr, fi, br[row + pk], bi[row + pk]);
      }
    }
  }
  // The real block of A serves as the one-row buffer for both parts of B.
  ReorderColumns(br, n, m, perm, ar);
  ReorderColumns(bi, n, m, perm, ar);
}

// Multiplies the pivots and flips the sign at each real exchange; a is overwritten, and n = 0
// gives 1. For [[0, 2], [3, 4]] the first pivot is 3 from row 1, so result is −3; the remaining
// pivot 2 makes it −6.
void ComputeRealDeterminant(double* a, double* det, int32_t n32, int32_t* perm) {
  const Index n = n32;
  double result = 1.0;
  IdentityPermutation(perm, n);
  for (Index k = 0; k < n; ++k) {
    const Index pivot =
        ChoosePivot(k, n, [&](Index r) { return std::fabs(a[perm[r] * n + k]); });
    std::swap(perm[k], perm[pivot]);
    if (pivot != k) result = -result;
    double* const prow = a + perm[k] * n;
    const double p = prow[k];
    result *= p;
    // The product is already zero and no later step can change that, so stopping here also avoids
    // dividing by zero. A NaN pivot does not compare equal to zero and carries on into the result.
    if (p == 0.0) break;
    for (Index c = k + 1; c < n; ++c) prow[c] /= p;
    for (Index r = k + 1; r < n; ++r) {
      double* const row = a + perm[r] * n;
      const double f = row[k];
      for (Index c = k + 1; c < n; ++c) row[c] -= f * prow[c];
    }
  }
  *det = result;
}

// Works like ComputeRealDeterminant, but takes the two blocks of A as separate pointers, which
// need not be adjacent.
void ComputeComplexDeterminant(double* ar, double* ai, double* det_re, double* det_im,
                               int32_t n32, int32_t* perm) {
  const Index n = n32;
  double dr = 1.0, di = 0.0;
  IdentityPermutation(perm, n);
  for (Index k = 0; k < n; ++k) {
    const Index pivot = ChoosePivot(k, n, [&](Index r) {
      const double re = ar[perm[r] * n + k], im = ai[perm[r] * n + k];
      return re * re + im * im;
    });
    std::swap(perm[k], perm[pivot]);
    if (pivot != k) {
      dr = -dr;
      di = -di;
    }
    const Index pk = perm[k] * n;
    const double pr = ar[pk + k], pi = ai[pk + k];
    // The pivot enters the product before the zero test, so that a singular matrix yields zero and
    // not the product so far.
    MulComplex(dr, di, pr, pi);
    if (pr == 0.0 && pi == 0.0) break;
    const double d = pr * pr + pi * pi;
    const double rr = pr / d, ri = -pi / d;
    for (Index c = k + 1; c < n; ++c) MulComplex(ar[pk + c], ai[pk + c], rr, ri);
    for (Index r = k + 1; r < n; ++r) {
      const Index row = perm[r] * n;
      const double fr = ar[row + k], fi = ai[row + k];
      for (Index c = k + 1; c < n; ++c)
        SubComplexProduct(ar[row + c], ai[row + c], fr, fi, ar[pk + c], ai[pk + c]);
    }
  }
  *det_re = dr;
  *det_im = di;
}

}  // namespace kvx

namespace kvx {
namespace {

// Pivot row for column k of an LU factorisation: the diagonal unless a row
// below is strictly larger (a NaN diagonal keeps its row).
template <typename Magnitude>
std::ptrdiff_t ChooseFactorPivot(std::ptrdiff_t k, std::ptrdiff_t m, Magnitude magnitude) {
  std::ptrdiff_t pivot = k;
  // Starting from the diagonal's own value differs from ChoosePivot on NaN: magnitudes NaN, 2, 2
  // from k = 0 give 0 here, because no comparison with NaN succeeds.
  double best = magnitude(k);
  for (std::ptrdiff_t r = k + 1; r < m; ++r) {
    const double mag = magnitude(r);
    if (mag > best) {
      best = mag;
      pivot = r;
    }
  }
  return pivot;
}

// Exchanges whole rows, including the multipliers already stored left of column k; otherwise L
// would no longer match the order recorded in p.
void SwapRows(double* a, std::ptrdiff_t n, std::ptrdiff_t p, std::ptrdiff_t q) {
  for (std::ptrdiff_t c = 0; c < n; ++c) std::swap(a[p * n + c], a[q * n + c]);
}

}  // namespace

// Factors an m x n matrix in place: U on and above the diagonal, the multipliers of L below it,
// L's unit diagonal implied. Row i of L·U is row p[i] of the input. [[1, 2], [3, 4]] becomes [[3,
// 4], [1/3, 2/3]] with p = {1, 0}.
void FactorRealLU(double* a, int32_t m, int32_t n, int32_t* p) {
  using I = std::ptrdiff_t;
  const I M = m, N = n;
  for (I i = 0; i < M; ++i) p[i] = static_cast<int32_t>(i);
  // The last row has nothing below it to eliminate, and a tall matrix runs out of columns first.
  for (I k = 0; k < M - 1 && k < N; ++k) {
    const I pivot = ChooseFactorPivot(k, M, [&](I r) { return std::fabs(a[r * N + k]); });
    std::swap(p[k], p[pivot]);
    if (pivot != k) SwapRows(a, N, k, pivot);
    const double d = a[k * N + k];
    // As the pivot is the largest in its column, a zero one leaves only zeros or NaN below, which
    // can stand as the multipliers; dividing would turn those zeros into NaN. A NaN pivot skips
    // the step too.
    if (!(d != 0.0) || std::isnan(d)) continue;
    for (I r = k + 1; r < M; ++r) {
      const double l = a[r * N + k] / d;
      a[r * N + k] = l;
      for (I c = k + 1; c < N; ++c) a[r * N + c] -= l * a[k * N + c];
    }
  }
}

// Same layout and row order as FactorRealLU, with ar and ai always swapped together.
void FactorComplexLU(double* ar, double* ai, int32_t m, int32_t n, int32_t* p) {
  using I = std::ptrdiff_t;
  const I M = m, N = n;
  for (I i = 0; i < M; ++i) p[i] = static_cast<int32_t>(i);
  for (I k = 0; k < M - 1 && k < N; ++k) {
    const I pivot = ChooseFactorPivot(k, M, [&](I r) {
      const double re = ar[r * N + k], im = ai[r * N + k];
      return re * re + im * im;
    });
    std::swap(p[k], p[pivot]);
    if (pivot != k) {
      SwapRows(ar, N, k, pivot);
      SwapRows(ai, N, k, pivot);
    }
    const double pr = ar[k * N + k], pi = ai[k * N + k];
    const double d = pr * pr + pi * pi;
    if (!(d != 0.0) || std::isnan(d)) continue;
    for (I r = k + 1; r < M; ++r) {
      const double xr = ar[r * N + k], xi = ai[r * N + k];
      // Divides by multiplying with the pivot's conjugate: (5 + 10i) / (3 + 4i) gives 55/25 = 2.2
      // and 10/25 = 0.4.
      const double lr = (xr * pr + xi * pi) / d, li = (xi * pr - xr * pi) / d;
      ar[r * N + k] = lr;
      ai[r * N + k] = li;
      for (I c = k + 1; c < N; ++c) {
        const double yr = ar[k * N + c], yi = ai[k * N + c];
        ar[r * N + c] -= lr * yr - li * yi;
        ai[r * N + c] -= lr * yi + li * yr;
      }
    }
  }
}

}  // namespace kvx
