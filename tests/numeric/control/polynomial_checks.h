// Coefficient vectors of the control kernels' tests: their degree and an
// element-wise comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kvx::control_test {

using Vec = std::vector<double>;

inline int32_t Degree(const Vec& p) { return static_cast<int32_t>(p.size()) - 1; }

inline void ExpectNear(const Vec& got, const Vec& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << "entry " << k;
}

}  // namespace kvx::control_test
