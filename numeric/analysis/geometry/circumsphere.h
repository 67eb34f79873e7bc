// Circumspheres of simplices, by the minimum-norm least-squares solution of
// the pairwise bisector equations, so that flat simplices still get a
// finite centre.
#pragma once

#include <cstdint>

namespace kvx {

// Doubles of workspace SimplexCircumsphere needs in d dimensions: the pair
// matrix and right-hand side, the singular values, the right singular
// vectors and the decomposition's own work.
constexpr int64_t CircumsphereWorkDoubles(int64_t d) {
  return d / 2 + 1 + d * d + 2 * d + d * (d + 1) * (d + 1) / 2;
}

// The centre (d doubles) of the sphere through the d + 1 points whose row
// numbers (0-based) are in vertices, of a row-major point matrix with d
// columns, and its squared distance to the first vertex (when r2 is given).
// False when the singular-value decomposition does not converge.
[[nodiscard]] bool SimplexCircumsphere(const double* points, int32_t d, const int32_t* vertices,
                                       double* centre, double* r2, double* work);

}  // namespace kvx
