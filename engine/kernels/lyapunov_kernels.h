// The continuous Sylvester and Lyapunov equations and the discrete Lyapunov
// equation for real row-major matrices by the Hessenberg-Schur method, in
// place, with one block of scratch.
#pragma once

#include <cstdint>

namespace kvx {

// Doubles of scratch that SolveSylvester (n x n A, m x m B) needs.
constexpr int64_t SylvesterWorkSize(int64_t n, int64_t m) {
  int64_t rest = n > m ? n : m;
  if (n * m > rest) rest = n * m;
  if (4 * n * n + 4 * n > rest) rest = 4 * n * n + 4 * n;
  return n * n + m * m + n * m + rest;
}

// A·X + X·B + C = 0 (A n x n, B m x m, C n x m), or A·X + X·A' + C = 0 when
// b is null (m = n). C is overwritten with X; A and B are destroyed. False
// when the Schur form does not converge. A singular shifted system (an
// eigenvalue of A and one of -B summing to zero) gives non-finite entries.
[[nodiscard]] bool SolveSylvester(double* a, int32_t n, double* b, int32_t m, double* c,
                                  double* work);

// A·X·A' - X + C = 0 into C through the Cayley transform; A is destroyed.
// work holds SylvesterWorkSize(n, n) doubles.
[[nodiscard]] bool SolveDiscreteLyapunov(double* a, int32_t n, double* c, double* work);

}  // namespace kvx
