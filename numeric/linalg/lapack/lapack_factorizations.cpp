// lu (xGETRF), chol (xPOTRF), qr (xGEQRF, or with column pivoting xGEQPF,
// then xORGQR / ZUNG2R), hess (xGEHRD, xORGHR / ZUNGHR), balance (xGEBAL),
// schur (xGEES) and qz (xGGES).
#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "numeric/linalg/lapack/lapack_calls.h"
#include "numeric/linalg/lapack/lapack_layout.h"
#include "numeric/linalg/lapack/lapack_library.h"

namespace kvx {
namespace {

// Checks "C" and reads the square argument on top: 21 when it is not square.
int ReadSquareArgument(EngineContext* ctx, MatrixOperand* a) {
  if (const int rc = CheckArgs(ctx, 1, "C"); rc != kOk) return rc;
  if (const int rc = ReadMatrix(ctx, 0, a); rc != kOk) return rc;
  return a->m != a->n ? kErrBadSize : kOk;
}

// Pushes an n x n result (complex when asked) and gives its blocks.
int PushSquare(EngineContext* ctx, int32_t n, bool complex, double** re, double** im) {
  return PushMatrix(ctx, n, n, re, complex ? im : nullptr);
}

// The start of hess, balance and schur: the square argument (an empty one
// is its own result, with [] for a second: *done) and, with two results, the
// second one (n x n; complex when `second_follows_a` and A is complex)
// pushed above it.
struct SquareStart {
  MatrixOperand a;
  // Both blocks stay null with fewer than two outputs or an empty A; im2 also when the second
  // result is real.
  double* re2 = nullptr;
  double* im2 = nullptr;
  bool done = false;
};
int StartSquare(EngineContext* ctx, int outputs, bool second_follows_a, SquareStart* s) {
  if (const int rc = ReadSquareArgument(ctx, &s->a); rc != kOk) return rc;
  if (s->a.n == 0) {
    s->done = true;
    return PushEmpties(ctx, outputs - 1);
  }
  if (outputs < 2) return kOk;
  return PushSquare(ctx, s->a.n, second_follows_a && s->a.is_complex(), &s->re2, &s->im2);
}

// The row permutation of xGETRF's interchanges: perm[i] is the row of A
// that row i of the factors comes from.
void BuildPermutation(const LapackInt* ipiv, LapackInt* perm, int32_t m) {
  for (int32_t i = 0; i < m; ++i) perm[i] = i;
  // The interchanges must be applied in ascending order, as xGETRF made them; its row numbers are
  // 1-based. For m = 3 and ipiv = {3, 3, 3}, perm goes from {0, 1, 2} to {2, 1, 0} and then {2, 0,
  // 1}; the last step swaps an entry with itself.
  for (int32_t i = 0; i < m; ++i) {
    const LapackInt j = ipiv[i] - 1;
    const LapackInt t = perm[i];
    perm[i] = perm[j];
    perm[j] = t;
  }
}

// P with P(i, perm[i]) = 1.
void FillPermutationMatrix(double* p, const LapackInt* perm, int32_t m, int32_t n) {
  for (int64_t k = 0; k < int64_t{m} * n; ++k) p[k] = 0.0;
  // Row i of P*A is row perm[i] of A, so P*A = L*U. With perm = {2, 0, 1} and n = 3 the ones land
  // at offsets 2, 3 and 7.
  for (int64_t i = 0; i < m; ++i) p[i * n + perm[i]] = 1.0;
}

// Entries below the first subdiagonal of an engine n x n block set to 0.
void ClearBelowSubdiagonal(double* x, int32_t n) {
  // Row 2 is the first with an entry to clear. xGEHRD leaves its reflectors in these places, and
  // they are not part of H.
  for (int64_t i = 2; i < n; ++i)
    for (int64_t j = 0; j < i - 1; ++j) x[i * n + j] = 0.0;
}

// QR with column pivoting: xGEQPF where the installed LAPACK still has it,
// else its successor xGEQP3 (the same factorization, blocked; both move the
// column of largest remaining norm to the front at each step).
void FactorPivotedReal(int32_t m, int32_t n, double* a, LapackInt* jpvt, double* tau,
                       double* work, LapackInt lwork, LapackInt* info) {
#if KVX_LAPACK_HAS_DGEQPF
  (void)lwork;
  dgeqpf_(&m, &n, a, &m, jpvt, tau, work, info);
#else
  // Needs LWORK of at least 3n + 1, for which the caller's size check allows.
  dgeqp3_(&m, &n, a, &m, jpvt, tau, work, &lwork, info);
#endif
}

void FactorPivotedComplex(int32_t m, int32_t n, LapackComplex* a, LapackInt* jpvt,
                          LapackComplex* tau, LapackComplex* work, LapackInt lwork,
                          double* rwork, LapackInt* info) {
#if KVX_LAPACK_HAS_ZGEQPF
  (void)lwork;
  zgeqpf_(&m, &n, a, &m, jpvt, tau, work, rwork, info);
#else
  zgeqp3_(&m, &n, a, &m, jpvt, tau, work, &lwork, rwork, info);
#endif
}

}  // namespace

// Factors a column-major copy of A, so the input's block can be overwritten by a result once the
// copy is made. With three results the stack ends as P, U, L from the bottom.
int LapackLu(EngineContext* ctx, int, int nargout, uintptr_t) {
  const int outputs = ResultCount(nargout);
  MatrixOperand a;
  if (const int rc = ReadSquareArgument(ctx, &a); rc != kOk) return rc;
  const int32_t m = a.m, n = a.n;
  if (m == 0) return PushEmpties(ctx, outputs - 1);
  const bool complex = a.is_complex();
  // Results above the input: real U, L (the input takes P, U or the factors);
  // complex P, U and the first result, the input dropped at the end.
  double* r1 = nullptr;  // the first result (top): L or the factors
  double* i1 = nullptr;
  double* r2 = nullptr;  // U
  double* i2 = nullptr;
  double* p = nullptr;   // P
  if (!complex) {
    if (outputs == 3)
      if (const int rc = PushMatrix(ctx, m, n, &r2, nullptr); rc != kOk) return rc;
    if (outputs >= 2)
      if (const int rc = PushMatrix(ctx, m, n, &r1, nullptr); rc != kOk) return rc;
    double* deepest = a.re;
    if (outputs == 1) r1 = deepest;
    if (outputs == 2) r2 = deepest;
    if (outputs == 3) p = deepest;
  } else {
    if (outputs == 3)
      if (const int rc = PushMatrix(ctx, m, n, &p, nullptr); rc != kOk) return rc;
    if (outputs >= 2)
      if (const int rc = PushMatrix(ctx, m, n, &r2, &i2); rc != kOk) return rc;
    if (const int rc = PushMatrix(ctx, m, n, &r1, &i1); rc != kOk) return rc;
  }
  // Opened only after all pushes, because the buffers lie in free stack space that a later push
  // would overwrite.
  Workspace ws;
  // Carving does not check bounds, so this total must cover each buffer below. For m = n = 3 the
  // integer arrays get 6 words, of which ipiv takes 3 and perm 2.
  if (const int rc = ws.Begin(ctx, Count(8) * (Count(m) + n) + Count(complex ? 16 : 8) * m * n);
      rc != kOk)
    return rc;
  double* ar = complex ? nullptr : ws.Doubles(int64_t{m} * n);
  LapackComplex* az = complex ? ws.Complex(int64_t{m} * n) : nullptr;
  LapackInt* ipiv = ws.Ints(int64_t{m} + n);
  LapackInt* perm = ws.Ints(m);
  LapackInt info = 0;
  if (!complex) {
    CopyRealToColMajor(a.re, ar, m, n);
    dgetrf_(&m, &n, ar, &m, ipiv, &info);
  } else {
    CopySplitToInterleaved(a.re, a.im, az, m, n);
    zgetrf_(&m, &n, az, &m, ipiv, &info);
  }
  // A positive INFO, an exactly zero pivot in U, passes: the factorization is complete and a
  // singular A still gets its factors.
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (outputs >= 2) BuildPermutation(ipiv, perm, m);
  const int64_t diag = int64_t{m} + 1;
  if (!complex) {
    if (outputs == 1) {
      CopyColMajorToReal(ar, r1, m, n);
    } else {
      // U is taken out first: L shares the array without storing its unit diagonal, and the ones
      // written next replace U's diagonal.
      ExtractRealUpper(ar, r2, m, n);
      for (int64_t k = 0; k < m; ++k) ar[k * diag] = 1.0;
      if (outputs == 2) {
        // With no P to return, the interchanges go into L, so that L*U gives A itself and L is a
        // row-permuted triangle.
        ExtractRealLowerPermuted(ar, r1, m, n, perm);
      } else {
        ExtractRealLower(ar, r1, m, n);
        FillPermutationMatrix(p, perm, m, n);
      }
    }
    return kOk;
  }
  if (outputs == 1) {
    CopyInterleavedToSplit(az, r1, i1, m, n);
  } else {
    ExtractComplexUpper(az, r2, i2, m, n);
    for (int64_t k = 0; k < m; ++k) az[k * diag] = {1.0, 0.0};
    if (outputs == 2) {
      ExtractComplexLowerPermuted(az, r1, i1, m, n, perm);
    } else {
      ExtractComplexLower(az, r1, i1, m, n);
      FillPermutationMatrix(p, perm, m, n);
    }
  }
  DropValues(ctx, outputs, 1);
  return kOk;
}

// R replaces the argument in place, so nothing is pushed. The factorization runs on a copy, so a
// failure leaves the argument unchanged.
int LapackChol(EngineContext* ctx, int, int, uintptr_t) {
  MatrixOperand a;
  if (const int rc = ReadSquareArgument(ctx, &a); rc != kOk) return rc;
  const int32_t n = a.n;
  if (n == 0) return kOk;
  Workspace ws;
  LapackInt info = 0;
  if (!a.is_complex()) {
    if (const int rc = ws.Begin(ctx, Count(8) * n * n); rc != kOk) return rc;
    double* ap = ws.Doubles(int64_t{n} * n);
    CopyRealToColMajor(a.re, ap, n, n);
    // With "U" only the upper triangle is read, so A's lower half has no influence on R. The
    // trailing 1 is the hidden length of the Fortran character argument.
    dpotrf_("U", &n, ap, &n, &info, 1);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    // A positive INFO means that a leading minor is not positive definite.
    if (info > 0) return kErrBadArg;
    ExtractRealUpper(ap, a.re, n, n);
    return kOk;
  }
  if (const int rc = ws.Begin(ctx, Count(16) * n * n); rc != kOk) return rc;
  LapackComplex* ap = ws.Complex(int64_t{n} * n);
  CopySplitToInterleaved(a.re, a.im, ap, n, n);
  zpotrf_("U", &n, ap, &n, &info, 1);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (info > 0) return kErrBadArg;
  ExtractComplexUpper(ap, a.re, a.im, n, n);
  return kOk;
}

// Factors a copy of A into R and reflectors, saves R, then expands the reflectors into Q within
// the same array. A single requested result is the packed factorization itself, reflectors
// included but without their tau factors.
int LapackQr(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  const int outputs = ResultCount(nargout);
  bool economy = false;
  bool done = false;
  MatrixOperand a;
  if (const int rc = StartEconomyForm(ctx, nargin, outputs, &economy, &a, &done); rc != kOk || done)
    return rc;
  const int32_t m = a.m, n = a.n;
  const bool complex = a.is_complex();
  const int32_t k = m < n ? m : n;
  const int32_t qcols = economy ? k : m;
  double* qre = nullptr;
  double* qim = nullptr;
  double* e = nullptr;
  // In the full form these are the results. In the economy form they only reserve room: they are
  // dropped with the input later, and the smaller results pushed then stay below the workspace.
  // For m = 5 and n = 3, R needs 9 of the input's 15 entries and Q 15 of 25.
  if (outputs >= 2)
    if (const int rc = PushMatrix(ctx, m, m, &qre, complex ? &qim : nullptr); rc != kOk) return rc;
  if (outputs == 3)
    if (const int rc = PushMatrix(ctx, n, economy ? 1 : n, &e, nullptr); rc != kOk) return rc;

  const int64_t esize = complex ? 16 : 8;
  // The pivoted factorization's workspace: xGEQPF takes 3n (real) or n
  // (complex, with 4n here); the successor DGEQP3 takes 3n + 1.
  const Count pivoted = complex ? Count(4) * n : Count(3) * n + (kLapackHasDgeqpf ? 0 : 1);
  const Count wmin = outputs == 3 ? pivoted : Count(n);
  const Count w = Max(wmin, qcols);
  // The array has m * max(m, n) entries because the full Q grows to m columns in it: 25 for m = 5
  // and n = 3, of which A fills 15. w serves both the factorization and the building of qcols
  // columns.
  Count total = Count(esize) * (Count(m) * Max(m, n) + k + w);
  if (outputs == 3) total = total + Count(8) * (n / 2 + 1) + (complex ? Count(16) * n : Count(0));
  Workspace ws;
  if (const int rc = ws.Begin(ctx, total); rc != kOk) return rc;
  const int64_t room = int64_t{m} * (m > n ? m : n);
  double* ar = complex ? nullptr : ws.Doubles(room);
  LapackComplex* az = complex ? ws.Complex(room) : nullptr;
  double* taur = complex ? nullptr : ws.Doubles(k);
  LapackComplex* tauz = complex ? ws.Complex(k) : nullptr;
  LapackInt* jpvt = nullptr;
  double* rwork = nullptr;
  if (outputs == 3) {
    jpvt = static_cast<LapackInt*>(static_cast<void*>(ws.Doubles(n / 2 + 1)));
    // Zero leaves a column free to be pivoted; a nonzero entry would keep it at the front.
    for (int32_t j = 0; j < n; ++j) jpvt[j] = 0;
    if (complex) rwork = ws.Doubles(2 * int64_t{n});
  }
  LapackInt lwork = 0;
  // Carved last, because it takes all that remains.
  double* workr = complex ? nullptr : ws.RestDoubles(&lwork);
  LapackComplex* workz = complex ? ws.RestComplex(&lwork) : nullptr;
  LapackInt info = 0;
  if (!complex) {
    CopyRealToColMajor(a.re, ar, m, n);
    if (outputs == 3) FactorPivotedReal(m, n, ar, jpvt, taur, workr, lwork, &info);
    else dgeqrf_(&m, &n, ar, &m, taur, workr, &lwork, &info);
  } else {
    CopySplitToInterleaved(a.re, a.im, az, m, n);
    if (outputs == 3) FactorPivotedComplex(m, n, az, jpvt, tauz, workz, lwork, rwork, &info);
    else zgeqrf_(&m, &n, az, &m, tauz, workz, &lwork, &info);
  }
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (outputs == 1) {
    if (complex) CopyInterleavedToSplit(az, a.re, a.im, m, n);
    else CopyColMajorToReal(ar, a.re, m, n);
    return kOk;
  }
  // R: over the input in the full form; pushed anew (k x n) in the economy form.
  double* rre = a.re;
  double* rim = a.im;
  const int32_t rrows = economy ? k : m;
  if (economy) {
    // Removes the input and the placeholders. A was copied earlier and the workspace lies higher,
    // so the factors survive the pushes that follow.
    DropValues(ctx, 0, outputs);
    if (const int rc = PushMatrix(ctx, k, n, &rre, complex ? &rim : nullptr); rc != kOk) return rc;
  }
  // R must be saved before Q overwrites the array. The leading dimension m is passed separately,
  // as R may have only k rows.
  if (complex) ExtractComplexUpperLd(az, m, rre, rim, rrows, n);
  else ExtractRealUpperLd(ar, m, rre, rrows, n);
  // Expands the k reflectors into qcols orthonormal columns, over the factorization in the same
  // array.
  if (!complex) dorgqr_(&m, &qcols, &k, ar, &m, taur, workr, &lwork, &info);
  else zung2r_(&m, &qcols, &k, az, &m, tauz, workz, &info);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (economy)
    if (const int rc = PushMatrix(ctx, m, k, &qre, complex ? &qim : nullptr); rc != kOk) return rc;
  if (complex) CopyInterleavedToSplit(az, qre, qim, m, qcols);
  else CopyColMajorToReal(ar, qre, m, qcols);
  if (outputs == 3) {
    if (economy) {
      if (const int rc = PushMatrix(ctx, 1, n, &e, nullptr); rc != kOk) return rc;
      for (int32_t j = 0; j < n; ++j) e[j] = jpvt[j];
    } else {
      for (int64_t x = 0; x < int64_t{n} * n; ++x) e[x] = 0.0;
      // Column j of A*E is column jpvt[j] of A, so A*E = Q*R. For jpvt = {2, 3, 1} the ones land
      // at offsets 3, 7 and 2.
      for (int64_t j = 0; j < n; ++j) e[int64_t{jpvt[j] - 1} * n + j] = 1.0;
    }
    // E was pushed last and lies on top, where the first result, Q, belongs.
    RotateValues(ctx, 3, 2);
  }
  return kOk;
}

// Reduces A to H with A = P*H*P^H. H replaces the argument; P, when asked for, lies above it as
// the first result.
int LapackHess(EngineContext* ctx, int, int nargout, uintptr_t) {
  const int outputs = ResultCount(nargout);
  SquareStart start;
  if (const int rc = StartSquare(ctx, outputs, true, &start); rc != kOk || start.done) return rc;
  const MatrixOperand& a = start.a;
  const int32_t n = a.n;
  const bool complex = a.is_complex();
  double* pre = start.re2;
  double* pim = start.im2;
  // ILO = 1 and IHI = n reduce the whole matrix, with no earlier balancing assumed.
  const int32_t one = 1;
  Workspace ws;
  LapackInt lwork = 0, info = 0;
  if (!complex) {
    if (const int rc = ws.Begin(ctx, Count(8) * (Count(n) * n + n - 1 + Max(1, n))); rc != kOk)
      return rc;
    double* ap = ws.Doubles(int64_t{n} * n);
    double* tau = ws.Doubles(int64_t{n} - 1);
    double* work = ws.RestDoubles(&lwork);
    CopyRealToColMajor(a.re, ap, n, n);
    dgehrd_(&n, &one, &n, ap, &n, tau, work, &lwork, &info);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    CopyColMajorToReal(ap, a.re, n, n);
    // Only the result is cleared: ap must keep its reflectors, from which xORGHR builds P.
    ClearBelowSubdiagonal(a.re, n);
    if (outputs == 2) {
      dorghr_(&n, &one, &n, ap, &n, tau, work, &lwork, &info);
      if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
      CopyColMajorToReal(ap, pre, n, n);
    }
    return kOk;
  }
  const int v = outputs == 2 ? 1 : 0;
  if (const int rc = ws.Begin(ctx, Count(16) * (1 + v) * n * n + Count(24) * n +
                                       Count(16) * Max(1, Count(2) * n));
      rc != kOk)
    return rc;
  LapackComplex* ap = ws.Complex(int64_t{n} * n);
  LapackComplex* tau = ws.Complex(int64_t{n} - 1);
  LapackComplex* work = ws.RestComplex(&lwork);
  CopySplitToInterleaved(a.re, a.im, ap, n, n);
  zgehrd_(&n, &one, &n, ap, &n, tau, work, &lwork, &info);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  CopyInterleavedToSplit(ap, a.re, a.im, n, n);
  ClearBelowSubdiagonal(a.re, n);
  ClearBelowSubdiagonal(a.im, n);
  if (outputs == 2) {
    zunghr_(&n, &one, &n, ap, &n, tau, work, &lwork, &info);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    CopyInterleavedToSplit(ap, pre, pim, n, n);
  }
  return kOk;
}

// Finds a diagonal T so that B = T^-1*A*T has rows and columns of closer norm. B replaces the
// argument; T, real even for a complex A, lies above it.
int LapackBalance(EngineContext* ctx, int, int nargout, uintptr_t) {
  const int outputs = ResultCount(nargout);
  SquareStart start;
  if (const int rc = StartSquare(ctx, outputs, false, &start); rc != kOk || start.done) return rc;
  const MatrixOperand& a = start.a;
  const int32_t n = a.n;
  double* t = start.re2;
  Workspace ws;
  LapackInt ilo = 0, ihi = 0, info = 0;
  double* scale = nullptr;
  if (!a.is_complex()) {
    if (const int rc = ws.Begin(ctx, Count(8) * (Count(n) * n + n)); rc != kOk) return rc;
    double* ap = ws.Doubles(int64_t{n} * n);
    scale = ws.Doubles(n);
    CopyRealToColMajor(a.re, ap, n, n);
    // "S" scales without permuting, so scale holds factors only. With permuting, some entries
    // would be row indices and the diagonal matrix built from them would not be T.
    dgebal_("S", &n, ap, &n, &ilo, &ihi, scale, &info, 1);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    CopyColMajorToReal(ap, a.re, n, n);
  } else {
    if (const int rc = ws.Begin(ctx, Count(16) * n * n + Count(8) * n); rc != kOk) return rc;
    LapackComplex* ap = ws.Complex(int64_t{n} * n);
    scale = ws.Doubles(n);
    CopySplitToInterleaved(a.re, a.im, ap, n, n);
    zgebal_("S", &n, ap, &n, &ilo, &ihi, scale, &info, 1);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    CopyInterleavedToSplit(ap, a.re, a.im, n, n);
  }
  if (outputs == 2) MakeRealDiagonal(scale, t, n, n);
  return kOk;
}

// Computes A = U*S*U^H, with S over the argument and U above it. A real A gives the real form,
// where 2 x 2 diagonal blocks stand for complex eigenvalue pairs; a complex A gives a triangular
// S.
int LapackSchur(EngineContext* ctx, int, int nargout, uintptr_t) {
  const int outputs = ResultCount(nargout);
  SquareStart start;
  if (const int rc = StartSquare(ctx, outputs, true, &start); rc != kOk || start.done) return rc;
  const MatrixOperand& a = start.a;
  const int32_t n = a.n;
  const bool complex = a.is_complex();
  const bool vectors = outputs == 2;
  double* ure = start.re2;
  double* uim = start.im2;
  const char* jobvs = vectors ? "V" : "N";
  const int v = vectors ? 1 : 0;
  Workspace ws;
  LapackInt lwork = 0, sdim = 0, info = 0;
  if (!complex) {
    // For n = 4 with vectors this is 12 + 32 + 8 = 52 doubles. The matrices and eigenvalue arrays
    // take 40 and leave 12, the 3n that DGEES needs as WORK.
    if (const int rc = ws.Begin(ctx, Count(8) * (Max(1, Count(3) * n) + Count(1 + v) * n * n +
                                                 Count(2) * n));
        rc != kOk)
      return rc;
    double* ap = ws.Doubles(int64_t{n} * n);
    double* wr = ws.Doubles(n);
    double* wi = ws.Doubles(n);
    double* vs = vectors ? ws.Doubles(int64_t{n} * n) : nullptr;
    double* work = ws.RestDoubles(&lwork);
    CopyRealToColMajor(a.re, ap, n, n);
    // "N" asks for no ordering of the eigenvalues, so the null selection function and null BWORK
    // are not used. wr and wi are required outputs that are not returned.
    dgees_(jobvs, "N", nullptr, &n, ap, &n, &sdim, wr, wi, vs, &n, work, &lwork, nullptr, &info,
           1, 1);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    // Checked before the copy back, so a failed iteration leaves A as it was.
    if (info > 0) return kErrNoConvergence;
    CopyColMajorToReal(ap, a.re, n, n);
    if (vectors) CopyColMajorToReal(vs, ure, n, n);
    return kOk;
  }
  if (const int rc = ws.Begin(ctx, Count(16) * (1 + v) * n * n + Count(24) * n +
                                       Count(16) * Max(1, Count(2) * n));
      rc != kOk)
    return rc;
  LapackComplex* ap = ws.Complex(int64_t{n} * n);
  LapackComplex* w = ws.Complex(n);
  LapackComplex* vs = vectors ? ws.Complex(int64_t{n} * n) : nullptr;
  // Taken from the end before WORK is carved, since WORK claims everything up to the end.
  double* rwork = ws.TailDoubles(n);
  LapackComplex* work = ws.RestComplex(&lwork);
  CopySplitToInterleaved(a.re, a.im, ap, n, n);
  zgees_(jobvs, "N", nullptr, &n, ap, &n, &sdim, w, vs, &n, work, &lwork, rwork, nullptr, &info,
         1, 1);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (info > 0) return kErrNoConvergence;
  CopyInterleavedToSplit(ap, a.re, a.im, n, n);
  if (vectors) CopyInterleavedToSplit(vs, ure, uim, n, n);
  return kOk;
}

// Decomposes a pair into A = Q*S*Z and B = Q*T*Z. S and T go over the arguments, Q and Z above
// them, and a final reversal puts S, the first result, on top.
int LapackQz(EngineContext* ctx, int, int nargout, uintptr_t) {
  const int outputs = ResultCount(nargout);
  if (const int rc = CheckArgs(ctx, 2, "CC"); rc != kOk) return rc;
  MatrixOperand a;
  MatrixOperand b;
  if (const int rc = ReadMatrix(ctx, 0, &b); rc != kOk) return rc;
  if (const int rc = ReadMatrix(ctx, 1, &a); rc != kOk) return rc;
  if (a.m != a.n || b.m != b.n) return kErrBadSize;
  if (a.n != b.n) return kErrIncompSize;
  const int32_t n = a.n;
  if (n == 0) {
    DropValues(ctx, 0, 2);
    return PushEmpties(ctx, outputs);
  }
  const bool complex = a.is_complex() || b.is_complex();
  if (complex) {
    if (!b.is_complex())
      if (const int rc = MakeComplex(ctx, nullptr); rc != kOk) return rc;
    // The conversion acts on the top value, so A is swapped up and back. Swapping back before the
    // error check keeps the operands in order even on failure.
    if (!a.is_complex()) {
      RotateValues(ctx, 2, 1);
      const int rc = MakeComplex(ctx, nullptr);
      RotateValues(ctx, 2, 1);
      if (rc != kOk) return rc;
    }
    // A conversion changes the operands' blocks, so the pointers read earlier must be fetched
    // again.
    if (const int rc = ReadMatrix(ctx, 0, &b); rc != kOk) return rc;
    if (const int rc = ReadMatrix(ctx, 1, &a); rc != kOk) return rc;
  }
  double* qre = nullptr;
  double* qim = nullptr;
  double* zre = nullptr;
  double* zim = nullptr;
  if (outputs >= 3)
    if (const int rc = PushSquare(ctx, n, complex, &qre, &qim); rc != kOk) return rc;
  if (outputs == 4)
    if (const int rc = PushSquare(ctx, n, complex, &zre, &zim); rc != kOk) return rc;
  // Number of n x n arrays in the workspace: copies of A and B, plus Q and Z on request.
  const int c = outputs <= 2 ? 2 : outputs;
  const char* jobvsl = outputs >= 3 ? "V" : "N";
  const char* jobvsr = outputs == 4 ? "V" : "N";
  const int64_t nn = int64_t{n} * n;
  Workspace ws;
  LapackInt lwork = 0, sdim = 0, info = 0;
  if (!complex) {
    // For n = 2 and four results this is 16 + 22 + 16 = 54 doubles. The arrays take 22 and leave
    // 32 for WORK, the 8n + 16 that satisfies DGGES.
    if (const int rc = ws.Begin(ctx, Count(8) * (Count(c) * n * n + Count(11) * n + 16));
        rc != kOk)
      return rc;
    double* ap = ws.Doubles(nn);
    double* bp = ws.Doubles(nn);
    double* alphar = ws.Doubles(n);
    double* alphai = ws.Doubles(n);
    double* beta = ws.Doubles(n);
    double* vsl = outputs >= 3 ? ws.Doubles(nn) : nullptr;
    double* vsr = outputs == 4 ? ws.Doubles(nn) : nullptr;
    double* work = ws.RestDoubles(&lwork);
    CopyRealToColMajor(a.re, ap, n, n);
    CopyRealToColMajor(b.re, bp, n, n);
    dgges_(jobvsl, jobvsr, "N", nullptr, &n, ap, &n, bp, &n, &sdim, alphar, alphai, beta, vsl, &n,
           vsr, &n, work, &lwork, nullptr, &info, 1, 1, 1);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    // Negative values have returned already; this catches positive ones, such as a failed QZ
    // iteration.
    if (info != 0) return kErrBadArg;
    CopyColMajorToReal(ap, a.re, n, n);
    if (outputs >= 2) CopyColMajorToReal(bp, b.re, n, n);
    if (outputs >= 3) CopyColMajorToReal(vsl, qre, n, n);
    // DGGES gives A = VSL*S*VSR^T. Copying the column-major VSR unchanged into a row-major block
    // transposes it, so Z is VSR^T and A = Q*S*Z holds.
    if (outputs == 4) CopyRealPlain(vsr, zre, n, n);
  } else {
    // The 12n doubles are 2n each for alpha and beta and 8n for rwork; the last term is the 2n
    // complex elements that ZGGES needs as WORK.
    if (const int rc = ws.Begin(ctx, Count(8) * (Count(2 * c) * n * n + Count(12) * n +
                                                 Count(2) * Max(1, Count(2) * n)));
        rc != kOk)
      return rc;
    LapackComplex* ap = ws.Complex(nn);
    LapackComplex* bp = ws.Complex(nn);
    LapackComplex* alpha = ws.Complex(n);
    LapackComplex* beta = ws.Complex(n);
    LapackComplex* vsl = outputs >= 3 ? ws.Complex(nn) : nullptr;
    LapackComplex* vsr = outputs == 4 ? ws.Complex(nn) : nullptr;
    double* rwork = ws.Doubles(8 * int64_t{n});
    LapackComplex* work = ws.RestComplex(&lwork);
    CopySplitToInterleaved(a.re, a.im, ap, n, n);
    CopySplitToInterleaved(b.re, b.im, bp, n, n);
    zgges_(jobvsl, jobvsr, "N", nullptr, &n, ap, &n, bp, &n, &sdim, alpha, beta, vsl, &n, vsr, &n,
           work, &lwork, rwork, nullptr, &info, 1, 1, 1);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    if (info != 0) return kErrBadArg;
    CopyInterleavedToSplit(ap, a.re, a.im, n, n);
    if (outputs >= 2) CopyInterleavedToSplit(bp, b.re, b.im, n, n);
    if (outputs >= 3) CopyInterleavedToSplit(vsl, qre, qim, n, n);
    // Conjugating as well makes Z the conjugate transpose of VSR, which the complex factorization
    // needs.
    if (outputs == 4) CopyInterleavedToSplitConj(vsr, zre, zim, n, n);
  }
  if (outputs == 1) DropValues(ctx, 0, 1);
  ReverseValues(ctx, outputs);
  return kOk;
}

}  // namespace kvx
