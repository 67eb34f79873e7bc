// mtimes, mldivide, mrdivide, inv, det and rcond: products through xGEMM,
// square systems through xGESV, other systems in the least-squares sense
// through xGELSS, the determinant and the condition estimate through xGETRF.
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

constexpr LapackInt kOne = 1;

// A double array of any shape: its element count and blocks.
struct ArrayOperand {
  int64_t count = 0;
  double* re = nullptr;
  double* im = nullptr;
};

bool ReadArray(EngineContext* ctx, int32_t depth, ArrayOperand* out) {
  DimsOut dims;
  dims.count = &out->count;
  return GetRealArray(ctx, depth, dims, &out->re, &out->im) == kOk;
}

// Every element of both blocks multiplied by s, or divided by it: a
// quotient is rounded once, as the element-wise division rounds it.
void Scale(const ArrayOperand& a, double s, bool divide) {
  const int64_t blocks = a.im != nullptr ? 2 : 1;
  for (int64_t b = 0; b < blocks; ++b) {
    double* x = b == 0 ? a.re : a.im;
    if (divide)
      for (int64_t k = 0; k < a.count; ++k) x[k] = x[k] / s;
    else
      for (int64_t k = 0; k < a.count; ++k) x[k] = s * x[k];
  }
}

bool IsSingleScalar(EngineContext* ctx, int32_t depth) {
  DimsOut dims;
  int64_t count = 0;
  dims.count = &count;
  float* re = nullptr;
  float* im = nullptr;
  return GetSingleArray(ctx, depth, dims, &re, &im) == kOk && count == 1;
}

// Real scalar operand: the other operand scaled in place, the scalar dropped.
// `scalar_depth` is 1 (the first operand) or 0.
bool ScaleByRealScalar(EngineContext* ctx, int32_t scalar_depth, bool divide) {
  ArrayOperand s;
  ArrayOperand x;
  if (!ReadArray(ctx, scalar_depth, &s) || !ReadArray(ctx, 1 - scalar_depth, &x)) return false;
  if (s.count != 1 || s.im != nullptr) return false;
  Scale(x, s.re[0], divide);
  DropValues(ctx, scalar_depth == 1 ? 1 : 0, 1);
  return true;
}

// Right-hand sides of a real solve: the columns, doubled when the imaginary
// block is solved as further columns; false when that passes LAPACK's
// 32-bit integers.
bool RightHandSides(int32_t columns, bool complex, int32_t* nrhs) {
  if (complex && columns > std::numeric_limits<int32_t>::max() / 2) return false;
  *nrhs = complex ? 2 * columns : columns;
  return true;
}

// The solution of a square system is +Inf everywhere and real when the
// matrix is exactly singular; the result is on top.
int MarkSingular(EngineContext* ctx, int32_t m, int32_t n, double* re) {
  FillWithInf(re, m, n);
  return DropImaginaryPart(ctx);
}

// ---- mtimes -------------------------------------------------------------------
// The operands are read where they lie: the engine's row-by-row m x k block
// is LAPACK's col k x m, the transpose of A, so xGEMM with both operands
// transposed forms A*B from the two blocks, bit for bit as from
// column-major copies of them. Its column-major result C' lies at the far
// end of the data stack; the inputs are then dropped and C' converted into
// the result pushed in their place, below C'. The operands lie on top of
// the stack (`on_stack`), or are two variables' stored values that the
// stored-input hook reads in place: the room is then checked as if their
// copies had been pushed, so that the product is made exactly when the
// call on the copies would make it; the result is then written into the
// block of the variable it is stored into (`into`) when that block has its
// size, as the store would write it there, instead of being pushed.

// The result's blocks: pushed, or in `into` when it has the result's words
// (the descriptor the push would have made set there).
int PlaceProduct(EngineContext* ctx, int32_t m, int32_t n, bool complex, StoredResultTarget* into,
                 double** re, double** im) {
  const int64_t words = int64_t{m} * n * (complex ? 2 : 1);
  if (into == nullptr || into->size != words)
    return PushMatrix(ctx, m, n, re, complex ? im : nullptr);
  *re = reinterpret_cast<double*>(into->data);
  *im = complex ? *re + int64_t{m} * n : nullptr;
  into->descriptor = ValueDescriptor{complex ? kFlagComplex : 0u, static_cast<uint32_t>(words),
                                     static_cast<uint32_t>(n)};
  into->written = true;
  return kOk;
}

