// svd, pinv, cond, rank, orth and null through xGESVD and xGELSS; eig
// through xGEEV (one matrix) and xGEGV (a pencil; its successor xGGEV where
// the installed LAPACK no longer has it).
#include <limits>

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

// Workspace minima of the singular value routines for an m x n matrix:
// DGESVD's documented max(3k + max(m, n), 5k) doubles; ZGESVD's 2k + max(m, n)
// complex elements and 5k doubles of RWORK.
struct SvdSizes {
  int32_t k = 0;
  // Counted in elements of the routine's own type: doubles for DGESVD, 16-byte complex numbers for
  // ZGESVD. The callers therefore multiply it by 8 or by 16.
  Count lw = 0;
  // Counted in doubles, and used only on the complex paths, since DGESVD takes no RWORK.
  Count rw = 0;
};
// A 5 x 3 matrix gives k = 3; the real lw is max(3*3 + 5, 5*3) = 15, the complex lw is 2*3 + 5 =
// 11, and rw is 15.
SvdSizes SvdMinima(int32_t m, int32_t n, bool complex) {
  SvdSizes s;
  s.k = m < n ? m : n;
  const int32_t mx = m > n ? m : n;
  s.lw = complex ? Count(2) * s.k + mx : Max(Count(3) * s.k + mx, Count(5) * s.k);
  s.rw = Count(5) * s.k;
  return s;
}

// The optional trailing tolerance (a real scalar), -1 without one.
int PopTolerance(EngineContext* ctx, int nargin, double* tol) {
  *tol = -1;
  // -1 is set before the check and means "use the default": the callers compare tol with zero, so
  // a negative tolerance has the same effect as none. With two arguments the scalar comes off the
  // stack, which leaves A at index 0 for the callers' ReadMatrix.
  if (const int rc = CheckArgs(ctx, nargin, "C[r"); rc != kOk) return rc;
  return nargin == 2 ? PopRealScalar(ctx, tol) : kOk;
}

// The number of leading singular values greater than tol.
int32_t LeadingAbove(const double* s, int32_t k, double tol) {
  // Stopping at the first value that fails the test is enough because xGESVD returns the singular
  // values in descending order. With s = {4, 1, 1e-17} and tol = 1e-15 the result is 2. A NaN
  // fails the comparison too and ends the count.
  int32_t r = 0;
  while (r < k && s[r] > tol) ++r;
  return r;
}

// Singular values only: s (k doubles) from a copy of A in the workspace.
// `free_total` is the workspace size the caller checks.
int SingularValues(EngineContext* ctx, const MatrixOperand& a, Count free_total, double** out_s) {
  const int32_t m = a.m, n = a.n;
  const SvdSizes z = SvdMinima(m, n, a.is_complex());
  Workspace ws;
  if (const int rc = ws.Begin(ctx, free_total); rc != kOk) return rc;
  const LapackInt one = 1;
  LapackInt lwork = 0, info = 0;
  if (!a.is_complex()) {
    // The buffers are carved out one after another, and the work array comes last because it takes
    // what remains and sets lwork to that length. A new buffer has to be taken before it.
    double* ap = ws.Doubles(int64_t{m} * n);
    double* s = ws.Doubles(z.k);
    double* work = ws.RestDoubles(&lwork);
    CopyRealToColMajor(a.re, ap, m, n);
    // Job "N" for both sides means U and VT are not referenced, so null pointers serve, but LAPACK
    // still requires leading dimensions of at least 1. The routine destroys its input matrix,
    // which is why it gets the copy ap.
    dgesvd_("N", "N", &m, &n, ap, &m, s, nullptr, &one, nullptr, &one, work, &lwork, &info, 1, 1);
    *out_s = s;
  } else {
    LapackComplex* ap = ws.Complex(int64_t{m} * n);
    double* s = ws.Doubles(z.k);
    double* rwork = ws.Doubles(z.rw.v);
    LapackComplex* work = ws.RestComplex(&lwork);
    CopySplitToInterleaved(a.re, a.im, ap, m, n);
    zgesvd_("N", "N", &m, &n, ap, &m, s, nullptr, &one, nullptr, &one, work, &lwork, rwork, &info,
            1, 1);
    *out_s = s;
  }
  // A positive info is xGESVD's report that the iteration did not converge. In that case *out_s
  // has been set already, but its values must not be used.
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  return info > 0 ? kErrNoConvergence : kOk;
}

