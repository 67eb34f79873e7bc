/*
 * Checks the conversions between transfer functions, zero-pole-gain lists and state-space models,
 * and the bilinear substitution, by two routes. Where the layout of the result matters, matrices
 * are compared with hand-worked numbers. Elsewhere the model is judged by its value: a small
 * independent evaluator computes the rational function at a few complex points, and the converted
 * model must agree there. The SsToTf round trip takes its input from TfToSs, so an error in TfToSs
 * can fail both tests.
 */
#include "numeric/control/kernels/realisations.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "tests/numeric/control/polynomial_checks.h"

#include "numeric/control/kernels/model_evaluation.h"

namespace kvx {
namespace {

using control_test::Degree;
using control_test::Vec;
using control_test::ExpectNear;

using Cx = std::complex<double>;

// Horner's rule with the highest power first: {1, 3, 2} at s = 2 goes 1, 5, 12. An empty list
// gives 0.
Cx Poly(const Vec& p, Cx s) {
  Cx r = 0;
  for (double c : p) r = r * s + c;
  return r;
}

// C (sI - A)^-1 B + D of a single-output, single-input model.
Cx Response(const Vec& a, const Vec& b, const Vec& c, double d, int32_t n, Cx s) {
  Vec work(SsResponseWork(n, 1));
  double re = 0, im = 0;
  EvalStateSpaceResponse(a.data(), b.data(), c.data(), &d, n, 1, s.real(), s.imag(), &re, &im,
                         work.data());
  return {re, im};
}

TEST(TfToSs, ControllableCanonicalForm) {
  struct Case {
    const char* name;
    Vec num;
    int32_t m;
    Vec den, a, b, c, d;
  };
  // Numerator and denominator are divided by the leading denominator coefficient, then D is split
  // off and C is what remains. For s^2/(s^2 + 3s + 2), D = 1 and C = {0, 0} - 1 * {3, 2} = {-3,
  // -2}. With no states only D = 3/2 is left.
  const Case cases[] = {
      {"(s + 2)/(s^2 + 3s + 2)", {1, 2}, 1, {1, 3, 2}, {-3, -2, 1, 0}, {1, 0}, {1, 2}, {0}},
      {"s^2/(s^2 + 3s + 2)", {1, 0, 0}, 1, {1, 3, 2}, {-3, -2, 1, 0}, {1, 0}, {-3, -2}, {1}},
      {"leading coefficient 2", {2, 4}, 1, {2, 6, 4}, {-3, -2, 1, 0}, {1, 0}, {1, 2}, {0}},
      {"two numerator rows", {0, 1, 2, 1, 0, 0}, 2, {1, 3, 2}, {-3, -2, 1, 0}, {1, 0},
       {1, 2, -3, -2}, {0, 1}},
      {"third order, constant numerator", {1}, 1, {1, 6, 11, 6},
       {-6, -11, -6, 1, 0, 0, 0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0}},
      {"no states", {3}, 1, {2}, {}, {}, {}, {1.5}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const int32_t n = Degree(t.den);
    // The m numerator rows lie one after another with equal length, so six coefficients in two
    // rows give degree 6/2 - 1 = 2.
    const int32_t n_num = static_cast<int32_t>(t.num.size()) / t.m - 1;
    // The 9s are filler: an entry the kernel failed to write, a zero included, would show up as 9.
    Vec a(n * n, 9), b(n, 9), c(t.m * n, 9), d(t.m, 9);
    TfToSs(t.num.data(), n_num, t.m, t.den.data(), n, a.data(), b.data(), c.data(), d.data());
    ExpectNear(a, t.a, 0);
    ExpectNear(b, t.b, 0);
    ExpectNear(c, t.c, 1e-15);
    ExpectNear(d, t.d, 1e-15);
  }
}

TEST(SsToTf, InvertsTheCanonicalForm) {
  struct Case {
    Vec num, den;
  };
  // The denominators are all monic because a state-space model keeps no common scale of numerator
  // and denominator; {2, 6, 4} would come back as {1, 3, 2}.
  const Case cases[] = {
      {{1, 2}, {1, 3, 2}},         {{1, 0, 0}, {1, 3, 2}},      {{2, -1, 4}, {1, 0.5, 3}},
      {{1}, {1, 6, 11, 6}},        {{3, 0, 1, -2}, {1, 2, 3, 4}}, {{0.5}, {1, 0}},
  };
  for (const Case& t : cases) {
    const int32_t n = Degree(t.den), n_num = Degree(t.num);
    SCOPED_TRACE(n_num);
    Vec a(n * n), b(n), c(n), d(1);
    TfToSs(t.num.data(), n_num, 1, t.den.data(), n, a.data(), b.data(), c.data(), d.data());
    Vec work(SsToTfWork(n)), num(n + 1), den(n + 1);
    ASSERT_TRUE(SsToTf(a.data(), b.data(), c.data(), d.data(), 0, n, 1, 1, work.data(),
                       num.data(), den.data()));
    // SsToTf writes n + 1 numerator coefficients whatever the true degree, so the expected row is
    // padded in front: {1, 2} over a second-order denominator becomes {0, 1, 2}.
    Vec want(n + 1 - t.num.size(), 0.0);
    want.insert(want.end(), t.num.begin(), t.num.end());
    ExpectNear(den, t.den, 1e-12);
    ExpectNear(num, want, 1e-12);
    // Without D the numerator has n coefficients (the leading one is dropped).
    if (n_num < n) {
      // Passing no D is equivalent only here, where the numerator degree is below n and D is
      // therefore 0.
      Vec short_num(n);
      ASSERT_TRUE(SsToTf(a.data(), b.data(), c.data(), nullptr, 0, n, 1, 1, work.data(),
                         short_num.data(), den.data()));
      ExpectNear(short_num, Vec(want.begin() + 1, want.end()), 1e-12);
    }
  }
}

TEST(SsToTf, PicksTheInputAndGivesOneRowPerOutput) {
  // x1' = -x1 + u1, x2' = -2 x2 + u2; y1 = x1 + x2, y2 = x2.
  const double a[] = {-1, 0, 0, -2}, b[] = {1, 0, 0, 1}, c[] = {1, 1, 0, 1}, d[] = {0, 0, 0, 3};
  Vec work(SsToTfWork(2)), num(2 * 3), den(3);
  // The input index counts from 0, so 1 selects u2. Each output fills a row of n + 1 = 3
  // coefficients; the second is 3(s^2 + 3s + 2) + (s + 1) = 3s^2 + 10s + 7.
  ASSERT_TRUE(SsToTf(a, b, c, d, 1, 2, 2, 2, work.data(), num.data(), den.data()));
  ExpectNear(den, {1, 3, 2}, 1e-12);
  // From u2: y1 = 1/(s + 2) = (s + 1)/den, y2 = 3 + 1/(s + 2).
  ExpectNear(num, {0, 1, 1, 3, 10, 7}, 1e-12);
  // A null numerator asks for the denominator alone.
  ASSERT_TRUE(SsToTf(a, b, c, nullptr, 0, 2, 2, 2, work.data(), nullptr, den.data()));
  ExpectNear(den, {1, 3, 2}, 1e-12);
}

// Roots as parallel real and imaginary lists; an empty imaginary list means that all the roots are
// real.
struct ZpCase {
  const char* name;
  Vec z_re, z_im, p_re, p_im;
  double k;
};

// Multiplies out k * prod(s - z) / prod(s - p) directly, with no pairing of roots, so it is
// independent of how ZpToSs groups them. s must not be a pole.
Cx ZpValue(const ZpCase& t, Cx s) {
  Cx v = t.k;
  for (size_t i = 0; i < t.z_re.size(); ++i)
    v *= s - Cx(t.z_re[i], t.z_im.empty() ? 0 : t.z_im[i]);
  for (size_t i = 0; i < t.p_re.size(); ++i)
    v /= s - Cx(t.p_re[i], t.p_im.empty() ? 0 : t.p_im[i]);
  return v;
}

TEST(ZpToSs, CascadeRealisesTheZerosPolesAndGain) {
  const ZpCase cases[] = {
      {"one complex pole pair", {}, {}, {-1, -1}, {2, -2}, 5},
      {"complex zeros over real poles", {1, 1}, {1, -1}, {-1, -2, -3}, {}, 1},
      {"real zeros over a complex pair", {-4, -5}, {}, {-1, -1, -3}, {1, -1, 0}, 2},
      {"mixed, pairs apart in the lists", {0.5, -2, -2}, {0, 3, -3}, {-1, -2, -0.5, -2, -3},
       {0, 1, 0, -1, 0}, -0.7},
      {"gain only", {}, {}, {}, {}, 4},
      {"poles only, real", {}, {}, {-1, -10}, {}, 3},
  };
  for (const ZpCase& t : cases) {
    SCOPED_TRACE(t.name);
    const int32_t nz = static_cast<int32_t>(t.z_re.size()), np = static_cast<int32_t>(t.p_re.size());
    // Copies give the call writable arrays and leave the case's own roots intact for ZpValue
    // below.
    Vec zr = t.z_re, zi = t.z_im, pr = t.p_re, pi = t.p_im;
    Vec a(np * np, 9), b(np, 9), c(np, 9);
    double d = 9;
    ASSERT_TRUE(ZpToSs(zr.data(), zi.empty() ? nullptr : zi.data(), nz, pr.data(),
                       pi.empty() ? nullptr : pi.data(), np, t.k, a.data(), b.data(), c.data(),
                       &d));
    // None of these points is a pole of any case, so both sides stay finite.
    for (Cx s : {Cx(0.3, 0), Cx(0, 1), Cx(-0.2, 2.5), Cx(4, -1)}) {
      const Cx want = ZpValue(t, s), got = Response(a, b, c, d, np, s);
      // The tolerance is relative for values above 1 and absolute below, so a small response is
      // not held to an impossible precision.
      EXPECT_NEAR(std::abs(got - want), 0, 1e-12 * std::max(1.0, std::abs(want))) << s;
    }
  }
}

TEST(ZpToSs, SectionLayout) {
  // One second-order section: exactly the canonical form of 5/(s^2 + 2s + 5).
  double pr[] = {-1, -1}, pi[] = {2, -2};
  Vec a(4), b(2), c(2);
  double d = 0;
  ASSERT_TRUE(ZpToSs(nullptr, nullptr, 0, pr, pi, 2, 5, a.data(), b.data(), c.data(), &d));
  ExpectNear(a, {-2, -5, 1, 0}, 0);
  ExpectNear(b, {1, 0}, 0);
  ExpectNear(c, {0, 5}, 0);
  EXPECT_EQ(d, 0);
  // (s^2 - 2s + 2)/(s^2 + 5s + 6) on states 1 and 2 (output side), 1/(s + 1)
  // on state 3 (input side), which drives the first section's input.
  double zr[] = {1, 1}, zi[] = {1, -1}, p3[] = {-1, -2, -3};
  Vec a3(9), b3(3), c3(3);
  // The poles -2 and -3 go with the zero pair and -1 is left for the last section. C of the first
  // section is {-2 - 5, 2 - 6} = {-7, -4}, and its feedthrough of 1 passes state 3 to the output.
  // The 1 at the end of the first row of A is state 3 driving that section.
  ASSERT_TRUE(ZpToSs(zr, zi, 2, p3, nullptr, 3, 1, a3.data(), b3.data(), c3.data(), &d));
  ExpectNear(a3, {-5, -6, 1, 1, 0, 0, 0, 0, -1}, 0);
  ExpectNear(b3, {0, 0, 1}, 0);
  ExpectNear(c3, {-7, -4, 1}, 0);
  EXPECT_EQ(d, 0);
}

// Conjugates must match exactly: -0.999 is no partner for 1, and a lone complex zero is refused as
// well as a lone pole.
TEST(ZpToSs, RefusesComplexRootsWithoutExactPartners) {
  Vec a(9), b(3), c(3);
  double d = 0;
  double pr[] = {1, 1}, pi[] = {1, -0.999};
  EXPECT_FALSE(ZpToSs(nullptr, nullptr, 0, pr, pi, 2, 1, a.data(), b.data(), c.data(), &d));
  double zr[] = {0}, zi[] = {1}, p2[] = {-1, -2};
  EXPECT_FALSE(ZpToSs(zr, zi, 1, p2, nullptr, 2, 1, a.data(), b.data(), c.data(), &d));
  // The first pole takes the only partner; its twin is left without one.
  double p3r[] = {-1, -1, -1}, p3i[] = {1, 1, -1};
  EXPECT_FALSE(ZpToSs(nullptr, nullptr, 0, p3r, p3i, 3, 1, a.data(), b.data(), c.data(), &d));
}

TEST(SubstituteBilinear, KnownPolynomials) {
  // 1/(s + 1) with s = (z - 1)/(z + 1): (z + 1)/(2z), normalised.
  const Vec num = {1}, den = {1, 1};
  Vec num_out(2), den_out(2), work(2);
  // Both polynomials are multiplied by (z + 1)^1, the denominator's degree, giving z + 1 and (z -
  // 1) + (z + 1) = 2z; normalising divides both by 2.
  SubstituteBilinear(num.data(), 0, den.data(), 1, 1, -1, 1, 1, true, num_out.data(),
                     den_out.data(), work.data());
  ExpectNear(num_out, {0.5, 0.5}, 0);
  ExpectNear(den_out, {1, 0}, 0);
  // Unnormalised s^2 + 1 with s = (2z + 1)/(z + 3): (2z + 1)^2 + (z + 3)^2.
  const Vec q = {1, 0, 1};
  Vec q_out(3), w3(3);
  // The null output skips the denominator. The sum expands to 5z^2 + 10z + 10.
  SubstituteBilinear(q.data(), 2, q.data(), 2, 2, 1, 1, 3, false, q_out.data(), nullptr, w3.data());
  ExpectNear(q_out, {5, 10, 10}, 1e-15);
  // The work area may be the denominator itself.
  Vec den_copy = den;
  // A copy is passed because the denominator's storage doubles as scratch here; the results must
  // equal those with a separate work area.
  SubstituteBilinear(num.data(), 0, den_copy.data(), 1, 1, -1, 1, 1, true, num_out.data(),
                     den_out.data(), den_copy.data());
  ExpectNear(num_out, {0.5, 0.5}, 0);
  ExpectNear(den_out, {1, 0}, 0);
}

// The common factor (cz + d)^n cancels in the ratio, so the new function at z must equal the old
// one at s = (az + b)/(cz + d), normalised or not. In the first case z = 2 corresponds to s =
// 20/3.
TEST(SubstituteBilinear, KeepsTheValueAtCorrespondingPoints) {
  struct Case {
    Vec num, den;
    double a, b, c, d;
  };
  const Case cases[] = {
      {{1}, {1, 3, 2}, 20, -20, 1, 1},         {{2, 1}, {1, 0.4, 4}, 1, -1, 1, 1},
      {{1, 2, 3}, {4, 5, 6}, 0.1, 2, -0.1, 2}, {{0.5, 0, 1, -1}, {1, 2, 2, 1}, 3, -3, 1, 1},
  };
  for (const Case& t : cases) {
    const int32_t n = Degree(t.den);
    SCOPED_TRACE(n);
    for (bool normalise : {false, true}) {
      Vec num_out(n + 1), den_out(n + 1), work(n + 1);
      SubstituteBilinear(t.num.data(), Degree(t.num), t.den.data(), n, t.a, t.b, t.c, t.d,
                         normalise, num_out.data(), den_out.data(), work.data());
      if (normalise) {
        // Exact equality: normalising must leave a leading 1 with no rounding error.
        EXPECT_EQ(den_out[0], 1);
      }
      for (Cx z : {Cx(0.5, 0.5), Cx(-0.3, 0.9), Cx(2, 0)}) {
        const Cx s = (t.a * z + t.b) / (t.c * z + t.d);
        const Cx want = Poly(t.num, s) / Poly(t.den, s);
        const Cx got = Poly(num_out, z) / Poly(den_out, z);
        EXPECT_NEAR(std::abs(got - want), 0, 1e-12 * std::abs(want));
      }
    }
  }
}

}  // namespace
}  // namespace kvx
