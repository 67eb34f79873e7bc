/*
 * Turns continuous models into sampled ones, and Tustin models back, by plain matrix arithmetic on
 * caller-supplied memory. The hold methods place the model in a larger block matrix whose single
 * exponential holds both the state transition and the input integrals. The first-order hold of a
 * transfer function goes through state space and back, while matched mapping moves polynomial
 * roots one by one. Each kernel carves its work area by fixed offsets, so a change to a layout
 * must be matched in the corresponding Work function.
 */
#include "numeric/control/kernels/discretisation.h"

#include <cmath>

#include "numeric/control/kernels/realisations.h"
#include "engine/kernels/lu_kernels.h"
#include "engine/kernels/polynomial_kernels.h"

namespace kvx {

namespace {

using Index = int64_t;

// The k x k matrix at work, zeroed for the caller to fill.
double* ZeroBlock(Index k, double* work) {
  for (Index i = 0; i < k * k; ++i) work[i] = 0;
  return work;
}

// The exponential of the k x k matrix at work (destroyed), behind it.
const double* ExponentiateBlock(Index k, double* work) {
  // The work area holds the matrix, then its exponential from k * k, then the scratch space from 2
  // * k * k. The result points into work and lasts until that part is written again.
  double* e = work + k * k;
  MatrixExponential(work, static_cast<int32_t>(k), e, e + k * k);
  return e;
}

// r (rows x cols) := x (rows x inner) y (inner x cols), scaled by s.
void Multiply(const double* x, const double* y, Index rows, Index inner, Index cols, double s,
              double* r) {
  // r must not overlap x or y, because its elements are written while both are still being read.
  for (Index i = 0; i < rows; ++i)
    for (Index j = 0; j < cols; ++j) {
      double sum = 0;
      for (Index k = 0; k < inner; ++k) sum += x[i * inner + k] * y[k * cols + j];
      r[i * cols + j] = s * sum;
    }
}

// V := (I + s A)^-1 of the n x n A, at v; m_area holds n^2 doubles and
// pivots n more.
void InvertShifted(const double* a, Index n, double s, double* m_area, double* v, double* pivots) {
  for (Index i = 0; i < n; ++i)
    for (Index j = 0; j < n; ++j) {
      m_area[i * n + j] = (i == j ? 1.0 : 0.0) + s * a[i * n + j];
      v[i * n + j] = i == j ? 1.0 : 0.0;
    }
  // v goes in as the identity and comes out as the inverse. The pivots are int32 values kept in
  // space counted in doubles, which is more than they need.
  SolveRealLeftDivision(m_area, v, static_cast<int32_t>(n), static_cast<int32_t>(n),
                        reinterpret_cast<int32_t*>(pivots), false);
}

}  // namespace

void ZohDiscretizeTf(const double* num, int32_t n_num, const double* den, int32_t n, double ts,
                     double* numd, double* dend, double* work) {
  const Index N = n, K = N + 1;
  // Ts [A_o 0; e1' 0] with A_o the observable companion matrix of den.
  double* m = ZeroBlock(K, work);
  // The first column holds the negated, normalised denominator and the superdiagonal the shifts,
  // all times ts. The extra last row picks out the first state, so the exponential integrates the
  // output in that row.
  for (Index i = 0; i < N; ++i) {
    m[i * K] = -ts * den[i + 1] / den[0];
    if (i + 1 < N) m[i * K + i + 1] = ts;
  }
  if (N > 0) m[N * K] = ts;
  const double* e = ExponentiateBlock(K, work);
  double* phi = work + ExponentialBlockWork(K);
  double* w = phi + N * N;
  double* cp_work = w + N * N;
  double* cp = cp_work + 4 * N + 1;
  double* bp = cp + N + 1;
  for (Index i = 0; i < N; ++i)
    for (Index j = 0; j < N; ++j) phi[i * N + j] = w[i * N + j] = e[i * K + j];
  (void)ComputeCharPoly(phi, n, dend, cp_work);
  if (numd == nullptr) return;
  const double* r = e + N * K;  // the output row integrated over one sample
  for (Index i = 0; i < N; ++i) {
    // bp is the input column times den[0]; that factor is divided out at the end. A proper
    // numerator first loses its direct term num[0] / den[0]. A shorter one is right-aligned: n = 3
    // and n_num = 1 give 0, num[0], num[1].
    if (n_num == n)
      bp[i] = num[i + 1] - num[0] * den[i + 1] / den[0];
    else
      bp[i] = i < N - n_num - 1 ? 0.0 : num[i - (N - n_num - 1)];
  }
  // Subtracting the rank-one product bp r changes the characteristic polynomial by exactly the
  // numerator wanted, so cp - dend yields it without a matrix inverse. For 1/(s + 1) with ts = ln
  // 2, phi and r are both 0.5, w becomes 0, cp is z and dend is z - 0.5, which leaves numd = 0.5.
  for (Index i = 0; i < N; ++i)
    for (Index j = 0; j < N; ++j) w[i * N + j] -= bp[i] * r[j];
  (void)ComputeCharPoly(w, n, cp, cp_work);
  if (n_num == n) {
    for (Index k = 0; k <= N; ++k) numd[k] = ((num[0] - 1) * dend[k] + cp[k]) / den[0];
  } else {
    // Both polynomials are monic, so their leading terms cancel and the result starts at k = 1.
    for (Index k = 1; k <= N; ++k) numd[k - 1] = (cp[k] - dend[k]) / den[0];
  }
}

bool FohDiscretizeTf(const double* num, int32_t n_num, const double* den, int32_t n, double ts,
                     double* numd, double* dend, double* work) {
  const Index N = n;
  double* a = work;
  double* b = a + N * N;
  double* c = b + N;
  double* d = c + N;
  double* ad = d + 1;
  double* bd = ad + N * N;
  double* dd = bd + N;
  double* rest = dd + 1;
  // This hold leaves C unchanged, so c from the first step is passed on beside the new ad, bd and
  // dd. The area at rest serves both later calls in turn.
  TfToSs(num, n_num, 1, den, n, a, b, c, d);
  FohDiscretizeSs(a, b, c, d, n, 1, 1, ts, ad, bd, dd, rest, nullptr, nullptr);
  return SsToTf(ad, bd, c, dd, 0, n, 1, 1, rest, numd, dend);
}

void MapRootsToPolyByExp(const double* p, int32_t degree, int32_t extra, double ts, double* out,
                         double* work) {
  const Index D = degree, T = D + extra;
  double* copy = work;
  double* root_work = copy + D + 1;
  double* re = root_work + D * D + D;
  double* im = re + T;
  double* c_im = im + T;
  for (Index k = 0; k <= D; ++k) copy[k] = p[k];
  if (D > 0) (void)FindPolyRoots(copy, degree, re, im, root_work);
  for (Index k = 0; k < D; ++k) {
    // exp(ts (re + i im)) has modulus exp(ts re) and angle ts im. Conjugate roots stay conjugate,
    // which keeps the resulting polynomial real.
    const double modulus = std::exp(ts * re[k]), angle = ts * im[k];
    re[k] = modulus * std::cos(angle);
    im[k] = modulus * std::sin(angle);
  }
  for (Index k = D; k < T; ++k) {
    re[k] = -1;
    im[k] = 0;
  }
  (void)BuildPolyFromComplexRoots(re, im, static_cast<int32_t>(T), out, c_im);
}

void MatchedDiscretizeTf(const double* num, int32_t n_num, const double* den, int32_t n,
                         double ts, double* numd, double* dend, double* work) {
  MapRootsToPolyByExp(den, n, 0, ts, dend, work);
  if (numd == nullptr) return;
  // Taken before leading zeros are stripped, because the caller sized numd from the original
  // n_num.
  const int32_t length = MatchedNumeratorLength(n_num, n);
  // Leading zeros would put roots at infinity: the numerator starts at its
  // first non-zero coefficient, and the result is padded in front.
  while (n_num > 0 && num[0] == 0) {
    ++num;
    --n_num;
  }
  // With n = 2 and num = {0, 0, 5}, length is 3; stripping leaves n_num = 0, so extra is 1 and pad
  // is 3 - 2 = 1.
  const int32_t extra = n_num < n ? n - 1 - n_num : 0;
  const int32_t pad = length - (n_num + extra + 1);
  for (int32_t k = 0; k < pad; ++k) numd[k] = 0;
  double* mapped = numd + pad;
  MapRootsToPolyByExp(num, n_num, extra, ts, mapped, work);
  double numd_at_1 = 0, dend_at_1 = 0;
  for (int32_t k = 0; k <= n_num + extra; ++k) numd_at_1 += mapped[k];
  for (int32_t k = 0; k <= n; ++k) dend_at_1 += dend[k];
  // num[n_num] / den[n] is the continuous gain at s = 0. For 1/(s + 1) with ts = ln 2, mapped is 1
  // and dend(1) is 0.5, so the factor is 0.5 and the gain stays 1.
  const double factor = num[n_num] / (numd_at_1 * den[n]) * dend_at_1;
  for (int32_t k = 0; k <= n_num + extra; ++k) mapped[k] *= factor;
}

void ZohDiscretizeSs(const double* a, const double* b, int32_t n, int32_t p, double ts,
                     double* ad, double* bd, double* work) {
  const Index N = n, P = p, K = N + P;
  double* m = ZeroBlock(K, work);
  // The last p rows stay zero, so the exponential is [Ad Bd; 0 I]. A is not inverted, so a
  // singular one works: A = 0, B = 1 and ts = 0.5 give Ad = 1 and Bd = 0.5.
  for (Index i = 0; i < N; ++i) {
    for (Index j = 0; j < N; ++j) m[i * K + j] = ts * a[i * N + j];
    for (Index j = 0; j < P; ++j) m[i * K + N + j] = ts * b[i * P + j];
  }
  const double* e = ExponentiateBlock(K, work);
  for (Index i = 0; i < N; ++i) {
    for (Index j = 0; j < N; ++j) ad[i * N + j] = e[i * K + j];
    for (Index j = 0; j < P; ++j) bd[i * P + j] = e[i * K + N + j];
  }
}

void FohDiscretizeSs(const double* a, const double* b, const double* c, const double* d,
                     int32_t n, int32_t p, int32_t m, double ts, double* ad, double* bd,
                     double* dd, double* work, double* x0, const double* u0) {
  const Index N = n, P = p, M = m, K = N + 2 * P;
  double* blk = ZeroBlock(K, work);
  for (Index i = 0; i < N; ++i) {
    for (Index j = 0; j < N; ++j) blk[i * K + j] = ts * a[i * N + j];
    for (Index j = 0; j < P; ++j) blk[i * K + N + j] = ts * b[i * P + j];
  }
  // The identity is not scaled by ts: it makes the third block column the response to an input
  // rising by one over the sample.
  for (Index i = 0; i < P; ++i) blk[(N + i) * K + N + P + i] = 1;
  const double* e = ExponentiateBlock(K, work);
  auto phi = [&](Index i, Index j) { return e[i * K + j]; };
  auto g1 = [&](Index i, Index j) { return e[i * K + N + j]; };
  auto g2 = [&](Index i, Index j) { return e[i * K + N + P + j]; };
  for (Index i = 0; i < N; ++i) {
    for (Index j = 0; j < N; ++j) ad[i * N + j] = phi(i, j);
    for (Index j = 0; j < P; ++j) {
      // Bd = G1 - G2 + Phi G2 comes from taking x - G2 u as the state, which removes the next
      // input from the update. For A = 0, B = 1 and ts = 1, G1 = 1 and G2 = 0.5, so Bd = 1. Dd and
      // x0 below make the same shift.
      double sum = g1(i, j) - g2(i, j);
      for (Index k = 0; k < N; ++k) sum += phi(i, k) * g2(k, j);
      bd[i * P + j] = sum;
    }
  }
  for (Index i = 0; i < M; ++i)
    for (Index j = 0; j < P; ++j) {
      double sum = d != nullptr ? d[i * P + j] : 0.0;
      for (Index k = 0; k < N; ++k) sum += c[i * N + k] * g2(k, j);
      dd[i * P + j] = sum;
    }
  if (x0 == nullptr) return;
  for (Index i = 0; i < N; ++i)
    for (Index j = 0; j < P; ++j) x0[i] -= g2(i, j) * u0[j];
}

void TustinDiscretizeSs(const SsMatrices& model, double ts, const SsResult& out, double* work) {
  const double *a = model.a, *b = model.b, *c = model.c, *d = model.d;
  double *ad = out.a, *bd = out.b, *cd = out.c, *dd = out.d;
  const Index N = model.n, P = model.p, M = model.m;
  double* v = work + N * N;
  // With V = (I - A ts/2)^-1, Ad is (I + A ts/2) V, formed as a product plus V. A = -1, B = C = 1,
  // D = 0 and ts = 2 give V = 0.5, Ad = 0, Bd = 0.5, Cd = 1 and Dd = 0.5.
  InvertShifted(a, N, -ts / 2, work, v, v + N * N);
  Multiply(a, v, N, N, N, ts / 2, ad);
  for (Index i = 0; i < N * N; ++i) ad[i] += v[i];
  Multiply(v, b, N, N, P, 1, bd);
  Multiply(c, v, M, N, N, ts, cd);
  // cd already carries the factor ts, so 0.5 completes ts/2; cd has to be formed first.
  Multiply(cd, b, M, N, P, 0.5, dd);
  for (Index i = 0; i < M * P; ++i) dd[i] += d[i];
}

void TustinContinuousSs(const SsMatrices& model, double ts, const SsResult& out, double* work) {
  const double *ad = model.a, *bd = model.b, *cd = model.c, *dd = model.d;
  double *a = out.a, *b = out.b, *c = out.c, *d = out.d;
  const Index N = model.n, P = model.p, M = model.m;
  double* v = work + N * N;
  InvertShifted(ad, N, 1, work, v, v + N * N);
  Multiply(ad, v, N, N, N, 2 / ts, a);
  for (Index i = 0; i < N * N; ++i) a[i] -= 2 / ts * v[i];
  Multiply(v, bd, N, N, P, 2, b);
  Multiply(cd, v, M, N, N, 2 / ts, c);
  // This takes the discrete cd but the new b, so b must be ready. Continuing the example above, V
  // = 1, a = -1, b = 1, c = 1 and d = -0.5 + 0.5 = 0, the model it began with.
  Multiply(cd, b, M, N, P, -0.5, d);
  for (Index i = 0; i < M * P; ++i) d[i] += dd[i];
}

}  // namespace kvx