// Left (JOBU "S") or right (JOBVT "A") singular vectors with the singular
// values, for orth and null: s (k doubles) and the vectors (col m x k for
// the left ones, col n x n for the right ones).
int SingularVectors(EngineContext* ctx, const MatrixOperand& a, bool left, double** out_s,
                    void** out_vectors) {
  const int32_t m = a.m, n = a.n;
  const bool complex = a.is_complex();
  const SvdSizes z = SvdMinima(m, n, complex);
  // The left vectors are the m x k thin U. The right ones need the whole n x n matrix, because for
  // a wide A the rows of VT beyond k also span part of the null space.
  const Count vwords = left ? Count(m) * z.k : Count(n) * n;
  // Bytes for all buffers together: 16 per complex element, 8 per double. The left vectors of a
  // real 5 x 3 matrix take 8 * (15 + 15 + 15 + 3) = 384 bytes for U, work, the copy of A and s.
  const Count total = complex ? Count(16) * (vwords + z.lw + Count(m) * n) + Count(8) * (Count(z.k) + z.rw)
                              : Count(8) * (vwords + z.lw + Count(m) * n + z.k);
  Workspace ws;
  if (const int rc = ws.Begin(ctx, total); rc != kOk) return rc;
  const char* jobu = left ? "S" : "N";
  const char* jobvt = left ? "N" : "A";
  const LapackInt ldvt = left ? z.k : n;
  LapackInt lwork = 0, info = 0;
  if (!complex) {
    double* ap = ws.Doubles(int64_t{m} * n);
    double* s = ws.Doubles(z.k);
    double* v = ws.Doubles(vwords.v);
    double* work = ws.RestDoubles(&lwork);
    CopyRealToColMajor(a.re, ap, m, n);
    // One buffer v serves as either U or VT, and the side not asked for gets a null pointer. For
    // the right side it holds the transposed vectors, one per row, and the conjugate transpose in
    // the complex case; LapackNull undoes this when it copies them out.
    dgesvd_(jobu, jobvt, &m, &n, ap, &m, s, left ? v : nullptr, &m, left ? nullptr : v, &ldvt,
            work, &lwork, &info, 1, 1);
    *out_s = s;
    *out_vectors = v;
  } else {
    LapackComplex* ap = ws.Complex(int64_t{m} * n);
    double* s = ws.Doubles(z.k);
    LapackComplex* v = ws.Complex(vwords.v);
    double* rwork = ws.Doubles(z.rw.v);
    LapackComplex* work = ws.RestComplex(&lwork);
    CopySplitToInterleaved(a.re, a.im, ap, m, n);
    zgesvd_(jobu, jobvt, &m, &n, ap, &m, s, left ? v : nullptr, &m, left ? nullptr : v, &ldvt,
            work, &lwork, rwork, &info, 1, 1);
    *out_s = s;
    *out_vectors = v;
  }
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  return info > 0 ? kErrNoConvergence : kOk;
}

// ---- eig --------------------------------------------------------------------------

// eig's results from a real routine (eigenvalues wr + i*wi, complex when
// `complex`; the eigenvector matrix vr): D = diag and V with vectors, else
// the column of eigenvalues.
int PushRealEigenResults(EngineContext* ctx, bool vectors, bool complex, const double* wr,
                         const double* wi, const double* vr, int32_t n) {
  double* re = nullptr;
  double* im = nullptr;
  if (!vectors) {
    if (const int rc = PushMatrix(ctx, n, 1, &re, complex ? &im : nullptr); rc != kOk) return rc;
    for (int32_t j = 0; j < n; ++j) {
      re[j] = wr[j];
      if (complex) im[j] = wi[j];
    }
    return kOk;
  }
  // D is pushed before V so that V, the first output, ends on top of the stack. Both get an
  // imaginary part or neither does. The callers have dropped their inputs by now, while wr, wi and
  // vr still point into the workspace.
  if (const int rc = PushMatrix(ctx, n, n, &re, complex ? &im : nullptr); rc != kOk) return rc;
  MakeRealDiagonal(wr, re, n, n);
  if (complex) MakeRealDiagonal(wi, im, n, n);
  if (const int rc = PushMatrix(ctx, n, n, &re, complex ? &im : nullptr); rc != kOk) return rc;
  // The real routines store a conjugate pair in two adjacent columns, the real part and then the
  // imaginary part, and a nonzero wi marks such a pair. For n = 2 and wi = {1, -1} the vectors are
  // vr0 + i*vr1 and vr0 - i*vr1.
  if (complex) UnpackRealEigenvectors(vr, wi, re, im, n);
  else CopyColMajorToReal(vr, re, n, n);
  return kOk;
}

// The complex column of eigenvalues w.
int PushEigenvalueColumn(EngineContext* ctx, const LapackComplex* w, int32_t n) {
  double* re = nullptr;
  double* im = nullptr;
  if (const int rc = PushMatrix(ctx, n, 1, &re, &im); rc != kOk) return rc;
  for (int32_t j = 0; j < n; ++j) {
    re[j] = w[j].re;
    im[j] = w[j].im;
  }
  return kOk;
}

