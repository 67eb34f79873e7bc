// The elliptic kernels against long double references: K and E by the
// arithmetic-geometric mean, sn, cn, dn through F, and E(phi | m) by
// Simpson's rule on its integrand.
#include "numeric/analysis/special/elliptic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kvx {
namespace {

constexpr long double kPiL = 3.14159265358979323846264338327950288L;

// K(m) and E(m) in long double.
void CompleteReference(long double m, long double* K, long double* E) {
  long double a = 1.0L, b = sqrtl(1.0L - m), s = m, p = 1.0L;
  for (int i = 0; i < 40; ++i) {
    const long double c = (a - b) / 2.0L;
    const long double an = (a + b) / 2.0L;
    b = sqrtl(a * b);
    a = an;
    p *= 2.0L;
    s += p * c * c;
  }
  *K = kPiL / (2.0L * a);
  *E = (1.0L - s / 2.0L) * *K;
}

// The integral of f over [0, phi] by composite Simpson's rule.
template <class F>
long double Simpson(F f, long double phi, int n = 20000) {
  const long double h = phi / n;
  long double s = f(0.0L) + f(phi);
  for (int i = 1; i < n; ++i) s += f(i * h) * (i % 2 == 1 ? 4.0L : 2.0L);
  return s * h / 3.0L;
}

TEST(CompleteEllipticKernel, AgreesWithTheLongDoubleMean) {
  for (double m = 0.0; m < 0.999; m += 0.0125) {
    double K = 0, E = 0;
    ASSERT_TRUE(CompleteEllipticKernel(m, kEllipticTolerance, &K, &E));
    long double Kr = 0, Er = 0;
    CompleteReference(m, &Kr, &Er);
    EXPECT_NEAR(K, static_cast<double>(Kr), 4e-16 * static_cast<double>(Kr)) << m;
    EXPECT_NEAR(E, static_cast<double>(Er), 4e-16 * static_cast<double>(Er)) << m;
  }
  double K = 0, E = 0;
  ASSERT_TRUE(CompleteEllipticKernel(1.0, kEllipticTolerance, &K, &E));
  EXPECT_EQ(K, INFINITY);
  EXPECT_EQ(E, 1.0);
  EXPECT_FALSE(CompleteEllipticKernel(1.5, kEllipticTolerance, &K, &E));
  EXPECT_FALSE(CompleteEllipticKernel(-0.5, kEllipticTolerance, &K, &E));
  // A tolerance the mean can never reach fails instead of looping.
  EXPECT_FALSE(CompleteEllipticKernel(0.5, -1.0, &K, &E));
}

TEST(EllipticKernels, IncompleteIntegralsMatchTheirIntegrands) {
  for (double m : {-2.0, -0.5, 0.1, 0.5, 0.9, 1.5}) {
    for (double phi : {0.1, 0.4, 0.6}) {
      const long double mm = m;
      const long double F = Simpson([&](long double t) {
        return 1.0L / sqrtl(1.0L - mm * sinl(t) * sinl(t));
      }, phi);
      const long double E = Simpson([&](long double t) {
        return sqrtl(1.0L - mm * sinl(t) * sinl(t));
      }, phi);
      double f = 0, e = 0;
      ASSERT_TRUE(EllipticFKernel(phi, m, &f));
      ASSERT_TRUE(EllipticEKernel(phi, m, &e));
      EXPECT_NEAR(f, static_cast<double>(F), 1e-14) << phi << " " << m;
      EXPECT_NEAR(e, static_cast<double>(E), 1e-14) << phi << " " << m;
    }
  }
}

TEST(JacobiEllipticKernel, InvertsTheIncompleteIntegral) {
  std::vector<double> scratch(400);
  for (double m : {0.0, 0.2, 0.5, 0.8, 0.99}) {
    for (double phi : {-1.2, 0.3, 1.0, 1.5}) {
      double u = 0;
      ASSERT_TRUE(EllipticFKernel(phi, m, &u));
      double am = 0, sn = 0, cn = 0, dn = 0;
      ASSERT_TRUE(JacobiEllipticKernel(u, m, kEllipticTolerance, {&am, &sn, &cn, &dn},
                                       scratch.data(), static_cast<int64_t>(scratch.size())));
      EXPECT_NEAR(am, phi, 2e-15) << m;
      EXPECT_NEAR(sn, std::sin(phi), 2e-15);
      EXPECT_NEAR(cn, std::cos(phi), 2e-15);
      EXPECT_NEAR(dn, std::sqrt(1.0 - m * std::sin(phi) * std::sin(phi)), 2e-15);
    }
  }
}

TEST(JacobiEllipticKernel, FailsOutsideTheParameterRangeAndWithoutScratch) {
  std::vector<double> scratch(400);
  double sn = 0;
  JacobiPlaces only_sn;
  only_sn.sn = &sn;
  EXPECT_FALSE(JacobiEllipticKernel(1.0, 1.5, kEllipticTolerance, only_sn, scratch.data(), 400));
  EXPECT_FALSE(JacobiEllipticKernel(1.0, NAN, kEllipticTolerance, only_sn, scratch.data(), 400));
  // Four arrays of one double leave no room for a single AGM step.
  EXPECT_FALSE(JacobiEllipticKernel(1.0, 0.5, kEllipticTolerance, only_sn, scratch.data(), 4));
  // m = 1 needs no scratch.
  ASSERT_TRUE(JacobiEllipticKernel(0.5, 1.0, kEllipticTolerance, only_sn, nullptr, 0));
  EXPECT_DOUBLE_EQ(sn, std::tanh(0.5));
}

}  // namespace
}  // namespace kvx
