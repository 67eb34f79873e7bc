// Gaussian elimination with partial pivoting on row-major doubles
// (lu_kernels.h): left and right division, real and complex (the real left
// division in panels and tiles, its row updates built for SSE2, AVX2 and
// AVX-512 and chosen at run time), determinants and the packed LU
// factorisation. Callers: the matrix operators (corelib matrix_ops.cpp), expm
// and the Lyapunov solvers (engine/kernels), the linear-algebra, control and
// simplex built-ins (numeric/) and pointer tracking (plotting/).
#include "engine/kernels/lu_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "engine/kernels/vector_support.h"

namespace kvx {
namespace {

using Index = std::ptrdiff_t;

// The real left division eliminates in panels of this many steps, and
// applies them to the rows below the panel through tiles of this many
// columns.
constexpr Index kPanelSteps = 32;
constexpr Index kTileColumns = 128;

// Row (or column) among k .. n-1 whose magnitude is strictly the largest,
// the first of equal maxima; k when every magnitude is NaN.
template <typename Magnitude>
Index ChoosePivot(Index k, Index n, Magnitude magnitude) {
  Index pivot = k;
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

// Which of two NaNs a product keeps is left open: the compiler may swap the
// operands of a multiplication, and does so differently in a vector loop
// and in its scalar remainder. So that every build and instruction set gives
// the same bits, a NaN factor of the real elimination stands for its whole
// product; with a number as factor the product has at most one NaN operand.
void ScaleRow(double* x, Index c0, Index c1, double recip) {
  if (std::isnan(recip)) {
    for (Index c = c0; c < c1; ++c) x[c] = recip;
  } else {
    for (Index c = c0; c < c1; ++c) x[c] *= recip;
  }
}

// x[c] := x[c] − f·y[c] for the columns c0 .. c1-1, a NaN f as its product.
void SubtractMultiple(double* __restrict x, const double* y, double f, Index c0, Index c1) {
  if (std::isnan(f)) {
    for (Index c = c0; c < c1; ++c) x[c] -= f;
  } else {
    for (Index c = c0; c < c1; ++c) x[c] -= f * y[c];
  }
}

void IdentityPermutation(int32_t* perm, Index n) {
  for (Index i = 0; i < n; ++i) perm[i] = static_cast<int32_t>(i);
}

// x := x·(rr + i·ri) for the complex number (xr, xi).
inline void MulComplex(double& xr, double& xi, double rr, double ri) {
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

// dst[c] := (…((dst[c] − f0·s0[c]) − f1·s1[c]) …) − f7·s7[c] for the
// columns t0 .. t1-1: eight row updates one after the other, each element
// held in a register across them. One instantiation per instruction set
// (vector width only: products and differences stay separate roundings).
using SubtractEightRowsFn = void (*)(double* __restrict dst, const double* f,
                                     const double* const* src, Index t0, Index t1);

[[gnu::always_inline]] inline void SubtractEightRowsBody(double* __restrict dst, const double* f,
                                                        const double* const* src, Index t0,
                                                        Index t1) {
  const double f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3];
  const double f4 = f[4], f5 = f[5], f6 = f[6], f7 = f[7];
  const double *s0 = src[0], *s1 = src[1], *s2 = src[2], *s3 = src[3];
  const double *s4 = src[4], *s5 = src[5], *s6 = src[6], *s7 = src[7];
  for (Index c = t0; c < t1; ++c) {
    double v = dst[c];
    v -= f0 * s0[c];
    v -= f1 * s1[c];
    v -= f2 * s2[c];
    v -= f3 * s3[c];
    v -= f4 * s4[c];
    v -= f5 * s5[c];
    v -= f6 * s6[c];
    v -= f7 * s7[c];
    dst[c] = v;
  }
}
__attribute__((target("avx512f"))) void SubtractEightRowsAvx512(double* __restrict dst,
                                                               const double* f,
                                                               const double* const* src,
                                                               Index t0, Index t1) {
  SubtractEightRowsBody(dst, f, src, t0, t1);
}
__attribute__((target("avx2"))) void SubtractEightRowsAvx2(double* __restrict dst, const double* f,
                                                          const double* const* src, Index t0,
                                                          Index t1) {
  SubtractEightRowsBody(dst, f, src, t0, t1);
}
void SubtractEightRowsSse2(double* __restrict dst, const double* f, const double* const* src,
                          Index t0, Index t1) {
  SubtractEightRowsBody(dst, f, src, t0, t1);
}
SubtractEightRowsFn ChooseSubtractEightRows() {
  if (Vectors().avx512f) return &SubtractEightRowsAvx512;
  if (Vectors().avx2) return &SubtractEightRowsAvx2;
  return &SubtractEightRowsSse2;
}

// Row updates gathered for one destination row: dst loses f[i]·src[i] for i
// in order over the columns t0 .. t1-1, eight at a time. A NaN factor is
// applied at once (after the updates gathered before it), as its product.
struct RowUpdates {
  static constexpr int kMax = 8;
  SubtractEightRowsFn subtract_eight = ChooseSubtractEightRows();
  double f[kMax];
  const double* src[kMax];
  int count = 0;

  void Apply(double* __restrict dst, Index t0, Index t1) {
    if (count == kMax) {
      subtract_eight(dst, f, src, t0, t1);
    } else {
      for (int i = 0; i < count; ++i) SubtractMultiple(dst, src[i], f[i], t0, t1);
    }
    count = 0;
  }
  // Adds one update, applying the eight gathered when full.
  void Add(double fi, const double* si, double* dst, Index t0, Index t1) {
    if (std::isnan(fi)) {
      Apply(dst, t0, t1);
      SubtractMultiple(dst, si, fi, t0, t1);
      return;
    }
    f[count] = fi;
    src[count] = si;
    if (++count == kMax) Apply(dst, t0, t1);
  }
};

// Vector types of the register-blocked kernel, one per instruction set;
// unaligned loads and stores go through memcpy.
typedef double Vec8 __attribute__((vector_size(64)));
typedef double Vec4 __attribute__((vector_size(32)));
typedef double Vec2 __attribute__((vector_size(16)));

// The most source rows whose updates one kernel call applies.
constexpr Index kChunkRows = 64;

// Up to four destination rows at once: dst[r][c] := (…(dst[r][c] −
// f[r·count]·src[0][c]) …) − f[r·count + count−1]·src[count−1][c] for the
// columns c .. c1-1, in steps of U vectors, each element held in a register
// across the updates (the same product and difference, in the same order,
// as one update at a time). Returns the first column not done.
template <typename V, int R, int U>
[[gnu::always_inline]] inline Index UpdateColumnBlocks(double* const* dst, const double* f,
                                                      const double* const* src, Index count,
                                                      Index c, Index c1) {
  constexpr Index kLanes = static_cast<Index>(sizeof(V) / sizeof(double));
  constexpr Index kStep = kLanes * U;
  for (; c + kStep <= c1; c += kStep) {
    V acc[R][U];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
      for (int u = 0; u < U; ++u) __builtin_memcpy(&acc[r][u], dst[r] + c + u * kLanes, sizeof(V));
    for (Index k = 0; k < count; ++k) {
      V s[U];
#pragma GCC unroll 4
      for (int u = 0; u < U; ++u) __builtin_memcpy(&s[u], src[k] + c + u * kLanes, sizeof(V));
#pragma GCC unroll 4
      for (int r = 0; r < R; ++r) {
        const double fr = f[r * count + k];
#pragma GCC unroll 4
        for (int u = 0; u < U; ++u) acc[r][u] -= fr * s[u];
      }
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
      for (int u = 0; u < U; ++u) __builtin_memcpy(dst[r] + c + u * kLanes, &acc[r][u], sizeof(V));
  }
  return c;
}

// R destination rows over the columns c0 .. c1-1: blocks of U vectors, then
// single vectors, then narrower ones, then single elements (the lanes are
// separate elements, so every width gives the same bits).
template <typename V, int R, int U>
[[gnu::always_inline]] inline void UpdateRowsBody(double* const* dst, const double* f,
                                                  const double* const* src, Index count, Index c0,
                                                  Index c1) {
  Index c = UpdateColumnBlocks<V, R, U>(dst, f, src, count, c0, c1);
  c = UpdateColumnBlocks<V, R, 1>(dst, f, src, count, c, c1);
  if constexpr (sizeof(V) > sizeof(Vec4))
    c = UpdateColumnBlocks<Vec4, R, 1>(dst, f, src, count, c, c1);
  if constexpr (sizeof(V) > sizeof(Vec2))
    c = UpdateColumnBlocks<Vec2, R, 1>(dst, f, src, count, c, c1);
  for (; c < c1; ++c) {
    double v[R];
    for (int r = 0; r < R; ++r) v[r] = dst[r][c];
    for (Index k = 0; k < count; ++k) {
      const double s = src[k][c];
      for (int r = 0; r < R; ++r) v[r] -= f[r * count + k] * s;
    }
    for (int r = 0; r < R; ++r) dst[r][c] = v[r];
  }
}

// Four destination rows (`four`) or one; per instruction set the widest
// vectors and as many rows and vectors per block as its registers hold.
using UpdateRowsFn = void (*)(bool four, double* const* dst, const double* f,
                              const double* const* src, Index count, Index c0, Index c1);

__attribute__((target("avx512f"))) void UpdateRowsAvx512(bool four, double* const* dst,
                                                         const double* f, const double* const* src,
                                                         Index count, Index c0, Index c1) {
  if (four) {
    UpdateRowsBody<Vec8, 4, 4>(dst, f, src, count, c0, c1);
  } else {
    UpdateRowsBody<Vec8, 1, 4>(dst, f, src, count, c0, c1);
  }
}
__attribute__((target("avx2"))) void UpdateRowsAvx2(bool four, double* const* dst, const double* f,
                                                    const double* const* src, Index count,
                                                    Index c0, Index c1) {
  if (four) {
    UpdateRowsBody<Vec4, 4, 2>(dst, f, src, count, c0, c1);
  } else {
    UpdateRowsBody<Vec4, 1, 4>(dst, f, src, count, c0, c1);
  }
}
void UpdateRowsSse2(bool four, double* const* dst, const double* f, const double* const* src,
                    Index count, Index c0, Index c1) {
  if (four) {
    UpdateRowsBody<Vec2, 4, 2>(dst, f, src, count, c0, c1);
  } else {
    UpdateRowsBody<Vec2, 1, 4>(dst, f, src, count, c0, c1);
  }
}

// Row updates of groups of destination rows: row r loses f[r·count + k]·
// src[k] for k in order, a zero factor skipping its update and a NaN factor
// applied as its product. Four rows whose factors are all nonzero numbers
// go through the register-blocked kernel, other rows one at a time.
class BlockUpdates {
 public:
  BlockUpdates() {
    if (Vectors().avx512f) {
      update_ = &UpdateRowsAvx512;
    } else if (Vectors().avx2) {
      update_ = &UpdateRowsAvx2;
    }
  }

  // Bit r set when row r's `count` factors (of f, rows × count) are all
  // nonzero numbers.
  static unsigned PlainRows(const double* f, Index rows, Index count) {
    unsigned plain = 0;
    for (Index r = 0; r < rows; ++r) {
      bool ok = true;
      for (Index k = 0; k < count; ++k) ok &= f[r * count + k] != 0.0 && !std::isnan(f[r * count + k]);
      plain |= ok ? 1u << r : 0u;
    }
    return plain;
  }

  // dst: `rows` ≤ 4 rows; f: rows × count factors, `plain` their PlainRows.
  void Apply(double* const* dst, Index rows, const double* f, unsigned plain,
             const double* const* src, Index count, Index c0, Index c1) {
    if (count == 0 || c0 >= c1) return;
    if (plain == 0xF) {
      update_(true, dst, f, src, count, c0, c1);
      return;
    }
    for (Index r = 0; r < rows; ++r) {
      const double* const fr = f + r * count;
      if ((plain >> r) & 1u) {
        update_(false, dst + r, fr, src, count, c0, c1);
        continue;
      }
      for (Index k = 0; k < count; ++k)
        if (fr[k] != 0.0) single_.Add(fr[k], src[k], dst[r], c0, c1);
      single_.Apply(dst[r], c0, c1);
    }
  }

  // One row: dst loses f[k]·src[k] for k in order.
  void ApplyRow(double* dst, const double* f, const double* const* src, Index count, Index c0,
                Index c1) {
    Apply(&dst, 1, f, PlainRows(f, 1, count), src, count, c0, c1);
  }

 private:
  UpdateRowsFn update_ = &UpdateRowsSse2;
  RowUpdates single_;
};

// Elimination steps k0 .. k1-1 (their pivot rows chosen: perm[k] is the
// row of step k, its multipliers stored below the diagonal of A) applied to
// `width` columns of the rows of x (stride `stride`), which are columns of A
// right of the steps' own or the right-hand side. Each element receives the
// updates of the steps in their order, the pivot row of step k its scaling
// after the updates of the steps before k, as when each step sweeps every
// column. The steps' own rows first, one by one; then the rows below them
// in batches, four at a time through tiles of columns, so that the pivot
// rows of the steps stay in cache.
void ApplyEliminationSteps(const double* a, Index n, const int32_t* perm, Index k0, Index k1,
                           double* x, Index stride, Index width) {
  constexpr Index kBatchGroups = 16;
  BlockUpdates block;
  const Index count = k1 - k0;
  const double* src[kPanelSteps];
  for (Index k = k0; k < k1; ++k) src[k - k0] = x + perm[k] * stride;
  for (Index p = k0; p < k1; ++p) {
    const double* const arow = a + perm[p] * n;
    double* const row = x + perm[p] * stride;
    block.ApplyRow(row, arow + k0, src, p - k0, 0, width);
    ScaleRow(row, 0, width, 1.0 / arow[p]);
  }
  double* dst[kBatchGroups][4];
  double f[kBatchGroups][4 * kPanelSteps];
  unsigned plain[kBatchGroups];
  Index rows[kBatchGroups];
  for (Index batch = k1; batch < n; batch += 4 * kBatchGroups) {
    const Index groups = std::min(kBatchGroups, (n - batch + 3) / 4);
    for (Index g = 0; g < groups; ++g) {
      const Index p = batch + 4 * g;
      rows[g] = std::min<Index>(4, n - p);
      for (Index r = 0; r < rows[g]; ++r) {
        dst[g][r] = x + perm[p + r] * stride;
        const double* const arow = a + perm[p + r] * n;
        for (Index k = k0; k < k1; ++k) f[g][r * count + k - k0] = arow[k];
      }
      plain[g] = BlockUpdates::PlainRows(f[g], rows[g], count);
    }
    for (Index t0 = 0; t0 < width; t0 += kTileColumns) {
      const Index t1 = std::min(width, t0 + kTileColumns);
      for (Index g = 0; g < groups; ++g)
        block.Apply(dst[g], rows[g], f[g], plain[g], src, count, t0, t1);
    }
  }
}

// Every step's elimination on the n x width block x, A already eliminated.
void ForwardSubstituteRows(const double* a, Index n, const int32_t* perm, double* x, Index width) {
  for (Index k0 = 0; k0 < n; k0 += kPanelSteps)
    ApplyEliminationSteps(a, n, perm, k0, std::min(n, k0 + kPanelSteps), x, width, width);
}

// The back substitution on the eliminated rows of x (n rows of `width`; the
// row at position j is x + row_of(j)·width): the row at j loses f·the row
// at k for every k > j, k descending, f the scaled element (perm[j], k) of
// A's upper triangle. Rows four at a time from the last: first the rows
// after the four, then those among them.
template <typename RowOf>
void BackSubstituteRows(const double* a, Index n, const int32_t* perm, double* x, Index width,
                        RowOf row_of) {
  BlockUpdates block;
  double* dst[4];
  const double* src[kChunkRows];
  double f[4 * kChunkRows];
  for (Index top = n - 2; top >= 0; top -= 4) {
    const Index rows = std::min<Index>(4, top + 1);
    for (Index r = 0; r < rows; ++r) dst[r] = x + row_of(top - r) * width;
    for (Index high = n - 1; high > top; high -= kChunkRows) {
      const Index count = std::min(kChunkRows, high - top);
      for (Index i = 0; i < count; ++i) src[i] = x + row_of(high - i) * width;
      for (Index r = 0; r < rows; ++r) {
        const double* const arow = a + perm[top - r] * n;
        for (Index i = 0; i < count; ++i) f[r * count + i] = arow[high - i];
      }
      block.Apply(dst, rows, f, BlockUpdates::PlainRows(f, rows, count), src, count, 0, width);
    }
    for (Index r = 1; r < rows; ++r) {
      const double* const arow = a + perm[top - r] * n;
      for (Index i = 0; i < r; ++i) {
        src[i] = x + row_of(top - i) * width;
        f[i] = arow[top - i];
      }
      block.ApplyRow(dst[r], f, src, r, 0, width);
    }
  }
}

// Step k of a panel on the panel's columns k+1 .. k1-1 of the rows after
// the pivot row: row r loses f·prow for f its element k (a zero f skips
// the row, a NaN f is applied as its product). One instantiation per
// instruction set.
using PanelStepFn = void (*)(double* a, Index n, const int32_t* perm, Index k, Index k1,
                             const double* prow);
[[gnu::always_inline]] inline void PanelStepBody(double* a, Index n, const int32_t* perm, Index k,
                                                 Index k1, const double* prow) {
  for (Index r = k + 1; r < n; ++r) {
    double* const row = a + perm[r] * n;
    const double f = row[k];
    if (f != 0.0) SubtractMultiple(row, prow, f, k + 1, k1);
  }
}
__attribute__((target("avx512f"))) void PanelStepAvx512(double* a, Index n, const int32_t* perm,
                                                        Index k, Index k1, const double* prow) {
  PanelStepBody(a, n, perm, k, k1, prow);
}
__attribute__((target("avx2"))) void PanelStepAvx2(double* a, Index n, const int32_t* perm,
                                                   Index k, Index k1, const double* prow) {
  PanelStepBody(a, n, perm, k, k1, prow);
}
void PanelStepSse2(double* a, Index n, const int32_t* perm, Index k, Index k1,
                   const double* prow) {
  PanelStepBody(a, n, perm, k, k1, prow);
}
PanelStepFn ChoosePanelStep() {
  if (Vectors().avx512f) return &PanelStepAvx512;
  if (Vectors().avx2) return &PanelStepAvx2;
  return &PanelStepSse2;
}

// The elimination of A alone, in panels of kPanelSteps steps: each panel's
// steps on its own columns, which choose the pivots, then on the columns to
// its right. perm[k] receives the row of step k; row perm[p] keeps its
// multipliers left of column p, its pivot at p and its scaled upper part.
void EliminateInPanels(double* a, Index n, int32_t* perm) {
  const PanelStepFn panel_step = ChoosePanelStep();
  IdentityPermutation(perm, n);
  for (Index k0 = 0; k0 < n; k0 += kPanelSteps) {
    const Index k1 = std::min(n, k0 + kPanelSteps);
    for (Index k = k0; k < k1; ++k) {
      const Index pivot =
          ChoosePivot(k, n, [&](Index r) { return std::fabs(a[perm[r] * n + k]); });
      std::swap(perm[k], perm[pivot]);
      double* const prow = a + perm[k] * n;
      ScaleRow(prow, k + 1, k1, 1.0 / prow[k]);
      panel_step(a, n, perm, k, k1, prow);
    }
    ApplyEliminationSteps(a, n, perm, k0, k1, a + k1, n, n - k1);
  }
}

// True when every multiplier of the eliminated A and every reciprocal of a
// pivot is finite.
bool FiniteFactors(const double* a, Index n, const int32_t* perm) {
  for (Index p = 0; p < n; ++p) {
    const double* const arow = a + perm[p] * n;
    for (Index k = 0; k < p; ++k)
      if (!std::isfinite(arow[k])) return false;
    if (!std::isfinite(1.0 / arow[p])) return false;
  }
  return true;
}

// Whether the n x n block b is the identity, its zeros all +0.
bool IsIdentity(const double* b, Index n) {
  for (Index i = 0; i < n; ++i)
    for (Index j = 0; j < n; ++j) {
      const double v = b[i * n + j];
      if (i == j ? v != 1.0 : (v != 0.0 || std::signbit(v))) return false;
    }
  return true;
}

// The elimination of the identity B (its zeros +0) by the eliminated A,
// every factor finite, in the order of the pivots: the row and column of
// step p at position p. Row p then holds e_p less the updates from the rows
// k < p, each nonzero only in columns 0 .. k; the updates that the dense
// elimination makes in the other columns subtract a finite multiple of a
// zero from a +0 or from the 1 of e_p, which leaves them unchanged, so they
// are skipped (a row still receives its scaling over every column, which
// gives its zeros their sign). The back substitution then runs over every
// column, and the columns go back to natural order at the end.
void InvertEliminated(double* a, double* b, Index n, const int32_t* perm) {
  BlockUpdates block;
  double* dst[4];
  const double* src[kChunkRows];
  double f[4 * kChunkRows];
  for (Index p0 = 0; p0 < n; p0 += 4) {
    const Index rows = std::min<Index>(4, n - p0);
    for (Index r = 0; r < rows; ++r) dst[r] = b + (p0 + r) * n;
    for (Index low = 0; low < p0; low += kChunkRows) {
      const Index count = std::min(kChunkRows, p0 - low);
      for (Index i = 0; i < count; ++i) {
        src[i] = b + (low + i) * n;
        for (Index r = 0; r < rows; ++r) f[r * count + i] = a[perm[p0 + r] * n + low + i];
      }
      block.Apply(dst, rows, f, BlockUpdates::PlainRows(f, rows, count), src, count, 0,
                  low + count);
    }
    for (Index i = 0; i < rows; ++i) src[i] = b + (p0 + i) * n;
    for (Index r = 0; r < rows; ++r) {
      const Index p = p0 + r;
      const double* const arow = a + perm[p] * n;
      block.ApplyRow(dst[r], arow + p0, src, r, 0, p);
      ScaleRow(dst[r], 0, n, 1.0 / arow[p]);
    }
  }
  BackSubstituteRows(a, n, perm, b, n, [](Index j) { return j; });
  for (Index i = 0; i < n; ++i) {
    double* const row = b + i * n;
    std::copy(row, row + n, a);
    for (Index j = 0; j < n; ++j) row[perm[j]] = a[j];
  }
}

}  // namespace

void SolveRealLeftDivision(double* a, double* b, int32_t n32, int32_t m32, int32_t* perm,
                           bool complex_b) {
  const Index n = n32, m = m32;
  EliminateInPanels(a, n, perm);
  if (!complex_b && m == n && IsIdentity(b, n) && FiniteFactors(a, n, perm)) {
    InvertEliminated(a, b, n, perm);
    return;
  }
  double* const blocks[2] = {b, complex_b ? b + n * m : nullptr};
  const int nblocks = complex_b ? 2 : 1;
  const auto row_of = [perm](Index j) { return static_cast<Index>(perm[j]); };
  for (int q = 0; q < nblocks; ++q) {
    ForwardSubstituteRows(a, n, perm, blocks[q], m);
    BackSubstituteRows(a, n, perm, blocks[q], m, row_of);
  }
  // A's first row serves as the temporary row now.
  for (int q = 0; q < nblocks; ++q) ReorderRows(blocks[q], n, m, perm, a);
}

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
      return re * re + im * im;
    });
    std::swap(perm[k], perm[pivot]);
    const Index pk = perm[k] * n;
    const double pr = ar[pk + k], pi = ai[pk + k];
    const double d = pr * pr + pi * pi;
    const double rr = pr / d, ri = -pi / d;
    for (Index c = k + 1; c < n; ++c) MulComplex(ar[pk + c], ai[pk + c], rr, ri);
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
  const Index n = n32, m = m32;
  IdentityPermutation(perm, n);
  for (Index k = 0; k < n; ++k) {
    const double* const arow = a + k * n;
    const Index pivot = ChoosePivot(k, n, [&](Index j) { return std::fabs(arow[perm[j]]); });
    std::swap(perm[k], perm[pivot]);
    const Index pk = perm[k];
    const double recip = 1.0 / arow[pk];
    for (Index i = k + 1; i < n; ++i) a[i * n + pk] *= recip;
    for (Index i = 0; i < m; ++i) b[i * n + pk] *= recip;
    for (Index i = k + 1; i < n; ++i) {
      double* const row = a + i * n;
      for (Index j = k + 1; j < n; ++j) {
        const double f = arow[perm[j]];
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
  ReorderColumns(br, n, m, perm, ar);
  ReorderColumns(bi, n, m, perm, ar);
}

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

void SwapRows(double* a, std::ptrdiff_t n, std::ptrdiff_t p, std::ptrdiff_t q) {
  for (std::ptrdiff_t c = 0; c < n; ++c) std::swap(a[p * n + c], a[q * n + c]);
}

}  // namespace

void FactorRealLU(double* a, int32_t m, int32_t n, int32_t* p) {
  using I = std::ptrdiff_t;
  const I M = m, N = n;
  for (I i = 0; i < M; ++i) p[i] = static_cast<int32_t>(i);
  for (I k = 0; k < M - 1 && k < N; ++k) {
    const I pivot = ChooseFactorPivot(k, M, [&](I r) { return std::fabs(a[r * N + k]); });
    std::swap(p[k], p[pivot]);
    if (pivot != k) SwapRows(a, N, k, pivot);
    const double d = a[k * N + k];
    if (!(d != 0.0) || std::isnan(d)) continue;
    for (I r = k + 1; r < M; ++r) {
      const double l = a[r * N + k] / d;
      a[r * N + k] = l;
      for (I c = k + 1; c < N; ++c) a[r * N + c] -= l * a[k * N + c];
    }
  }
}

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
