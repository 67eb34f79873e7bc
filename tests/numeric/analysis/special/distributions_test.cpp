// Distributions against closed forms evaluated in long double, the inverse
// solvers as inverses, and the argument handling seen from C++.
#include "numeric/analysis/special/distributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "numeric/analysis/special/special_kernels.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

class DistributionTest : public ::testing::Test, protected ContextFixture {
 protected:
  DistributionTest() : ContextFixture(size_t{4} << 20) {}

  void PushName(const char* name) {
    char16_t* c = nullptr;
    const int n = static_cast<int>(std::strlen(name));
    ASSERT_EQ(PushCharRow(ctx, n, &c), kOk);
    for (int i = 0; i < n; ++i) c[i] = static_cast<char16_t>(name[i]);
  }
  void PushValues(const std::vector<double>& v) {
    double* re = nullptr;
    ASSERT_EQ(PushMatrix(ctx, 1, static_cast<int32_t>(v.size()), &re, nullptr), kOk);
    for (size_t i = 0; i < v.size(); ++i) re[i] = v[i];
  }
  // mode(name, x, params...) element by element; the values of the result.
  std::vector<double> Eval(uintptr_t mode, const char* name, const std::vector<double>& x,
                           const std::vector<double>& params) {
    PushName(name);
    PushValues(x);
    for (double p : params) PushValues({p});
    const int rc = BuiltinDistribution(ctx, 2 + static_cast<int>(params.size()), 1, mode);
    EXPECT_EQ(rc, kOk) << name;
    if (rc != kOk) return {};
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    EXPECT_EQ(PopMatrix(ctx, &rows, &cols, &re, nullptr), kOk);
    return std::vector<double>(re, re + int64_t{rows} * cols);
  }
};

std::vector<double> Grid(double lo, double hi, int n) {
  std::vector<double> x(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) x[i] = lo + (hi - lo) * i / n;
  return x;
}

double RelativeError(double got, long double want) {
  if (want == 0.0L) return std::fabs(got);
  return static_cast<double>(fabsl(got - want) / fabsl(want));
}

TEST_F(DistributionTest, CdfsAgreeWithClosedForms) {
  struct Case {
    const char* name;
    std::vector<double> params;
    double lo, hi, tolerance;
    long double (*cdf)(long double x);
    bool conditioned = false;
  };
  const Case cases[] = {
      {"norm", {}, -37.0, 8.0, 4e-16,
       [](long double x) { return 0.5L * erfcl(-x / sqrtl(2.0L)); }, true},
      {"t", {2.0}, -50.0, 50.0, 1e-14,
       [](long double x) { return 0.5L + x / (2.0L * sqrtl(2.0L + x * x)); }},
      // atan(x)/pi + 0.5 cancels in the lower tail.
      {"t", {1.0}, -50.0, 50.0, 2e-14,
       [](long double x) { return atanl(x) / 3.14159265358979323846L + 0.5L; }},
      {"chi2", {2.0}, 0.01, 60.0, 1e-14, [](long double x) { return -expm1l(-x / 2.0L); }},
      {"chi2", {4.0}, 0.01, 60.0, 1e-14,
       [](long double x) { return 1.0L - expl(-x / 2.0L) * (1.0L + x / 2.0L); }},
      {"gamma", {1.0, 3.0}, 0.01, 60.0, 1e-14, [](long double x) { return -expm1l(-x / 3.0L); }},
      {"beta", {2.0, 2.0}, 0.001, 0.999, 1e-14,
       [](long double x) { return x * x * (3.0L - 2.0L * x); }},
      {"logn", {}, 0.01, 50.0, 4e-15,
       [](long double x) { return 0.5L * erfcl(-logl(x) / sqrtl(2.0L)); }},
  };
  for (const Case& tc : cases) {
    const std::vector<double> x = Grid(tc.lo, tc.hi, 2000);
    const std::vector<double> got = Eval(kDistributionCdf, tc.name, x, tc.params);
    ASSERT_EQ(got.size(), x.size());
    // Beyond the tolerance, the rounding of the argument of exp or erfc
    // counts with the conditioning of the tail, about 2 z^2 for the normal.
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
      const double z = tc.conditioned ? x[i] : 0.0;
      worst = std::fmax(worst, RelativeError(got[i], tc.cdf(x[i])) / (1.0 + 2.0 * z * z));
    }
    EXPECT_LE(worst, tc.tolerance) << tc.name;
  }
}

