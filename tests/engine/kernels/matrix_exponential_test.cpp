// Matrix exponential and scalar-to-matrix powers against known values.
#include "engine/kernels/matrix_exponential.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kvx {
namespace {

using Vec = std::vector<double>;

// Takes the matrix by value, so the caller's copy survives whatever the kernel does to its input
// buffer. With n = 0 the result is empty.
Vec Expm(Vec a, int n) {
  Vec r(n * n), work(RealExponentialWork(n));
  MatrixExponential(a.data(), n, r.data(), work.data());
  return r;
}
// Input and result hold n * n real parts followed by n * n imaginary parts, which is why r has 2 *
// n * n entries.
Vec ComplexExpm(Vec a, int n) {
  Vec r(2 * n * n), work(ComplexExponentialWork(n));
  ComplexMatrixExponential(a.data(), n, r.data(), work.data());
  return r;
}

TEST(MatrixExponential, KnownValues) {
  const double e = std::numbers::e;
  const double c = std::cos(0.5), s = std::sin(0.5);
  struct Case {
    const char* name;
    int n;
    Vec a, expected;
    double tol;
  };
  // A tolerance of 0.0 demands exact equality. The last case scales its tolerance with the result:
  // exp(30) is about 1.07e13, so an absolute error of about 1 passes.
  const Case cases[] = {
      {"zero", 1, {0}, {1}, 0.0},
      {"one", 1, {1}, {e}, 1e-15},
      // Nilpotent: the scaled Padé quotient and both squarings are exact.
      {"nilpotent", 2, {0, 1, 0, 0}, {1, 1, 0, 1}, 0.0},
      {"diagonal", 2, {1, 0, 0, -2}, {e, 0, 0, std::exp(-2.0)}, 1e-14},
      {"rotation", 2, {0, -0.5, 0.5, 0}, {c, -s, s, c}, 1e-15},
      {"large norm", 1, {30}, {std::exp(30.0)}, 1e-13 * std::exp(30.0)},
  };
  for (const Case& k : cases) {
    const Vec r = Expm(k.a, k.n);
    for (size_t i = 0; i < r.size(); ++i) EXPECT_NEAR(r[i], k.expected[i], k.tol) << k.name;
  }
}

TEST(MatrixExponential, EmptyMatrixIsNoOp) {
  Vec r = Expm({}, 0);
  EXPECT_TRUE(r.empty());
}

TEST(ComplexMatrixExponential, KnownValues) {
  const double pi = std::numbers::pi;
  // diag(i·pi, 1 + i·pi/2) gives diag(-1, i·e).
  Vec r = ComplexExpm({0, 0, 0, 1, pi, 0, 0, pi / 2}, 2);
  const Vec expected = {-1, 0, 0, 0, 0, 0, 0, std::numbers::e};
  for (size_t i = 0; i < r.size(); ++i) EXPECT_NEAR(r[i], expected[i], 1e-14) << i;
  // A real matrix with a zero imaginary block equals the real kernel.
  const Vec a = {0.3, -1.2, 0.7, 0.1};
  Vec ac = a;
  // Appends four zeros, which form the imaginary block behind the real one.
  ac.resize(8, 0.0);
  const Vec real = Expm(a, 2), cplx = ComplexExpm(ac, 2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(cplx[i], real[i], 1e-14);
    EXPECT_NEAR(cplx[4 + i], 0.0, 1e-15);
  }
}

TEST(InfinityNorm, RowSums) {
  const Vec a = {1, -2, 3, -4};
  // The rows sum to |1| + |-2| = 3 and |3| + |-4| = 7, and the larger sum is the norm.
  EXPECT_EQ(InfinityNorm(a.data(), 2), 7.0);
  EXPECT_EQ(InfinityNorm(nullptr, 0), 0.0);
  const Vec re = {3, 0, 0, 1}, im = {4, 0, 0, 0};
  // The modulus of each entry is summed: |3 + 4i| = 5 in the first row and 1 in the second. Adding
  // |re| + |im| instead would give 7.
  EXPECT_EQ(ComplexInfinityNorm(re.data(), im.data(), 2), 5.0);
}

TEST(RaiseScalarToMatrix, RealAndComplexBases) {
  Vec work(64), r(8);
  Vec a = {1, 0, 0, 1};
  // 2^A is exp(A · ln 2), so the identity gives diag(2, 2).
  RaiseScalarToMatrix(2.0, a.data(), 2, r.data(), work.data());
  EXPECT_NEAR(r[0], 2.0, 1e-15);
  EXPECT_NEAR(r[1], 0.0, 1e-15);
  EXPECT_NEAR(r[3], 2.0, 1e-15);

  a = {1, 0, 0, 1};
  // A negative base has no real logarithm, and the real kernel reports this by NaN in all four
  // entries, off-diagonal ones included.
  RaiseScalarToMatrix(-2.0, a.data(), 2, r.data(), work.data());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(r[i])) << i;

  // (-1)^[1] through the complex logarithm i·pi.
  Vec one = {1, 0};
  RaiseComplexScalarToMatrix(-1.0, 0.0, one.data(), 1, r.data(), work.data());
  EXPECT_NEAR(r[0], -1.0, 1e-14);
  EXPECT_NEAR(r[1], 0.0, 1e-15);
}

}  // namespace
}  // namespace kvx
