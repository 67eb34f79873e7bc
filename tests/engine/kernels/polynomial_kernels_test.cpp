// Polynomial kernels: exact cases, round trips between roots and
// coefficients (real, complex, repeated, high degree) with a tolerance per
// case, and the bounded Laguerre fallbacks.
#include "engine/kernels/polynomial_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "tests/support/dense_test_matrices.h"

namespace kvx {
namespace {

using dense_test::Cx;
using dense_test::Vec;

TEST(BuildPoly, ExactCases) {
  Vec c(3);
  // Coefficients run from the highest power down: (x - 1)(x - 2) = x^2 - 3x + 2.
  BuildPolyFromRealRoots(Vec{1, 2}.data(), 2, c.data());
  EXPECT_EQ(c, Vec({1, -3, 2}));
  Vec one(1);
  // An empty product is the constant 1, and with a count of zero the root pointer may be null.
  BuildPolyFromRealRoots(nullptr, 0, one.data());
  EXPECT_EQ(one, Vec({1}));
  Vec cr(3), ci(3);
  // The conjugate pair 1 ± 2i gives x^2 - 2x + 5. The true result marks the polynomial as real,
  // and the imaginary parts must be exactly zero, not merely small.
  EXPECT_TRUE(BuildPolyFromComplexRoots(Vec{1, 1}.data(), Vec{2, -2}.data(), 2, cr.data(),
                                        ci.data()));
  EXPECT_EQ(cr, Vec({1, -2, 5}));
  EXPECT_EQ(ci, Vec({0, 0, 0}));
  // A lone 1 + 2i has no partner of opposite imaginary part, so the result is false.
  Vec c1r(2), c1i(2);
  EXPECT_FALSE(BuildPolyFromComplexRoots(Vec{1}.data(), Vec{2}.data(), 1, c1r.data(), c1i.data()));
  // Only the imaginary parts are compared.
  EXPECT_TRUE(BuildPolyFromComplexRoots(Vec{1, 3}.data(), Vec{2, -2}.data(), 2, cr.data(),
                                        ci.data()));
  // The constant term is (1 + 2i)(3 - 2i) = 7 + 4i, so a true result does not by itself prove that
  // the imaginary coefficients are zero.
  EXPECT_EQ(ci[2], 4.0);
}

TEST(CharPoly, RealAndComplex) {
  Vec a = {2, 0, 0, 3}, c(3), work(9);
  // For diag(2, 3) the polynomial is (x - 2)(x - 3) = x^2 - 5x + 6.
  EXPECT_EQ(ComputeCharPoly(a.data(), 2, c.data(), work.data()), PolyStatus::kReal);
  EXPECT_EQ(c, Vec({1, -5, 6}));
  // [1 2; 3 4] + i·[0 1; 0 0]: det(xI - A) = x^2 - 5x - 2 - 3i.
  Vec ar = {1, 2, 3, 4}, ai = {0, 1, 0, 0}, cr(3), ci(3);
  std::vector<int32_t> p(2);
  ASSERT_TRUE(ComputeComplexCharPoly(ar.data(), ai.data(), 2, cr.data(), ci.data(), p.data()));
  EXPECT_NEAR(cr[1], -5, 1e-14);
  EXPECT_NEAR(ci[1], 0, 1e-14);
  EXPECT_NEAR(cr[2], -2, 1e-14);
  // The constant term is 1·4 - (2 + i)·3 = -2 - 3i, so the one imaginary entry of the matrix shows
  // up only here.
  EXPECT_NEAR(ci[2], -3, 1e-14);
  // A diagonal matrix stops the reduction at its zero pivot.
  Vec dr = {1, 0, 0, 2}, di = {1, 0, 0, 0};
  EXPECT_FALSE(ComputeComplexCharPoly(dr.data(), di.data(), 2, cr.data(), ci.data(), p.data()));
}

struct Roots {
  PolyStatus status;
  std::vector<Cx> r;
};

// The degree is one less than the number of coefficients. Both outputs start at -7, so a slot the
// kernel leaves unwritten shows up as the root -7 - 7i instead of passing for a zero root.
Roots Find(Vec a) {
  const int n = static_cast<int>(a.size()) - 1;
  Vec re(n, -7), im(n, -7), work(n * n + n);
  const PolyStatus s = FindPolyRoots(a.data(), n, re.data(), im.data(), work.data());
  Roots out{s, {}};
  for (int i = 0; i < n; ++i) out.r.emplace_back(re[i], im[i]);
  return out;
}

TEST(FindPolyRoots, ExactCases) {
  // x^2 has a double root at zero, which must be listed twice.
  Roots r = Find({1, 0, 0});
  EXPECT_EQ(r.status, PolyStatus::kReal);
  EXPECT_EQ(r.r, (std::vector<Cx>{0, 0}));
  r = Find({1, 0, 1});
  EXPECT_EQ(r.status, PolyStatus::kComplex);
  // The order within a conjugate pair is part of the check: the root with the positive imaginary
  // part comes first.
  EXPECT_NEAR(std::abs(r.r[0] - Cx(0, 1)), 0, 1e-15);
  EXPECT_NEAR(std::abs(r.r[1] - Cx(0, -1)), 0, 1e-15);
  // The leading coefficient need not be 1: 2x - 4 has the root 2.
  r = Find({2, -4});
  EXPECT_EQ(r.r, (std::vector<Cx>{2}));
  // The polynomial is x - (1 + i), with its coefficients split into real and imaginary arrays.
  Vec cr = {1, -1}, ci = {0, -1}, rr(1), ri(1), work(4);
  ASSERT_TRUE(FindComplexPolyRoots(cr.data(), ci.data(), 1, rr.data(), ri.data(), work.data()));
  EXPECT_EQ(Cx(rr[0], ri[0]), Cx(1, 1));
}

// For x^3 - 1 the pair -1/2 ± i·sqrt(3)/2 fills the first two slots and the real root 1 comes
// last, with an imaginary part of exactly zero.
TEST(FindPolyRootsLaguerre, OrderOfTheRoots) {
  Vec a = {1, 0, 0, -1}, re(3), im(3);
  EXPECT_EQ(FindPolyRootsLaguerre(a.data(), 3, re.data(), im.data()), PolyStatus::kComplex);
  EXPECT_NEAR(re[2], 1.0, 1e-12);
  EXPECT_EQ(im[2], 0.0);
  EXPECT_NEAR(re[0], -0.5, 1e-12);
  EXPECT_NEAR(im[0], std::sqrt(3.0) / 2, 1e-12);
  EXPECT_NEAR(im[1], -std::sqrt(3.0) / 2, 1e-12);
  // (x - 1)(x - 2)(x - 3): the real roots come out in descending order.
  Vec b = {1, -6, 11, -6};
  EXPECT_EQ(FindPolyRootsLaguerre(b.data(), 3, re.data(), im.data()), PolyStatus::kReal);
  EXPECT_NEAR(re[0], 3, 1e-12);
  EXPECT_NEAR(re[1], 2, 1e-12);
  EXPECT_NEAR(re[2], 1, 1e-12);
  // x^4 + 1 has no real root: two conjugate pairs found by the iteration.
  Vec q = {1, 0, 0, 0, 1}, qr(4), qi(4);
  EXPECT_EQ(FindPolyRootsLaguerre(q.data(), 4, qr.data(), qi.data()), PolyStatus::kComplex);
  // Each root of x^4 = -1 has modulus 1, so this check holds for any order of the roots, but it
  // does not tell them apart.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::abs(Cx(qr[i], qi[i])), 1.0, 1e-9);
}

TEST(FindPolyRootsLaguerre, NoRootIsMadeUp) {
  // A NaN coefficient defeats every start: reported, not recorded as 30.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Vec a = {1, nan, 1, 1}, re(3, -7), im(3, -7);
  EXPECT_EQ(FindPolyRootsLaguerre(a.data(), 3, re.data(), im.data()), PolyStatus::kNoConvergence);
  // The outputs start at -7, so a 30 found here could only have been written by the kernel.
  EXPECT_EQ(std::count(re.begin(), re.end(), 30.0), 0);
  Vec cr = {1, nan, 1}, ci = {0, 1, 0}, rr(2), ri(2);
  EXPECT_FALSE(FindComplexPolyRootsLaguerre(cr.data(), ci.data(), 2, rr.data(), ri.data()));
}

// Coefficients of prod (x - r) back to roots: each root is found within tol.
void RoundTrip(const char* name, const std::vector<Cx>& roots, double tol) {
  const int n = static_cast<int>(roots.size());
  Vec rr(n), ri(n), cr(n + 1), ci(n + 1);
  for (int i = 0; i < n; ++i) {
    rr[i] = roots[i].real();
    ri[i] = roots[i].imag();
  }
  // The returned flag picks the finder below: the real one takes cr alone, the complex one needs
  // ci as well.
  const bool real = BuildPolyFromComplexRoots(rr.data(), ri.data(), n, cr.data(), ci.data());
  // Sized for the complex finder; Find above gives the real one only n * n + n.
  Vec fr(n), fi(n), work(2 * n * n + 2 * n);
  if (real) {
    // Both kReal and kComplex are acceptable here, since real coefficients can still have complex
    // roots.
    ASSERT_NE(FindPolyRoots(cr.data(), n, fr.data(), fi.data(), work.data()),
              PolyStatus::kNoConvergence)
        << name;
  } else {
    ASSERT_TRUE(FindComplexPolyRoots(cr.data(), ci.data(), n, fr.data(), fi.data(), work.data()))
        << name;
  }
  // Each wanted root claims the nearest computed root not yet claimed. The finder's order
  // therefore does not matter, while a repeated root must be found as often as it occurs: {2, 2,
  // 2, -1} needs three separate results near 2.
  std::vector<bool> used(n, false);
  for (const Cx& want : roots) {
    int best = -1;
    for (int j = 0; j < n; ++j)
      if (!used[j] && (best < 0 || std::abs(Cx(fr[j], fi[j]) - want) <
                                       std::abs(Cx(fr[best], fi[best]) - want)))
        best = j;
    // There are as many computed roots as wanted ones, so an unclaimed one is always left and best
    // is a valid index.
    used[best] = true;
    EXPECT_LT(std::abs(Cx(fr[best], fi[best]) - want), tol) << name << " " << want;
  }
}

TEST(PolyRoundTrip, RootsOfPolyOfRoots) {
  RoundTrip("real", {1, 2, 3, -4.5}, 1e-12);
  RoundTrip("conjugate pairs", {Cx(1, 2), Cx(1, -2), Cx(-3, 0.5), Cx(-3, -0.5), 7}, 1e-12);
  // The imaginary parts 1, -3 and 1 do not pair up, so this case goes through the complex finder.
  RoundTrip("complex", {Cx(1, 1), Cx(2, -3), Cx(0, 1)}, 1e-12);
  // A triple root is found to about the cube root of the rounding.
  RoundTrip("repeated", {2, 2, 2, -1}, 1e-4);
  std::vector<Cx> unit;
  // The half step in the angle makes these the roots of x^20 + 1, since each angle times 20 is an
  // odd multiple of pi. None of them is real.
  for (int k = 0; k < 20; ++k) unit.push_back(std::polar(1.0, 2 * M_PI * (k + 0.5) / 20));
  RoundTrip("degree 20 on the unit circle", unit, 1e-10);
  std::vector<Cx> spread;
  // The roots of this polynomial react strongly to rounding in its coefficients, which grow as
  // large as 10! = 3628800 and beyond, hence the loose tolerance.
  for (int k = 1; k <= 10; ++k) spread.push_back(k);
  RoundTrip("1 .. 10", spread, 1e-6);
}

}  // namespace
}  // namespace kvx