// eig of one matrix; `empty_case` handles the empty matrix without LAPACK.
int EigOne(EngineContext* ctx, int outputs, bool empty_case) {
  MatrixOperand a;
  if (const int rc = ReadMatrix(ctx, 0, &a); rc != kOk) return rc;
  if (a.m != a.n) return kErrBadSize;
  const int32_t n = a.n;
  // The empty input stays on the stack as one of the results, so only outputs - 1 further empties
  // are needed.
  if (n == 0 && empty_case) return PushEmpties(ctx, outputs - 1);
  const bool vectors = outputs == 2;
  const int v = vectors ? 1 : 0;
  const char* jobvr = vectors ? "V" : "N";
  const int64_t nn = int64_t{n} * n;
  Workspace ws;
  LapackInt lwork = 0, info = 0;
  if (!a.is_complex()) {
    // A real matrix can have complex eigenvalues. Widening A, together with the complex
    // placeholder below, takes up as much stack as a complex D and V will, so the later pushes
    // stay clear of the workspace buffers still being read. The operand is read again because its
    // earlier pointers may no longer hold after the conversion.
    if (const int rc = MakeComplex(ctx, nullptr); rc != kOk) return rc;
    if (const int rc = ReadMatrix(ctx, 0, &a); rc != kOk) return rc;
    double* unused = nullptr;
    if (vectors)
      if (const int rc = PushMatrix(ctx, n, n, nullptr, &unused); rc != kOk) return rc;
    // DGEEV's documented minimum work length: 4n with eigenvectors, max(1, 3n) without. For n = 3
    // with vectors the total is 8 * (12 + 18 + 6) = 288 bytes: work, the copy of A with VR, and wr
    // with wi.
    const Count w = vectors ? Count(4) * n : Max(1, Count(3) * n);
    if (const int rc = ws.Begin(ctx, Count(8) * (w + Count(1 + v) * n * n + Count(2) * n));
        rc != kOk)
      return rc;
    double* ap = ws.Doubles(nn);
    double* wr = ws.Doubles(n);
    double* wi = ws.Doubles(n);
    double* vr = vectors ? ws.Doubles(nn) : nullptr;
    double* work = ws.RestDoubles(&lwork);
    CopyRealToColMajor(a.re, ap, n, n);
    const LapackInt ld = n;
    dgeev_("N", jobvr, &n, ap, &ld, wr, wi, nullptr, &ld, vr, &ld, work, &lwork, &info, 1, 1);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    if (info > 0) return kErrNoConvergence;
    bool complex = false;
    // One nonzero imaginary part makes the whole result complex; otherwise the results are pushed
    // as real matrices. This has to be known before the pushes, which fix the storage.
    for (int32_t j = 0; j < n; ++j) complex |= wi[j] != 0;
    DropValues(ctx, 0, vectors ? 2 : 1);
    return PushRealEigenResults(ctx, vectors, complex, wr, wi, vr, n);
  }
  double* vre = nullptr;
  double* vim = nullptr;
  if (vectors)
    if (const int rc = PushMatrix(ctx, n, n, &vre, &vim); rc != kOk) return rc;
  // The 32n bytes are w (n complex elements) and rwork (2n doubles); the last term is ZGEEV's
  // minimum work length of max(1, 2n) complex elements.
  if (const int rc = ws.Begin(ctx, Count(16) * (1 + v) * n * n + Count(32) * n +
                                       Count(16) * Max(1, Count(2) * n));
      rc != kOk)
    return rc;
  LapackComplex* ap = ws.Complex(nn);
  LapackComplex* w = ws.Complex(n);
  LapackComplex* vr = vectors ? ws.Complex(nn) : nullptr;
  // Taken before the work array, which claims everything still unassigned.
  double* rwork = ws.TailDoubles(2 * int64_t{n});
  LapackComplex* work = ws.RestComplex(&lwork);
  CopySplitToInterleaved(a.re, a.im, ap, n, n);
  const LapackInt ld = n;
  zgeev_("N", jobvr, &n, ap, &ld, w, nullptr, &ld, vr, &ld, work, &lwork, rwork, &info, 1, 1);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (info > 0) return kErrNoConvergence;
  if (vectors) {
    // No drop or push is needed here: A's own storage becomes D and the matrix pushed above
    // becomes V, already in result order. A may be overwritten because LAPACK worked on the copy
    // ap, and this happens only after the error checks, so a failed call leaves A as it was.
    MakeComplexDiagonal(w, a.re, a.im, n, n);
    CopyInterleavedToSplit(vr, vre, vim, n, n);
    return kOk;
  }
  DropValues(ctx, 0, 1);
  return PushEigenvalueColumn(ctx, w, n);
}

