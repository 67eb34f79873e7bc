// Linear programming by a two-phase revised simplex method with an explicit
// basis inverse: minimise c·x subject to A·x <= b and lb <= x <= ub, through
// a standard form with non-negative and free variables. Row-major matrices;
// everything lives in the caller's work area.
#pragma once

#include <cstdint>

namespace kvx {

enum class SimplexResult : uint8_t { kSolved, kInfeasible, kUnbounded, kIterationLimit };

// Doubles of work that SimplexSolve needs for m constraints, n variables.
constexpr int64_t SimplexWorkSize(int64_t m, int64_t n) {
  const int64_t p = m + n;
  // W, r, costs, shifts, flags; B^-1, workspace, labels, basis, nonbasic.
  return p * n + p + 2 * n + n / 4 + 1 + p * p + p + (2 * p + p + n + p) / 2 + 2;
}

// x (n) := the minimiser of -d·x (d = -c) subject to A·x <= b (A m x n) and
// the bounds (lb of length nlb, ub of length nub; missing entries and
// infinite values mean no bound). An infeasible problem gives x = NaN, an
// unbounded one x = +Inf (and the matching result); kIterationLimit when a
// phase reaches its limit.
[[nodiscard]] SimplexResult SimplexSolve(const double* a, const double* b, const double* d,
                                         int32_t m, int32_t n, const double* lb, int32_t nlb,
                                         const double* ub, int32_t nub, double* x, double* work);

}  // namespace kvx
