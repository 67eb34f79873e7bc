/*
 * Checks the discretisation kernels against formulas worked out by hand and against each other.
 * The kernels write into the caller's buffers, so a test sizes the outputs and a work vector first
 * and then passes raw pointers. Coefficients run from the highest power down, and matrices are
 * stored row by row. Beyond fixed values, one test compares the transfer-function path with the
 * state-space path, and another compares frequency responses before converting the model back.
 */
#include "numeric/control/kernels/discretisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tests/numeric/control/polynomial_checks.h"

#include "numeric/control/kernels/model_evaluation.h"
#include "numeric/control/kernels/realisations.h"

namespace kvx {
namespace {

using control_test::Degree;
using control_test::Vec;
using control_test::ExpectNear;

using Cx = std::complex<double>;

struct Tf {
  Vec num, den;
};

// Derives the buffer sizes from the two degrees and runs the kernel once. The numerator has n
// coefficients when its degree is below n and n + 1 when it equals n, because only a direct term
// brings in the power z^n.
Tf Zoh(const Vec& num, const Vec& den, double ts) {
  const int32_t n = Degree(den);
  Tf r{Vec(ZohNumeratorLength(Degree(num), n)), Vec(n + 1)};
  Vec work(ZohTfWork(n));
  ZohDiscretizeTf(num.data(), Degree(num), den.data(), n, ts, r.num.data(), r.den.data(),
                  work.data());
  return r;
}

TEST(ZohDiscretizeTf, FirstAndSecondOrderByHand) {
  const double ts = 0.1, a = std::exp(-ts), b = std::exp(-2 * ts);
  struct Case {
    const char* name;
    Vec num, den;
    Tf want;
  };
  // For the second-order case, 1/(s + 1) - 1/(s + 2) is held term by term: (1 - a)/(z - a) - 0.5
  // (1 - b)/(z - b). Over the common denominator the z coefficient is 0.5 - a + 0.5b and the
  // constant 0.5ab - b + 0.5a. The constant case has order 0, so its result is 3/2 over 1.
  const Case cases[] = {
      {"1/(s + 1)", {1}, {1, 1}, {{1 - a}, {1, -a}}},
      {"2/(2s + 2): the leading coefficient divides", {2}, {2, 2}, {{1 - a}, {1, -a}}},
      {"(s + 3)/(s + 1) = 1 + 2/(s + 1)", {1, 3}, {1, 1}, {{1, -a + 2 * (1 - a)}, {1, -a}}},
      {"1/((s + 1)(s + 2))", {1}, {1, 3, 2},
       {{0.5 - a + 0.5 * b, 0.5 * a * b - b + 0.5 * a}, {1, -(a + b), a * b}}},
      {"constant", {3}, {2}, {{1.5}, {1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tf got = Zoh(c.num, c.den, ts);
    ExpectNear(got.den, c.want.den, 1e-14);
    ExpectNear(got.num, c.want.num, 1e-14);
  }
  // Without a numerator only the denominator is formed.
  Vec den(2), work(ZohTfWork(1));
  const double num[] = {1}, cden[] = {1, 1};
  // A null numerator output switches the numerator off; the remaining arguments are still needed
  // in full.
  ZohDiscretizeTf(num, 0, cden, 1, ts, nullptr, den.data(), work.data());
  ExpectNear(den, {1, -a}, 1e-15);
}

TEST(ZohDiscretizeTf, AgreesWithTheStateSpacePath) {
  const Tf cases[] = {{{1, 0.5}, {1, 2, 5}}, {{2, 0, 1}, {1, 0.3, 4}}, {{1}, {1, 4, 6, 4}}};
  const double ts = 0.25;
  for (const Tf& t : cases) {
    const int32_t n = Degree(t.den), n_num = Degree(t.num);
    SCOPED_TRACE(n);
    // One work vector serves the two kernels in turn, and the sum of their sizes is enough for
    // either.
    Vec a(n * n), b(n), c(n), ad(n * n), bd(n), work(ZohSsWork(n, 1) + SsToTfWork(n));
    double d = 0;
    TfToSs(t.num.data(), n_num, 1, t.den.data(), n, a.data(), b.data(), c.data(), &d);
    // The hold changes A and B alone, so C and D from TfToSs go on to SsToTf as they are.
    ZohDiscretizeSs(a.data(), b.data(), n, 1, ts, ad.data(), bd.data(), work.data());
    Vec num(n + 1), den(n + 1);
    ASSERT_TRUE(SsToTf(ad.data(), bd.data(), c.data(), &d, 0, n, 1, 1, work.data(), num.data(),
                       den.data()));
    const Tf got = Zoh(t.num, t.den, ts);
    ExpectNear(got.den, den, 1e-12);
    if (n_num < n) num.erase(num.begin());  // the state-space path's leading 0
    ExpectNear(got.num, num, 1e-12);
  }
}

TEST(FohDiscretizeTf, TriangleHoldOfAFirstOrderLag) {
  for (double ts : {0.1, 1.0}) {
    SCOPED_TRACE(ts);
    const double a = std::exp(-ts);
    const double num[] = {1}, den[] = {1, 1};
    Vec numd(2), dend(2), work(FohTfWork(1));
    ASSERT_TRUE(FohDiscretizeTf(num, 0, den, 1, ts, numd.data(), dend.data(), work.data()));
    ExpectNear(dend, {1, -a}, 1e-14);
    // At ts = 1 the entries are a = 0.3679 and 1 - 2a = 0.2642. Their sum is 1 - a for either ts,
    // which keeps the gain at z = 1 equal to 1.
    ExpectNear(numd, {(ts + a - 1) / ts, (1 - a - a * ts) / ts}, 1e-13);
  }
  // The gain at z = 1 is the continuous gain at s = 0.
  const double num[] = {2, 1}, den[] = {1, 3, 5};
  Vec numd(3), dend(3), work(FohTfWork(2));
  ASSERT_TRUE(FohDiscretizeTf(num, 1, den, 2, 0.3, numd.data(), dend.data(), work.data()));
  // The continuous gain is 1/5, the ratio of the constant coefficients.
  EXPECT_NEAR((numd[0] + numd[1] + numd[2]) / (dend[0] + dend[1] + dend[2]), 0.2, 1e-12);
}

TEST(FohDiscretizeSs, ShiftsTheInitialState) {
  // The hold gives x[k+1] = a0 x[k] + (1 - a0 - g2) u[k] + g2 u[k+1]. Taking x - g2 u as the new
  // state removes the future input, which leaves bd = (1 - a0)(1 - g2) and a direct term g2. The
  // initial state has to move along: with u0 = 2 and g2 = 0.2131, x0 goes from 1 to 0.5739.
  const double ts = 0.5, a0 = std::exp(-ts), g2 = (a0 - 1 + ts) / ts;
  const double a[] = {-1}, b[] = {1}, c[] = {1}, d[] = {0}, u0[] = {2};
  double ad = 0, bd = 0, dd = 0, x0 = 1;
  Vec work(FohSsWork(1, 1));
  FohDiscretizeSs(a, b, c, d, 1, 1, 1, ts, &ad, &bd, &dd, work.data(), &x0, u0);
  EXPECT_NEAR(ad, a0, 1e-15);
  EXPECT_NEAR(bd, (1 - a0) * (1 - g2), 1e-15);
  EXPECT_NEAR(dd, g2, 1e-15);
  EXPECT_NEAR(x0, 1 - 2 * g2, 1e-15);
}

TEST(ZohDiscretizeSs, DoubleIntegrator) {
  const double ts = 0.2, a[] = {0, 1, 0, 0}, b[] = {0, 1};
  Vec ad(4), bd(2), work(ZohSsWork(2, 1));
  ZohDiscretizeSs(a, b, 2, 1, ts, ad.data(), bd.data(), work.data());
  ExpectNear(ad, {1, ts, 0, 1}, 1e-15);
  ExpectNear(bd, {ts * ts / 2, ts}, 1e-15);
}

TEST(MatchedDiscretizeTf, PolesAndZerosMapByTheExponential) {
  const double ts = 0.1, a = std::exp(-ts), b = std::exp(-2 * ts);
  struct Case {
    const char* name;
    Vec num, den;
    Tf want;
  };
  // 1/((s + 1)(s + 2)): a zero at z = -1, gain 0.5 at z = 1.
  const double k2 = 0.5 * (1 - a) * (1 - b) / 2;
  // (s + 3)/(s + 2): zero exp(-3 ts), gain 1.5.
  const double c = std::exp(-3 * ts), k3 = 1.5 * (1 - b) / (1 - c);
  // With two more poles than zeros, one zero is put at z = -1; with one more, none is added, which
  // is why 1/(s + 1) matches the hold. Leading zeros of the numerator keep their places in the
  // output, so its length follows the given coefficients and not the true degree.
  const Case cases[] = {
      {"1/(s + 1) is the zero-order hold", {1}, {1, 1}, {{1 - a}, {1, -a}}},
      {"leading zeros of the numerator are passed over", {0, 0, 1}, {1, 1}, {{0, 0, 1 - a}, {1, -a}}},
      {"1/((s + 1)(s + 2))", {1}, {1, 3, 2}, {{k2, k2}, {1, -(a + b), a * b}}},
      {"(s + 3)/(s + 2)", {1, 3}, {1, 2}, {{k3, -k3 * c}, {1, -b}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const int32_t n = Degree(t.den), n_num = Degree(t.num);
    Tf got{Vec(MatchedNumeratorLength(n_num, n)), Vec(n + 1)};
    Vec work(MatchedTfWork(n_num, n));
    MatchedDiscretizeTf(t.num.data(), n_num, t.den.data(), n, ts, got.num.data(), got.den.data(),
                        work.data());
    ExpectNear(got.den, t.want.den, 1e-14);
    ExpectNear(got.num, t.want.num, 1e-14);
  }
}

TEST(TustinSs, MatchesTheBilinearTransferFunctionAndInvertsBack) {
  // Two states, two inputs, one output.
  const double a[] = {-1, 2, -3, -4}, b[] = {1, 0, 0.5, 1}, c[] = {1, -1}, d[] = {0.2, 0};
  const double ts = 0.3;
  Vec ad(4), bd(4), cd(2), dd(2), work(TustinSsWork(2));
  TustinDiscretizeSs({a, b, c, d, 2, 2, 1}, ts, {ad.data(), bd.data(), cd.data(), dd.data()},
                     work.data());
  // H_d(z) = H(s) at s = (2/ts)(z - 1)/(z + 1), input by input.
  for (Cx z : {Cx(0.5, 0.5), Cx(-0.2, 0.9), Cx(2, 0)}) {
    // The map has no value at z = -1, and the three points stay clear of it. For z = 2 it gives s
    // = (2/0.3)(1/3) = 2.22.
    const Cx s = 2.0 / ts * (z - 1.0) / (z + 1.0);
    for (int j = 0; j < 2; ++j) {
      // B is stored row by row, so the column of input j is made of entries j and 2 + j. D has a
      // single row, so its entry j can be passed in place.
      const double bj[] = {b[j], b[2 + j]}, bdj[] = {bd[j], bd[2 + j]};
      double cr, ci, dr, di;
      Vec w(SsResponseWork(2, 1));
      EvalStateSpaceResponse(a, bj, c, &d[j], 2, 1, s.real(), s.imag(), &cr, &ci, w.data());
      EvalStateSpaceResponse(ad.data(), bdj, cd.data(), &dd[j], 2, 1, z.real(), z.imag(), &dr,
                             &di, w.data());
      EXPECT_NEAR(std::abs(Cx(cr, ci) - Cx(dr, di)), 0, 1e-12);
    }
  }
  Vec a2(4), b2(4), c2(2), d2(2);
  // The discrete matrices go back in with the same ts; another value would return a different
  // model. The work vector is used again without being cleared.
  TustinContinuousSs({ad.data(), bd.data(), cd.data(), dd.data(), 2, 2, 1}, ts,
                     {a2.data(), b2.data(), c2.data(), d2.data()}, work.data());
  ExpectNear(a2, Vec(a, a + 4), 1e-12);
  ExpectNear(b2, Vec(b, b + 4), 1e-12);
  ExpectNear(c2, Vec(c, c + 2), 1e-12);
  ExpectNear(d2, Vec(d, d + 2), 1e-12);
}

}  // namespace
}  // namespace kvx