// The generalized eigenvalues of a real pencil through DGEGV, or DGGEV where
// the library no longer has it (the same eigenvalues and eigenvector scaling).
void GeneralizedReal(const char* jobvr, int32_t n, double* a, double* b, double* alphar,
                     double* alphai, double* beta, double* vr, double* work, LapackInt lwork,
                     LapackInt* info) {
#if KVX_LAPACK_HAS_DGEGV
  // Both routines take the same argument list, so the callers need not know which one runs. The
  // eigenvalues come back as fractions (alphar + i*alphai) / beta, which EigPencil divides out,
  // and a and b are overwritten.
  dgegv_("N", jobvr, &n, a, &n, b, &n, alphar, alphai, beta, nullptr, &n, vr, &n, work, &lwork,
         info, 1, 1);
#else
  dggev_("N", jobvr, &n, a, &n, b, &n, alphar, alphai, beta, nullptr, &n, vr, &n, work, &lwork,
         info, 1, 1);
#endif
}

// The complex counterpart, with alpha and beta both complex. The caller provides at least max(1,
// 2n) elements of work and 8n doubles of rwork, and passes copies of the matrices because they are
// overwritten.
void GeneralizedComplex(const char* jobvr, int32_t n, LapackComplex* a, LapackComplex* b,
                        LapackComplex* alpha, LapackComplex* beta, LapackComplex* vr,
                        LapackComplex* work, LapackInt lwork, double* rwork, LapackInt* info) {
#if KVX_LAPACK_HAS_ZGEGV
  zgegv_("N", jobvr, &n, a, &n, b, &n, alpha, beta, nullptr, &n, vr, &n, work, &lwork, rwork, info,
         1, 1);
#else
  zggev_("N", jobvr, &n, a, &n, b, &n, alpha, beta, nullptr, &n, vr, &n, work, &lwork, rwork, info,
         1, 1);
#endif
}

