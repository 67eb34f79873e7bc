// Parlett completion: sqrt of a matrix through its complex Schur form
// squares back to it, repeated eigenvalues leave zeros, and the estimate
// and realness flag.
#include "engine/kernels/matrix_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/kernels/schur_kernels.h"
#include "tests/support/dense_test_matrices.h"

namespace kvx {
namespace {

using dense_test::CMat;
using dense_test::MaxDiff;
using dense_test::Pseudo;
using dense_test::Vec;

struct Result {
  CMat f;
  uint8_t significant_imag;
  double estimate;
};

Result SquareRoot(const Vec& re, const Vec& im, int n, bool resolvable = true) {
  Vec tr = re, ti = im, ur(n * n), ui(n * n), work(2 * n), fr(n * n, 0.0), fi(n * n, 0.0);
  EXPECT_TRUE(ComplexSchur(tr.data(), ti.data(), n, ur.data(), ui.data(), work.data()));
  for (int i = 0; i < n; ++i)
    PrincipalSquareRoot(tr[i * n + i], ti[i * n + i], &fr[i * n + i], &fi[i * n + i]);
  uint8_t flag = 9;
  double est = -1;
  EXPECT_EQ(ParlettMatrixFunction(tr.data(), ti.data(), ur.data(), ui.data(), n, fr.data(),
                                  fi.data(), &flag, &est),
            resolvable);
  return {CMat(n, n, fr.data(), fi.data()), flag, est};
}

TEST(ParlettMatrixFunction, SquareRootSquaresBack) {
  const int n = 5;
  Vec a = Pseudo(n * n, 120);
  for (int i = 0; i < n; ++i) a[i * n + i] += 3.0;  // eigenvalues away from the cut
  const Vec zero(n * n, 0.0);
  const Result r = SquareRoot(a, zero, n);
  EXPECT_LT(MaxDiff(r.f * r.f, CMat(n, n, a.data(), nullptr)), 1e-12);
  EXPECT_EQ(r.significant_imag, 0);
  EXPECT_GE(r.estimate, 2.220446049250313e-16);
  EXPECT_LE(r.estimate, 1.0);
}

TEST(ParlettMatrixFunction, ScalarAndRepeatedCases) {
  Result r = SquareRoot({4}, {0}, 1);
  EXPECT_EQ(r.f(0, 0), dense_test::Cx(2, 0));
  EXPECT_EQ(r.estimate, 2.220446049250313e-16);
  r = SquareRoot({-4}, {0}, 1);
  EXPECT_EQ(r.f(0, 0), dense_test::Cx(0, 2));
  EXPECT_EQ(r.significant_imag, 1);
  // diag(4, 4): the entry of the equal pair stays 0.
  r = SquareRoot({4, 0, 0, 4}, {0, 0, 0, 0}, 2);
  EXPECT_EQ(r.f(0, 1), dense_test::Cx(0, 0));
  EXPECT_EQ(r.f(1, 1), dense_test::Cx(2, 0));
  // A Jordan block needs f' on the equal pair: reported, not guessed.
  SquareRoot({4, 1, 0, 4}, {0, 0, 0, 0}, 2, false);
  double lr = 0, li = 0;
  PrincipalLogarithm(-1, 0, &lr, &li);
  EXPECT_EQ(lr, 0.0);
  EXPECT_EQ(li, std::numbers::pi);
}

}  // namespace
}  // namespace kvx
