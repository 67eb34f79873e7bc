// Schur kernels: A = Q·T·Q' with T quasi-triangular, A = U·T·U^H with T
// triangular, over a table of matrices; exact 2 x 2 cases; the sweep budget.
#include "engine/kernels/schur_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/dense_test_matrices.h"

namespace kvx {
namespace {

using dense_test::CMat;
using dense_test::MaxAbs;
using dense_test::MaxDiff;
using dense_test::Pseudo;
using dense_test::Vec;

// Matrices are stored row by row. The real kernel's test uses a alone; the complex one adds b.
struct Case {
  const char* name;
  int n;
  Vec a, b;  // b: imaginary part for the complex kernel (empty: zero)
};

std::vector<Case> Cases() {
  // The entries fall from 1 in the top left corner to 17 · 2^-24, about 1e-6, in the bottom right.
  Vec graded(25);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) graded[i * 5 + j] = std::pow(2.0, -3.0 * (i + j)) * (1 + i * j);
  // Copies the upper triangle of a random matrix onto the lower one, which makes it symmetric.
  Vec sym = Pseudo(25, 71);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < i; ++j) sym[i * 5 + j] = sym[j * 5 + i];
  // "defective" is a single Jordan block with the triple eigenvalue 2. "rotation block 4" mixes
  // the pair ±2i with the real eigenvalues 1 and 3, so its real form needs a 2 x 2 block beside 1
  // x 1 ones.
  return {
      {"1x1", 1, {5}, {}},
      {"rotation", 2, {0, 1, -1, 0}, {}},
      {"random 6", 6, Pseudo(36, 70), Pseudo(36, 72)},
      {"symmetric", 5, sym, {}},
      {"graded", 5, graded, Pseudo(25, 73)},
      {"defective", 3, {2, 1, 0, 0, 2, 1, 0, 0, 2}, {}},
      {"zero", 3, Vec(9, 0.0), {}},
      {"rotation block 4", 4, {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0, 3}, {}},
  };
}

TEST(RealSchur, ReconstructsAndIsQuasiTriangular) {
  for (const Case& c : Cases()) {
    const int n = c.n;
    // Scales with the largest entry, but never drops below 1e-13 for small matrices.
    const double tol = 1e-13 * std::max(1.0, MaxAbs(c.a));
    Vec t = c.a, q(n * n), work(n);
    uint8_t pairs = 9;
    ASSERT_TRUE(RealSchur(t.data(), n, q.data(), &pairs, work.data())) << c.name;
    const CMat T(n, n, t.data(), nullptr), Q(n, n, q.data(), nullptr);
    EXPECT_LT(MaxDiff(Q * T * Adjoint(Q), CMat(n, n, c.a.data(), nullptr)), tol) << c.name;
    // Below the first subdiagonal the kernel must store true zeros, not rounding residue.
    for (int i = 2; i < n; ++i)
      for (int j = 0; j < i - 1; ++j) EXPECT_EQ(t[i * n + j], 0.0) << c.name;
    // Two nonzero subdiagonal entries in a row would form a 3 x 3 block, while a quasi-triangular
    // matrix allows 2 x 2 blocks at most.
    for (int i = 2; i < n; ++i)
      EXPECT_FALSE(t[i * n + i - 1] != 0 && t[(i - 1) * n + i - 2] != 0) << c.name;
    // Complex triangular form from the real one.
    Vec ti(n * n), qi(n * n);
    // Works in place: t and q become the real parts of the complex factors. The checks on the real
    // form must therefore come before this call.
    RealSchurToComplex(t.data(), ti.data(), q.data(), qi.data(), n);
    const CMat CT(n, n, t.data(), ti.data()), CU(n, n, q.data(), qi.data());
    EXPECT_LT(MaxDiff(CU * CT * Adjoint(CU), CMat(n, n, c.a.data(), nullptr)), tol) << c.name;
    for (int i = 1; i < n; ++i) EXPECT_EQ(std::abs(CT(i, i - 1)), 0.0) << c.name;
  }
}