// eig(A, B): A·V = B·V·D.
int EigPencil(EngineContext* ctx, int outputs) {
  MatrixOperand a;
  MatrixOperand b;
  // B was pushed last, so it is at index 0 and A is below it at index 1.
  if (const int rc = ReadMatrix(ctx, 1, &a); rc != kOk) return rc;
  if (const int rc = ReadMatrix(ctx, 0, &b); rc != kOk) return rc;
  if (a.m != a.n || b.m != b.n) return kErrBadSize;
  if (a.n != b.n) return kErrIncompSize;
  const int32_t n = a.n;
  if (n == 0) {
    // Both inputs are empty here and serve as the results: two outputs keep both, one output drops
    // B and keeps A.
    if (outputs == 1) DropValues(ctx, 0, 1);
    return kOk;
  }
  const bool vectors = outputs == 2;
  const int v = vectors ? 1 : 0;
  const char* jobvr = vectors ? "V" : "N";
  const int64_t nn = int64_t{n} * n;
  double* unused = nullptr;
  // Unlike in EigOne, the inputs need no widening: two real n x n inputs and this complex
  // placeholder hold 4n² doubles, exactly what a complex D and V need. Without vectors the two
  // inputs alone have room for the column of eigenvalues.
  if (vectors)
    if (const int rc = PushMatrix(ctx, n, n, nullptr, &unused); rc != kOk) return rc;
  const int drop = vectors ? 3 : 2;  // the inputs and the placeholder
  Workspace ws;
  LapackInt lwork = 0, info = 0;
  if (!a.is_complex() && !b.is_complex()) {
    // Every element is counted at 16 bytes although the buffers here are doubles, and the surplus
    // lengthens work. For n = 2 with vectors that is 16 * (6 + 16 + 12) = 544 bytes; the fixed
    // buffers use 18 doubles, or 144 bytes, which leaves 50 doubles where the routine needs 8n =
    // 16.
    if (const int rc = ws.Begin(ctx, Count(16) * (Count(3) * n + Max(1, Count(8) * n) +
                                                  Count(2 + v) * n * n));
        rc != kOk)
      return rc;
    double* ap = ws.Doubles(nn);
    double* bp = ws.Doubles(nn);
    double* alphar = ws.Doubles(n);
    double* alphai = ws.Doubles(n);
    double* beta = ws.Doubles(n);
    double* vr = vectors ? ws.Doubles(nn) : nullptr;
    double* work = ws.RestDoubles(&lwork);
    CopyRealToColMajor(a.re, ap, n, n);
    CopyRealToColMajor(b.re, bp, n, n);
    GeneralizedReal(jobvr, n, ap, bp, alphar, alphai, beta, vr, work, lwork, &info);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    if (info > 0) return kErrNoConvergence;
    bool complex = false;
    // Tested on alphai before the division, so that the choice between real and complex results
    // rests on what LAPACK returned.
    for (int32_t j = 0; j < n; ++j) complex |= alphai[j] != 0;
    for (int32_t j = 0; j < n; ++j) {
      // A singular B can give beta = 0, an infinite eigenvalue; IEEE division then makes the real
      // part Inf, or NaN when alphar is zero as well.
      alphar[j] = alphar[j] / beta[j];
      if (complex) alphai[j] = alphai[j] / beta[j];
    }
    DropValues(ctx, 0, drop);
    return PushRealEigenResults(ctx, vectors, complex, alphar, alphai, vr, n);
  }
  // The 96n bytes are alpha and beta (32n) and the 8n doubles of rwork (64n). The rest is work and
  // the n x n matrices: two copies, plus VR when vectors are wanted.
  if (const int rc = ws.Begin(ctx, Count(16) * (Max(1, Count(2) * n) + Count(2 + v) * n * n) +
                                       Count(96) * n);
      rc != kOk)
    return rc;
  LapackComplex* ap = ws.Complex(nn);
  LapackComplex* bp = ws.Complex(nn);
  LapackComplex* alpha = ws.Complex(n);
  LapackComplex* beta = ws.Complex(n);
  LapackComplex* vr = vectors ? ws.Complex(nn) : nullptr;
  double* rwork = ws.TailDoubles(8 * int64_t{n});
  LapackComplex* work = ws.RestComplex(&lwork);
  CopySplitToInterleaved(a.re, a.im, ap, n, n);
  CopySplitToInterleaved(b.re, b.im, bp, n, n);
  GeneralizedComplex(jobvr, n, ap, bp, alpha, beta, vr, work, lwork, rwork, &info);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (info > 0) return kErrNoConvergence;
  for (int32_t j = 0; j < n; ++j) {
    // alpha / beta as alpha * conj(beta) / |beta|². For alpha = 1 + 2i and beta = 1 + i, d is 0.5
    // and the quotient (1 + 2) * 0.5 + (2 - 1) * 0.5 i = 1.5 + 0.5i. The parts are read into
    // locals first because the result replaces alpha[j].
    const double ar = alpha[j].re, ai = alpha[j].im, br = beta[j].re, bi = beta[j].im;
    const double d = 1.0 / (br * br + bi * bi);
    alpha[j] = {(ar * br + ai * bi) * d, (ai * br - ar * bi) * d};
  }
  DropValues(ctx, 0, drop);
  if (!vectors) return PushEigenvalueColumn(ctx, alpha, n);
  double* re = nullptr;
  double* im = nullptr;
  if (const int rc = PushMatrix(ctx, n, n, &re, &im); rc != kOk) return rc;
  MakeComplexDiagonal(alpha, re, im, n, n);
  if (const int rc = PushMatrix(ctx, n, n, &re, &im); rc != kOk) return rc;
  CopyInterleavedToSplit(vr, re, im, n, n);
  return kOk;
}

}  // namespace

