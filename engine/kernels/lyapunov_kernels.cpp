/*
 * Solves A·X + X·B + C = 0, and also A·X·A' - X + C = 0 by turning it into the first form; X
 * replaces C. Orthogonal transforms reduce the coefficients so that Y, the transformed X, comes
 * out one or two columns at a time through dense linear solves. The coefficients are overwritten,
 * and the stages share one caller-supplied work buffer.
 */
#include "engine/kernels/lyapunov_kernels.h"

#include <cstddef>
#include <cstring>

#include "engine/kernels/householder_kernels.h"
#include "engine/kernels/lu_kernels.h"
#include "engine/kernels/schur_kernels.h"

namespace kvx {
namespace {

using Index = std::ptrdiff_t;

void TransposeLyapunovSquare(double* a, Index n) {
  for (Index i = 0; i < n; ++i)
    for (Index j = i + 1; j < n; ++j) {
      const double t = a[i * n + j];
      a[i * n + j] = a[j * n + i];
      a[j * n + i] = t;
    }
}

// c (p x r) := a (p x q) · b (q x r), or a·b' when b_transposed (b r x q).
void Product(const double* a, const double* b, Index p, Index q, Index r, bool b_transposed,
             double* c) {
  // Entries of c are written while a and b are still being read, so c must not overlap either.
  for (Index i = 0; i < p; ++i)
    for (Index j = 0; j < r; ++j) {
      double s = 0.0;
      for (Index k = 0; k < q; ++k) s += a[i * q + k] * (b_transposed ? b[j * q + k] : b[k * r + j]);
      c[i * r + j] = s;
    }
}

// c (p x r) := a' · b with a q x p and b q x r.
void TransposedProduct(const double* a, const double* b, Index p, Index q, Index r, double* c) {
  for (Index i = 0; i < p; ++i)
    for (Index j = 0; j < r; ++j) {
      double s = 0.0;
      for (Index k = 0; k < q; ++k) s += a[k * p + i] * b[k * r + j];
      c[i * r + j] = s;
    }
}

}  // namespace

// A null b means B = A', and m32 is then ignored. False means RealSchur failed; c is still
// untouched at that point.
bool SolveSylvester(double* a, int32_t n32, double* b, int32_t m32, double* c, double* work) {
  const Index n = n32, m = b != nullptr ? m32 : n32;
  double* w0 = work;
  double* w1 = w0 + n * n;
  double* y = w1 + m * m;
  double* rest = y + n * m;
  const double* left = nullptr;  // the left matrix L
  const double* lt = w0;         // its transform
  const double* bt = nullptr;    // the transposed Schur form of the right coefficient
  if (b != nullptr) {
    ReduceRealHessenberg(a, n32, w0, rest);
    // With B' = U·T·U', transposing back gives B = U·T'·U'. Since T' is lower quasi-triangular, a
    // column of Y depends only on those to its right, plus its partner in a 2 x 2 block.
    TransposeLyapunovSquare(b, m);
    if (!RealSchur(b, m32, w1, nullptr, rest)) return false;
    TransposeLyapunovSquare(b, m);
    left = a;
    bt = b;
  } else {
    if (!RealSchur(a, n32, w1, nullptr, rest)) return false;
    TransposeLyapunovSquare(a, n);
    // a now holds T', so w0 gets T back: one Schur form serves both sides.
    for (Index i = 0; i < n; ++i)
      for (Index j = 0; j < n; ++j) w0[i * n + j] = a[j * n + i];
    left = w0;
    lt = w1;
    bt = a;
  }
  const double* u = w1;
  // F := -lt'·(C·U), in C.
  Product(c, u, n, m, m, false, rest);
  TransposedProduct(lt, rest, n, n, m, c);
  for (Index k = 0; k < n * m; ++k) c[k] = -c[k];
  // L·Y + Y·Bt = F, from the last column (pair) to the first.
  int32_t* pivots = reinterpret_cast<int32_t*>(rest);
  // The product held in rest is already consumed, so its space is reused; at most 2n int pivots
  // fit in these 2n doubles.
  double* sys = rest + 2 * n;
  for (Index k = m - 1; k >= 0;) {
    // A nonzero superdiagonal entry marks a 2 x 2 block whose columns must be solved together: n =
    // 3 gives one 6 x 6 system.
    const bool pair = k > 0 && bt[(k - 1) * m + k] != 0.0;
    const Index order = pair ? 2 * n : n;
    double* rhs = sys + order * order;
    std::memset(sys, 0, sizeof(double) * static_cast<size_t>(order * order));
    const Index first = pair ? k - 1 : k;
    for (Index blk = 0; blk < (pair ? 2 : 1); ++blk) {
      const Index col = first + blk;
      for (Index i = 0; i < n; ++i) {
        for (Index j = 0; j < n; ++j) sys[(blk * n + i) * order + blk * n + j] = left[i * n + j];
        sys[(blk * n + i) * order + blk * n + i] += bt[col * m + col];
        double r = c[i * m + col];
        for (Index j = k + 1; j < m; ++j) r -= y[i * m + j] * bt[j * m + col];
        rhs[blk * n + i] = r;
      }
    }
    if (pair) {
      for (Index i = 0; i < n; ++i) {
        // The off-diagonal entries of the block couple the two columns.
        sys[i * order + n + i] = bt[k * m + k - 1];
        sys[(n + i) * order + i] = bt[(k - 1) * m + k];
      }
    }
    SolveRealLeftDivision(sys, rhs, static_cast<int32_t>(order), 1, pivots, false);
    for (Index blk = 0; blk < (pair ? 2 : 1); ++blk)
      for (Index i = 0; i < n; ++i) y[i * m + first + blk] = rhs[blk * n + i];
    k = first - 1;
  }
  // X := lt·(Y·U').
  Product(y, u, n, m, m, true, rest);
  Product(lt, rest, n, n, m, false, c);
  return true;
}

bool SolveDiscreteLyapunov(double* a, int32_t n32, double* c, double* work) {
  const Index n = n32;
  double* w = work;
  int32_t* pivots = reinterpret_cast<int32_t*>(work + n * n);
  for (Index i = 0; i < n; ++i)
    for (Index j = 0; j < n; ++j) {
      w[i * n + j] = a[i * n + j] + (i == j ? 1.0 : 0.0);
      if (i == j) a[i * n + j] -= 1.0;
    }
  // a becomes Ac = inv(A + I)·(A - I). For scalars A = 0.5 and C = 3, Ac = -1/3, C becomes 8/3 and
  // X = 4.
  SolveRealLeftDivision(w, a, n32, n32, pivots, false);
  // W := Ac·C - C; C := (W·Ac' - W) / 2.
  Product(a, c, n, n, n, false, w);
  for (Index k = 0; k < n * n; ++k) w[k] -= c[k];
  Product(w, a, n, n, n, true, c);
  for (Index k = 0; k < n * n; ++k) c[k] = (c[k] - w[k]) / 2.0;
  return SolveSylvester(a, n32, nullptr, n32, c, work);
}

}  // namespace kvx