// Scratch of `scratch` words at the far end of the data stack, when the
// result of `result` words, pushed where the inputs a and b begin, stays
// below it; 3 otherwise, nothing changed.
int ReserveProductRoom(EngineContext* ctx, const MatrixOperand& a, const MatrixOperand& b,
                       bool on_stack, Count result, Count scratch, uint64_t** out) {
  const Count inputs = Count(a.words()) + b.words();
  const Count base = Count(ctx->data_top) - (on_stack ? inputs : Count(0));
  if (result.v >= std::numeric_limits<int32_t>::max() ||
      scratch.v >= std::numeric_limits<int32_t>::max() ||
      (base + result + scratch).v > ctx->data_capacity ||
      (base + inputs + scratch).v > ctx->data_capacity)
    return kErrDataOverflow;
  return ReserveScratch(ctx, static_cast<int32_t>(scratch.v), out);
}

int MultiplyReal(EngineContext* ctx, const MatrixOperand& a, const MatrixOperand& b,
                 bool on_stack, StoredResultTarget* into = nullptr) {
  const int32_t m = a.m, k = a.n, n = b.n;
  const bool complex = a.is_complex() || b.is_complex();
  const Count words = complex ? Count(m) * n * 2 : Count(m) * n;
  uint64_t* scratch = nullptr;
  if (const int rc = ReserveProductRoom(ctx, a, b, on_stack, words, words, &scratch); rc != kOk)
    return rc;
  double* cp = reinterpret_cast<double*>(scratch);
  double* cp_im = cp + int64_t{m} * n;
  const double one = 1.0, zero = 0.0;
  auto product = [&](const double* ap, const double* bp, double* into) {
    dgemm_("T", "T", &m, &n, &k, &one, ap, &k, bp, &n, &zero, into, &m, 1, 1);
    return CheckLapackCall();
  };
  if (const int rc = product(a.re, b.re, cp); rc != kOk) return rc;
  if (a.is_complex()) {
    if (const int rc = product(a.im, b.re, cp_im); rc != kOk) return rc;
  } else if (b.is_complex()) {
    if (const int rc = product(a.re, b.im, cp_im); rc != kOk) return rc;
  }
  if (on_stack) DropValues(ctx, 0, 2);
  double* cre = nullptr;
  double* cim = nullptr;
  if (const int rc = PlaceProduct(ctx, m, n, complex, into, &cre, &cim); rc != kOk) return rc;
  CopyColMajorToReal(cp, cre, m, n);
  if (complex) CopyColMajorToReal(cp_im, cim, m, n);
  return kOk;
}

// Both complex: ZGEMM on interleaved copies of the operands, each in the
// order of its own elements (the transpose, as for the real product).
int MultiplyComplex(EngineContext* ctx, const MatrixOperand& a, const MatrixOperand& b,
                    bool on_stack, StoredResultTarget* into = nullptr) {
  const int32_t m = a.m, k = a.n, n = b.n;
  const Count result = Count(m) * n * 2;
  uint64_t* scratch = nullptr;
  if (const int rc = ReserveProductRoom(ctx, a, b, on_stack, result,
                                        (Count(m) * k + Count(k) * n + Count(m) * n) * 2,
                                        &scratch);
      rc != kOk)
    return rc;
  auto* ap = reinterpret_cast<LapackComplex*>(scratch);
  LapackComplex* bp = ap + int64_t{m} * k;
  LapackComplex* cp = bp + int64_t{k} * n;
  CopySplitToInterleavedAsTransposed(a.re, a.im, ap, m, k);
  CopySplitToInterleavedAsTransposed(b.re, b.im, bp, k, n);
  const LapackComplex one{1.0, 0.0}, zero{0.0, 0.0};
  zgemm_("T", "T", &m, &n, &k, &one, ap, &k, bp, &n, &zero, cp, &m, 1, 1);
  if (const int rc = CheckLapackCall(); rc != kOk) return rc;
  if (on_stack) DropValues(ctx, 0, 2);
  double* cre = nullptr;
  double* cim = nullptr;
  if (const int rc = PlaceProduct(ctx, m, n, true, into, &cre, &cim); rc != kOk) return rc;
  CopyInterleavedToSplit(cp, cre, cim, m, n);
  return kOk;
}

