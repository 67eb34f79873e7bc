// Real eigenvalue kernels: exact small cases, eigenvalues checked as
// singular points of A - λI over a table of matrices, the step budget, the
// Jacobi identity A·V = V·D and balancing.
#include "engine/kernels/eigen_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/kernels/svd_kernels.h"
#include "tests/support/dense_test_matrices.h"

namespace kvx {
namespace {

using dense_test::Pseudo;
using dense_test::Vec;

struct Eigen {
  bool ok;
  Vec wr, wi;
};

Eigen Eig(Vec a, int n, int steps = kHessenbergQrStepsPerOrder) {
  Eigen e{false, Vec(n, -7.0), Vec(n, -7.0)};
  std::vector<int32_t> piv(n);
  e.ok = HessenbergQrEigen(a.data(), n, piv.data(), e.wr.data(), e.wi.data(), steps);
  return e;
}

TEST(HessenbergQrEigen, ExactSmallCases) {
  struct Case {
    const char* name;
    int n;
    Vec a, wr, wi;
  };
  const Case cases[] = {
      {"empty", 0, {}, {}, {}},
      {"zero", 3, Vec(9, 0.0), {0, 0, 0}, {0, 0, 0}},
      {"rotation", 2, {0, -1, 1, 0}, {0, 0}, {1, -1}},
      {"ones", 2, {1, 1, 1, 1}, {2, 0}, {0, 0}},
      {"nilpotent pair", 2, {1, 1, -1, -1}, {0, 0}, {0, 0}},
      {"triangular", 3, {1, 2, 3, 0, 4, 5, 0, 0, 6}, {1, 4, 6}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Eigen e = Eig(c.a, c.n);
    ASSERT_TRUE(e.ok) << c.name;
    EXPECT_EQ(e.wr, c.wr) << c.name;
    EXPECT_EQ(e.wi, c.wi) << c.name;
  }
}

// Smallest singular value of A - λI, relative to the norm of A.
double Residual(const Vec& a, int n, double lr, double li) {
  Vec re = a, im(n * n, 0.0), s(n), work(ComplexSingularValuesWork(n, n));
  for (int i = 0; i < n; ++i) {
    re[i * n + i] -= lr;
    im[i * n + i] -= li;
  }
  EXPECT_TRUE(ComputeComplexSingularValues(re.data(), im.data(), n, n, s.data(), work.data()));
  return s[n - 1];
}

TEST(HessenbergQrEigen, EigenvaluesAreSingularPoints) {
  struct Case {
    const char* name;
    int n;
    Vec a;
  };
  Vec graded(16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) graded[i * 4 + j] = std::pow(10.0, -(i + j)) * (1 + i + 2 * j);
  const Case cases[] = {
      {"random 5", 5, Pseudo(25, 3)},
      {"random 8", 8, Pseudo(64, 4)},
      {"companion", 4, {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -24, 50, -35, 10}},
      {"graded", 4, graded},
      {"defective", 3, {2, 1, 0, 0, 2, 1, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    const Eigen e = Eig(c.a, c.n);
    ASSERT_TRUE(e.ok) << c.name;
    for (int k = 0; k < c.n; ++k)
      EXPECT_LT(Residual(c.a, c.n, e.wr[k], e.wi[k]), 1e-5) << c.name << " " << k;
    double trace = 0, sum = 0, isum = 0;
    for (int k = 0; k < c.n; ++k) {
      trace += c.a[k * c.n + k];
      sum += e.wr[k];
      isum += e.wi[k];
    }
    EXPECT_NEAR(sum, trace, 1e-12) << c.name;
    EXPECT_NEAR(isum, 0.0, 1e-12) << c.name;
  }
}

TEST(HessenbergQrEigen, ExhaustedBudgetIsReported) {
  EXPECT_FALSE(Eig(Pseudo(36, 9), 6, 0).ok);
  EXPECT_TRUE(Eig(Pseudo(36, 9), 6).ok);
}

TEST(JacobiEigen, SymmetricIdentity) {
  {
    Vec a = {2, 1, 1, 2}, d(2), v(4), work(4);
    JacobiEigen(a.data(), 2, d.data(), v.data(), work.data());
    EXPECT_NEAR(d[0], 1.0, 1e-15);
    EXPECT_NEAR(d[1], 3.0, 1e-15);
    const double r = 1 / std::sqrt(2.0);
    const Vec want = {r, r, -r, r};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i], want[i], 1e-15);
  }
  {
    Vec a = {5, 0, 0, -1}, d(2), v(4), work(4);
    JacobiEigen(a.data(), 2, d.data(), v.data(), work.data());
    EXPECT_EQ(d, Vec({5, -1}));
    EXPECT_EQ(v, Vec({1, 0, 0, 1}));
  }
  const int n = 6;
  Vec a = Pseudo(n * n, 21);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) a[i * n + j] = a[j * n + i];
  Vec work_a = a, d(n), v(n * n), work(2 * n);
  JacobiEigen(work_a.data(), n, d.data(), v.data(), work.data());
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      double av = 0;
      for (int j = 0; j < n; ++j) av += a[i * n + j] * v[j * n + k];
      EXPECT_NEAR(av, v[i * n + k] * d[k], 1e-13);
    }
}

// Sizes whose rotations end in partial vector widths: the eigenvectors are
// orthonormal columns with A·v = v·d, and the lower triangle of the input
// is left as it was. The banded matrices have zero pairs between rotated
// ones in every row, which are passed over from the first sweep on.
TEST(JacobiEigen, LargerSymmetricMatrices) {
  struct Case {
    int n;
    int band;  // nonzero pairs at most this far from the diagonal; 0: all
  };
  for (const Case c : {Case{5, 0}, Case{17, 0}, Case{37, 0}, Case{23, 3}, Case{40, 1}}) {
    const int n = c.n;
    SCOPED_TRACE(testing::Message() << "n " << n << " band " << c.band);
    Vec a = Pseudo(n * n, 40 + n);
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        if (c.band > 0 && j - i > c.band && (j + i) % 4 != 0) a[i * n + j] = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) a[i * n + j] = a[j * n + i];
    Vec work_a = a, d(n), v(n * n), work(2 * n);
    JacobiEigen(work_a.data(), n, d.data(), v.data(), work.data());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) EXPECT_EQ(work_a[i * n + j], a[i * n + j]);
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) {
        double av = 0, vv = 0;
        for (int j = 0; j < n; ++j) {
          av += a[i * n + j] * v[j * n + k];
          vv += v[j * n + i] * v[j * n + k];
        }
        EXPECT_NEAR(av, v[i * n + k] * d[k], 1e-12);
        EXPECT_NEAR(vv, i == k ? 1.0 : 0.0, 1e-13);
      }
    // The values alone are those found with the vectors.
    Vec values_a = a, values(n);
    JacobiEigen(values_a.data(), n, values.data(), nullptr, work.data());
    EXPECT_EQ(values, d);
  }
}

TEST(BalanceMatrix, PowersOfTwo) {
  Vec a = {1, 100, 1, 1}, scale(2);
  BalanceMatrix(a.data(), nullptr, 2, scale.data());
  EXPECT_EQ(scale, Vec({8, 1}));
  EXPECT_EQ(a, Vec({1, 12.5, 8, 1}));
  BalanceMatrix(a.data(), nullptr, 2, scale.data());
  EXPECT_EQ(scale, Vec({1, 1}));
  // A zero row keeps the scale 1 for its index.
  Vec z = {0, 0, 3, 4}, zs(2);
  BalanceMatrix(z.data(), nullptr, 2, zs.data());
  EXPECT_EQ(zs[0], 1.0);
  // Complex: both parts count, and both blocks are scaled.
  Vec re = {1, 50, 1, 1}, im = {0, 50, 0, 0}, cs(2);
  BalanceMatrix(re.data(), im.data(), 2, cs.data());
  EXPECT_EQ(cs, Vec({8, 1}));
  EXPECT_EQ(im, Vec({0, 6.25, 0, 0}));
}

}  // namespace
}  // namespace kvx
