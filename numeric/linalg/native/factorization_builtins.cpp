/*
 * Built-ins for Householder vectors and for the Hessenberg, QR, Schur, Cholesky and LU
 * factorisations of matrices on the engine's value stack. Each one checks its arguments, pushes
 * room for the extra outputs, reads the input again at its new depth and lets a kernel overwrite
 * it, so the input's slot usually becomes one of the results. Rotations and drops then put the
 * first output on top and the later ones below it. QR and LU finish by cutting the factors of tall
 * matrices down to size.
 */
#include "numeric/linalg/native/factorization_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/kernels/cholesky_kernels.h"
#include "engine/kernels/householder_kernels.h"
#include "engine/kernels/lu_kernels.h"
#include "engine/kernels/schur_kernels.h"
#include "numeric/linalg/native/linalg_values.h"

namespace kvx {
namespace {

// The first character of the option text on top (0 for an empty text), the
// value removed; 45 when it is not a char array.
int PopOptionLetter(EngineContext* ctx, char* letter) {
  char* text = nullptr;
  int length = 0;
  if (int rc = GetText(ctx, 0, &text, &length)) return rc;
  *letter = length > 0 ? text[0] : 0;
  PopValue(ctx);
  return kOk;
}

// Copies the leading rows x cols corner of src (both blocks) into dst.
void CopyCorner(const StackMatrix& src, const StackMatrix& dst) {
  // The size of dst sets the extent. Its imaginary block is filled from src, so a complex dst
  // needs a complex src.
  for (int64_t i = 0; i < dst.rows; ++i) {
    for (int64_t j = 0; j < dst.cols; ++j) {
      dst.r(i, j) = src.r(i, j);
      if (dst.complex()) dst.i(i, j) = src.i(i, j);
    }
  }
}

// Pushes the real scalar x below the top value (a second output).
int PushBelowTop(EngineContext* ctx, double x) {
  if (int rc = PushReal(ctx, x)) return rc;
  RotateValues(ctx, 2, 1);
  return kOk;
}

}  // namespace

int BuiltinHouseholder(EngineContext* ctx, int, int nargout, uintptr_t) {
  StackMatrix x;
  if (int rc = ReadMatrix46(ctx, 0, &x)) return rc;
  // An empty x stays on the stack as the vector itself, with a beta of 1; this precedes the column
  // test, so an empty matrix of any shape passes.
  if (x.empty()) return nargout >= 2 ? PushBelowTop(ctx, 1.0) : kOk;
  if (x.cols != 1) return kErrNonColumnVector;
  StackMatrix u;
  if (int rc = PushStackMatrix(ctx, x.rows, 1, x.complex(), &u)) return rc;
  if (int rc = ReadMatrix(ctx, 1, &x)) return rc;
  double beta = 0.0;
  if (x.complex()) {
    MakeComplexHouseholderVector(x.re, x.im, x.rows, 1, u.re, u.im, &beta);
  } else {
    MakeHouseholderVector(x.re, x.rows, 1, u.re, &beta);
  }
  DropValues(ctx, 1, 1);
  return nargout >= 2 ? PushBelowTop(ctx, beta) : kOk;
}

// Applies the reflection given by u and beta to A, from the left unless the option starts with
// 'r'. The arguments come off the stack from the top: option, beta, u; A stays and is changed in
// place.
int BuiltinHouseholderApply(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (int rc = CheckArgs(ctx, nargin, nullptr)) return rc;
  bool right = false;
  if (nargin == 4) {
    char letter = 0;
    if (int rc = PopOptionLetter(ctx, &letter)) return rc;
    if (letter == 'r') right = true;
    else if (letter != 'l' && letter != 0) return kErrUnknownOpt;
  }
  double beta = 0.0;
  if (int rc = PopRealScalar(ctx, &beta)) return rc;
  StackMatrix u;
  if (int rc = PopMatrix(ctx, &u.rows, &u.cols, &u.re, &u.im)) return rc;
  if (u.rows >= 1 && u.cols != 1) return kErrNonColumnVector;
  StackMatrix a;
  if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  // Acting from the left combines the rows of A, so u needs one entry per row; from the right it
  // needs one per column.
  if (u.rows != (right ? a.cols : a.rows)) return kErrIncompSize;
  if (u.rows == 0) return kOk;
  if (u.complex()) {
    if (!a.complex()) {
      // u's data lies above the top, where A grows: keep u as a value below
      // A meanwhile.
      RestorePoppedValue(ctx);
      // A must be on top to be made complex, so the two values are exchanged before the conversion
      // and again after it. Popping u and reading A once more then gives views that match the new
      // layout.
      RotateValues(ctx, 2, 1);
      if (int rc = MakeComplex(ctx, nullptr)) return rc;
      RotateValues(ctx, 2, 1);
      if (int rc = PopMatrix(ctx, &u.rows, &u.cols, &u.re, &u.im)) return rc;
      if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
    }
    if (right) {
      ApplyComplexHouseholderRight(a.re, a.im, a.rows, a.cols, u.re, u.im, beta, 0, a.cols);
    } else {
      ApplyComplexHouseholderLeft(a.re, a.im, a.rows, a.cols, u.re, u.im, beta, 0, a.rows);
    }
    return kOk;
  }
  // A real reflection does not mix real and imaginary parts, so each block is transformed on its
  // own; a real A has no second block.
  for (double* block : {a.re, a.im}) {
    if (block == nullptr) continue;
    if (right) {
      ApplyHouseholderRight(block, a.rows, a.cols, u.re, beta, 0, a.cols);
    } else {
      ApplyHouseholderLeft(block, a.rows, a.cols, u.re, beta, 0, a.rows);
    }
  }
  return kOk;
}

int BuiltinHess(EngineContext* ctx, int, int nargout, uintptr_t) {
  StackMatrix a;
  if (int rc = ReadMatrix46(ctx, 0, &a)) return rc;
  if (a.rows != a.cols) return kErrNonSquareSize;
  const int32_t n = a.rows;
  const bool two = nargout >= 2;
  StackMatrix p;
  // P goes above A, whose slot takes the Hessenberg form, so with two outputs P is the first.
  if (two) {
    if (int rc = PushStackMatrix(ctx, n, n, a.complex(), &p)) return rc;
    if (int rc = ReadMatrix(ctx, 1, &a)) return rc;
  }
  double* work = nullptr;
  if (int rc = ReserveDoubles(ctx, (a.complex() ? 2 : 1) * int64_t{n}, &work)) return rc;
  if (a.complex()) {
    ReduceComplexHessenberg(a.re, a.im, n, two ? p.re : nullptr, two ? p.im : nullptr, work);
  } else {
    ReduceRealHessenberg(a.re, n, two ? p.re : nullptr, work);
  }
  return kOk;
}

// Leaves Q on top, R in A's slot below it and the column order, if wanted, at the bottom. Q is
// first built as a full m x m matrix, even in economy form, and cut down afterwards.
int BuiltinQr(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (int rc = CheckArgs(ctx, nargin, nullptr)) return rc;
  bool economy = false;
  if (int rc = PopEconomyFlag(ctx, nargin, &economy)) return rc;
  StackMatrix a;
  if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  const int32_t m = a.rows, n = a.cols;
  const bool with_q = nargout >= 2, with_e = nargout >= 3;
  StackMatrix q, e;
  if (with_q) {
    if (int rc = PushStackMatrix(ctx, m, m, a.complex(), &q)) return rc;
  }
  if (with_e) {
    // The economy form returns the column order as a row of n indices, the full form as an n x n
    // permutation matrix.
    if (int rc = PushZeroStackMatrix(ctx, economy ? 1 : n, n, false, &e)) return rc;
  }
  const int32_t depth = (with_q ? 1 : 0) + (with_e ? 1 : 0);
  if (int rc = ReadMatrix(ctx, depth, &a)) return rc;
  const int64_t v_words = (a.complex() ? 2 : 1) * int64_t{m};
  double* work = nullptr;
  // One buffer holds the m or 2m doubles for vectors, n more, and with E a further n whose space
  // is used for the int32 column order.
  if (int rc = ReserveDoubles(ctx, v_words + n + (with_e ? n : 0), &work)) return rc;
  int32_t* perm = with_e ? reinterpret_cast<int32_t*>(work + v_words + n) : nullptr;
  if (a.complex()) {
    FactorComplexQR(a.re, a.im, m, n, with_q ? q.re : nullptr, with_q ? q.im : nullptr, perm,
                    work);
  } else {
    FactorRealQR(a.re, m, n, with_q ? q.re : nullptr, perm, work);
  }
  if (with_e) {
    for (int64_t j = 0; j < n; ++j) {
      if (economy) {
        // The kernel counts columns from 0, the returned indices from 1.
        e.re[j] = perm[j] + 1.0;
      } else {
        e.r(perm[j], j) = 1.0;
      }
    }
    // A, Q, E -> E, A, Q: Q on top, then R, then E.
    RotateValues(ctx, 3, 1);
    RotateValues(ctx, 3, 1);
  }
  // With n >= m the factors already have their economy size. A 5 x 3 matrix goes on to have R cut
  // from 5 x 3 to 3 x 3 and Q from 5 x 5 to 5 x 3; the product is kept, since R's lower rows are
  // zero.
  if (!economy || n >= m) return kOk;
  // Economy form of a tall A: R's first n rows and Q's first n columns.
  const int32_t r_depth = with_q ? 1 : 0;
  StackMatrix r, r2;
  if (int rc = ReadMatrix(ctx, r_depth, &r)) return rc;
  if (int rc = PushStackMatrix(ctx, n, n, r.complex(), &r2)) return rc;
  // The push put R one level deeper.
  if (int rc = ReadMatrix(ctx, r_depth + 1, &r)) return rc;
  CopyCorner(r, r2);
  if (!with_q) {
    DropValues(ctx, 1, 1);
    return kOk;
  }
  StackMatrix q2;
  if (int rc = ReadMatrix(ctx, 1, &q)) return rc;
  if (int rc = PushStackMatrix(ctx, m, n, q.complex(), &q2)) return rc;
  if (int rc = ReadMatrix(ctx, 2, &q)) return rc;
  CopyCorner(q, q2);
  // R, Q, R2, Q2 -> R2, Q2 in their places.
  DropValues(ctx, 2, 2);
  return kOk;
}

int BuiltinSchur(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (int rc = CheckArgs(ctx, nargin, nullptr)) return rc;
  bool complex_form = false;
  if (nargin == 2) {
    char letter = 0;
    if (int rc = PopOptionLetter(ctx, &letter)) return rc;
    if (letter == 'c') complex_form = true;
    else if (letter != 'r' && letter != 0) return kErrUnknownOpt;
  }
  StackMatrix a;
  if (int rc = ReadMatrix(ctx, 0, &a)) return rc;
  if (a.rows != a.cols) return kErrNonSquareSize;
  const int32_t n = a.rows;
  const bool two = nargout >= 2;
  // An empty matrix is its own Schur form, so only the second output has to be added.
  if (n == 0) return two ? PushEmpty(ctx) : kOk;
  StackMatrix u;
  if (two) {
    if (int rc = PushStackMatrix(ctx, n, n, a.complex(), &u)) return rc;
    if (int rc = ReadMatrix(ctx, 1, &a)) return rc;
  }
  double* work = nullptr;
  if (a.complex()) {
    if (int rc = ReserveDoubles(ctx, 2 * int64_t{n}, &work)) return rc;
    // A complex input gives the complex form whatever the option says; the letter matters only for
    // real input.
    if (!ComplexSchur(a.re, a.im, n, two ? u.re : nullptr, two ? u.im : nullptr, work))
      return kErrNoConvergence;
    return kOk;
  }
  if (int rc = ReserveDoubles(ctx, n, &work)) return rc;
  uint8_t pairs = 0;
  if (!RealSchur(a.re, n, two ? u.re : nullptr, &pairs, work)) return kErrNoConvergence;
  // With no pairs reported, the real result stands even if the complex form was asked for, and it
  // stays real.
  if (!complex_form || pairs == 0) return kOk;
  // MakeComplex works on the top value: U is converted first when present, then T is brought up
  // for its turn and put back below U.
  if (int rc = MakeComplex(ctx, nullptr)) return rc;
  if (two) {
    RotateValues(ctx, 2, 1);
    if (int rc = MakeComplex(ctx, nullptr)) return rc;
    RotateValues(ctx, 2, 1);
  }
  StackMatrix t;
  // Both matrices are read again because the conversion gave them imaginary blocks that the
  // earlier views lack.
  if (int rc = ReadMatrix(ctx, two ? 1 : 0, &t)) return rc;
  if (two) {
    if (int rc = ReadMatrix(ctx, 0, &u)) return rc;
  }
  RealSchurToComplex(t.re, t.im, two ? u.re : nullptr, two ? u.im : nullptr, n);
  return kOk;
}

int BuiltinChol(EngineContext* ctx, int, int, uintptr_t) {
  StackMatrix a;
  if (int rc = ReadMatrix46(ctx, 0, &a)) return rc;
  if (a.rows != a.cols) return kErrNonSquareSize;
  // The factor overwrites A in its slot; a failed factorisation is reported as kErrBadArg.
  const bool ok =
      a.complex() ? FactorComplexCholesky(a.re, a.im, a.rows) : FactorRealCholesky(a.re, a.rows);
  return ok ? kOk : kErrBadArg;
}

// One output is the packed result of the kernel, multipliers below U. Two give an L with its rows
// put back in input order, so that L·U = A; three give a true unit lower L and a P with P·A = L·U.
int BuiltinLu(EngineContext* ctx, int, int nargout, uintptr_t) {
  StackMatrix a;
  if (int rc = ReadMatrix46(ctx, 0, &a)) return rc;
  const int32_t m = a.rows, n = a.cols, k = std::min(m, n);
  StackMatrix l, p;
  if (nargout >= 2) {
    if (int rc = PushStackMatrix(ctx, m, k, a.complex(), &l)) return rc;
  }
  if (nargout >= 3) {
    if (int rc = PushZeroStackMatrix(ctx, m, m, false, &p)) return rc;
    if (int rc = ReadMatrix(ctx, 1, &l)) return rc;
  }
  const int32_t a_depth = nargout >= 3 ? 2 : (nargout >= 2 ? 1 : 0);
  if (int rc = ReadMatrix(ctx, a_depth, &a)) return rc;
  double* scratch = nullptr;
  // Holds m int32 values in doubles, two to each: m = 5 reserves 3 doubles, room for 6.
  if (int rc = ReserveDoubles(ctx, m / 2 + 1, &scratch)) return rc;
  int32_t* piv = reinterpret_cast<int32_t*>(scratch);
  if (a.complex()) {
    FactorComplexLU(a.re, a.im, m, n, piv);
  } else {
    FactorRealLU(a.re, m, n, piv);
  }
  if (nargout < 2) return kOk;
  for (int64_t i = 0; i < m; ++i) {
    // With two outputs, row i of L goes to the input row it came from. For [[1, 2], [3, 4]], piv
    // is {1, 0} and L becomes [[1/3, 1], [1, 0]].
    const int64_t t = nargout >= 3 ? i : piv[i];
    for (int64_t j = 0; j < k; ++j) {
      double re = 0.0, im = 0.0;
      // Entries below the diagonal move to L and are cleared in A, which is thereby left as U. The
      // diagonal 1 of L is not stored in A and is supplied here.
      if (j < std::min<int64_t>(n, i)) {
        re = a.r(i, j);
        a.r(i, j) = 0.0;
        if (a.complex()) {
          im = a.i(i, j);
          a.i(i, j) = 0.0;
        }
      } else if (j == i) {
        re = 1.0;
      }
      l.r(t, j) = re;
      if (l.complex()) l.i(t, j) = im;
    }
  }
  if (nargout >= 3) {
    // Row i of P picks input row piv[i], the row that elimination moved to position i.
    for (int64_t i = 0; i < m; ++i) p.r(i, piv[i]) = 1.0;
    // A, L, P -> P, A, L: L on top, then U, then P.
    RotateValues(ctx, 3, 1);
    RotateValues(ctx, 3, 1);
  }
  // When m <= n, U is already m x n and needs no trimming.
  if (m <= n) return kOk;
  // Tall A: U is the leading n x n block.
  const int32_t u_depth = 1;
  StackMatrix u, u2;
  if (int rc = ReadMatrix(ctx, u_depth, &u)) return rc;
  if (int rc = PushStackMatrix(ctx, n, n, u.complex(), &u2)) return rc;
  if (int rc = ReadMatrix(ctx, u_depth + 1, &u)) return rc;
  CopyCorner(u, u2);
  // U, L, U2 -> L on top of U2.
  DropValues(ctx, 2, 1);
  // The trimmed U was pushed last, so it is exchanged with L to make L the first output again.
  RotateValues(ctx, 2, 1);
  return kOk;
}

}  // namespace kvx