// ---- Square systems -------------------------------------------------------------

// A\B for a square real A: B's imaginary block is solved as further columns.
int SolveSquareReal(EngineContext* ctx, const MatrixOperand& a, const MatrixOperand& b) {
  const int32_t n = a.m, q = b.n;
  int32_t nrhs = 0;
  if (!RightHandSides(q, b.is_complex(), &nrhs)) return kErrDataOverflow;
  Workspace ws;
  if (const int rc = ws.Begin(ctx, Count(4) * n + Count(8) * n * (Count(n) + Count(2) * nrhs));
      rc != kOk)
    return rc;
  double* ap = ws.Doubles(int64_t{n} * n);
  double* bp = ws.Doubles(int64_t{n} * nrhs);
  LapackInt* ipiv = ws.Ints(n);
  CopyRealToColMajor(a.re, ap, n, n);
  CopyRealToColMajor(b.re, bp, n, q);
  if (b.is_complex()) CopyRealToColMajor(b.im, bp + int64_t{n} * q, n, q);
  LapackInt info = 0;
  dgesv_(&n, &nrhs, ap, &n, ipiv, bp, &n, &info);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  const bool complex = b.is_complex();
  DropValues(ctx, 0, 2);
  double* re = nullptr;
  double* im = nullptr;
  if (const int rc = PushMatrix(ctx, n, q, &re, complex ? &im : nullptr); rc != kOk) return rc;
  if (info > 0) return MarkSingular(ctx, n, q, re);
  CopyColMajorToReal(bp, re, n, q);
  if (complex) CopyColMajorToReal(bp + int64_t{n} * q, im, n, q);
  return kOk;
}

// A\B for a square complex A; B (on top) is made complex first.
int SolveSquareComplex(EngineContext* ctx, const MatrixOperand& a, MatrixOperand b) {
  if (!b.is_complex()) {
    if (const int rc = MakeComplex(ctx, nullptr); rc != kOk) return rc;
    if (const int rc = ReadMatrix(ctx, 0, &b); rc != kOk) return rc;
  }
  const int32_t n = a.m, q = b.n;
  Workspace ws;
  if (const int rc = ws.Begin(ctx, Count(4) * n + Count(16) * n * (Count(n) + q)); rc != kOk)
    return rc;
  LapackComplex* ap = ws.Complex(int64_t{n} * n);
  LapackComplex* bp = ws.Complex(int64_t{n} * q);
  LapackInt* ipiv = ws.Ints(n);
  CopySplitToInterleaved(a.re, a.im, ap, n, n);
  CopySplitToInterleaved(b.re, b.im, bp, n, q);
  LapackInt info = 0;
  zgesv_(&n, &q, ap, &n, ipiv, bp, &n, &info);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  DropValues(ctx, 0, 2);
  double* re = nullptr;
  double* im = nullptr;
  if (const int rc = PushMatrix(ctx, n, q, &re, &im); rc != kOk) return rc;
  if (info > 0) return MarkSingular(ctx, n, q, re);
  CopyInterleavedToSplit(bp, re, im, n, q);
  return kOk;
}

// ---- Least squares --------------------------------------------------------------

// The least-squares problem that xGELSS solves: an M x N matrix (col M x N in
// `a`), NRHS right-hand sides in `b` (col LDB x NRHS).
struct LeastSquares {
  int32_t m = 0;
  int32_t n = 0;
  int32_t nrhs = 0;
  int32_t ldb = 0;
};

// Real xGELSS; the free part must already hold 8*(ldb*nrhs + L + m*n + 4*mn)
// bytes. a and b are filled by `fill`, then solved in place.
template <typename Fill>
int SolveLeastSquaresReal(EngineContext* ctx, const LeastSquares& p, Fill fill, double** out_b) {
  const int32_t mn = p.m < p.n ? p.m : p.n;
  const Count l = Max(Max(Count(2) * mn, Max(p.m, p.n)), p.nrhs);
  Workspace ws;
  if (const int rc = ws.Begin(ctx, Count(8) * (Count(p.ldb) * p.nrhs + l + Count(p.m) * p.n +
                                               Count(4) * mn));
      rc != kOk)
    return rc;
  double* a = ws.Doubles(int64_t{p.m} * p.n);
  double* b = ws.Doubles(int64_t{p.ldb} * p.nrhs);
  double* s = ws.Doubles(mn);
  LapackInt lwork = 0;
  double* work = ws.RestDoubles(&lwork);
  fill(a, b);
  const double rcond = (p.m > p.n ? p.m : p.n) * kLapackEps;
  LapackInt rank = 0, info = 0;
  dgelss_(&p.m, &p.n, &p.nrhs, a, &p.m, b, &p.ldb, s, &rcond, &rank, work, &lwork, &info);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (info > 0) return kErrNoConvergence;
  *out_b = b;
  return kOk;
}

