// Discretisation of continuous-time models with sample time ts: zero-order
// hold and first-order hold (transfer functions and state space), matched
// pole-zero mapping, and Tustin's bilinear transform of state-space models
// both ways (the transfer-function form of Tustin is SubstituteBilinear).
// Polynomials hold the highest power first, matrices are row-major; each
// kernel takes a work area of the size its Work function gives. Nothing
// allocates or fails: a zero leading denominator coefficient or a singular
// matrix gives infinities or NaN.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/kernels/matrix_exponential.h"

namespace kvx {

// Doubles of work of the exponential of a k x k matrix formed in place: the
// matrix, its exponential and the exponential's own area.
constexpr int64_t ExponentialBlockWork(int64_t k) { return 2 * k * k + RealExponentialWork(k); }

constexpr int64_t ZohTfWork(int64_t n) {
  return ExponentialBlockWork(n + 1) + 2 * n * n + 6 * n + 2;
}
constexpr int64_t ZohSsWork(int64_t n, int64_t p) { return ExponentialBlockWork(n + p); }
constexpr int64_t FohSsWork(int64_t n, int64_t p) { return ExponentialBlockWork(n + 2 * p); }
constexpr int64_t FohTfWork(int64_t n) {
  return 2 * n * n + 4 * n + 2 + std::max(FohSsWork(n, 1), n * n + 5 * n + 2);
}
// Doubles of work of MapRootsToPolyByExp for a polynomial of degree d with
// `extra` roots added.
constexpr int64_t MapRootsWork(int64_t d, int64_t extra) {
  return d * d + 2 * d + 1 + 3 * (d + extra) + 1;
}
constexpr int64_t MatchedTfWork(int64_t n_num, int64_t n) {
  return std::max(MapRootsWork(n, 0), MapRootsWork(n_num, std::max<int64_t>(0, n - 1 - n_num)));
}
constexpr int64_t TustinSsWork(int64_t n) { return 2 * n * n + n; }

// Coefficients of the numerator ZohDiscretizeTf gives: n + 1 for a proper
// transfer function (n_num = n), else n.
constexpr int32_t ZohNumeratorLength(int32_t n_num, int32_t n) { return n_num == n ? n + 1 : n; }
// Coefficients of the numerator MatchedDiscretizeTf gives.
constexpr int32_t MatchedNumeratorLength(int32_t n_num, int32_t n) {
  return std::max(n_num, n - 1) + 1;
}

// Zero-order hold of num/den (n_num <= n): dend gets n + 1 coefficients
// (monic), numd (null: not wanted) ZohNumeratorLength of them.
void ZohDiscretizeTf(const double* num, int32_t n_num, const double* den, int32_t n, double ts,
                     double* numd, double* dend, double* work);

// First-order hold of num/den (n_num <= n): both results n + 1 coefficients.
// False when an eigenvalue iteration does not converge.
[[nodiscard]] bool FohDiscretizeTf(const double* num, int32_t n_num, const double* den, int32_t n,
                                   double ts, double* numd, double* dend, double* work);

// Matched pole-zero mapping: dend (n + 1, monic) has the poles exp(ts p);
// numd (MatchedNumeratorLength) the zeros exp(ts z), padded with zeros at
// z = -1 up to degree n - 1, scaled so that numd(1)/dend(1) is the gain at
// s = 0. Leading zero coefficients of num are passed over.
void MatchedDiscretizeTf(const double* num, int32_t n_num, const double* den, int32_t n,
                         double ts, double* numd, double* dend, double* work);

// The monic polynomial (degree + extra + 1 coefficients) whose roots are
// exp(ts r) for the roots r of p and `extra` roots at -1.
void MapRootsToPolyByExp(const double* p, int32_t degree, int32_t extra, double ts, double* out,
                         double* work);

// Zero-order hold of A (n x n), B (n x p): Ad and Bd.
void ZohDiscretizeSs(const double* a, const double* b, int32_t n, int32_t p, double ts,
                     double* ad, double* bd, double* work);

// First-order hold of A, B, C (m x n), D (m x p): Ad, Bd and Dd; with an
// initial state x0 (n values) and input u0 (p values), x0 becomes x0 - G2 u0.
void FohDiscretizeSs(const double* a, const double* b, const double* c, const double* d,
                     int32_t n, int32_t p, int32_t m, double ts, double* ad, double* bd,
                     double* dd, double* work, double* x0, const double* u0);

// A state-space model read: A (n x n), B (n x p), C (m x n), D (m x p).
struct SsMatrices {
  const double* a = nullptr;
  const double* b = nullptr;
  const double* c = nullptr;
  const double* d = nullptr;
  int32_t n = 0, p = 0, m = 0;
};
// The four matrices of a state-space result, of the model's sizes.
struct SsResult {
  double* a = nullptr;
  double* b = nullptr;
  double* c = nullptr;
  double* d = nullptr;
};

// Tustin's transform of A, B, C, D to Ad, Bd, Cd, Dd, and (inverse) back.
void TustinDiscretizeSs(const SsMatrices& model, double ts, const SsResult& out, double* work);
void TustinContinuousSs(const SsMatrices& model, double ts, const SsResult& out, double* work);

}  // namespace kvx