// Runs xGESVD on a copy of A and pushes V, S and U in that order, so that U, the first output, is
// on top. A full 5 x 3 problem gives U 5 x 5, S 5 x 3 and V 3 x 3; the economy form gives U 5 x 3
// and S 3 x 3. One output gives just the column of k singular values.
int LapackSvd(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  const int outputs = ResultCount(nargout);
  bool economy = false;
  bool done = false;
  MatrixOperand a;
  if (const int rc = StartEconomyForm(ctx, nargin, outputs, &economy, &a, &done); rc != kOk || done)
    return rc;
  const int32_t m = a.m, n = a.n;
  const bool complex = a.is_complex();
  const SvdSizes z = SvdMinima(m, n, complex);
  const int32_t k = z.k;
  const int32_t uc = economy ? k : m;
  const int32_t vc = economy ? k : n;
  const int32_t srows = economy ? k : m;
  const int32_t scols = economy ? k : n;
  const char* jobu = outputs == 1 ? "N" : (economy ? "S" : "A");
  // VT is computed in full even for the economy form, so its buffer and leading dimension are n,
  // and only its first vc rows are copied out below.
  const char* jobvt = outputs == 3 ? "A" : "N";
  // These placeholders have the shapes and the order of the final results. They claim the stack
  // space before the workspace is laid out, so that after the drop the same pushes fit without
  // reaching the buffers that still hold s, U and VT.
  if (outputs >= 2) {
    double* unused = nullptr;
    if (outputs == 3)
      if (const int rc = PushMatrix(ctx, n, vc, nullptr, complex ? &unused : nullptr); rc != kOk)
        return rc;
    if (const int rc = PushMatrix(ctx, srows, scols, nullptr, nullptr); rc != kOk) return rc;
    if (const int rc = PushMatrix(ctx, m, uc, nullptr, complex ? &unused : nullptr); rc != kOk)
      return rc;
  }
  // Counts full-size U and VT whatever the outputs and the form; what is not allotted to them goes
  // to work as a larger lwork.
  const Count total =
      complex ? Count(16) * (Count(n) * n + Count(m) * m + z.lw + Count(m) * n) +
                    Count(8) * (Count(k) + z.rw)
              : Count(8) * (Count(m) * n + k + Count(m) * m + Count(n) * n + z.lw);
  Workspace ws;
  if (const int rc = ws.Begin(ctx, total); rc != kOk) return rc;
  const LapackInt ldu = m;
  const LapackInt ldvt = n;
  LapackInt lwork = 0, info = 0;
  double* s = nullptr;
  double* ur = nullptr;
  double* vtr = nullptr;
  LapackComplex* uz = nullptr;
  LapackComplex* vtz = nullptr;
  if (!complex) {
    double* ap = ws.Doubles(int64_t{m} * n);
    s = ws.Doubles(k);
    ur = outputs >= 2 ? ws.Doubles(int64_t{m} * uc) : nullptr;
    vtr = outputs == 3 ? ws.Doubles(int64_t{n} * n) : nullptr;
    double* work = ws.RestDoubles(&lwork);
    CopyRealToColMajor(a.re, ap, m, n);
    dgesvd_(jobu, jobvt, &m, &n, ap, &m, s, ur, &ldu, vtr, &ldvt, work, &lwork, &info, 1, 1);
  } else {
    LapackComplex* ap = ws.Complex(int64_t{m} * n);
    s = ws.Doubles(k);
    uz = outputs >= 2 ? ws.Complex(int64_t{m} * uc) : nullptr;
    vtz = outputs == 3 ? ws.Complex(int64_t{n} * n) : nullptr;
    double* rwork = ws.Doubles(z.rw.v);
    LapackComplex* work = ws.RestComplex(&lwork);
    CopySplitToInterleaved(a.re, a.im, ap, m, n);
    zgesvd_(jobu, jobvt, &m, &n, ap, &m, s, uz, &ldu, vtz, &ldvt, work, &lwork, rwork, &info, 1,
            1);
  }
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (info > 0) return kErrNoConvergence;
  // The count is 1 for a single output (A alone), 3 for two outputs (A, S, U) and 4 for three (A,
  // V, S, U).
  DropValues(ctx, 0, outputs == 1 ? 1 : outputs + 1);  // the input and the placeholders
  double* re = nullptr;
  double* im = nullptr;
  if (outputs == 1) {
    if (const int rc = PushMatrix(ctx, k, 1, &re, nullptr); rc != kOk) return rc;
    for (int32_t j = 0; j < k; ++j) re[j] = s[j];
    return kOk;
  }
  if (outputs == 3) {
    if (const int rc = PushMatrix(ctx, n, vc, &re, complex ? &im : nullptr); rc != kOk) return rc;
    // VT's leading vc rows, copied out column by column, are V row by row, so the copy also
    // transposes; the complex one conjugates as well, since ZGESVD returns the conjugate
    // transpose. For an economy 2 x 4 matrix the first 2 rows of the 4 x 4 VT become the 4 x 2 V.
    if (complex) CopyInterleavedToSplitConjLd(vtz, n, re, im, vc, n);
    else CompactColMajorLd(vtr, n, re, vc, n);
  }
  if (const int rc = PushMatrix(ctx, srows, scols, &re, nullptr); rc != kOk) return rc;
  MakeRealDiagonal(s, re, srows, scols);
  if (const int rc = PushMatrix(ctx, m, uc, &re, complex ? &im : nullptr); rc != kOk) return rc;
  if (complex) CopyInterleavedToSplit(uz, re, im, m, uc);
  else CopyColMajorToReal(ur, re, m, uc);
  return kOk;
}