template <typename Fill>
int SolveLeastSquaresComplex(EngineContext* ctx, const LeastSquares& p, Fill fill,
                             LapackComplex** out_b) {
  const int32_t mn = p.m < p.n ? p.m : p.n;
  const Count l = Max(p.nrhs, Max(p.m, p.n));
  Workspace ws;
  // RWORK holds the documented 5*mn doubles.
  if (const int rc = ws.Begin(ctx, Count(16) * (Count(p.ldb) * p.nrhs + l + Count(p.m) * p.n +
                                                Count(2) * mn) +
                                       Count(48) * mn);
      rc != kOk)
    return rc;
  LapackComplex* a = ws.Complex(int64_t{p.m} * p.n);
  LapackComplex* b = ws.Complex(int64_t{p.ldb} * p.nrhs);
  double* s = ws.Doubles(mn);
  double* rwork = ws.Doubles(5 * int64_t{mn});
  LapackInt lwork = 0;
  LapackComplex* work = ws.RestComplex(&lwork);
  fill(a, b);
  const double rcond = (p.m > p.n ? p.m : p.n) * kLapackEps;
  LapackInt rank = 0, info = 0;
  zgelss_(&p.m, &p.n, &p.nrhs, a, &p.m, b, &p.ldb, s, &rcond, &rank, work, &lwork, rwork, &info);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (info > 0) return kErrNoConvergence;
  *out_b = b;
  return kOk;
}

// A least-squares division: the matrix factored (`factor_real` selects the
// real routine, whose right-hand sides are doubled when `rhs_complex`), the
// result rows x cols, and how the buffers are filled and the solution read
// back. A placeholder first raises the stack top when the result needs more
// room than the operands leave below the buffers.
template <typename FillR, typename OutR, typename FillZ, typename OutZ>
int SolveDivisionInLeastSquares(EngineContext* ctx, LeastSquares p, bool factor_real,
                                bool rhs_complex, int32_t rows, int32_t cols, Count input_words,
                                FillR fill_real, OutR out_real, FillZ fill_complex,
                                OutZ out_complex) {
  const bool complex_result = !factor_real || rhs_complex;
  bool placeholder = false;
  if (const int rc = RaiseTopForResult(ctx, Count(rows) * cols * (complex_result ? 2 : 1),
                                       input_words, &placeholder);
      rc != kOk)
    return rc;
  double* re = nullptr;
  double* im = nullptr;
  auto replace = [&]() {
    DropValues(ctx, 0, placeholder ? 3 : 2);
    return PushMatrix(ctx, rows, cols, &re, complex_result ? &im : nullptr);
  };
  if (factor_real) {
    if (!RightHandSides(p.nrhs, rhs_complex, &p.nrhs)) return kErrDataOverflow;
    double* x = nullptr;
    if (const int rc = SolveLeastSquaresReal(ctx, p, fill_real, &x); rc != kOk) return rc;
    if (const int rc = replace(); rc != kOk) return rc;
    out_real(x, re, im);
    return kOk;
  }
  LapackComplex* x = nullptr;
  if (const int rc = SolveLeastSquaresComplex(ctx, p, fill_complex, &x); rc != kOk) return rc;
  if (const int rc = replace(); rc != kOk) return rc;
  out_complex(x, re, im);
  return kOk;
}

