/*
 * Solves the continuous and discrete algebraic Riccati equations for real matrices through an
 * ordered Schur form. BuiltinRiccati assembles a 2n x 2n matrix from the inputs, reduces it to
 * triangular form and has OrderStableFirst move the stable eigenvalues to the top. The leading n
 * Schur vectors then give X as a quotient of two blocks, and the eigenvalues L and the gain K
 * follow from the same data. One scratch block holds all the temporaries, and several are reused
 * for different quantities, so the order of the steps matters.
 */
#include "numeric/linalg/native/riccati_builtins.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/kernels/matrix_product.h"
#include "engine/kernels/lu_kernels.h"
#include "numeric/linalg/native/linalg_values.h"
#include "engine/kernels/schur_kernels.h"

namespace kvx {
namespace {

using Index = std::ptrdiff_t;
using Cx = std::complex<double>;

// Returned when the gain is asked for but G was given in place of B.
constexpr int kTooManyOutputs = 126;

// out (c x r) := in' for in r x c.
void Transpose(const double* in, Index r, Index c, double* out) {
  // Storage is row-major: in a 2 x 3 input, element (0, 2) moves from index 2 to index 4. The two
  // arrays must not overlap.
  for (Index i = 0; i < r; ++i)
    for (Index j = 0; j < c; ++j) out[j * r + i] = in[i * c + j];
}

// The n x n block (bi, bj) of the 2n x 2n matrix h.
double* Block(double* h, Index n, Index bi, Index bj) { return h + bi * n * 2 * n + bj * n; }
void SetBlock(double* h, Index n, Index bi, Index bj, const double* src) {
  // Rows of a block lie 2n apart in h. With n = 2, block (1, 0) starts at index 8 and its second
  // row at 12.
  for (Index i = 0; i < n; ++i)
    std::memcpy(Block(h, n, bi, bj) + i * 2 * n, src + i * n, sizeof(double) * static_cast<size_t>(n));
}

// Moves the stable eigenvalues (key <= 0) of the triangular t (2n x 2n,
// complex when ti is given) to the top by adjacent exchanges, rotating u.
void OrderStableFirst(double* tr, double* ti, double* ur, double* ui, Index n2, double* key) {
  auto get = [&](double* re, double* im, Index i, Index j) {
    return Cx(re[i * n2 + j], im != nullptr ? im[i * n2 + j] : 0.0);
  };
  auto set = [&](double* re, double* im, Index i, Index j, Cx z) {
    re[i * n2 + j] = z.real();
    if (im != nullptr) im[i * n2 + j] = z.imag();
  };
  // Each pass swaps the first neighbours where an unstable key stands above a stable one. Every
  // swap removes one such inversion, so the loop ends. The matrix must be truly triangular,
  // without 2 x 2 blocks.
  for (;;) {
    Index i = 0;
    while (i + 1 < n2 && !(key[i] > 0.0 && !(key[i + 1] > 0.0))) ++i;
    if (i + 1 >= n2) return;
    // (b, d) is the eigenvector of the 2 x 2 block for its lower eigenvalue, and the rotation
    // turns it onto the first axis. For [1 2; 0 -1], b = 2 and d = -2 give t = -1, c = 0.707 and s
    // = -0.707, and the block becomes [-1 2; 0 1].
    const Cx b = get(tr, ti, i, i + 1);
    const Cx d = get(tr, ti, i + 1, i + 1) - get(tr, ti, i, i);
    Cx c, s;
    if (b == Cx(0.0, 0.0)) {
      // Decoupled entries: a plain exchange.
      c = 0.0;
      s = 1.0;
    } else {
      const Cx t = d / b;
      const double cr = 1.0 / std::sqrt(1.0 + std::norm(t));
      c = cr;
      s = t * cr;
    }
    auto cols = [&](double* re, double* im, Index rows) {
      for (Index r = 0; r < rows; ++r) {
        const Cx x = get(re, im, r, i), y = get(re, im, r, i + 1);
        set(re, im, r, i, c * x + s * y);
        set(re, im, r, i + 1, c * y - std::conj(s) * x);
      }
    };
    // The vectors change in all rows, but T is zero below row i + 1 in these two columns, so i + 2
    // rows suffice. The row update that follows starts at column i for the same reason.
    cols(ur, ui, n2);
    cols(tr, ti, i + 2);
    for (Index j = i; j < n2; ++j) {
      const Cx x = get(tr, ti, i, j), y = get(tr, ti, i + 1, j);
      set(tr, ti, i, j, c * x + std::conj(s) * y);
      set(tr, ti, i + 1, j, c * y - s * x);
    }
    set(tr, ti, i + 1, i, 0.0);
    // The keys travel with their eigenvalues, as the next scan relies on them.
    std::swap(key[i], key[i + 1]);
  }
}

}  // namespace

int BuiltinRiccati(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  const bool discrete = selector == 'd';
  if (int rc = CheckArgs(ctx, nargin, "R+")) {
    // Three real matrices and a logical are accepted too; if that also fails, the code of the
    // first check is reported.
    if (CheckArgs(ctx, nargin, "RRRL") != kOk) return rc;
  }
  bool g_form = false;
  if (!discrete && nargin == 4 && IsLogical(ctx, 0)) {
    uint8_t flag = 0;
    if (int rc = PopBool(ctx, &flag)) return rc;
    // With the flag popped, all depths below count from three inputs. A true flag means the second
    // input is G itself rather than B.
    nargin = 3;
    g_form = flag != 0;
  }
  const int k = nargin;
  StackMatrix a, b, q, r, s;
  if (int rc = ReadMatrix(ctx, k - 2, &b)) return rc;
  if (g_form) {
    if (b.rows != b.cols) return kErrNonSquareSize;
    if (nargout >= 3) return kTooManyOutputs;
  }
  const int32_t n = b.rows, m = b.cols;
  if (int rc = ReadMatrix(ctx, k - 1, &a)) return rc;
  if (a.rows != n || a.cols != n) return kErrIncompSize;
  if (int rc = ReadMatrix(ctx, k - 3, &q)) return rc;
  if (q.rows != n || q.cols != n) return kErrIncompSize;
  if (k >= 4) {
    if (int rc = ReadMatrix(ctx, k - 4, &r)) return rc;
    if (r.rows != m || r.cols != m) return kErrIncompSize;
  }
  if (k == 5) {
    if (int rc = ReadMatrix(ctx, 0, &s)) return rc;
    if (s.rows != n || s.cols != m) return kErrIncompSize;
  }
  // A call that asks for no output still gets X.
  const int nout = std::max(1, std::min(nargout, 3));
  StackMatrix kk, l, x;
  // K is pushed first and X last, which leaves X, the first output, on top.
  if (nout >= 3) {
    if (int rc = PushStackMatrix(ctx, m, n, false, &kk)) return rc;
  }
  if (nout >= 2) {
    if (int rc = PushStackMatrix(ctx, n, 1, true, &l)) return rc;
  }
  if (int rc = PushStackMatrix(ctx, n, n, true, &x)) return rc;
  // The inputs lie below the outputs now.
  const int below = nout;
  if (int rc = ReadMatrix(ctx, below + k - 1, &a)) return rc;
  if (int rc = ReadMatrix(ctx, below + k - 2, &b)) return rc;
  if (int rc = ReadMatrix(ctx, below + k - 3, &q)) return rc;
  if (k >= 4) {
    if (int rc = ReadMatrix(ctx, below + k - 4, &r)) return rc;
  }
  if (k == 5) {
    if (int rc = ReadMatrix(ctx, below, &s)) return rc;
  }
  const Index N = n, M = m, N2 = 2 * N, NN = N * N;
  double* base = nullptr;
  // The terms follow the pointers below; the last one holds the pivots, two to a double. For n = 2
  // and m = 1 the sum is 64 + 20 + 2 + 2 + 8 + 2 = 98.
  const int64_t words = 16 * NN + 5 * NN + N * M + 2 * M * M + 4 * N + std::max(N, M) / 2 + 1;
  if (int rc = ReserveDoubles(ctx, words, &base)) return rc;
  double* hr = base;             // 4n², then hi 4n²
  double* hi = hr + 4 * NN;
  double* ur = hi + 4 * NN;      // 4n², then ui 4n²
  double* ui = ur + 4 * NN;
  double* g = ui + 4 * NN;       // n² temporaries
  double* z = g + NN;
  double* t1 = z + NN;
  double* u11 = t1 + NN;         // 2n² (complex, contiguous blocks)
  double* w = u11 + 2 * NN;      // n x m
  double* rc_copy = w + N * M;   // m x m
  double* mm = rc_copy + M * M;  // m x m
  double* key = mm + M * M;      // 2n
  double* schur_work = key + N2; // 2n
  int32_t* piv = reinterpret_cast<int32_t*>(schur_work + N2);
  // Each solve gets a fresh copy, so that R itself is still intact for the gain.
  auto copy_r = [&]() { std::memcpy(rc_copy, r.re, sizeof(double) * static_cast<size_t>(M * M)); };

  std::memset(hr, 0, sizeof(double) * static_cast<size_t>(8 * NN));
  if (!discrete) {
    // W := -B·R^-1, from which the blocks are H11 = A + W·S', H12 = W·B', H21 = -Q + S·R^-1·S' and
    // H22 = -H11'. With A = B = R = 1 and Q = 3 this is [1 -1; -3 -1], with eigenvalues 2 and -2;
    // the vector (1, 3) of the stable one gives X = 3.
    for (Index i = 0; i < N * M; ++i) w[i] = -b.re[i];
    if (k >= 4) {
      copy_r();
      SolveRealRightDivision(rc_copy, w, m, n, piv);
    }
    std::memcpy(g, a.re, sizeof(double) * static_cast<size_t>(NN));  // H11
    if (k == 5) {
      Transpose(s.re, N, M, t1);  // S' (m x n)
      RealMatrixProduct(n, m, n, w, t1, z);
      for (Index i = 0; i < NN; ++i) g[i] += z[i];
    }
    SetBlock(hr, N, 0, 0, g);
    if (g_form) {
      // With the flag set b holds G, which enters directly instead of through W·B'.
      for (Index i = 0; i < NN; ++i) z[i] = -b.re[i];
    } else {
      Transpose(b.re, N, M, t1);
      RealMatrixProduct(n, m, n, w, t1, z);
    }
    SetBlock(hr, N, 0, 1, z);
    for (Index i = 0; i < NN; ++i) z[i] = -q.re[i];
    if (k == 5) {
      std::memcpy(w, s.re, sizeof(double) * static_cast<size_t>(N * M));
      if (k >= 4) {
        copy_r();
        SolveRealRightDivision(rc_copy, w, m, n, piv);
      }
      Transpose(s.re, N, M, t1);
      // u11 is not needed until X is formed and serves as a temporary here.
      double* prod = u11;
      RealMatrixProduct(n, m, n, w, t1, prod);
      for (Index i = 0; i < NN; ++i) z[i] += prod[i];
    }
    SetBlock(hr, N, 1, 0, z);
    Transpose(g, N, N, z);
    for (Index i = 0; i < NN; ++i) z[i] = -z[i];
    SetBlock(hr, N, 1, 1, z);
  } else {
    // G := B·R^-1·B' (B·B' without R).
    std::memcpy(w, b.re, sizeof(double) * static_cast<size_t>(N * M));
    if (k >= 4) {
      copy_r();
      SolveRealRightDivision(rc_copy, w, m, n, piv);
    }
    Transpose(b.re, N, M, t1);
    RealMatrixProduct(n, m, n, w, t1, g);
    // Z := (-A')^-1·Q.
    Transpose(a.re, N, N, t1);
    for (Index i = 0; i < NN; ++i) t1[i] = -t1[i];
    std::memcpy(z, q.re, sizeof(double) * static_cast<size_t>(NN));
    SolveRealLeftDivision(t1, z, n, n, piv, false);
    SetBlock(hr, N, 1, 0, z);
    // H11 := A - G·Z, which equals A + G·A'^-1·Q. It has to be formed while g still holds G, since
    // the solve for H12 overwrites it.
    RealMatrixProduct(n, n, n, g, z, t1);
    for (Index i = 0; i < NN; ++i) t1[i] = a.re[i] - t1[i];
    SetBlock(hr, N, 0, 0, t1);
    // H22 := A'^-1; H12 := -G·A'^-1.
    double* at = u11;
    // This form inverts A', so it relies on a nonsingular A.
    Transpose(a.re, N, N, at);
    for (Index i = 0; i < NN; ++i) z[i] = 0.0;
    for (Index i = 0; i < N; ++i) z[i * N + i] = 1.0;
    SolveRealRightDivision(at, z, n, n, piv);
    SetBlock(hr, N, 1, 1, z);
    Transpose(a.re, N, N, at);
    SolveRealRightDivision(at, g, n, n, piv);
    for (Index i = 0; i < NN; ++i) g[i] = -g[i];
    SetBlock(hr, N, 0, 1, g);
  }

  uint8_t complex_pairs = 0;
  if (!RealSchur(hr, 2 * n, ur, &complex_pairs, schur_work)) return kErrNoConvergence;
  const bool complex = complex_pairs != 0;
  // Complex pairs leave 2 x 2 blocks in the real form; the complex form is triangular, as the
  // reordering requires.
  if (complex) RealSchurToComplex(hr, hi, ur, ui, 2 * n);
  int32_t stable = 0;
  for (Index i = 0; i < N2; ++i) {
    const double re = hr[i * N2 + i], im = complex ? hi[i * N2 + i] : 0.0;
    // Stable means a key not above zero: the real part for care, |z|² - 1 for dare, where 0.5
    // gives -0.75 and 2 gives 3.
    key[i] = discrete ? re * re + im * im - 1.0 : re;
    // The same test as in OrderStableFirst, so that the count agrees with what the reordering
    // moves up.
    if (!(key[i] > 0.0)) ++stable;
  }
  // Exactly n stable eigenvalues make the leading Schur vectors a basis of
  // the stabilising subspace; otherwise (eigenvalues on the imaginary axis
  // or the unit circle) there is no stabilising solution.
  if (stable != n) return kErrNoConvergence;
  OrderStableFirst(hr, complex ? hi : nullptr, ur, complex ? ui : nullptr, N2, key);

  // X := U21·U11^-1.
  for (Index i = 0; i < N; ++i)
    for (Index j = 0; j < N; ++j) {
      x.r(i, j) = ur[(N + i) * N2 + j];
      x.i(i, j) = complex ? ui[(N + i) * N2 + j] : 0.0;
      u11[i * N + j] = ur[i * N2 + j];
      // The imaginary block directly follows the real one, because the complex solver receives a
      // single pointer for both.
      u11[NN + i * N + j] = complex ? ui[i * N2 + j] : 0.0;
    }
  if (complex) {
    SolveComplexRightDivision(u11, x.re, n, n, piv);
  } else {
    SolveRealRightDivision(u11, x.re, n, n, piv);
  }
  // A singular U11 shows up as infinities or NaNs in X. The real part is checked because it is
  // what gets returned.
  for (Index i = 0; i < NN; ++i)
    if (!std::isfinite(x.re[i])) return kErrNoConvergence;
  if (nout >= 2) {
    for (Index i = 0; i < N; ++i) {
      // After the reordering the first n diagonal entries are the stable eigenvalues.
      l.re[i] = hr[i * N2 + i];
      l.im[i] = complex ? hi[i * N2 + i] : 0.0;
    }
  }
  if (nout >= 3) {
    RealMatrixProduct(n, n, m, x.re, b.re, w);  // W := X·B
    // K := ((X·B + S)·R^-1)', with S and R left out when they were not given. This is the last use
    // of R, so it is passed without a copy.
    if (!discrete) {
      if (k == 5)
        for (Index i = 0; i < N * M; ++i) w[i] += s.re[i];
      if (k >= 4) SolveRealRightDivision(r.re, w, m, n, piv);
      Transpose(w, N, M, kk.re);
    } else {
      // K := (R + B'·X·B)^-1·(X·B)'·A, with the identity for a missing R. With A, B, Q and R all
      // 1, X is 1.618 and K is 1.618 / 2.618 = 0.618.
      Transpose(b.re, N, M, t1);  // B' (m x n)
      RealMatrixProduct(m, n, m, t1, w, mm);
      for (Index i = 0; i < M; ++i)
        for (Index j = 0; j < M; ++j) mm[i * M + j] += k >= 4 ? r.re[i * M + j] : (i == j ? 1.0 : 0.0);
      Transpose(w, N, M, t1);  // W' (m x n)
      RealMatrixProduct(m, n, n, t1, a.re, kk.re);
      SolveRealLeftDivision(mm, kk.re, m, n, piv, false);
    }
  }
  // X real on top; L real when the Schur form was.
  if (int rc = DropImaginaryPart(ctx)) return rc;
  if (nout >= 2 && !complex) {
    // L lies just below X, so the two change places while its imaginary part is dropped and then
    // change back.
    RotateValues(ctx, 2, 1);
    if (int rc = DropImaginaryPart(ctx)) return rc;
    RotateValues(ctx, 2, 1);
  }
  // k no longer counts a popped flag, so exactly the remaining inputs below the results are
  // removed.
  DropValues(ctx, nout, k);
  return kOk;
}

}  // namespace kvx
