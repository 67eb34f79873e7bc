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

// The triangular square root and logarithm on a Jordan-like block, in both
// storage layouts the callers use (split row-major and interleaved
// column-major). Closed forms: sqrt([4 1; 0 4]) = [2 1/4; 0 2] and
// log([4 1; 0 4]) = [log 4, 1/4; 0, log 4].
TEST(TriangularFunctions, JordanBlockInBothLayouts) {
  for (bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved);
    for (bool logarithm : {false, true}) {
      Vec store(8, 0.0);  // 2 x 2 complex
      ComplexMatrixView v = interleaved ? ComplexMatrixView{store.data(), store.data() + 1, 2, 4, 2}
                                        : ComplexMatrixView{store.data(), store.data() + 4, 2, 1, 2};
      auto re = [&](int i, int j) -> double& { return v.re[i * v.row_step + j * v.col_step]; };
      auto im = [&](int i, int j) -> double& { return v.im[i * v.row_step + j * v.col_step]; };
      re(0, 0) = re(1, 1) = 4.0;
      re(0, 1) = 1.0;
      re(1, 0) = 99.0;  // below the diagonal: neither read nor written
      Vec work(TriangularLogarithmWork(2));
      if (logarithm) {
        TriangularLogarithm(v, work.data());
      } else {
        TriangularSquareRoot(v);
      }
      const double d = logarithm ? std::log(4.0) : 2.0;
      EXPECT_NEAR(re(0, 0), d, 1e-15);
      EXPECT_NEAR(re(1, 1), d, 1e-15);
      EXPECT_NEAR(re(0, 1), 0.25, 1e-15);
      EXPECT_NEAR(im(0, 1), 0.0, 1e-15);
      EXPECT_EQ(re(1, 0), 99.0);
    }
  }
}

// Square roots square back and logarithms of a random triangular matrix
// agree with the Parlett recurrence where the eigenvalues are distinct.
TEST(TriangularFunctions, AgreeWithParlettOnDistinctEigenvalues) {
  const int n = 6;
  Vec a = Pseudo(n * n, 77), ai = Pseudo(n * n, 78);
  for (int i = 0; i < n; ++i) a[i * n + i] += 2.0 + i;
  const Vec zero(n * n, 0.0);
  for (bool logarithm : {false, true}) {
    Vec tr = a, ti = ai, ur(n * n), ui(n * n), work(2 * n);
    ASSERT_TRUE(ComplexSchur(tr.data(), ti.data(), n, ur.data(), ui.data(), work.data()));
    Vec fr(n * n, 0.0), fi(n * n, 0.0), gr(n * n, 0.0), gi(n * n, 0.0);
    for (int i = 0; i < n; ++i) {
      if (logarithm) {
        PrincipalLogarithm(tr[i * n + i], ti[i * n + i], &fr[i * n + i], &fi[i * n + i]);
      } else {
        PrincipalSquareRoot(tr[i * n + i], ti[i * n + i], &fr[i * n + i], &fi[i * n + i]);
      }
      for (int j = i; j < n; ++j) {
        gr[i * n + j] = tr[i * n + j];
        gi[i * n + j] = ti[i * n + j];
      }
    }
    Vec log_work(TriangularLogarithmWork(n));
    const ComplexMatrixView gv{gr.data(), gi.data(), n, 1, n};
    if (logarithm) {
      TriangularLogarithm(gv, log_work.data());
    } else {
      TriangularSquareRoot(gv);
    }
    Vec t2r = tr, t2i = ti;
    ASSERT_TRUE(ParlettMatrixFunction(tr.data(), ti.data(), ur.data(), ui.data(), n, fr.data(),
                                      fi.data(), nullptr, nullptr));
    CompleteTriangularFunction(t2r.data(), t2i.data(), ur.data(), ui.data(), n, gr.data(),
                               gi.data(), nullptr, nullptr);
    EXPECT_LT(MaxDiff(CMat(n, n, fr.data(), fi.data()), CMat(n, n, gr.data(), gi.data())), 1e-12)
        << logarithm;
  }
}

}  // namespace
}  // namespace kvx
