// Householder kernels: exact reflectors, A = P·H·P^H with H Hessenberg and
// A·E = Q·R with R triangular, real and complex, with and without pivoting.
#include "engine/kernels/householder_kernels.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/dense_test_matrices.h"

namespace kvx {
namespace {

using dense_test::CMat;
using dense_test::MaxDiff;
using dense_test::Pseudo;
using dense_test::Vec;

// Checks single reflectors against hand-worked numbers, then multiplies the factors of whole
// reductions back together and compares them with the input. The kernels overwrite their matrix
// and write the orthogonal factor to a separate square block, so each run works on a copy and
// keeps the original for the comparison. Complex data travels as two blocks, real and imaginary,
// that are joined into a CMat for the products.
TEST(MakeHouseholderVector, ExactCases) {
  Vec v(2);
  double beta = 0;
  const Vec x = {3, 4};
  MakeHouseholderVector(x.data(), 2, 1, v.data(), &beta);
  // The norm is 5, so v is (3 + 5, 4) scaled by 1/4 and beta is 2 / (v·v) = 2/5. Applied to x, v·x
  // = 10 and x - 0.4·10·v = (-5, 0).
  EXPECT_EQ(v, Vec({2, 1}));
  EXPECT_DOUBLE_EQ(beta, 0.4);
  Vec a = {3, 4};  // a 2 x 1 matrix
  ApplyHouseholderLeft(a.data(), 2, 1, v.data(), beta, 0, 2);
  EXPECT_DOUBLE_EQ(a[0], -5.0);
  EXPECT_NEAR(a[1], 0.0, 1e-15);
  const Vec zero = {0, 0, 0};
  Vec vz(3);
  MakeHouseholderVector(zero.data(), 3, 1, vz.data(), &beta);
  // With v all zero the reflector is the identity whatever beta is, so a zero column stays as it
  // is.
  EXPECT_EQ(vz, Vec({0, 0, 0}));
  EXPECT_EQ(beta, 1.0);
  const Vec s = {-3};
  MakeHouseholderVector(s.data(), 1, 1, v.data(), &beta);
  // The first entry moves away from zero, following the sign of x0, which avoids cancellation: (-3
  // - 3) / 3 = -2 and beta = 2/4.
  EXPECT_EQ(v[0], -2.0);
  EXPECT_EQ(beta, 0.5);
  // Complex: x = (3i, 4) maps to a multiple of e1 with the phase of x0.
  const Vec xr = {0, 4}, xi = {3, 0};
  Vec vr(2), vi(2);
  MakeComplexHouseholderVector(xr.data(), xi.data(), 2, 1, vr.data(), vi.data(), &beta);
  Vec ar = xr, ai = xi;
  ApplyComplexHouseholderLeft(ar.data(), ai.data(), 2, 1, vr.data(), vi.data(), beta, 0, 2);
  // The norm is 5 and the phase of 3i is i, so x maps to -5i.
  EXPECT_NEAR(ar[0], 0.0, 1e-15);
  EXPECT_NEAR(ai[0], -5.0, 1e-15);
  EXPECT_NEAR(std::abs(ar[1]) + std::abs(ai[1]), 0.0, 1e-15);
}

TEST(ReduceHessenberg, ReconstructsRealAndComplex) {
  for (int n : {1, 2, 3, 6}) {
    const Vec a0 = Pseudo(n * n, 30 + n), b0 = Pseudo(n * n, 40 + n);
    {
      Vec h = a0, p(n * n), work(n);
      ReduceRealHessenberg(h.data(), n, p.data(), work.data());
      const CMat H(n, n, h.data(), nullptr), P(n, n, p.data(), nullptr);
      EXPECT_LT(MaxDiff(P * H * Adjoint(P), CMat(n, n, a0.data(), nullptr)), 1e-14) << n;
      // Entries below the subdiagonal must be exact zeros, not rounding residue. For n below 3
      // there are none to check.
      for (int i = 2; i < n; ++i)
        for (int j = 0; j < i - 1; ++j) EXPECT_EQ(h[i * n + j], 0.0);
    }
    {
      Vec hr = a0, hi = b0, pr(n * n), pi(n * n), work(2 * n);
      ReduceComplexHessenberg(hr.data(), hi.data(), n, pr.data(), pi.data(), work.data());
      const CMat H(n, n, hr.data(), hi.data()), P(n, n, pr.data(), pi.data());
      EXPECT_LT(MaxDiff(P * H * Adjoint(P), CMat(n, n, a0.data(), b0.data())), 1e-14) << n;
      // The product above does not prove P unitary, and without that P·H·P^H would not be a
      // similarity.
      EXPECT_LT(MaxDiff(Adjoint(P) * P, dense_test::Identity(n)), 1e-14);
    }
  }
}

// Column-permuted A0 as a CMat: column j is column perm[j] of A0.
CMat Permuted(const CMat& a, const std::vector<int32_t>& perm) {
  CMat c(a.rows, a.cols);
  for (int i = 0; i < a.rows; ++i)
    for (int j = 0; j < a.cols; ++j) c(i, j) = a(i, perm[j]);
  return c;
}

TEST(FactorQR, ReconstructsOverShapes) {
  const int shapes[][2] = {{4, 4}, {5, 3}, {3, 5}, {1, 3}, {3, 1}};
  for (const auto& sh : shapes) {
    const int m = sh[0], n = sh[1];
    const Vec a0 = Pseudo(m * n, 50 + m * n), b0 = Pseudo(m * n, 60 + m);
    for (bool pivot : {false, true}) {
      std::vector<int32_t> perm(n);
      // Without pivoting the kernel gets no perm, so this identity order stays and the same
      // comparison serves both modes.
      for (int j = 0; j < n; ++j) perm[j] = j;
      Vec r = a0, q(m * m), work(m + n);
      FactorRealQR(r.data(), m, n, q.data(), pivot ? perm.data() : nullptr, work.data());
      const CMat R(m, n, r.data(), nullptr), Q(m, m, q.data(), nullptr);
      EXPECT_LT(MaxDiff(Q * R, Permuted(CMat(m, n, a0.data(), nullptr), perm)), 1e-14);
      for (int i = 1; i < m; ++i)
        for (int j = 0; j < i && j < n; ++j) EXPECT_EQ(r[i * n + j], 0.0);

      Vec cr = a0, ci = b0, qr(m * m), qi(m * m), cwork(2 * m + n);
      // The pivoted real run may have reordered perm, so the complex run starts again from the
      // identity.
      for (int j = 0; j < n; ++j) perm[j] = j;
      FactorComplexQR(cr.data(), ci.data(), m, n, qr.data(), qi.data(),
                      pivot ? perm.data() : nullptr, cwork.data());
      const CMat CR(m, n, cr.data(), ci.data()), CQ(m, m, qr.data(), qi.data());
      EXPECT_LT(MaxDiff(CQ * CR, Permuted(CMat(m, n, a0.data(), b0.data()), perm)), 1e-14);
    }
  }
}

TEST(FactorQR, PivotingOrderAndZeroMatrix) {
  // Column norms 1, 3, 2: column 1 (0-based) first; equal norms keep the left.
  Vec a = {1, 0, 0, 0, 3, 0, 0, 0, 2}, q(9), work(6);
  // perm starts as all zeros, not as a permutation, so the expected order shows that the kernel
  // fills it in itself.
  std::vector<int32_t> perm(3);
  FactorRealQR(a.data(), 3, 3, q.data(), perm.data(), work.data());
  EXPECT_EQ(perm, (std::vector<int32_t>{1, 2, 0}));
  Vec z(6, 0.0), qz(4), wz(5);
  std::vector<int32_t> pz(3);
  FactorRealQR(z.data(), 2, 3, qz.data(), pz.data(), wz.data());
  EXPECT_EQ(pz, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(qz, Vec({1, 0, 0, 1}));
  EXPECT_EQ(z, Vec(6, 0.0));
}

}  // namespace
}  // namespace kvx
