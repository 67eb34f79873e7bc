// Coefficient vectors of the control kernels' tests: their degree and an
// element-wise comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kvx::control_test {

using Vec = std::vector<double>;

inline int32_t Degree(const Vec& p) { return static_cast<int32_t>(p.size()) - 1; }

// The coefficients (highest power first) of the polynomial whose roots are
// 1, 2, ..., n: poly(1:n).
inline Vec PolyOfFirstIntegers(int n) {
  Vec p = {1};
  for (int r = 1; r <= n; ++r) {
    p.push_back(0);
    for (size_t i = p.size() - 1; i >= 1; --i) p[i] -= r * p[i - 1];
  }
  return p;
}

inline void ExpectNear(const Vec& got, const Vec& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << "entry " << k;
}

}  // namespace kvx::control_test
