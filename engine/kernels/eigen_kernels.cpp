/*
 * Finds eigenvalues of dense row-major matrices in place. A general real matrix goes through
 * EliminateToHessenberg and then HessenbergQrIterate, which HessenbergQrEigen calls in that order;
 * a symmetric one goes to JacobiEigen, which can also give the eigenvectors. BalanceMatrix is a
 * separate scaling step for real or complex matrices. The Jacobi rotations run through row and
 * strided loops built for several vector widths, and the widest one the processor reports is
 * chosen at run time.
 */
#include "engine/kernels/eigen_kernels.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "engine/kernels/vector_support.h"

namespace kvx {
namespace {

using Index = std::ptrdiff_t;

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kBalanceLow = 1.7763568394002505e-15;  // 2^-49
constexpr double kBalanceHigh = 562949953421312.0;      // 2^49

// The Jacobi rotation of the pair (g, h).
inline void Rotate(double& g, double& h, double s, double tau) {
  // With tau = s / (1 + c) this equals c·g - s·h and s·g + c·h, written as small corrections to
  // the old values. Both are copied first because each result needs both.
  const double gg = g, hh = h;
  g = gg - s * (hh + gg * tau);
  h = hh + s * (gg - hh * tau);
}

// The Jacobi rotation of the pairs (x[j], y[j]) for j = 0 .. count-1, of two
// rows that do not overlap. Each pair is rotated as Rotate does it, so the
// wider vector forms give the same results to the last bit.
inline void RotateRowsBody(double* __restrict x, double* __restrict y, Index count, double s,
                           double tau) {
  for (Index j = 0; j < count; ++j) {
    const double gg = x[j], hh = y[j];
    x[j] = gg - s * (hh + gg * tau);
    y[j] = hh + s * (gg - hh * tau);
  }
}
// The attribute allows these instructions in this function alone, so it may be called only where
// Vectors() has reported them.
__attribute__((target("avx512f"))) void RotateRowsAvx512(double* x, double* y, Index count,
                                                        double s, double tau) {
  RotateRowsBody(x, y, count, s, tau);
}
__attribute__((target("avx2"))) void RotateRowsAvx2(double* x, double* y, Index count, double s,
                                                   double tau) {
  RotateRowsBody(x, y, count, s, tau);
}
void RotateRowsSse2(double* x, double* y, Index count, double s, double tau) {
  RotateRowsBody(x, y, count, s, tau);
}
using RotateRowsFn = void (*)(double*, double*, Index, double, double);
RotateRowsFn ChooseRotateRows() {
  if (Vectors().avx512f) return &RotateRowsAvx512;
  if (Vectors().avx2) return &RotateRowsAvx2;
  return &RotateRowsSse2;
}

// The same rotation of the pairs (x[j * x_step], y[j * y_step]): columns of
// the matrix (x_step = y_step = n) or a row against a column (x_step = 1).
// The pairs are apart, so the vector forms gather several of them into
// one register each.
inline void RotateStridedBody(double* __restrict x, Index x_step, double* __restrict y,
                              Index y_step, Index count, double s, double tau) {
  // A loop of its own with step 1 lets the compiler load x directly and gather only y.
  if (x_step == 1) {  // a row against a column
    for (Index j = 0; j < count; ++j) {
      const double gg = x[j], hh = y[j * y_step];
      x[j] = gg - s * (hh + gg * tau);
      y[j * y_step] = hh + s * (gg - hh * tau);
    }
    return;
  }
  for (Index j = 0; j < count; ++j) {
    const double gg = x[j * x_step], hh = y[j * y_step];
    x[j * x_step] = gg - s * (hh + gg * tau);
    y[j * y_step] = hh + s * (gg - hh * tau);
  }
}
__attribute__((target("avx512f"))) void RotateStridedAvx512(double* x, Index x_step, double* y,
                                                           Index y_step, Index count, double s,
                                                           double tau) {
  RotateStridedBody(x, x_step, y, y_step, count, s, tau);
}
__attribute__((target("avx2"))) void RotateStridedAvx2(double* x, Index x_step, double* y,
                                                      Index y_step, Index count, double s,
                                                      double tau) {
  RotateStridedBody(x, x_step, y, y_step, count, s, tau);
}
void RotateStridedSse2(double* x, Index x_step, double* y, Index y_step, Index count, double s,
                       double tau) {
  RotateStridedBody(x, x_step, y, y_step, count, s, tau);
}
using RotateStridedFn = void (*)(double*, Index, double*, Index, Index, double, double);
RotateStridedFn ChooseRotateStrided() {
  if (Vectors().avx512f) return &RotateStridedAvx512;
  if (Vectors().avx2) return &RotateStridedAvx2;
  return &RotateStridedSse2;
}

// In-place transpose of an n x n matrix.
void TransposeSquare(double* m, Index n) {
  for (Index i = 0; i < n; ++i)
    for (Index j = i + 1; j < n; ++j) std::swap(m[i * n + j], m[j * n + i]);
}

}  // namespace

bool HessenbergQrEigen(double* a, int32_t n, int32_t* pivots, double* wr, double* wi,
                       int32_t steps_per_order) {
  // The matrix is overwritten. A false result means that the iteration ran out of steps.
  EliminateToHessenberg(a, n, pivots);
  return HessenbergQrIterate(a, n, kEpsilon, wr, wi, steps_per_order);
}

void EliminateToHessenberg(double* a, int32_t n, int32_t* pivots) {
  const Index nn = n;
  for (Index m = 1; m < nn - 1; ++m) {
    // The pivot is the largest entry of column m - 1 from row m down. When all are zero, x stays
    // 0, i stays m and the step has nothing to do.
    double x = 0.0;
    Index i = m;
    for (Index j = m; j < nn; ++j) {
      if (std::fabs(a[j * nn + m - 1]) > std::fabs(x)) {
        x = a[j * nn + m - 1];
        i = j;
      }
    }
    pivots[m] = static_cast<int32_t>(i);
    if (i != m) {
      // Columns before m - 1 hold multipliers of earlier steps and are left out of the exchange.
      for (Index j = m - 1; j < nn; ++j) {
        const double t = a[i * nn + j];
        a[i * nn + j] = a[m * nn + j];
        a[m * nn + j] = t;
      }
      // The columns are exchanged as the rows were, which keeps the eigenvalues.
      for (Index j = 0; j < nn; ++j) {
        const double t = a[j * nn + i];
        a[j * nn + i] = a[j * nn + m];
        a[j * nn + m] = t;
      }
    }
    if (x != 0.0) {
      for (i = m + 1; i < nn; ++i) {
        double y = a[i * nn + m - 1];
        if (y == 0.0) continue;
        y /= x;
        // The multiplier is kept where the zero would stand. With 2 and 4 below the diagonal the
        // rows change places and y is 2 / 4 = 0.5.
        a[i * nn + m - 1] = y;
        for (Index j = m; j < nn; ++j) a[i * nn + j] -= y * a[m * nn + j];
        // Adding to column m undoes the row subtraction from the other side, so the step is a
        // similarity and the eigenvalues stay.
        for (Index j = 0; j < nn; ++j) a[j * nn + m] += y * a[j * nn + i];
      }
    }
  }
}

bool HessenbergQrIterate(double* a, int32_t n, double eps, double* wr, double* wi,
                         int32_t steps_per_order) {
  const Index N = n;
  auto A = [a, N](Index i, Index j) -> double& { return a[i * N + j]; };
  double anorm = 0.0;
  for (Index i = 0; i < N; ++i)
    for (Index j = i > 0 ? i - 1 : 0; j < N; ++j) anorm += std::fabs(A(i, j));
  // The norm leaves out what lies below the subdiagonal, where multipliers may remain. A zero norm
  // means that all eigenvalues are zero, and no step is needed.
  if (anorm == 0.0) {
    for (Index k = 0; k < N; ++k) wr[k] = wi[k] = 0.0;
    return true;
  }
  double t = 0.0;
  // The steps are shared by all eigenvalues: 30 per order and n = 10 allow 300 in all, however
  // they are spread.
  int64_t budget = int64_t{steps_per_order} * N;
  Index nn = N - 1;
  while (nn >= 0) {
    int its = 0;
    for (;;) {
      // Looks upwards for a subdiagonal entry that is negligible beside its diagonal neighbours.
      // The active block is then rows l to nn, starting at 0 when there is none.
      Index l = 0;
      for (Index ll = nn; ll >= 1; --ll) {
        double s = std::fabs(A(ll - 1, ll - 1)) + std::fabs(A(ll, ll));
        // With both neighbours zero there is no local scale, so a typical entry size drawn from
        // the norm takes its place.
        if (s == 0.0) s = anorm / (static_cast<double>(nn + 1) * 0.5 * static_cast<double>(nn + 1));
        if (std::fabs(A(ll, ll - 1)) <= eps * s) {
          l = ll;
          break;
        }
      }
      double x = A(nn, nn);
      if (l == nn) {
        // t is the sum of the shifts taken off the diagonal so far and has to be added back.
        wr[nn] = x + t;
        wi[nn] = 0.0;
        --nn;
        break;
      }
      double y = A(nn - 1, nn - 1);
      double w = A(nn, nn - 1) * A(nn - 1, nn);
      if (l == nn - 1) {
        // The last two rows split off and their quadratic is solved directly. For the rows (1, 2)
        // and (3, 2), p is -0.5, q is 6.25 and z becomes -3, which gives -1 and 4.
        double p = (y - x) / 2.0;
        double q = p * p + w;
        double z = std::sqrt(std::fabs(q));
        x = x + t;
        // A zero q belongs here too: it gives a double real root and keeps the division by z below
        // away from zero.
        if (q <= 0.0) {
          wr[nn] = wr[nn - 1] = x + p;
          wi[nn - 1] = z;
          wi[nn] = -z;
        } else {
          // z takes the sign of p so that nothing cancels; the other root follows from the product
          // w.
          z = p >= 0.0 ? p + z : p - z;
          wr[nn - 1] = x + z;
          wr[nn] = x - w / z;
          wi[nn - 1] = wi[nn] = 0.0;
        }
        nn -= 2;
        break;
      }
      if (budget < 1) return false;
      --budget;
      // After 10 and 20 steps on the same block the usual shifts may be going in circles, so the
      // diagonal is shifted by x and made-up values replace x, y and w. The block has at least
      // three rows here, so row nn - 2 exists.
      if (its == 10 || its == 20) {
        t += x;
        for (Index i = 0; i <= nn; ++i) A(i, i) -= x;
        const double s = std::fabs(A(nn, nn - 1)) + std::fabs(A(nn - 1, nn - 2));
        x = y = 0.75 * s;
        w = -0.4375 * s * s;
      }
      ++its;
      Index m = nn - 2;
      double p = 0.0, q = 0.0, r = 0.0, z = 0.0;
      // Goes up from the bottom for a row where the step can start because the entry to its left
      // hardly matters. p, q and r are the scaled first column of the doubly shifted matrix.
      for (;; --m) {
        z = A(m, m);
        r = x - z;
        double s = y - z;
        p = (r * s - w) / A(m + 1, m) + A(m, m + 1);
        q = A(m + 1, m + 1) - z - r - s;
        r = A(m + 2, m + 1);
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p /= s;
        q /= s;
        r /= s;
        // This must come before the next line, which for m = 0 would read a column left of the
        // matrix.
        if (m == l) break;
        const double u = std::fabs(A(m, m - 1)) * (std::fabs(q) + std::fabs(r));
        const double v =
            std::fabs(p) * (std::fabs(A(m - 1, m - 1)) + std::fabs(z) + std::fabs(A(m + 1, m + 1)));
        if (u <= eps * v) break;
      }
      // These places may still hold multipliers from the elimination, and the sweep below reads
      // them as part of its bulge.
      for (Index i = m + 2; i <= nn; ++i) A(i, i - 2) = 0.0;
      for (Index i = m + 3; i <= nn; ++i) A(i, i - 3) = 0.0;
      // Each pass reflects three rows and columns, the last one two, and pushes the bulge one
      // place down until it leaves the block.
      for (Index k = m; k <= nn - 1; ++k) {
        const bool last = k == nn - 1;
        if (k != m) {
          p = A(k, k - 1);
          q = A(k + 1, k - 1);
          r = last ? 0.0 : A(k + 2, k - 1);
          x = std::fabs(p) + std::fabs(q) + std::fabs(r);
          if (x == 0.0) continue;
          p /= x;
          q /= x;
          r /= x;
        }
        double s = std::sqrt(p * p + q * q + r * r);
        // s gets the sign of p so that p + s does not cancel.
        if (p < 0.0) s = -s;
        if (k != m) {
          A(k, k - 1) = -s * x;
        } else if (l != m) {
          A(k, k - 1) = -A(k, k - 1);
        }
        p += s;
        x = p / s;
        y = q / s;
        z = r / s;
        q /= p;
        r /= p;
        for (Index j = k; j <= nn; ++j) {
          p = A(k, j) + q * A(k + 1, j);
          if (!last) {
            p += r * A(k + 2, j);
            A(k + 2, j) -= p * z;
          }
          A(k + 1, j) -= p * y;
          A(k, j) -= p * x;
        }
        // Below row k + 3 these columns are zero. Rows above l are left alone because only
        // eigenvalues are wanted, so a does not end as a full triangular form.
        const Index top = nn < k + 3 ? nn : k + 3;
        for (Index i = l; i <= top; ++i) {
          p = x * A(i, k) + y * A(i, k + 1);
          if (!last) {
            p += z * A(i, k + 2);
            A(i, k + 2) -= p * r;
          }
          A(i, k + 1) -= p * q;
          A(i, k) -= p;
        }
      }
    }
  }
  return true;
}

// Each rotation makes one entry above the diagonal zero, and sweeps repeat until all are. Only the
// upper triangle is used, while the diagonal lives in d. work needs 2n values; v needs n * n or
// may be null. After 50 sweeps it returns without a sign of failure.
void JacobiEigen(double* a, int32_t n, double* d, double* v, double* work) {
  const Index N = n;
  double* b = work;
  double* z = work + N;
  auto A = [a, N](Index i, Index j) -> double& { return a[i * N + j]; };
  const RotateRowsFn rotate_rows = ChooseRotateRows();
  const RotateStridedFn rotate_strided = ChooseRotateStrided();
  // The eigenvectors are rotated as rows (v transposed), where the pairs of
  // a rotation lie side by side, and turned into columns on return.
  if (v != nullptr) {
    for (Index i = 0; i < N * N; ++i) v[i] = 0.0;
    for (Index i = 0; i < N; ++i) v[i * N + i] = 1.0;
  }
  // The destructor makes the return inside the sweep loop and the end of the function both pass
  // through the transpose.
  struct ColumnsOnReturn {
    double* v;
    Index n;
    ~ColumnsOnReturn() {
      if (v != nullptr) TransposeSquare(v, n);
    }
  } columns{v, N};
  for (Index i = 0; i < N; ++i) {
    // b holds the diagonal at the start of a sweep and z the changes made during it. Rebuilding d
    // from their sum after each sweep keeps rounding errors from piling up.
    d[i] = b[i] = A(i, i);
    z[i] = 0.0;
  }
  for (int sweep = 0; sweep < 50; ++sweep) {
    double sm = 0.0;
    for (Index p = 0; p < N - 1; ++p)
      for (Index q = p + 1; q < N; ++q) sm += std::fabs(A(p, q));
    if (sm == 0.0) return;
    // The first four sweeps pass over small entries: for n = 4 and a sum of 8 the limit is 0.1.
    // Later only exact zeros are passed over by this test.
    const double tresh = sweep <= 3 ? 0.2 * sm / static_cast<double>(N * N) : 0.0;
    // The angle of the pair (p, q): passed over (false), or s and tau of
    // its rotation with d, z and a[p][q] updated.
    auto angle = [&](Index p, Index q, double* s_out, double* tau_out) {
      const double g = 100.0 * std::fabs(A(p, q));
      // From the sixth sweep on, an entry so small that a hundred times its size changes neither
      // diagonal value is set to zero without a rotation.
      if (sweep >= 5 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
          std::fabs(d[q]) + g == std::fabs(d[q])) {
        A(p, q) = 0.0;
        return false;
      }
      if (std::fabs(A(p, q)) <= tresh) return false;
      double h = d[q] - d[p];
      double t;
      // For a huge theta this quotient is accurate enough and avoids squaring theta.
      if (std::fabs(h) + g == std::fabs(h)) {
        t = A(p, q) / h;
      } else {
        const double theta = 0.5 * h / A(p, q);
        // The smaller root keeps the angle within 45 degrees. With both diagonal values 2 and an
        // entry of 1, theta is 0 and t is 1, so they become 1 and 3.
        t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        if (theta < 0.0) t = -t;
      }
      const double c = 1.0 / std::sqrt(t * t + 1.0);
      const double s = t * c;
      *s_out = s;
      *tau_out = s / (1.0 + c);
      h = t * A(p, q);
      z[p] -= h;
      z[q] += h;
      d[p] -= h;
      d[q] += h;
      A(p, q) = 0.0;
      return true;
    };
    // The angle of the next pair (p, q+1) needs only a[p][q+1] of the
    // rotation (p, q): that entry is rotated first and the next angle found
    // before the rest of the rotation, so that its chain of divisions and
    // roots runs while the rows are rotated. Each entry still sees the
    // rotations in their order, as the pairs of one rotation are apart.
    for (Index p = 0; p < N - 1; ++p) {
      double s = 0.0, tau = 0.0;
      bool rotate = angle(p, p + 1, &s, &tau);
      for (Index q = p + 1; q < N; ++q) {
        if (rotate && q + 1 < N) Rotate(A(p, q + 1), A(q, q + 1), s, tau);
        double next_s = 0.0, next_tau = 0.0;
        const bool next = q + 1 < N && angle(p, q + 1, &next_s, &next_tau);
        if (rotate) {
          // The rest falls into three runs: right of q, between p and q, and above p. For N = 6, p
          // = 1, q = 3 these are indices 5, 2 and 0, index 4 having been done already. The test
          // keeps the addresses inside the matrix.
          if (q + 2 < N) rotate_rows(&A(p, q + 2), &A(q, q + 2), N - q - 2, s, tau);
          rotate_strided(&A(p, p + 1), 1, &A(p + 1, q), N, q - p - 1, s, tau);
          rotate_strided(&A(0, p), N, &A(0, q), N, p, s, tau);
          if (v != nullptr) rotate_rows(v + p * N, v + q * N, N, s, tau);
        }
        rotate = next;
        s = next_s;
        tau = next_tau;
      }
    }
    for (Index i = 0; i < N; ++i) {
      b[i] += z[i];
      d[i] = b[i];
      z[i] = 0.0;
    }
  }
}

void BalanceMatrix(double* re, double* im, int32_t n, double* scale) {
  const Index N = n;
  for (Index i = 0; i < N; ++i) scale[i] = 1.0;
  // Scaling one row and column changes the sums of the others, so passes repeat until one changes
  // nothing.
  bool changed = true;
  while (changed) {
    changed = false;
    for (Index i = 0; i < N; ++i) {
      double c = 0.0, r = 0.0, cmax = 0.0, rmax = 0.0;
      auto add = [](double x, double& sum, double& mx) {
        const double m = std::fabs(x);
        sum += m;
        if (m > mx) mx = m;
      };
      for (Index j = 0; j < N; ++j) {
        add(re[j * N + i], c, cmax);
        add(re[i * N + j], r, rmax);
      }
      if (im != nullptr) {
        for (Index j = 0; j < N; ++j) {
          add(im[j * N + i], c, cmax);
          add(im[i * N + j], r, rmax);
        }
      }
      // With an empty row or column no factor could make the two sums alike.
      if (c == 0.0 || r == 0.0) continue;
      double f = 1.0;
      if (c < r) {
        // Looks for a power of two that brings the sums together. A column sum of 1 against a row
        // sum of 64 gives f = 8, where both are 8. The limits stop the growth before entries
        // become extreme.
        while (2.0 * c < r && f < kBalanceHigh && c < kBalanceHigh && rmax > kBalanceLow) {
          f *= 2.0;
          c *= 2.0;
          r /= 2.0;
          rmax /= 2.0;
        }
      } else {
        while (2.0 * r < c && f > kBalanceLow && cmax > kBalanceLow && r < kBalanceHigh) {
          f /= 2.0;
          c /= 2.0;
          cmax /= 2.0;
          r *= 2.0;
        }
      }
      const double g = f * scale[i];
      // The factor is dropped when the total scale would leave the range between the two limits,
      // and then it does not call for another pass.
      if (f != 1.0 && g > kBalanceLow && g < kBalanceHigh) {
        scale[i] = g;
        changed = true;
        for (Index j = 0; j < N; ++j) {
          // Column i is multiplied and row i divided by f, which keeps the eigenvalues. An
          // eigenvector of the balanced matrix becomes one of the input when entry i is multiplied
          // by scale[i].
          re[j * N + i] *= f;
          if (im != nullptr) im[j * N + i] *= f;
        }
        const double inv = 1.0 / f;
        for (Index j = 0; j < N; ++j) {
          re[i * N + j] *= inv;
          if (im != nullptr) im[i * N + j] *= inv;
        }
      }
    }
  }
}

}  // namespace kvx