// A\B for a non-square A (m x n) and B (m x q).
int SolveLeastSquaresLeft(EngineContext* ctx, const MatrixOperand& a, const MatrixOperand& b) {
  const int32_t m = a.m, n = a.n, q = b.n;
  const int32_t ldb = m > n ? m : n;
  return SolveDivisionInLeastSquares(
      ctx, LeastSquares{m, n, q, ldb}, !a.is_complex(), b.is_complex(), n, q,
      Count(a.words()) + b.words(),
      [&](double* ap, double* bp) {
        CopyRealToColMajor(a.re, ap, m, n);
        CopyRealToColMajorLd(b.re, bp, ldb, m, q);
        if (b.is_complex()) CopyRealToColMajorLd(b.im, bp + int64_t{ldb} * q, ldb, m, q);
      },
      [&](const double* x, double* re, double* im) {
        CopyColMajorToRealLd(x, ldb, re, n, q);
        if (b.is_complex()) CopyColMajorToRealLd(x + int64_t{ldb} * q, ldb, im, n, q);
      },
      [&](LapackComplex* ap, LapackComplex* bp) {
        CopySplitToInterleaved(a.re, a.im, ap, m, n);
        CopySplitToInterleavedLd(b.re, b.im, bp, ldb, m, q);
      },
      [&](const LapackComplex* x, double* re, double* im) {
        CopyInterleavedToSplitLd(x, ldb, re, im, n, q);
      });
}

// A/B for a non-square B (p x q) and A (m x q), through B'·X' = A'.
int SolveLeastSquaresRight(EngineContext* ctx, const MatrixOperand& a, const MatrixOperand& b) {
  const int32_t m = a.m, p = b.m, q = b.n;
  const int32_t ldb = p > q ? p : q;
  return SolveDivisionInLeastSquares(
      ctx, LeastSquares{q, p, m, ldb}, !b.is_complex(), a.is_complex(), m, p,
      Count(a.words()) + b.words(),
      [&](double* bp, double* ap) {
        CopyRealAsTransposed(b.re, bp, p, q);
        CopyRealAsTransposedLd(a.re, ap, ldb, m, q);
        if (a.is_complex()) CopyRealAsTransposedLd(a.im, ap + int64_t{ldb} * m, ldb, m, q);
      },
      [&](const double* x, double* re, double* im) {
        CompactColMajorLd(x, ldb, re, p, m);
        if (a.is_complex()) CompactColMajorLd(x + int64_t{ldb} * m, ldb, im, p, m);
      },
      [&](LapackComplex* bp, LapackComplex* ap) {
        CopySplitToInterleavedConjAsTransposed(b.re, b.im, bp, p, q);
        CopySplitToInterleavedConjAsTransposedLd(a.re, a.im, ap, ldb, m, q);
      },
      [&](const LapackComplex* x, double* re, double* im) {
        CopyInterleavedToSplitConjLd(x, ldb, re, im, p, m);
      });
}

// A/B for a square real B: Bᵀ·Xᵀ = Aᵀ solved into A's own place.
int SolveSquareRightReal(EngineContext* ctx, const MatrixOperand& a, const MatrixOperand& b) {
  const int32_t n = b.m, m = a.m;
  int32_t nrhs = 0;
  if (!RightHandSides(m, a.is_complex(), &nrhs)) return kErrDataOverflow;
  Workspace ws;
  if (const int rc = ws.Begin(ctx, Count(4) * n + Count(8) * n * (Count(n) + nrhs)); rc != kOk)
    return rc;
  double* bp = ws.Doubles(int64_t{n} * n);
  double* ap = ws.Doubles(int64_t{n} * nrhs);
  LapackInt* ipiv = ws.Ints(n);
  CopyRealAsTransposed(b.re, bp, n, n);
  CopyRealAsTransposed(a.re, ap, m, n);
  if (a.is_complex()) CopyRealAsTransposed(a.im, ap + int64_t{n} * m, m, n);
  LapackInt info = 0;
  dgesv_(&n, &nrhs, bp, &n, ipiv, ap, &n, &info);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  DropValues(ctx, 0, 1);
  if (info > 0) return MarkSingular(ctx, m, n, a.re);
  CopyRealPlain(ap, a.re, m, n);
  if (a.is_complex()) CopyRealPlain(ap + int64_t{n} * m, a.im, m, n);
  return kOk;
}