TEST_F(DistributionTest, IcdfInvertsCdf) {
  struct Case {
    const char* name;
    std::vector<double> params;
  };
  const Case cases[] = {{"norm", {1.0, 2.0}}, {"t", {3.0}},      {"t", {2.5}},
                        {"chi2", {5.0}},      {"f", {3.0, 7.0}}, {"beta", {2.5, 0.7}},
                        {"gamma", {2.0, 1.5}}, {"logn", {0.3, 0.8}}};
  const std::vector<double> p = Grid(0.01, 0.99, 200);
  for (const Case& tc : cases) {
    const std::vector<double> x = Eval(kDistributionIcdf, tc.name, p, tc.params);
    const std::vector<double> back = Eval(kDistributionCdf, tc.name, x, tc.params);
    ASSERT_EQ(back.size(), p.size());
    for (size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(back[i], p[i], 1e-12) << tc.name << " " << p[i];
  }
  // The normal quantile keeps small probabilities.
  const std::vector<double> tail = Eval(kDistributionIcdf, "norm", {1e-300}, {});
  EXPECT_NEAR(tail[0], -37.047096299361199, 1e-12);
}

// Quantiles far below 1 stop on a step relative to x, tails start from the
// inverse of the leading term, and large shapes keep their density finite.
// icdf('gamma', 0.01, 0.1, 1): the true quantile (0.01·Gamma(1.1))^10 ·
// (1 + O(x)) = 6.0730483624078...e-21.
TEST_F(DistributionTest, GammaQuantilesOfSmallProbabilitiesAndLargeShapes) {
  EXPECT_NEAR(Eval(kDistributionIcdf, "gamma", {0.01}, {0.1, 1.0})[0], 6.0730483624078817e-21,
              1e-13 * 6.07e-21);
  struct Case {
    double a, b, smallest;  // the smallest probability with a normal quantile
  };
  for (const Case c : {Case{0.05, 1.0, 1e-10}, Case{0.1, 2.0, 1e-20}, Case{1.5, 1.0, 1e-200},
                       Case{300.0, 2.0, 1e-10}, Case{1e5, 1.0, 1e-10}}) {
    for (double prob : {c.smallest, 1e-5, 0.01, 0.5, 0.999999}) {
      const double x = Eval(kDistributionIcdf, "gamma", {prob}, {c.a, c.b})[0];
      const double back = Eval(kDistributionCdf, "gamma", {x}, {c.a, c.b})[0];
      EXPECT_NEAR(back, prob, 1e-11 * prob) << c.a << " " << c.b << " " << prob;
    }
  }
  // chi2 with 300 degrees: Octave 7.3's cdf('chi2', 300, 300) =
  // 0.51085822974935935 (P(150, 150)).
  EXPECT_NEAR(Eval(kDistributionCdf, "chi2", {300.0}, {300.0})[0], 0.51085822974935935, 1e-15);
}

TEST_F(DistributionTest, StudentTForEveryPositiveDegree) {
  // The density integrates to the distribution: compare the difference
  // quotient of the cdf with the pdf for a non-integer nu.
  for (double nu : {0.5, 2.5, 7.25, 300.0}) {
    for (double x : {-2.0, 0.3, 1.7}) {
      const double h = 1e-5;
      const double up = Eval(kDistributionCdf, "t", {x + h}, {nu})[0];
      const double down = Eval(kDistributionCdf, "t", {x - h}, {nu})[0];
      const double pdf = Eval(kDistributionPdf, "t", {x}, {nu})[0];
      EXPECT_NEAR((up - down) / (2 * h), pdf, 1e-8 * (1 + pdf)) << nu << " " << x;
    }
  }
  EXPECT_TRUE(std::isnan(Eval(kDistributionPdf, "t", {1.0}, {0.0})[0]));
}

TEST_F(DistributionTest, IntegerAndLogicalArgumentsAreConverted) {
  PushName("norm");
  const int32_t dims[2] = {1, 1};
  uint8_t* data = nullptr;
  ASSERT_EQ(PushIntArray(ctx, 2, dims, 4, false, &data), kOk);
  std::memset(data, 0, 4);
  ASSERT_EQ(BuiltinDistribution(ctx, 2, 1, kDistributionCdf), kOk);
  double v = 0;
  ASSERT_EQ(PopRealScalar(ctx, &v), kOk);
  EXPECT_EQ(v, 0.5);
  // A container converts to nothing: 46 before the name is looked at.
  PushName("nosuch");
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  EXPECT_EQ(BuiltinDistribution(ctx, 2, 1, kDistributionCdf), kErrWrongType);
}

TEST_F(DistributionTest, GammaSamplesHaveTheirMean) {
  // The sampling mode (no library entry) draws gamma(shape, scale) per element.
  for (auto [shape, scale] : {std::pair{0.5, 2.0}, {1.0, 3.0}, {4.0, 0.5}}) {
    const std::vector<double> shapes(20000, shape);
    const std::vector<double> draws = Eval(kDistributionRandom, "gamma", shapes, {scale});
    ASSERT_EQ(draws.size(), shapes.size());
    double mean = 0.0;
    for (double v : draws) {
      EXPECT_GE(v, 0.0);
      mean += v / static_cast<double>(draws.size());
    }
    EXPECT_NEAR(mean, shape * scale, 0.05 * shape * scale) << shape;
  }
  PushName("chi");
  PushValues({2.0});
  PushValues({1.0});
  EXPECT_EQ(BuiltinDistribution(ctx, 3, 1, kDistributionRandom), kErrNotSupported);
}

TEST(InverseSolvers, DomainEdges) {
  double x = 0;
  ASSERT_TRUE(InverseRegularizedBeta(1.5, 2.0, 3.0, &x));
  EXPECT_TRUE(std::isnan(x));
  ASSERT_TRUE(InverseGammaCdf(0.0, 2.0, 1.0, &x));
  EXPECT_EQ(x, 0.0);
  ASSERT_TRUE(InverseGammaCdf(1.0, 2.0, 1.0, &x));
  EXPECT_EQ(x, INFINITY);
  ASSERT_TRUE(InverseGammaCdf(-0.1, 2.0, 1.0, &x));
  EXPECT_TRUE(std::isnan(x));
}

}  // namespace
}  // namespace kvx
