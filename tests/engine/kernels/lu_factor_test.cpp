// LU factorisation kernels: packed factors of exact cases and P·A = L·U over
// shapes, real and complex.
#include <gtest/gtest.h>

#include <vector>

#include "engine/kernels/lu_kernels.h"
#include "tests/support/dense_test_matrices.h"

namespace kvx {
namespace {

using dense_test::CMat;
using dense_test::MaxDiff;
using dense_test::Pseudo;
using dense_test::Vec;

TEST(FactorRealLU, PackedExactCases) {
  Vec a = {1, 2, 3, 4};
  std::vector<int32_t> p(2);
  FactorRealLU(a.data(), 2, 2, p.data());
  EXPECT_EQ(p, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(a[0], 3.0);
  EXPECT_EQ(a[1], 4.0);
  EXPECT_DOUBLE_EQ(a[2], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(a[3], 2.0 / 3.0);
  // A zero column is skipped without complaint.
  Vec z = {0, 1, 0, 2};
  FactorRealLU(z.data(), 2, 2, p.data());
  EXPECT_EQ(z, Vec({0, 1, 0, 2}));
}

// P·A = L·U from the packed factors of the m x n matrix.
void CheckFactors(int m, int n, const Vec& re, const Vec& im) {
  Vec ar = re, ai = im;
  std::vector<int32_t> p(m);
  if (im.empty()) {
    FactorRealLU(ar.data(), m, n, p.data());
  } else {
    FactorComplexLU(ar.data(), ai.data(), m, n, p.data());
  }
  const int k = m < n ? m : n;
  const CMat F(m, n, ar.data(), im.empty() ? nullptr : ai.data());
  const CMat A(m, n, re.data(), im.empty() ? nullptr : im.data());
  CMat L(m, k), U(k, n), PA(m, n);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < k; ++j) L(i, j) = j < i ? F(i, j) : (j == i ? 1.0 : 0.0);
    for (int j = 0; j < n; ++j) PA(i, j) = A(p[i], j);
  }
  for (int i = 0; i < k; ++i)
    for (int j = i; j < n; ++j) U(i, j) = F(i, j);
  EXPECT_LT(MaxDiff(L * U, PA), 1e-14) << m << "x" << n;
}

TEST(FactorLU, ReconstructsOverShapes) {
  const int shapes[][2] = {{4, 4}, {5, 3}, {3, 5}, {1, 1}, {1, 4}, {4, 1}};
  for (const auto& s : shapes) {
    const int m = s[0], n = s[1];
    CheckFactors(m, n, Pseudo(m * n, 100 + m), {});
    CheckFactors(m, n, Pseudo(m * n, 200 + m), Pseudo(m * n, 300 + n));
  }
}

}  // namespace
}  // namespace kvx