// A/B for a square complex B; a placeholder of A's size raises the top
// above the room of the complex result when A is real.
int SolveSquareRightComplex(EngineContext* ctx, const MatrixOperand& a, const MatrixOperand& b) {
  const int32_t n = b.m, m = a.m;
  const bool placeholder = !a.is_complex();
  if (placeholder)
    if (const int rc = PushMatrix(ctx, m, n, nullptr, nullptr); rc != kOk) return rc;
  Workspace ws;
  if (const int rc = ws.Begin(ctx, Count(4) * n + Count(16) * n * (Count(n) + m)); rc != kOk)
    return rc;
  LapackComplex* bp = ws.Complex(int64_t{n} * n);
  LapackComplex* ap = ws.Complex(int64_t{n} * m);
  LapackInt* ipiv = ws.Ints(n);
  CopySplitToInterleavedAsTransposed(b.re, b.im, bp, n, n);
  CopySplitToInterleavedAsTransposed(a.re, a.im, ap, m, n);
  LapackInt info = 0;
  zgesv_(&n, &m, bp, &n, ipiv, ap, &n, &info);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  double* re = nullptr;
  double* im = nullptr;
  DropValues(ctx, 0, placeholder ? 3 : 2);
  if (info > 0) {
    if (const int rc = PushMatrix(ctx, m, n, &re, nullptr); rc != kOk) return rc;
    FillWithInf(re, m, n);
    return kOk;
  }
  if (const int rc = PushMatrix(ctx, m, n, &re, &im); rc != kOk) return rc;
  CopyInterleavedToSplitAsTransposed(ap, re, im, m, n);
  return kOk;
}

// Reads the single square argument of inv, det and rcond.
int ReadSquare(EngineContext* ctx, MatrixOperand* a) {
  if (const int rc = CheckArgs(ctx, 1, "C"); rc != kOk) return rc;
  if (const int rc = ReadMatrix(ctx, 0, a); rc != kOk) return rc;
  return a->m != a->n ? kErrBadSize : kOk;
}

}  // namespace

int LapackMtimes(EngineContext* ctx, int, int, uintptr_t) {
  if (ScaleByRealScalar(ctx, 1, false) || ScaleByRealScalar(ctx, 0, false)) return kOk;
  MatrixOperand a;
  MatrixOperand b;
  int rc = ReadMatrix(ctx, 1, &a);
  if (rc == kOk) rc = ReadMatrix(ctx, 0, &b);
  if (rc == kErrWrongType) {
    if (CheckArgs(ctx, 2, "AA") == kOk || IsSingleScalar(ctx, 1) || IsSingleScalar(ctx, 0))
      return DelegateToElementwise(ctx, "times");
    return kErrWrongType46;
  }
  if (rc != kOk) return rc;
  if ((a.m == 1 && a.n == 1) || (b.m == 1 && b.n == 1)) return DelegateToElementwise(ctx, "times");
  if (a.m == 0 || b.m == 0) {
    DropValues(ctx, 0, 2);
    return PushEmpty(ctx);
  }
  if (a.n != b.m) return kErrIncompSize;
  return a.is_complex() && b.is_complex() ? MultiplyComplex(ctx, a, b, true)
                                          : MultiplyReal(ctx, a, b, true);
}

bool MtimesOfStoredInputs(EngineContext* ctx, BuiltinFunction function, uintptr_t,
                          const StoredValueView* inputs, int nargin, int nargout,
                          StoredResultTarget* target) {
  if (function != &LapackMtimes || nargin != 2 || nargout > 1) return false;
  // The operands as ReadMatrix finds them in their pushed copies.
  MatrixOperand x[2];
  for (int k = 0; k < 2; ++k) {
    if (GetMatrixAt(inputs[k].descriptor, const_cast<uint64_t*>(inputs[k].data), &x[k].m,
                    &x[k].n, &x[k].re, &x[k].im) != kOk)
      return false;
  }
  const MatrixOperand& a = x[0];
  const MatrixOperand& b = x[1];
  // Scalars, empty operands and disagreeing sizes are left to the built-in,
  // as is a product whose copies would not find room on the stacks.
  if (a.m == 0 || a.n == 0 || b.m == 0 || b.n == 0 || (a.m == 1 && a.n == 1) ||
      (b.m == 1 && b.n == 1) || a.n != b.m)
    return false;
  if (ctx->descriptor_top + 2 * kDescriptorWords >= ctx->descriptor_capacity ||
      int64_t{ctx->data_top} + inputs[0].descriptor.size + inputs[1].descriptor.size >
          ctx->data_capacity)
    return false;
  const int rc = a.is_complex() && b.is_complex() ? MultiplyComplex(ctx, a, b, false, target)
                                                  : MultiplyReal(ctx, a, b, false, target);
  return rc == kOk;
}

