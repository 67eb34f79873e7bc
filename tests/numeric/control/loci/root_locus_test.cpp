#include "numeric/control/loci/root_locus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/numeric/control/polynomial_checks.h"

namespace kvx {
namespace {

struct Branch {
  std::vector<double> re, im;
};

std::vector<Branch> Locus(const std::vector<double>& a, const std::vector<double>& b,
                          double region, double tol, int64_t cap = 40000) {
  std::vector<double> area(static_cast<size_t>(cap), -7);
  const int64_t cells = ComputeRootLocus(a.data(), static_cast<int32_t>(a.size()) - 1, b.data(),
                                         static_cast<int32_t>(b.size()) - 1, tol, -region, region,
                                         -region, region, area.data(), cap, cap);
  std::vector<Branch> out;
  int64_t pos = 0;
  while (area[pos] >= 0) {
    const auto c = static_cast<int64_t>(area[pos]);
    out.push_back({std::vector<double>(area.begin() + pos + 1, area.begin() + pos + 1 + c),
                   std::vector<double>(area.begin() + pos + 1 + c, area.begin() + pos + 1 + 2 * c)});
    pos += 1 + 2 * c;
  }
  EXPECT_EQ(area[pos], -1);
  EXPECT_EQ(cells, pos + 1);
  return out;
}

TEST(RootLocus, BranchesStartAtThePolesAndEndAtTheZeroAndAsymptotes) {
  // (s + 1)/(s (s + 2)(s + 3)): one branch ends at -1, two leave the
  // region [-5, 5]^2 along the asymptotes at re = (-5 + 1)/2 = -2.
  const std::vector<double> den = {1, 5, 6, 0}, num = {1, 1};
  const auto branches = Locus(den, num, 5, 0.02);
  ASSERT_EQ(branches.size(), 3u);
  std::vector<double> starts;
  int to_zero = 0, to_asymptote = 0;
  for (const Branch& b : branches) {
    ASSERT_GE(b.re.size(), 2u);
    EXPECT_EQ(b.im.front(), 0);
    starts.push_back(b.re.front());
    if (std::fabs(b.re.back() + 1) < 1e-6 && std::fabs(b.im.back()) < 1e-6) ++to_zero;
    if (std::fabs(b.im.back()) > 5 && std::fabs(b.re.back() + 2) < 0.1) ++to_asymptote;
  }
  std::sort(starts.begin(), starts.end());
  EXPECT_NEAR(starts[0], -3, 1e-9);
  EXPECT_NEAR(starts[1], -2, 1e-9);
  EXPECT_NEAR(starts[2], 0, 1e-9);
  EXPECT_EQ(to_zero, 1);
  EXPECT_EQ(to_asymptote, 2);
}

TEST(RootLocus, BranchesMeetAndLeaveTheAxisThroughAMeetingPoint) {
  // 1/(s (s + 2)): the poles meet at -1 and leave it as a pair at re = -1.
  const std::vector<double> den = {1, 2, 0}, num = {1};
  const auto branches = Locus(den, num, 2, 0.02);
  ASSERT_EQ(branches.size(), 2u);
  for (const Branch& b : branches) {
    // A real run (its first two points on the axis, the last moving), then
    // the point on the axis below the first complex point.
    size_t first_complex = 0;
    while (first_complex < b.im.size() && b.im[first_complex] == 0) ++first_complex;
    ASSERT_LT(first_complex, b.im.size());
    ASSERT_GE(first_complex, 2u);
    EXPECT_NEAR(b.re[first_complex - 1], -1, 0.05);
    EXPECT_NEAR(b.re[first_complex], -1, 1e-6);
    for (size_t k = first_complex; k < b.re.size(); ++k) EXPECT_NEAR(b.re[k], -1, 1e-6);
    EXPECT_GT(std::fabs(b.im.back()), 2);  // left the region
  }
  EXPECT_EQ(branches[0].im.back() * branches[1].im.back() < 0, true);
}

TEST(RootLocus, ExchangeSmallAreaAndMix) {
  // B of higher degree: the locus of B + (1/k) A has as many branches as B.
  const std::vector<double> a = {1, 1}, b = {1, 3, 2};
  EXPECT_EQ(Locus(a, b, 5, 0.02).size(), 2u);
  // Too small for five cells a branch: the terminator alone.
  std::vector<double> area(60, 0);
  const std::vector<double> den = {1, 3, 2};
  EXPECT_EQ(ComputeRootLocus(den.data(), 2, a.data(), 0, 0.02, -1, 1, -1, 1, area.data(), 60, 60),
            1);
  EXPECT_EQ(area[0], -1);
  std::vector<double> out(3);
  const std::vector<double> p = {1, 2, 3}, q = {-2, 4};
  MixLocusPolynomial(p.data(), 2, q.data(), 1, 0.5, out.data());
  EXPECT_EQ(out, (std::vector<double>{0.5, 1 + 0.25 * -2, 1.5 + 0.25 * 4}));
}

TEST(RootLocus, PairingsKeepNearestAndConjugates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<double> p_re, p_im, r_re, r_im;
    std::vector<int32_t> pairing;
    double total;
  };
  const Case cases[] = {
      {"nearest", {0, 0}, {1, -1}, {0.1, 0.1}, {-0.9, 0.9}, {1, 0}, 0.4},
      // Greedily 0.9 would take branch 1 at distance 0.1, leaving 2.0 -> 0
      // at 2.0; the search finds the cheaper crossing 0.9 + 0.2.
      {"optimal", {0, 1}, {0, 0}, {0.9, 1.2}, {0, 0}, {0, 1}, 1.1},
      {"nan", {0, 1}, {0, 0}, {nan, 1}, {0, 0}, {0, 1}, nan},
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.p_re.size());
    std::vector<int32_t> pairing(n), work((2 + kNearest) * n);
    std::vector<double> running(n);
    double largest = -1;
    const double total =
        MatchRootsOptimal(c.p_re.data(), c.p_im.data(), n, c.r_re.data(), c.r_im.data(), n,
                          pairing.data(), work.data(), running.data(), &largest);
    EXPECT_EQ(pairing, c.pairing) << c.what;
    if (std::isnan(c.total)) {
      EXPECT_TRUE(std::isnan(total)) << c.what;
    } else {
      EXPECT_NEAR(total, c.total, 1e-12) << c.what;
    }
  }
  // Greedy: the first root takes its nearest branch.
  const std::vector<double> p_re = {0, 1}, p_im = {0, 0}, r_re = {0.9, 2}, r_im = {0, 0};
  std::vector<int32_t> pairing(2), nearest(kNearest * 2);
  std::vector<uint8_t> used(2);
  double largest = 0;
  EXPECT_NEAR(MatchRootsGreedy(p_re.data(), p_im.data(), 2, r_re.data(), r_im.data(), 2,
                               pairing.data(), used.data(), nearest.data(), &largest),
              0.1 + 2, 1e-12);
  EXPECT_EQ(pairing, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(largest, 0);  // every pair is real at both ends
}

// The greedy pairing as its definition states it: at each round the nearest
// free root and branch by L1 distance, the first of equals in the order of
// roots and then branches, across the real axis only when no other pair is
// free.
std::vector<int32_t> GreedyByDefinition(const std::vector<double>& p_re,
                                        const std::vector<double>& p_im,
                                        const std::vector<double>& r_re,
                                        const std::vector<double>& r_im, double* total) {
  const size_t np = p_re.size(), nr = r_re.size();
  std::vector<int32_t> pairing(nr, -1);
  std::vector<bool> used(np, false);
  *total = 0;
  for (size_t round = 0; round < nr; ++round) {
    int bi = -1, bb = -1;
    double best = 0;
    for (int pass = 0; pass < 2 && bi < 0; ++pass)
      for (size_t i = 0; i < nr; ++i)
        for (size_t b = 0; b < np && pairing[i] < 0; ++b) {
          if (used[b] || (pass == 0 && p_im[b] * r_im[i] < 0)) continue;
          const double d = std::fabs(p_re[b] - r_re[i]) + std::fabs(p_im[b] - r_im[i]);
          if (bi < 0 || d < best) {
            bi = static_cast<int>(i);
            bb = static_cast<int>(b);
            best = d;
          }
        }
    if (bi < 0) break;
    pairing[bi] = bb;
    used[bb] = true;
    *total += best;
  }
  for (int32_t& b : pairing)
    if (b < 0) b = 0;
  return pairing;
}

TEST(RootLocus, GreedyPairingIsTheNearestFreePairAtEachRound) {
  // Points on a coarse grid, so that many distances are equal, with
  // conjugate pairs and real roots; fewer new roots than branches, as many,
  // and more; and an infinite coordinate.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grid(-3, 3);
  auto point = [&](std::vector<double>* re, std::vector<double>* im) {
    const double x = grid(rng) * 0.5, y = std::abs(grid(rng)) * 0.25;
    re->push_back(x);
    im->push_back(y);
    if (y != 0 && grid(rng) > 0) {
      re->push_back(x);
      im->push_back(-y);
    }
  };
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<double> p_re, p_im, r_re, r_im;
    const int np = 1 + trial % 23, nr = std::max(1, np + trial % 5 - 2);
    while (static_cast<int>(p_re.size()) < np) point(&p_re, &p_im);
    while (static_cast<int>(r_re.size()) < nr) point(&r_re, &r_im);
    p_re.resize(np), p_im.resize(np), r_re.resize(nr), r_im.resize(nr);
    if (trial % 50 == 49) r_re[0] = std::numeric_limits<double>::infinity();
    double expected_total = 0;
    const std::vector<int32_t> expected = GreedyByDefinition(p_re, p_im, r_re, r_im, &expected_total);
    std::vector<int32_t> pairing(nr), nearest(kNearest * nr);
    std::vector<uint8_t> used(np);
    double largest = 0;
    const double total =
        MatchRootsGreedy(p_re.data(), p_im.data(), np, r_re.data(), r_im.data(), nr,
                         pairing.data(), used.data(), nearest.data(), &largest);
    ASSERT_EQ(pairing, expected) << "trial " << trial;
    if (std::isnan(expected_total)) {
      EXPECT_TRUE(std::isnan(total)) << "trial " << trial;
    } else {
      EXPECT_EQ(total, expected_total) << "trial " << trial;
    }
  }
}