int LapackPinv(EngineContext* ctx, int nargin, int, uintptr_t) {
  double tol = -1;
  if (const int rc = PopTolerance(ctx, nargin, &tol); rc != kOk) return rc;
  MatrixOperand a;
  if (const int rc = ReadMatrix(ctx, 0, &a); rc != kOk) return rc;
  const int32_t m = a.m, n = a.n;
  if (m == 0) return kOk;
  const bool wide = m < n;
  const int32_t rows = wide ? n : m;  // M
  const int32_t cols = wide ? m : n;  // N
  // xGELSS treats singular values up to rcond times the largest as zero. A given tolerance is thus
  // relative here, whereas LapackCondRank compares its tolerance with the singular values
  // directly.
  const double rcond = tol >= 0 ? tol : rows * kLapackEps;
  const int64_t mm = int64_t{rows} * rows;
  Workspace ws;
  LapackInt lwork = 0, rank = 0, info = 0;
  if (!a.is_complex()) {
    // DGELSS needs 3*cols + max(2*cols, rows) doubles of work for this many right-hand sides; the
    // remaining cols of the 4*cols below are s. For 5 x 3, l = 6 and the total is 25 + 6 + 15 + 12
    // = 58 doubles, 15 of them work.
    const Count l = Max(rows, Count(2) * cols);
    if (const int rc = ws.Begin(ctx, Count(8) * (Count(mm) + l + Count(rows) * cols + Count(4) * cols));
        rc != kOk)
      return rc;
    double* ap = ws.Doubles(int64_t{rows} * cols);
    double* ip = ws.Doubles(mm);
    double* s = ws.Doubles(cols);
    double* work = ws.RestDoubles(&lwork);
    if (wide) CopyRealAsTransposed(a.re, ap, m, n);
    else CopyRealToColMajor(a.re, ap, m, n);
    SetRealIdentity(ip, rows);
    // The identity is the right-hand side and is overwritten by the solution, which occupies the
    // first cols rows of ip. The leading dimension stays rows, hence the Ld variants of the copies
    // below.
    dgelss_(&rows, &cols, &rows, ap, &rows, ip, &rows, s, &rcond, &rank, work, &lwork, &info);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    if (info > 0) return kErrNoConvergence;
    DropValues(ctx, 0, 1);
    double* re = nullptr;
    if (const int rc = PushMatrix(ctx, n, m, &re, nullptr); rc != kOk) return rc;
    if (wide) CompactColMajorLd(ip, rows, re, m, n);
    else CopyColMajorToRealLd(ip, rows, re, n, m);
    return kOk;
  }
  // The 48 * cols bytes are s (cols doubles) and rwork (5 * cols doubles); ZGELSS's work needs 2 *
  // cols + rows complex elements.
  if (const int rc = ws.Begin(ctx, Count(16) * (Count(mm) + rows + Count(rows) * cols +
                                                Count(2) * cols) +
                                       Count(48) * cols);
      rc != kOk)
    return rc;
  LapackComplex* ap = ws.Complex(int64_t{rows} * cols);
  LapackComplex* ip = ws.Complex(mm);
  double* s = ws.Doubles(cols);
  double* rwork = ws.Doubles(5 * int64_t{cols});
  LapackComplex* work = ws.RestComplex(&lwork);
  if (wide) CopySplitToInterleavedConjAsTransposed(a.re, a.im, ap, m, n);
  else CopySplitToInterleaved(a.re, a.im, ap, m, n);
  SetComplexIdentity(ip, rows);
  zgelss_(&rows, &cols, &rows, ap, &rows, ip, &rows, s, &rcond, &rank, work, &lwork, rwork, &info);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (info > 0) return kErrNoConvergence;
  DropValues(ctx, 0, 1);
  double* re = nullptr;
  double* im = nullptr;
  if (const int rc = PushMatrix(ctx, n, m, &re, &im); rc != kOk) return rc;
  if (wide) CopyInterleavedToSplitConjLd(ip, rows, re, im, m, n);
  else CopyInterleavedToSplitLd(ip, rows, re, im, n, m);
  return kOk;
}

// Serves two functions: selector 'r' returns the rank, any other value the condition number. Both
// need only the singular values. An empty matrix has rank 0 and condition Inf.
int LapackCondRank(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  const bool rank = selector == 'r';
  double tol = -1;
  if (const int rc = PopTolerance(ctx, nargin, &tol); rc != kOk) return rc;
  MatrixOperand a;
  if (const int rc = ReadMatrix(ctx, 0, &a); rc != kOk) return rc;
  const int32_t m = a.m, n = a.n;
  if (m == 0) {
    DropValues(ctx, 0, 1);
    return PushReal(ctx, rank ? 0.0 : std::numeric_limits<double>::infinity());
  }
  const SvdSizes z = SvdMinima(m, n, a.is_complex());
  const Count total = a.is_complex() ? Count(16) * (Count(n) * n + Count(m) * m + z.lw +
                                                    Count(m) * n) +
                                           Count(8) * (Count(z.k) + z.rw)
                                     : Count(4) * n + Count(8) * (Count(m) * n + z.k + z.lw);
  double* s = nullptr;
  if (const int rc = SingularValues(ctx, a, total, &s); rc != kOk) return rc;
  DropValues(ctx, 0, 1);
  // Largest over smallest singular value: an exactly zero smallest value gives Inf, and a zero
  // matrix gives 0/0, which is NaN.
  if (!rank) return PushReal(ctx, s[0] / s[z.k - 1]);
  // The default scales with the size and the largest singular value: for a 4 x 3 matrix with s[0]
  // = 10 it is 40 * kLapackEps.
  if (tol < 0) tol = (m > n ? m : n) * s[0] * kLapackEps;
  return PushReal(ctx, LeadingAbove(s, z.k, tol));
}

