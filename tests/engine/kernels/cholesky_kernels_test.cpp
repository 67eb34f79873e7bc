// Cholesky kernels: exact cases, the unread lower triangle, failures, and
// R^H·R = A for a complex Hermitian matrix.
#include "engine/kernels/cholesky_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/dense_test_matrices.h"

namespace kvx {
namespace {

using dense_test::CMat;
using dense_test::MaxDiff;
using dense_test::Pseudo;
using dense_test::Vec;

// Factors copies of row-major matrices in place and checks the upper factor left behind. Real
// input is one block, while complex input is split into separate real and imaginary blocks.
// Success or refusal comes back as the return value.
TEST(FactorRealCholesky, ExactAndFailing) {
  const Vec want = {2, 1, 0, std::sqrt(2.0)};
  for (Vec a : {Vec{4, 2, 2, 3}, Vec{4, 2, -7, 3}}) {
    ASSERT_TRUE(FactorRealCholesky(a.data(), 2));
    EXPECT_EQ(a, want);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The 2 x 2 matrix is symmetric but indefinite: its second pivot is 1 - 2·2 = -3.
  for (Vec a : {Vec{1, 2, 2, 1}, Vec{0}, Vec{nan}, Vec{-1}}) {
    EXPECT_FALSE(FactorRealCholesky(a.data(), a.size() == 4 ? 2 : 1));
  }
  Vec empty;
  EXPECT_TRUE(FactorRealCholesky(empty.data(), 0));
}

TEST(FactorComplexCholesky, HermitianIdentity) {
  const int n = 4;
  const Vec br = Pseudo(n * n, 90), bi = Pseudo(n * n, 91);
  const CMat B(n, n, br.data(), bi.data());
  CMat A = Adjoint(B) * B;
  // B^H·B alone is only sure to be positive semidefinite; the added 1 keeps the pivots well above
  // zero.
  for (int i = 0; i < n; ++i) A(i, i) += 1.0;
  Vec ar(n * n), ai(n * n);
  for (int k = 0; k < n * n; ++k) {
    ar[k] = A.e[k].real();
    ai[k] = A.e[k].imag();
  }
  Vec br2 = ar, bi2 = ai;
  bi2[n + 1] = 1e-300;  // a diagonal that is not real is refused untouched
  EXPECT_FALSE(FactorComplexCholesky(br2.data(), bi2.data(), n));
  EXPECT_EQ(br2, ar);
  // Even 1e-300 is refused on the diagonal, so any rounding residue there is cleared first.
  for (int i = 0; i < n; ++i) ai[i * n + i] = 0.0;
  ASSERT_TRUE(FactorComplexCholesky(ar.data(), ai.data(), n));
  const CMat R(n, n, ar.data(), ai.data());
  EXPECT_LT(MaxDiff(Adjoint(R) * R, A), 1e-13);
  for (int i = 0; i < n; ++i) {
    EXPECT_GT(ar[i * n + i], 0.0);
    for (int j = 0; j < i; ++j) EXPECT_EQ(std::abs(R(i, j)), 0.0);
  }
}

}  // namespace
}  // namespace kvx