int LapackMldivide(EngineContext* ctx, int, int, uintptr_t) {
  if (ScaleByRealScalar(ctx, 1, true)) return kOk;
  if (CheckArgs(ctx, 2, "CC") != kOk && CheckArgs(ctx, 2, "cA") != kOk)
    return IsSingleScalar(ctx, 1) ? DelegateToElementwise(ctx, "ldivide") : kErrWrongType46;
  MatrixOperand a;
  if (const int rc = ReadMatrix(ctx, 1, &a); rc != kOk) return rc;
  if (a.m == 1 && a.n == 1) return DelegateToElementwise(ctx, "ldivide");
  MatrixOperand b;
  if (const int rc = ReadMatrix(ctx, 0, &b); rc != kOk) return rc;
  if (b.m != a.m && b.m >= 1) return kErrIncompSize;
  if (a.m == 0 || b.m == 0) {
    DropValues(ctx, 0, 2);
    return PushEmpty(ctx);
  }
  if (a.m == a.n) return a.is_complex() ? SolveSquareComplex(ctx, a, b) : SolveSquareReal(ctx, a, b);
  return SolveLeastSquaresLeft(ctx, a, b);
}

int LapackMrdivide(EngineContext* ctx, int, int, uintptr_t) {
  if (ScaleByRealScalar(ctx, 0, true)) return kOk;
  if (CheckArgs(ctx, 2, "CC") != kOk && CheckArgs(ctx, 2, "Ac") != kOk)
    return IsSingleScalar(ctx, 0) ? DelegateToElementwise(ctx, "rdivide") : kErrWrongType46;
  MatrixOperand b;
  if (const int rc = ReadMatrix(ctx, 0, &b); rc != kOk) return rc;
  if (b.m == 1 && b.n == 1) return DelegateToElementwise(ctx, "rdivide");
  MatrixOperand a;
  if (const int rc = ReadMatrix(ctx, 1, &a); rc != kOk) return rc;
  if (a.n != b.n && a.n >= 1) return kErrIncompSize;
  if (a.n == 0 || b.n == 0) {
    DropValues(ctx, 0, 2);
    return PushEmpty(ctx);
  }
  if (b.m == b.n)
    return b.is_complex() ? SolveSquareRightComplex(ctx, a, b) : SolveSquareRightReal(ctx, a, b);
  return SolveLeastSquaresRight(ctx, a, b);
}

int LapackInv(EngineContext* ctx, int, int, uintptr_t) {
  MatrixOperand a;
  if (const int rc = ReadSquare(ctx, &a); rc != kOk) return rc;
  const int32_t n = a.m;
  if (n == 0) return kOk;
  Workspace ws;
  LapackInt info = 0;
  if (!a.is_complex()) {
    if (const int rc = ws.Begin(ctx, Count(16) * n * n + Count(4) * n); rc != kOk) return rc;
    double* ap = ws.Doubles(int64_t{n} * n);
    double* ip = ws.Doubles(int64_t{n} * n);
    LapackInt* ipiv = ws.Ints(n);
    CopyRealToColMajor(a.re, ap, n, n);
    SetRealIdentity(ip, n);
    dgesv_(&n, &n, ap, &n, ipiv, ip, &n, &info);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    if (info > 0) return MarkSingular(ctx, n, n, a.re);
    CopyColMajorToReal(ip, a.re, n, n);
    return kOk;
  }
  if (const int rc = ws.Begin(ctx, Count(32) * n * n + Count(4) * n); rc != kOk) return rc;
  LapackComplex* ap = ws.Complex(int64_t{n} * n);
  LapackComplex* ip = ws.Complex(int64_t{n} * n);
  LapackInt* ipiv = ws.Ints(n);
  CopySplitToInterleaved(a.re, a.im, ap, n, n);
  SetComplexIdentity(ip, n);
  zgesv_(&n, &n, ap, &n, ipiv, ip, &n, &info);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  if (info > 0) return MarkSingular(ctx, n, n, a.re);
  CopyInterleavedToSplit(ip, a.re, a.im, n, n);
  return kOk;
}