// The basis of A's range is the first r columns of U, where r is the numerical rank by the same
// default tolerance as in LapackCondRank. These columns lie together at the start of the
// column-major buffer, so the copy needs no leading dimension. A zero matrix gives an m x 0
// result.
int LapackOrth(EngineContext* ctx, int, int, uintptr_t) {
  if (const int rc = CheckArgs(ctx, 1, "C"); rc != kOk) return rc;
  MatrixOperand a;
  if (const int rc = ReadMatrix(ctx, 0, &a); rc != kOk) return rc;
  const int32_t m = a.m, n = a.n;
  if (m == 0) return kOk;
  double* s = nullptr;
  void* u = nullptr;
  if (const int rc = SingularVectors(ctx, a, true, &s, &u); rc != kOk) return rc;
  const int32_t k = m < n ? m : n;
  const int32_t r = LeadingAbove(s, k, (m > n ? m : n) * s[0] * kLapackEps);
  const bool complex = a.is_complex();
  DropValues(ctx, 0, 1);
  double* re = nullptr;
  double* im = nullptr;
  if (const int rc = PushMatrix(ctx, m, r, &re, complex ? &im : nullptr); rc != kOk) return rc;
  if (r == 0) return kOk;
  if (complex) CopyInterleavedToSplit(static_cast<LapackComplex*>(u), re, im, m, r);
  else CopyColMajorToReal(static_cast<double*>(u), re, m, r);
  return kOk;
}

// The basis of the null space is what remains of V after its first r columns, r being the
// numerical rank. An empty A is returned as it is, and a matrix of full column rank gives an n x 0
// result.
int LapackNull(EngineContext* ctx, int, int, uintptr_t) {
  if (const int rc = CheckArgs(ctx, 1, "C"); rc != kOk) return rc;
  MatrixOperand a;
  if (const int rc = ReadMatrix(ctx, 0, &a); rc != kOk) return rc;
  const int32_t m = a.m, n = a.n;
  if (m == 0) return kOk;
  const bool complex = a.is_complex();
  // The basis (at most n x n) is pushed where A lies: a wide A leaves too
  // little room below the buffers without a placeholder.
  bool placeholder = false;
  // For a real 1 x 4 matrix A has 4 words while the basis can need up to 16. The flag records
  // whether a value was added, so that the drop below removes it together with A.
  if (const int rc = RaiseTopForResult(ctx, Count(n) * n * (complex ? 2 : 1), a.words(),
                                       &placeholder);
      rc != kOk)
    return rc;
  double* s = nullptr;
  void* vt = nullptr;
  if (const int rc = SingularVectors(ctx, a, false, &s, &vt); rc != kOk) return rc;
  const int32_t k = m < n ? m : n;
  const int32_t r = LeadingAbove(s, k, (m > n ? m : n) * s[0] * kLapackEps);
  DropValues(ctx, 0, placeholder ? 2 : 1);
  double* re = nullptr;
  double* im = nullptr;
  if (const int rc = PushMatrix(ctx, n, n - r, &re, complex ? &im : nullptr); rc != kOk) return rc;
  if (n - r == 0) return kOk;
  // Adding r to the pointer skips the first r rows of the column-major VT; the leading dimension
  // stays n. For a 2 x 4 matrix of rank 2, rows 2 and 3 of VT become the two columns of the 4 x 2
  // basis, transposed by the copy as in LapackSvd.
  if (complex) CopyInterleavedToSplitConjLd(static_cast<LapackComplex*>(vt) + r, n, re, im, n - r, n);
  else CompactColMajorLd(static_cast<double*>(vt) + r, n, re, n - r, n);
  return kOk;
}

int LapackEig(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (const int rc = CheckArgs(ctx, nargin, "C[C"); rc != kOk) return rc;
  const int outputs = ResultCount(nargout);
  return nargin == 2 ? EigPencil(ctx, outputs) : EigOne(ctx, outputs, true);
}

// Ignores the argument and result counts it is called with: it checks for one matrix and asks
// EigOne for the eigenvalue column only.
int LapackEigValuesOnly(EngineContext* ctx, int, int, uintptr_t) {
  if (const int rc = CheckArgs(ctx, 1, "C"); rc != kOk) return rc;
  return EigOne(ctx, 1, false);
}

}  // namespace kvx
