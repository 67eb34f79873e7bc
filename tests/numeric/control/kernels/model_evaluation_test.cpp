/*
 * Checks the kernels that evaluate a model at a complex point, and those that derive a frequency
 * range or a time span from its poles. For a transfer function the poles are the roots of the
 * denominator, for a state-space model the eigenvalues of A, and the tests hold both kinds to the
 * same rules. The caller supplies work vectors sized by the matching work functions, and some
 * tests pass one vector to several calls in a row.
 */
#include "numeric/control/kernels/model_evaluation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/numeric/control/polynomial_checks.h"

#include "engine/kernels/polynomial_kernels.h"

namespace kvx {
namespace {

using control_test::Degree;
using control_test::Vec;

TEST(EvalTransferFunction, ValuesAndVanishingDenominators) {
  struct Case {
    const char* name;
    std::vector<double> num, den;
    double sr, si, re, im;
  };
  const double inf = INFINITY;
  // Where the denominator vanishes and the numerator is real and nonzero, the result is an
  // infinity with the numerator's sign and an imaginary part of 0. The degree 0 case gives 2 at
  // any point, as no power of s is involved.
  const Case cases[] = {
      {"1/s at j", {1}, {1, 0}, 0, 1, 0, -1},
      {"(s + 1)/(s + 2) at 1", {1, 1}, {1, 2}, 1, 0, 2.0 / 3, 0},
      {"degree 0", {6}, {3}, 7, 7, 2, 0},
      {"1/s at 0", {1}, {1, 0}, 0, 0, inf, 0},
      {"-1/s at 0", {-1}, {1, 0}, 0, 0, -inf, 0},
      {"2/(s^2 + 1) at j", {2}, {1, 0, 1}, 0, 1, inf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double re = 0, im = 0;
    EvalTransferFunction(c.num.data(), static_cast<int32_t>(c.num.size()) - 1, c.den.data(),
                         static_cast<int32_t>(c.den.size()) - 1, c.sr, c.si, &re, &im);
    EXPECT_DOUBLE_EQ(re, c.re);
    EXPECT_DOUBLE_EQ(im, c.im);
  }
  // These results are NaN, which compares unequal to itself, so they cannot go through the table.
  // At j the numerator s + 2 is 2 + j, with both parts nonzero, and both parts of the result are
  // NaN; for 0/0 only the real part is.
  double re = 0, im = 0;
  const double num[] = {1, 2}, den[] = {1, 0, 1};
  EvalTransferFunction(num, 1, den, 2, 0, 1, &re, &im);  // (s + 2)/(s^2 + 1) at j
  EXPECT_TRUE(std::isnan(re) && std::isnan(im));
  const double zero[] = {0}, s[] = {1, 0};
  EvalTransferFunction(zero, 0, s, 1, 0, 0, &re, &im);  // 0/s at 0
  EXPECT_TRUE(std::isnan(re));
  EXPECT_EQ(im, 0);
}

TEST(EstimateFrequencyRange, PolesGiveTheRangeAndTheAxisNarrowsIt) {
  struct Case {
    const char* name;
    std::vector<double> den;
    bool log_axis;
    double wmin, wmax;
  };
  // (s + 1e7)(s + 1)^6: degree 7 with a pole beyond 1e6.
  std::vector<double> far(8);
  const double far_roots[] = {-1e7, -1, -1, -1, -1, -1, -1};
  BuildPolyFromRealRoots(far_roots, 7, far.data());
  // The range goes from a tenth of the smallest pole modulus to ten times the largest: 1 and 100
  // give 0.1 to 1000. A linear axis starts at 0 once there are poles, and poles at the origin
  // alone give 1e-3 on a log axis. The top stops at 1e6; with the far pole the log axis then
  // starts at 100, although the poles at -1 would suggest 0.1.
  const Case cases[] = {
      {"no poles", {5}, false, 1, 10},
      {"no poles, log", {5}, true, 1, 10},
      {"s^2", {1, 0, 0}, false, 0, 10},
      {"s^2, log", {1, 0, 0}, true, 1e-3, 10},
      {"(s+1)(s+100), log", {1, 101, 100}, true, 0.1, 1000},
      {"(s+1)(s+100), linear", {1, 101, 100}, false, 0, 1000},
      {"s+1, log", {1, 1}, true, 0.1, 10},
      {"s+1, linear", {1, 1}, false, 0, 10},
      {"far pole, degree 7, linear", far, false, 0, 1e6},
      {"far pole, degree 7, log", far, true, 100, 1e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scratch space starts as 7.0 and not as zeros, so a kernel that counted on cleared memory
    // would give a wrong range.
    std::vector<double> work(TfEstimateWork(Degree(c.den)), 7.0);
    std::vector<double> den = c.den;
    double wmin = -1, wmax = -1;
    EstimateTfFrequencyRange(den.data(), Degree(den), c.log_axis, &wmin, &wmax, work.data());
    // The tolerance scales with the upper end, so for the range up to 1e6 both ends may be off by
    // 1e-3.
    EXPECT_NEAR(wmin, c.wmin, 1e-9 * c.wmax);
    EXPECT_NEAR(wmax, c.wmax, 1e-9 * c.wmax);
    EXPECT_EQ(den, c.den);  // the caller's polynomial is left intact
  }
}

TEST(EstimateFrequencyRange, StateSpaceUsesTheEigenvalues) {
  struct Case {
    const char* name;
    std::vector<double> a;
    int32_t n;
    bool log_axis;
    double wmin, wmax;
  };
  // The oscillator has the eigenvalues 2j and -2j. Their modulus 2 counts, not the real part 0,
  // which gives 0.2 to 20.
  const Case cases[] = {
      {"order 0", {}, 0, false, 1, 10},
      {"diag(-1, -100), log", {-1, 0, 0, -100}, 2, true, 0.1, 1000},
      {"diag(-1, -100), linear", {-1, 0, 0, -100}, 2, false, 0, 1000},
      {"double integrator", {0, 1, 0, 0}, 2, true, 1e-3, 10},
      {"oscillator at 2 rad/s", {0, 1, -4, 0}, 2, true, 0.2, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra element keeps the vector from being empty at order 0.
    std::vector<double> work(SsEstimateWork(c.n) + 1);
    std::vector<double> a = c.a;
    double wmin = -1, wmax = -1;
    EstimateSsFrequencyRange(a.data(), c.n, c.log_axis, &wmin, &wmax, work.data());
    EXPECT_NEAR(wmin, c.wmin, 1e-9 * c.wmax);
    EXPECT_NEAR(wmax, c.wmax, 1e-9 * c.wmax);
    EXPECT_EQ(a, c.a);
  }
}

TEST(EstimateTimeSpan, SumsTenOverEachPoleAwayFromTheOrigin) {
  struct Case {
    const char* name;
    std::vector<double> den;
    bool discrete;
    double ts, span;
  };
  // Each pole p adds 10/|p|, so -1 and -4 give 10 + 2.5 = 12.5. A discrete pole z counts as
  // ln(z)/Ts: for z = -1 and Ts = 2 the modulus is pi/2 and the span 20/pi. Poles close to the
  // origin, or z = 1, are skipped. If that leaves none the span is 0, whereas a model without
  // poles gets 10.
  const Case cases[] = {
      {"no poles", {2}, false, 0, 10},
      {"s(s+2): the pole at 0 is skipped", {1, 2, 0}, false, 0, 5},
      {"pole of modulus 0.002", {1, 0.002}, false, 0, 5000},
      {"pole of modulus 0.0005 is skipped", {1, 0.0005}, false, 0, 0},
      {"(s+1)(s+4)", {1, 5, 4}, false, 0, 12.5},
      {"discrete z - 0.5, Ts 1", {1, -0.5}, true, 1, 10 / std::log(2.0)},
      {"discrete z - 0.5, Ts 0.1", {1, -0.5}, true, 0.1, 1 / std::log(2.0)},
      {"discrete z + 1, Ts 2", {1, 1}, true, 2, 20 / M_PI},
      {"discrete pole at z = 1", {1, -1}, true, 1, 0},
      {"discrete, no poles", {3}, true, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> work(TfEstimateWork(Degree(c.den)));
    const double span = c.discrete
                            ? EstimateDiscreteTfTimeSpan(c.den.data(), Degree(c.den), c.ts,
                                                         work.data())
                            : EstimateTfTimeSpan(c.den.data(), Degree(c.den), work.data());
    // The floor of 1 keeps the tolerance above zero for the cases whose span is 0.
    EXPECT_NEAR(span, c.span, 1e-9 * std::max(1.0, c.span));
  }
  // More than a hundred poles of modulus 0.002 reach the cap: 101 x 5000.
  std::vector<double> roots(201, -0.002), den(202);
  BuildPolyFromRealRoots(roots.data(), 201, den.data());
  std::vector<double> a(201 * 201, 0.0);
  // Diagonal entries make the eigenvalues plain to see: 201 poles at -0.002 would add up to 201 x
  // 5000 = 1,005,000, and the result is held at exactly 1e6.
  for (int k = 0; k < 201; ++k) a[k * 201 + k] = -0.002;
  std::vector<double> work(SsEstimateWork(201));
  EXPECT_EQ(EstimateSsTimeSpan(a.data(), 201, work.data()), 1e6);
}

TEST(EstimateTimeSpan, StateSpaceTwins) {
  std::vector<double> work(SsEstimateWork(2));
  const double a[] = {0, 0, 0, -2};
  EXPECT_NEAR(EstimateSsTimeSpan(a, 2, work.data()), 5, 1e-12);
  const double ad[] = {0.5, 0, 0, 1};  // poles 0.5 and the integrator z = 1
  EXPECT_NEAR(EstimateDiscreteSsTimeSpan(ad, 2, 1, work.data()), 10 / std::log(2.0), 1e-9);
  // At order 0 the matrix is not read, so a null pointer is accepted. The default span of 10 is
  // not scaled by the sample time either.
  EXPECT_EQ(EstimateSsTimeSpan(nullptr, 0, work.data()), 10);
  EXPECT_EQ(EstimateDiscreteSsTimeSpan(nullptr, 0, 0.1, work.data()), 10);
}

TEST(SumRootMagnitudes, ModuliOfTheRoots) {
  struct Case {
    std::vector<double> p;
    double sum;
  };
  // A conjugate pair counts twice: s^2 + 2s + 5 has the roots -1 + 2j and -1 - 2j, each of modulus
  // sqrt(5). In 2s - 6 the leading coefficient divides out and the root 3 remains.
  const Case cases[] = {{{4}, 0}, {{1, 3, 2}, 3}, {{1, 0, 1}, 2}, {{2, -6}, 3}, {{1, 2, 5}, 2 * std::sqrt(5.0)}};
  for (const Case& c : cases) {
    std::vector<double> work(TfEstimateWork(Degree(c.p)));
    EXPECT_NEAR(SumRootMagnitudes(c.p.data(), Degree(c.p), work.data()), c.sum, 1e-12);
  }
}

// The realisation of 1/(s + 1) as (s + 2)/((s + 1)(s + 2)), two outputs:
// the second reads the state x2 alone, 1/((s + 1)(s + 2)).
TEST(EvalStateSpaceResponse, MatchesTheTransferFunctions) {
  const double a[] = {-3, -2, 1, 0}, b[] = {1, 0}, c[] = {1, 2, 0, 1}, d[] = {1, 0};
  const double num1[] = {1, 2}, num2[] = {1}, den[] = {1, 3, 2};
  std::vector<double> work(SsResponseWork(2, 2));
  for (const auto& s : {std::pair{0.0, 1.0}, std::pair{0.5, -2.0}, std::pair{0.0, 0.0}}) {
    // A null D stands for zero. The given D is 1 for the first output and 0 for the second, so
    // only the real part of the first response moves.
    for (const double* dd : {static_cast<const double*>(nullptr), d}) {
      double re[2], im[2], r1, i1, r2, i2;
      EvalStateSpaceResponse(a, b, c, dd, 2, 2, s.first, s.second, re, im, work.data());
      EvalTransferFunction(num1, 1, den, 2, s.first, s.second, &r1, &i1);
      EvalTransferFunction(num2, 0, den, 2, s.first, s.second, &r2, &i2);
      EXPECT_NEAR(re[0], r1 + (dd != nullptr ? 1 : 0), 1e-14);
      EXPECT_NEAR(im[0], i1, 1e-14);
      EXPECT_NEAR(re[1], r2, 1e-14);
      EXPECT_NEAR(im[1], i2, 1e-14);
    }
  }
  double re[1], im[1];
  // With one output only the first row of c is used, and s + 2 cancels to leave 1/(s + 1). The
  // work vector, sized for two outputs, is large enough.
  EvalStateSpaceResponse(a, b, c, nullptr, 2, 1, 0, 1, re, im, work.data());
  EXPECT_NEAR(re[0], 0.5, 1e-15);  // 1/(1 + j)
  EXPECT_NEAR(im[0], -0.5, 1e-15);
}

TEST(EvalStateSpaceSingularValues, DiagonalAndWideResponses) {
  // G = diag(1/(s + 1), 1/(s + 2)) + D.
  const double a[] = {-1, 0, 0, -2}, b[] = {1, 0, 0, 1}, eye[] = {1, 0, 0, 1};
  const double d[] = {0, 0, 0, 1};
  struct Case {
    const char* name;
    const double* c;
    const double* d;
    int32_t m;
    double s_im;
    std::vector<double> sv;
  };
  const double row[] = {1, 1};
  // Singular values come in descending order: with D the diagonal is 1 and 0.5 + 1, reported as
  // 1.5, 1. One output of two inputs has a single nonzero value, the length sqrt(0.5 + 0.2) of the
  // row, and the second entry is filled with 0.
  const Case cases[] = {
      {"at 0", eye, nullptr, 2, 0, {1, 0.5}},
      {"at j", eye, nullptr, 2, 1, {std::sqrt(0.5), std::sqrt(0.2)}},
      {"with D at 0", eye, d, 2, 0, {1.5, 1}},
      {"one output of two inputs at j", row, nullptr, 1, 1, {std::sqrt(0.5 + 0.2), 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> work(SsSingularValuesWork(2, 2, c.m));
    // The start value -1 cannot be a singular value, so an entry the kernel left unwritten would
    // fail the comparison.
    std::vector<double> sv(2, -1);
    ASSERT_TRUE(EvalStateSpaceSingularValues(a, b, c.c, c.d, 2, 2, c.m, 0, c.s_im, sv.data(),
                                             work.data()));
    EXPECT_NEAR(sv[0], c.sv[0], 1e-14);
    EXPECT_NEAR(sv[1], c.sv[1], 1e-14);
  }
}

}  // namespace
}  // namespace kvx
