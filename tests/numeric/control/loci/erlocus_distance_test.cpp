#include "numeric/control/loci/erlocus_distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace kvx {
namespace {

TEST(ErlocusDistance, RealAxisOfAFirstOrderPolynomial) {
  const double p[2] = {1, 1}, R[1] = {1};
  double work[2];
  for (double s : {-3.0, -1.0, -0.5, 0.0, 2.0})
    EXPECT_DOUBLE_EQ(EvalErlocusDistance(p, R, 1, s, 0, work), (s + 1) * (s + 1)) << s;
  // A real constant cannot be perturbed into a complex root.
  EXPECT_TRUE(std::isinf(EvalErlocusDistance(p, R, 1, -1, 0.5, work)));
  // The weight scales the distance.
  const double R4[1] = {4};
  EXPECT_DOUBLE_EQ(EvalErlocusDistance(p, R4, 1, 1, 0, work), 1);
}

// With R = I the value is the squared norm of the smallest perturbation
// delta of the lower coefficients that makes s a root: build that delta
// from the value's own terms and check it does make s a root.
TEST(ErlocusDistance, MinimalPerturbationMakesTheRoot) {
  const std::vector<double> p{1, 2, 3, -1};
  const int32_t n = 3;
  const std::vector<double> R{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::complex<double> s(0.5, 0.7);
  double work[6];
  const double value = EvalErlocusDistance(p.data(), R.data(), n, s.real(), s.imag(), work);
  std::complex<double> P = 0;
  for (double c : p) P = P * s + c;
  std::complex<double> v[3] = {s * s, s, 1};
  double a = 0, b = 0, d = 0;
  for (auto& e : v) a += e.real() * e.real(), b += e.imag() * e.real(), d += e.imag() * e.imag();
  // delta = -A' (A A')^-1 [Pr; Pi] with A = [vr; vi].
  const double det = a * d - b * b;
  const double u = (d * P.real() - b * P.imag()) / det, w = (a * P.imag() - b * P.real()) / det;
  std::vector<double> q = p;
  double norm = 0;
  for (int k = 0; k < n; ++k) {
    const double delta = -(v[k].real() * u + v[k].imag() * w);
    q[k + 1] += delta;
    norm += delta * delta;
  }
  std::complex<double> Q = 0;
  for (double c : q) Q = Q * s + c;
  EXPECT_LT(std::abs(Q), 1e-12);
  EXPECT_NEAR(value, norm, 1e-12);
  // At a root the distance is 0.
  const double roots[3] = {1, 0, 1};  // s^2 + 1
  const double I2[4] = {1, 0, 0, 1};
  EXPECT_NEAR(EvalErlocusDistance(roots, I2, 2, 0, 1, work), 0, 1e-15);
}

}  // namespace
}  // namespace kvx
