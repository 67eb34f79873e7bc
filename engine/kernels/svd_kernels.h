// Singular value decompositions of dense row-major matrices: the real
// Golub-Kahan-Reinsch decomposition, the singular values of a complex matrix
// through its real 2m x 2n embedding, and the full complex decomposition.
// A complex matrix is passed as its real and imaginary blocks. The kernels
// work in place, allocate nothing and take every temporary from the caller's
// work area. Each QR iteration has a pass budget per singular value; a value
// that exhausts it makes the kernel return false (the outputs are then
// incomplete), which the built-ins report as "Algorithm does not converge".
#pragma once

#include <cstdint>

namespace kvx {

// Pass budgets of the bidiagonal QR iterations (per singular value).
inline constexpr int32_t kRealSvdPasses = 30;
inline constexpr int32_t kComplexSvdPasses = 70;

// Doubles of work for ComputeSvd (n superdiagonal entries, then n ints of
// the sort permutation when V is wanted).
constexpr int64_t RealSvdWork(int64_t n) { return n + n / 2 + 1; }
// Doubles of work for ComputeComplexSingularValues.
constexpr int64_t ComplexSingularValuesWork(int64_t m, int64_t n) {
  return 4 * m * n + 5 * n + 1;
}
// Doubles of work for ComputeComplexSvd with U wanted or not and V of kv
// columns wanted or not.
constexpr int64_t ComplexSvdWork(int64_t m, int64_t n, bool want_u, bool want_v, int64_t kv) {
  int64_t w = 4 * n;
  if (m < n) w += 2 * n * n + (want_u ? 2 * n * n : 0);
  if (want_v && kv < n) w += 2 * n * n;
  return w;
}

// sqrt(a^2 + b^2) without overflow of the squares.
double ScaledHypot(double a, double b);

// A (m x n, real) becomes U, whose columns are the left singular vectors of
// the n values that w receives in descending order; V (n x n, optional)
// receives the right vectors, so that the input equals U·diag(w)·V'. For
// m < n at least n - m values are 0. work holds RealSvdWork(n) doubles.
// False when a value did not converge within max_passes QR sweeps (the
// remaining values are still computed and the order is still established).
[[nodiscard]] bool ComputeSvd(double* a, int32_t m, int32_t n, double* w, double* v,
                              double* work, int32_t max_passes = kRealSvdPasses);

// w := the n singular values of ComputeSvd, to the last bit, without the
// left and right vectors: A (m x n) is destroyed. work holds RealSvdWork(n)
// doubles. False as for ComputeSvd.
[[nodiscard]] bool ComputeSingularValues(double* a, int32_t m, int32_t n, double* w,
                                         double* work, int32_t max_passes = kRealSvdPasses);

// s (n doubles) := the singular values of the complex m x n matrix in
// descending order (n - m of them 0 when m < n); A is unchanged. work holds
// ComplexSingularValuesWork(m, n) doubles. False as for ComputeSvd.
[[nodiscard]] bool ComputeComplexSingularValues(const double* ar, const double* ai, int32_t m,
                                                int32_t n, double* s, double* work,
                                                int32_t max_passes = kRealSvdPasses);

// Full decomposition of the complex m x n matrix A (destroyed): s (n
// doubles) receives the values in descending order, U (m x ku, when ur is
// given and ku > 0) the first ku left vectors, V (n x kv, when vr is given)
// the first kv right vectors, so that A = U·diag(s)·V^H. With m >= n and U
// wanted, ku must be at least n. work holds ComplexSvdWork(...) doubles.
// False when a value needs more than max_passes QR sweeps.
[[nodiscard]] bool ComputeComplexSvd(double* ar, double* ai, int32_t m, int32_t n, double* s,
                                     double* ur, double* ui, int32_t ku, double* vr, double* vi,
                                     int32_t kv, double* work,
                                     int32_t max_passes = kComplexSvdPasses);

}  // namespace kvx