int LapackDet(EngineContext* ctx, int, int, uintptr_t) {
  MatrixOperand a;
  if (const int rc = ReadSquare(ctx, &a); rc != kOk) return rc;
  const int32_t n = a.m;
  if (n == 0) {
    DropValues(ctx, 0, 1);
    return PushReal(ctx, 1.0);
  }
  Workspace ws;
  LapackInt info = 0;
  auto odd_interchanges = [n](const LapackInt* ipiv) {
    int32_t count = 0;
    for (int32_t k = 0; k < n; ++k) count += ipiv[k] != k + 1 ? 1 : 0;
    return (count & 1) != 0;
  };
  if (!a.is_complex()) {
    if (const int rc = ws.Begin(ctx, Count(8) * n * n + Count(4) * n); rc != kOk) return rc;
    double* ap = ws.Doubles(int64_t{n} * n);
    LapackInt* ipiv = ws.Ints(n);
    CopyRealToColMajor(a.re, ap, n, n);
    dgetrf_(&n, &n, ap, &n, ipiv, &info);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    double d = ap[0];
    for (int64_t k = 1; k < n; ++k) d = d * ap[k + k * n];
    if (odd_interchanges(ipiv)) d = -d;
    DropValues(ctx, 0, 1);
    return PushReal(ctx, d);
  }
  if (const int rc = ws.Begin(ctx, Count(16) * n * n + Count(4) * n); rc != kOk) return rc;
  LapackComplex* ap = ws.Complex(int64_t{n} * n);
  LapackInt* ipiv = ws.Ints(n);
  CopySplitToInterleaved(a.re, a.im, ap, n, n);
  zgetrf_(&n, &n, ap, &n, ipiv, &info);
  if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  double dr = ap[0].re, di = ap[0].im;
  for (int64_t k = 1; k < n; ++k) {
    const LapackComplex u = ap[k + k * n];
    const double r = dr * u.re - di * u.im;
    di = di * u.re + dr * u.im;
    dr = r;
  }
  if (odd_interchanges(ipiv)) {
    dr = -dr;
    di = -di;
  }
  DropValues(ctx, 0, 1);
  return PushComplex(ctx, dr, di);
}

int LapackRcond(EngineContext* ctx, int, int, uintptr_t) {
  MatrixOperand a;
  if (const int rc = ReadSquare(ctx, &a); rc != kOk) return rc;
  const int32_t n = a.m;
  if (n == 0) {
    DropValues(ctx, 0, 1);
    return PushReal(ctx, 1.0);
  }
  Workspace ws;
  LapackInt info = 0;
  double anorm = 0, rcond = 0;
  if (!a.is_complex()) {
    if (const int rc = ws.Begin(ctx, Count(8) * n * n + Count(36) * n); rc != kOk) return rc;
    double* ap = ws.Doubles(int64_t{n} * n);
    double* work = ws.Doubles(4 * int64_t{n});
    LapackInt* ipiv = ws.Ints(n);
    CopyRealToColMajor(a.re, ap, n, n);
    anorm = dlange_("1", &n, &n, ap, &n, work, 1);
    if (const int rc = CheckLapackCall(); rc != kOk) return rc;
    dgetrf_(&n, &n, ap, &n, ipiv, &info);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    dgecon_("1", &n, ap, &n, &anorm, &rcond, work, ipiv, &info, 1);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  } else {
    if (const int rc = ws.Begin(ctx, Count(16) * n * n + Count(52) * n); rc != kOk) return rc;
    LapackComplex* ap = ws.Complex(int64_t{n} * n);
    LapackComplex* work = ws.Complex(2 * int64_t{n});
    double* rwork = ws.Doubles(2 * int64_t{n});
    LapackInt* ipiv = ws.Ints(n);
    CopySplitToInterleaved(a.re, a.im, ap, n, n);
    anorm = zlange_("1", &n, &n, ap, &n, rwork, 1);
    if (const int rc = CheckLapackCall(); rc != kOk) return rc;
    zgetrf_(&n, &n, ap, &n, ipiv, &info);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
    zgecon_("1", &n, ap, &n, &anorm, &rcond, work, rwork, &info, 1);
    if (const int rc = CheckLapackCall(info); rc != kOk) return rc;
  }
  DropValues(ctx, 0, 1);
  return PushReal(ctx, rcond);
}

}  // namespace kvx