// A locus of degree 199 (1/(poly(1:20)) against ones(1, 200), as a 400 x 300
// paint asks for it) stops refining once its root solves, weighed by the
// degree squared, reach their bound: the 52 steps of 0.02 and about a
// hundred more (it took 1,530 solves, over ten seconds a paint, without the
// bound). A locus of degree 2 refines as far as its tolerance asks.
TEST(RootLocus, RefinementStopsAtARootSolveBoundForHighDegrees) {
  const std::vector<double> zeros = control_test::PolyOfFirstIntegers(20);
  const std::vector<double> poles(200, 1.0);
  const int64_t cap = 4000000;
  std::vector<double> area(static_cast<size_t>(cap));
  int64_t solves = 0;
  ComputeRootLocus(poles.data(), 199, zeros.data(), 20, 0.216541, -3.10672, 21.5666, -2.11599,
                   7.61803, area.data(), cap, 99500, &solves);
  EXPECT_GE(solves, 52);
  EXPECT_LT(solves, 200);
  const std::vector<double> low = {1, 2, 0}, one = {1};
  int64_t low_solves = 0;
  ComputeRootLocus(low.data(), 2, one.data(), 0, 0.02, -2, 2, -2, 2, area.data(), 40000, 40000,
                   &low_solves);
  EXPECT_GT(low_solves, 200);
}

}  // namespace
}  // namespace kvx
