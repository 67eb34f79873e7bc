#include "engine/kernels/svd_kernels.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/kernels/shell_sort.h"

namespace kvx {
namespace {

using Index = std::ptrdiff_t;

constexpr double kSvdEpsilon = 2.220446049250313e-16;
// Squared norms at most this count as zero in the complex reduction.
constexpr double kTinySquaredNorm = 1.0020959530862092e-292;

// Rotates columns p and q of the rows x cols matrix a in rows 0 .. rows-1:
// a_p := a_p·c + a_q·s, a_q := a_q·c - a_p·s.
void RotateColumns(double* a, Index rows, Index cols, Index p, Index q, double c, double s) {
  for (Index r = 0; r < rows; ++r) {
    double* row = a + r * cols;
    const double y = row[p], z = row[q];
    row[p] = y * c + z * s;
    row[q] = z * c - y * s;
  }
}

void SwapSvdColumns(double* a, Index rows, Index cols, Index p, Index q) {
  for (Index r = 0; r < rows; ++r) {
    double* row = a + r * cols;
    const double t = row[p];
    row[p] = row[q];
    row[q] = t;
  }
}

// Reorders the columns of the rows x n matrix a so that column j becomes the
// old column perm[j]; buf holds n doubles.
void PermuteColumns(double* a, Index rows, Index n, const int32_t* perm, double* buf) {
  for (Index r = 0; r < rows; ++r) {
    double* row = a + r * n;
    std::memcpy(buf, row, sizeof(double) * static_cast<size_t>(n));
    for (Index j = 0; j < n; ++j) row[j] = buf[perm[j]];
  }
}

// Columns of a (row length n) are taken kColumnBlock at a time where each
// column's dot product runs down the rows: the block's sums grow row by row
// in the rows' order, which is each column's own order, so the results are
// those of one column at a time, and each row is read in one pass.
constexpr Index kColumnBlock = 8;

// For the columns j = j_begin .. j_end-1: t_j := Σ a[i][k]·a[i][j] over the
// rows i = sum_begin .. m-1 (from 0, in row order), then a[i][j] +=
// factor(t_j)·a[i][k] for the rows i = update_begin .. m-1.
template <typename Factor>
void ApplyColumnTransform(double* a, Index m, Index n, Index k, Index sum_begin,
                          Index update_begin, Index j_begin, Index j_end, Factor factor) {
  for (Index j0 = j_begin; j0 < j_end; j0 += kColumnBlock) {
    const Index width = j_end - j0 < kColumnBlock ? j_end - j0 : kColumnBlock;
    double t[kColumnBlock] = {};
    for (Index i = sum_begin; i < m; ++i) {
      const double* row = a + i * n;
      const double aik = row[k];
      for (Index c = 0; c < width; ++c) t[c] += aik * row[j0 + c];
    }
    for (Index c = 0; c < width; ++c) t[c] = factor(t[c]);
    for (Index i = update_begin; i < m; ++i) {
      double* row = a + i * n;
      const double aik = row[k];
      for (Index c = 0; c < width; ++c) row[j0 + c] += t[c] * aik;
    }
  }
}

// The split test of the bidiagonal QR iteration: the largest l <= k with a
// negligible superdiagonal e[l] (*cancel false) or a negligible diagonal
// w[l-1] (*cancel true, the superdiagonal is then cancelled by rotations).
// e[0] is 0, and l = 0 always ends the scan, also when NaNs make every
// comparison false.
template <typename Negligible>
Index FindSplit(const double* e, const double* w, Index k, Negligible negligible, bool* cancel) {
  *cancel = false;
  for (Index l = k; l > 0; --l) {
    if (negligible(e[l])) return l;
    if (negligible(w[l - 1])) {
      *cancel = true;
      return l;
    }
  }
  return 0;
}

// Householder bidiagonalisation of a (m x n): w the diagonal, e the
// superdiagonal (e[0] = 0); returns the largest |w[k]| + |e[k]|.
double Bidiagonalize(double* a, Index m, Index n, double* w, double* e) {
  double g = 0.0, scale = 0.0, anorm = 0.0;
  for (Index k = 0; k < n; ++k) {
    e[k] = scale * g;
    g = 0.0;
    scale = 0.0;
    if (k < m) {
      for (Index i = k; i < m; ++i) scale += std::fabs(a[i * n + k]);
      if (scale != 0.0) {
        double s = 0.0;
        for (Index i = k; i < m; ++i) {
          a[i * n + k] /= scale;
          s += a[i * n + k] * a[i * n + k];
        }
        const double f = a[k * n + k];
        g = f >= 0.0 ? -std::sqrt(s) : std::sqrt(s);
        const double h = f * g - s;
        a[k * n + k] = f - g;
        ApplyColumnTransform(a, m, n, k, k, k, k + 1, n, [h](double t) { return t / h; });
        for (Index i = k; i < m; ++i) a[i * n + k] *= scale;
      }
    }
    w[k] = scale * g;
    g = 0.0;
    scale = 0.0;
    if (k < m && k != n - 1) {
      double* row = a + k * n;
      for (Index j = k + 1; j < n; ++j) scale += std::fabs(row[j]);
      if (scale != 0.0) {
        double s = 0.0;
        for (Index j = k + 1; j < n; ++j) {
          row[j] /= scale;
          s += row[j] * row[j];
        }
        const double f = row[k + 1];
        g = f >= 0.0 ? -std::sqrt(s) : std::sqrt(s);
        const double h = f * g - s;
        row[k + 1] = f - g;
        for (Index j = k + 1; j < n; ++j) e[j] = row[j] / h;
        for (Index i = k + 1; i < m; ++i) {
          double* other = a + i * n;
          double t = 0.0;
          for (Index j = k + 1; j < n; ++j) t += other[j] * row[j];
          for (Index j = k + 1; j < n; ++j) other[j] += t * e[j];
        }
        for (Index j = k + 1; j < n; ++j) row[j] *= scale;
      }
    }
    const double size = std::fabs(w[k]) + std::fabs(e[k]);
    if (size > anorm) anorm = size;
  }
  return anorm;
}

// V := the accumulated right-hand transforms of the bidiagonalisation.
void AccumulateRight(const double* a, Index n, const double* e, double* v) {
  double g = 0.0;
  for (Index k = n - 1; k >= 0; --k) {
    if (k < n - 1) {
      if (g != 0.0) {
        const double* row = a + k * n;
        for (Index j = k + 1; j < n; ++j) v[j * n + k] = (row[j] / row[k + 1]) / g;
        for (Index j = k + 1; j < n; ++j) {
          double t = 0.0;
          for (Index i = k + 1; i < n; ++i) t += row[i] * v[i * n + j];
          for (Index i = k + 1; i < n; ++i) v[i * n + j] += t * v[i * n + k];
        }
      }
      for (Index j = k + 1; j < n; ++j) {
        v[k * n + j] = 0.0;
        v[j * n + k] = 0.0;
      }
    }
    v[k * n + k] = 1.0;
    g = e[k];
  }
}

// A := U, the accumulated left-hand transforms.
void AccumulateLeft(double* a, Index m, Index n, const double* w) {
  for (Index k = (m < n ? m : n) - 1; k >= 0; --k) {
    double g = w[k];
    for (Index j = k + 1; j < n; ++j) a[k * n + j] = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      const double akk = a[k * n + k];
      ApplyColumnTransform(a, m, n, k, k + 1, k, k + 1, n,
                           [akk, g](double t) { return (t / akk) * g; });
      for (Index i = k; i < m; ++i) a[i * n + k] *= g;
    } else {
      for (Index i = k; i < m; ++i) a[i * n + k] = 0.0;
    }
    a[k * n + k] += 1.0;
  }
}

// Implicit shifted QR on the bidiagonal (w, e), rotating the columns of a
// and v when given; false when some value did not converge within
// max_passes sweeps. The values do not depend on a or v.
bool DiagonalizeBidiagonal(double* a, Index m, Index n, double* w, double* e, double* v,
                           double anorm, int32_t max_passes) {
  bool converged = true;
  for (Index k = n - 1; k >= 0; --k) {
    for (int32_t pass = 0;; ++pass) {
      bool cancel = false;
      const Index l = FindSplit(e, w, k, [anorm](double x) { return std::fabs(x) + anorm == anorm; },
                                &cancel);
      if (cancel) {
        double c = 0.0, s = 1.0;
        for (Index i = l; i <= k; ++i) {
          const double f = s * e[i];
          e[i] = c * e[i];
          if (std::fabs(f) + anorm == anorm) break;
          const double g = w[i];
          double h = ScaledHypot(f, g);
          w[i] = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          if (a != nullptr) RotateColumns(a, m, n, l - 1, i, c, s);
        }
      }
      double z = w[k];
      if (l == k) {
        if (z < 0.0) {
          w[k] = -z;
          if (v != nullptr)
            for (Index r = 0; r < n; ++r) v[r * n + k] = -v[r * n + k];
        }
        break;
      }
      if (pass >= max_passes) {
        converged = false;
        break;
      }
      double x = w[l];
      double y = w[k - 1];
      double g = e[k - 1];
      double h = e[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = ScaledHypot(f, 1.0);
      const double signed_g = f >= 0.0 ? std::fabs(g) : -std::fabs(g);
      f = ((x - z) * (x + z) + (y / (f + signed_g) - h) * h) / x;
      double c = 1.0, s = 1.0;
      for (Index j = l; j < k; ++j) {
        const Index i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = ScaledHypot(f, h);
        e[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        if (v != nullptr) RotateColumns(v, n, n, j, i, c, s);
        z = ScaledHypot(f, h);
        w[j] = z;
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        if (a != nullptr) RotateColumns(a, m, n, j, i, c, s);
      }
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
    }
  }
  return converged;
}

// A wide matrix (m < n) has n - m zero singular values; the iteration leaves
// rounding residues there, which the (descending) order puts last.
void ZeroBeyondRank(double* w, Index m, Index n) {
  for (Index j = m < 0 ? 0 : m; j < n; ++j) w[j] = 0.0;
}

// ---- Complex helpers -----------------------------------------------------------

struct Complex {
  double re, im;
};

double Modulus(double re, double im) { return std::sqrt(re * re + im * im); }

// Element (i, j) of a complex matrix with row length cols as two pointers.
struct ComplexMatrix {
  double* re;
  double* im;
  Index cols;
  double& r(Index i, Index j) const { return re[i * cols + j]; }
  double& i(Index i, Index j) const { return im[i * cols + j]; }
  void Scale(Index i, Index j, Complex f) const {
    const double a = r(i, j), b = this->i(i, j);
    r(i, j) = a * f.re - b * f.im;
    this->i(i, j) = a * f.im + b * f.re;
  }
};

// M[k.., j] -= t·A[k.., k] with t = (A[k.., k]^H·M[k.., j]) / div for the
// columns j_begin .. j_end-1 of M: the reflector held in column k of A
// (rows k .. rows-1) applied from the left.
void ApplyColumnReflector(const ComplexMatrix& A, Index k, Index rows, const ComplexMatrix& M,
                          Index j_begin, Index j_end, double div) {
  for (Index j = j_begin; j < j_end; ++j) {
    double tr = 0.0, ti = 0.0;
    for (Index i = k; i < rows; ++i) {
      tr += A.r(i, k) * M.r(i, j) + A.i(i, k) * M.i(i, j);
      ti += A.r(i, k) * M.i(i, j) - A.i(i, k) * M.r(i, j);
    }
    tr /= div;
    ti /= div;
    for (Index i = k; i < rows; ++i) {
      M.r(i, j) -= tr * A.r(i, k) - ti * A.i(i, k);
      M.i(i, j) -= tr * A.i(i, k) + ti * A.r(i, k);
    }
  }
}

// Column and row Householder steps that reduce A to a real bidiagonal
// matrix (q the diagonal, c the superdiagonal with c[0] = 0); the reflectors
// stay in A for the back-transformation.
void ReduceComplexBidiagonal(const ComplexMatrix& A, Index m, Index n, double* q, double* c) {
  c[0] = 0.0;
  for (Index k = 0; k < n; ++k) {
    double z = 0.0;
    for (Index i = k; i < m; ++i) z += A.r(i, k) * A.r(i, k) + A.i(i, k) * A.i(i, k);
    q[k] = 0.0;
    if (z > kTinySquaredNorm) {
      const double omega = std::sqrt(z);
      q[k] = omega;
      const double r = Modulus(A.r(k, k), A.i(k, k));
      const Complex phi = r == 0.0 ? Complex{1.0, 0.0} : Complex{A.r(k, k) / r, A.i(k, k) / r};
      A.r(k, k) = (omega + r) * phi.re;
      A.i(k, k) = (omega + r) * phi.im;
      ApplyColumnReflector(A, k, m, A, k + 1, n, (omega + r) * omega);
      const double rho = Modulus(A.r(k, k), A.i(k, k));
      const Complex f{-A.r(k, k) / rho, A.i(k, k) / rho};
      for (Index j = k + 1; j < n; ++j) A.Scale(k, j, f);
    }
    if (k == n - 1) break;
    z = 0.0;
    for (Index j = k + 1; j < n; ++j) z += A.r(k, j) * A.r(k, j) + A.i(k, j) * A.i(k, j);
    c[k + 1] = 0.0;
    if (z > kTinySquaredNorm) {
      const double omega = std::sqrt(z);
      c[k + 1] = omega;
      const double r = Modulus(A.r(k, k + 1), A.i(k, k + 1));
      const Complex phi =
          r == 0.0 ? Complex{1.0, 0.0} : Complex{A.r(k, k + 1) / r, A.i(k, k + 1) / r};
      A.r(k, k + 1) = (omega + r) * phi.re;
      A.i(k, k + 1) = (omega + r) * phi.im;
      const double div = (omega + r) * omega;
      for (Index i = k + 1; i < m; ++i) {
        double tr = 0.0, ti = 0.0;
        for (Index j = k + 1; j < n; ++j) {
          tr += A.r(k, j) * A.r(i, j) + A.i(k, j) * A.i(i, j);
          ti += A.r(k, j) * A.i(i, j) - A.i(k, j) * A.r(i, j);
        }
        tr /= div;
        ti /= div;
        for (Index j = k + 1; j < n; ++j) {
          A.r(i, j) -= tr * A.r(k, j) - ti * A.i(k, j);
          A.i(i, j) -= tr * A.i(k, j) + ti * A.r(k, j);
        }
      }
      const double rho = Modulus(A.r(k, k + 1), A.i(k, k + 1));
      const Complex f{-A.r(k, k + 1) / rho, A.i(k, k + 1) / rho};
      for (Index i = k + 1; i < m; ++i) A.Scale(i, k + 1, f);
    }
  }
}

// Sets the rows x cols matrix (both blocks) to the first cols columns of
// the identity.
void SetIdentityColumns(const ComplexMatrix& M, Index rows) {
  std::memset(M.re, 0, sizeof(double) * static_cast<size_t>(rows * M.cols));
  std::memset(M.im, 0, sizeof(double) * static_cast<size_t>(rows * M.cols));
  for (Index i = 0; i < rows && i < M.cols; ++i) M.r(i, i) = 1.0;
}

// QR iteration on the real bidiagonal (d, e), rotating the real blocks of U
// and V (either may have a null re) in their first n rows.
bool DiagonalizeComplexBidiagonal(double* d, double* e, Index n, double tol,
                                  const ComplexMatrix& U, const ComplexMatrix& V,
                                  int32_t max_passes) {
  for (Index k = n - 1; k >= 0; --k) {
    for (int32_t counter = 0;; ++counter) {
      if (counter > max_passes) return false;
      bool cancel = false;
      const Index l = FindSplit(e, d, k, [tol](double x) { return std::fabs(x) <= tol; }, &cancel);
      if (cancel) {
        double cs = 0.0, sn = 1.0;
        for (Index i = l; i <= k; ++i) {
          const double f = sn * e[i];
          e[i] = cs * e[i];
          if (std::fabs(f) <= tol) break;
          const double g = d[i];
          const double h = std::sqrt(f * f + g * g);
          d[i] = h;
          cs = g / h;
          sn = -f / h;
          if (U.re != nullptr) RotateColumns(U.re, n, U.cols, l - 1, i, cs, sn);
        }
      }
      double z = d[k];
      if (l == k) {
        if (z < 0.0) {
          d[k] = -z;
          if (V.re != nullptr)
            for (Index r = 0; r < n; ++r) V.r(r, k) = -V.r(r, k);
        }
        break;
      }
      double x = d[l];
      double y = d[k - 1];
      double g = e[k - 1];
      double h = e[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = std::sqrt(f * f + 1.0);
      if (f < 0.0) g = -g;
      f = ((x - z) * (x + z) + (y / (f + g) - h) * h) / x;
      double cs = 1.0, sn = 1.0;
      for (Index i = l + 1; i <= k; ++i) {
        g = e[i];
        y = d[i];
        h = sn * g;
        g = cs * g;
        z = std::sqrt(f * f + h * h);
        e[i - 1] = z;
        cs = f / z;
        sn = h / z;
        f = x * cs + g * sn;
        g = g * cs - x * sn;
        h = y * sn;
        y = y * cs;
        if (V.re != nullptr) RotateColumns(V.re, n, V.cols, i - 1, i, cs, sn);
        z = std::sqrt(f * f + h * h);
        d[i - 1] = z;
        if (z == 0.0) {
          cs = 1.0;
          sn = 0.0;
        } else {
          cs = f / z;
          sn = h / z;
        }
        f = cs * g + sn * y;
        x = cs * y - sn * g;
        if (U.re != nullptr) {
          RotateColumns(U.re, n, U.cols, i - 1, i, cs, sn);
          for (Index r = 0; r < n; ++r) {
            U.i(r, i - 1) = 0.0;
            U.i(r, i) = 0.0;
          }
        }
      }
      e[l] = 0.0;
      e[k] = f;
      d[k] = x;
    }
  }
  return true;
}

// Copies the first rows x cols corner of src (both blocks) into dst.
void CopyCorner(const ComplexMatrix& src, const ComplexMatrix& dst, Index rows) {
  for (Index i = 0; i < rows; ++i) {
    for (Index j = 0; j < dst.cols; ++j) {
      dst.r(i, j) = src.r(i, j);
      dst.i(i, j) = src.i(i, j);
    }
  }
}

}  // namespace

double ScaledHypot(double a, double b) {
  const double p = std::fabs(a), q = std::fabs(b);
  if (p > q) {
    const double t = q / p;
    return p * std::sqrt(1.0 + t * t);
  }
  if (q == 0.0) return 0.0;
  const double t = p / q;
  return q * std::sqrt(1.0 + t * t);
}

bool ComputeSvd(double* a, int32_t m, int32_t n, double* w, double* v, double* work,
                int32_t max_passes) {
  if (n <= 0) return true;
  double* e = work;
  const double anorm = Bidiagonalize(a, m, n, w, e);
  if (v != nullptr) AccumulateRight(a, n, e, v);
  AccumulateLeft(a, m, n, w);
  const bool converged = DiagonalizeBidiagonal(a, m, n, w, e, v, anorm, max_passes);
  if (v == nullptr) {
    ShellSortDoubles(w, n, 1, true);
    ZeroBeyondRank(w, m, n);
    return converged;
  }
  int32_t* perm = reinterpret_cast<int32_t*>(work + n);
  for (int32_t j = 0; j < n; ++j) perm[j] = j;
  // Ascending from the last element backwards leaves w descending.
  ShellSortDoublesWithInts(w + (n - 1), perm + (n - 1), n, -1);
  PermuteColumns(a, m, n, perm, e);
  PermuteColumns(v, n, n, perm, e);
  ZeroBeyondRank(w, m, n);
  return converged;
}

bool ComputeSingularValues(double* a, int32_t m, int32_t n, double* w, double* work,
                           int32_t max_passes) {
  if (n <= 0) return true;
  double* e = work;
  const double anorm = Bidiagonalize(a, m, n, w, e);
  const bool converged = DiagonalizeBidiagonal(nullptr, m, n, w, e, nullptr, anorm, max_passes);
  ShellSortDoubles(w, n, 1, true);
  ZeroBeyondRank(w, m, n);
  return converged;
}

bool ComputeComplexSingularValues(const double* ar, const double* ai, int32_t m, int32_t n,
                                  double* s, double* work, int32_t max_passes) {
  if (n <= 0) return true;
  const Index rows = 2 * Index{m}, cols = 2 * Index{n};
  double* big = work + 3 * Index{n} + 1;
  double* t = big + rows * cols;
  for (Index i = 0; i < m; ++i) {
    for (Index j = 0; j < n; ++j) {
      const double re = ar[i * n + j], im = ai[i * n + j];
      big[i * cols + j] = re;
      big[(m + i) * cols + n + j] = re;
      big[i * cols + n + j] = -im;
      big[(m + i) * cols + j] = im;
    }
  }
  const bool converged = ComputeSingularValues(big, 2 * m, 2 * n, t, work, max_passes);
  for (Index j = 0; j < n; ++j) s[j] = t[2 * j];
  return converged;
}

bool ComputeComplexSvd(double* ar, double* ai, int32_t m, int32_t n, double* s, double* ur,
                       double* ui, int32_t ku, double* vr, double* vi, int32_t kv, double* work,
                       int32_t max_passes) {
  if (n <= 0) return true;
  const Index nn = Index{n} * n;
  const bool want_u = ur != nullptr && ku > 0;
  const bool want_v = vr != nullptr;
  const Index m0 = m;
  double* next = work;
  ComplexMatrix A{ar, ai, n};
  ComplexMatrix U{want_u ? ur : nullptr, ui, ku};
  ComplexMatrix V{want_v ? vr : nullptr, vi, kv};
  const ComplexMatrix caller_u = U, caller_v = V;
  bool temp_u = false, temp_v = false;
  Index rows = m;
  if (m < n) {
    A = ComplexMatrix{next, next + nn, n};
    next += 2 * nn;
    std::memset(A.re, 0, sizeof(double) * static_cast<size_t>(2 * nn));
    std::memcpy(A.re, ar, sizeof(double) * static_cast<size_t>(m0 * n));
    std::memcpy(A.im, ai, sizeof(double) * static_cast<size_t>(m0 * n));
    if (want_u) {
      U = ComplexMatrix{next, next + nn, n};
      next += 2 * nn;
      temp_u = true;
    }
    rows = n;
  }
  if (want_v && kv < n) {
    V = ComplexMatrix{next, next + nn, n};
    next += 2 * nn;
    temp_v = true;
  }
  double* d = next;
  double* c = d + n;
  double* q = c + n;
  double* e = q + n;

  ReduceComplexBidiagonal(A, rows, n, q, c);
  double tol = 0.0;
  for (Index k = 0; k < n; ++k) {
    d[k] = q[k];
    e[k] = c[k];
    if (d[k] + e[k] > tol) tol = d[k] + e[k];
  }
  tol *= kSvdEpsilon;
  if (want_u) SetIdentityColumns(U, rows);
  if (want_v) SetIdentityColumns(V, n);
  if (!DiagonalizeComplexBidiagonal(d, e, n, tol, U, V, max_passes)) return false;

  for (Index i = 0; i < n; ++i) {
    Index p = i;
    for (Index j = i + 1; j < n; ++j)
      if (d[j] > d[p]) p = j;
    if (p == i) continue;
    const double t = d[i];
    d[i] = d[p];
    d[p] = t;
    if (want_v) SwapSvdColumns(V.re, n, V.cols, i, p);
    if (want_u) SwapSvdColumns(U.re, n, U.cols, i, p);
  }

  if (want_u) {
    for (Index k = n - 1; k >= 0; --k) {
      if (q[k] == 0.0) continue;
      const double r = Modulus(A.r(k, k), A.i(k, k));
      const Complex f{-A.r(k, k) / r, -A.i(k, k) / r};
      for (Index j = 0; j < U.cols; ++j) U.Scale(k, j, f);
      ApplyColumnReflector(A, k, rows, U, 0, U.cols, r * q[k]);
    }
    if (temp_u) CopyCorner(U, caller_u, m0);
  }
  if (want_v) {
    for (Index k = n - 2; k >= 0; --k) {
      if (c[k + 1] == 0.0) continue;
      const double r = Modulus(A.r(k, k + 1), A.i(k, k + 1));
      const Complex f{-A.r(k, k + 1) / r, A.i(k, k + 1) / r};
      for (Index j = 0; j < V.cols; ++j) V.Scale(k + 1, j, f);
      const double div = r * c[k + 1];
      for (Index j = 0; j < V.cols; ++j) {
        double tr = 0.0, ti = 0.0;
        for (Index i = k + 1; i < n; ++i) {
          tr += A.r(k, i) * V.r(i, j) - A.i(k, i) * V.i(i, j);
          ti += A.r(k, i) * V.i(i, j) + A.i(k, i) * V.r(i, j);
        }
        tr /= div;
        ti /= div;
        // V[i][j] -= conj(A[k][i])·t
        for (Index i = k + 1; i < n; ++i) {
          V.r(i, j) -= A.r(k, i) * tr + A.i(k, i) * ti;
          V.i(i, j) -= A.r(k, i) * ti - A.i(k, i) * tr;
        }
      }
    }
    if (temp_v) CopyCorner(V, caller_v, n);
  }
  ZeroBeyondRank(d, m0, n);
  for (Index i = 0; i < n; ++i) s[i] = d[i];
  return true;
}

}  // namespace kvx