TEST(ComplexSchur, ReconstructsAndIsTriangular) {
  for (const Case& c : Cases()) {
    const int n = c.n;
    const Vec b = c.b.empty() ? Vec(n * n, 0.0) : c.b;
    Vec tr = c.a, ti = b, ur(n * n), ui(n * n), work(2 * n);
    ASSERT_TRUE(ComplexSchur(tr.data(), ti.data(), n, ur.data(), ui.data(), work.data()))
        << c.name;
    const CMat T(n, n, tr.data(), ti.data()), U(n, n, ur.data(), ui.data());
    const CMat A(n, n, c.a.data(), b.data());
    const double tol = 1e-13 * std::max(1.0, MaxAbs(c.a));
    EXPECT_LT(MaxDiff(U * T * Adjoint(U), A), tol) << c.name;
    EXPECT_LT(MaxDiff(Adjoint(U) * U, dense_test::Identity(n)), 1e-13) << c.name;
    // Unlike the real kernel's zeros, these entries only have to be within the tolerance.
    for (int i = 1; i < n; ++i)
      for (int j = 0; j < i; ++j) EXPECT_LT(std::abs(T(i, j)), tol) << c.name;
  }
}

TEST(RealSchur, ExactTwoByTwo) {
  Vec t = {1, 2, 3, 4}, u(4), work(2);
  // Starts at a value that is neither 0 nor 1, so the checks below show that the kernel wrote the
  // flag.
  uint8_t pairs = 9;
  ASSERT_TRUE(RealSchur(t.data(), 2, u.data(), &pairs, work.data()));
  // Trace 5 and determinant -2 give the eigenvalues (5 ± sqrt(33)) / 2, about -0.372 and 5.372,
  // with the smaller one first.
  const double r = std::sqrt(33.0);
  EXPECT_EQ(pairs, 0);
  EXPECT_NEAR(t[0], (5 - r) / 2, 1e-14);
  EXPECT_NEAR(t[1], -1.0, 1e-14);
  EXPECT_EQ(t[2], 0.0);
  EXPECT_NEAR(t[3], (5 + r) / 2, 1e-14);
  // Fixes the sign of the first Schur vector, which the reconstruction alone would leave open.
  EXPECT_LT(u[0], 0.0);
  EXPECT_GT(u[2], 0.0);
  // This matrix already is a 2 x 2 block for the pair ±i, so it must come back unchanged, with the
  // identity as Q.
  Vec rot = {0, 1, -1, 0}, q(4);
  ASSERT_TRUE(RealSchur(rot.data(), 2, q.data(), &pairs, work.data()));
  EXPECT_EQ(pairs, 1);
  EXPECT_EQ(rot, Vec({0, 1, -1, 0}));
  EXPECT_EQ(q, Vec({1, 0, 0, 1}));
  Vec ti(4), qi(4);
  // Splits the block into the diagonal (i, -i). The first column of U becomes h·(i, -1), which the
  // matrix maps to i times itself.
  RealSchurToComplex(rot.data(), ti.data(), q.data(), qi.data(), 2);
  EXPECT_NEAR(ti[0], 1.0, 1e-15);
  EXPECT_NEAR(ti[3], -1.0, 1e-15);
  const double h = 1 / std::sqrt(2.0);
  EXPECT_NEAR(qi[0], h, 1e-15);
  EXPECT_NEAR(q[1], h, 1e-15);
  EXPECT_NEAR(q[2], -h, 1e-15);
  EXPECT_NEAR(qi[3], -h, 1e-15);
}

TEST(Schur, ExhaustedBudgetIsReported) {
  Vec a = Pseudo(36, 80), work(12);
  // The last argument is the sweep budget. With none allowed, a full 6 x 6 matrix cannot be
  // reduced and the result is false; null is accepted for the vectors and the flag.
  EXPECT_FALSE(RealSchur(a.data(), 6, nullptr, nullptr, work.data(), 0));
  Vec ar = Pseudo(36, 81), ai = Pseudo(36, 82);
  EXPECT_FALSE(ComplexSchur(ar.data(), ai.data(), 6, nullptr, nullptr, work.data(), 0));
  Vec empty;
  // An empty matrix needs no sweep and counts as a success.
  EXPECT_TRUE(RealSchur(empty.data(), 0, nullptr, nullptr, work.data()));
}

}  // namespace
}  // namespace kvx
