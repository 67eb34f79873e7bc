// Elimination solves and determinants against known results, pivoting
// choices, singular and empty matrices; the panelled real left division
// against step-by-step elimination, bit for bit.
#include "engine/kernels/lu_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kvx {
namespace {

using Vec = std::vector<double>;

Vec Transpose(const Vec& a, int rows, int cols) {
  Vec t(a.size());
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) t[j * rows + i] = a[i * cols + j];
  return t;
}

struct LeftCase {
  const char* name;
  int n, m;
  Vec a, b, x;
};

TEST(SolveRealLeftDivision, KnownSolutions) {
  const LeftCase cases[] = {
      {"diagonal", 2, 1, {2, 0, 0, 4}, {2, 4}, {1, 1}},
      {"general", 2, 1, {2, 1, 1, 3}, {3, 5}, {0.8, 1.4}},
      {"exchange", 2, 2, {0, 1, 1, 0}, {1, 0, 0, 1}, {0, 1, 1, 0}},
      {"3x3 two columns", 3, 2, {1, 2, 3, 0, 1, 4, 5, 6, 0}, {14, -4, 14, 0, 17, -19},
       {1, 1, 2, -4, 3, 1}},
  };
  for (const LeftCase& c : cases) {
    Vec a = c.a, b = c.b;
    std::vector<int32_t> perm(c.n);
    SolveRealLeftDivision(a.data(), b.data(), c.n, c.m, perm.data(), false);
    for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], c.x[i], 1e-13) << c.name << " " << i;
  }
}

TEST(SolveRealLeftDivision, SingularGivesNonFiniteAndEmptyChangesNothing) {
  Vec a = {1, 2, 2, 4}, b = {1, 1};
  int32_t perm[2];
  SolveRealLeftDivision(a.data(), b.data(), 2, 1, perm, false);
  EXPECT_FALSE(std::isfinite(b[0]) && std::isfinite(b[1]));

  double untouched = 7.0;
  SolveRealLeftDivision(&untouched, &untouched, 0, 0, perm, false);
  EXPECT_EQ(untouched, 7.0);
}

TEST(SolveRealLeftDivision, NaNMultiplierIsApplied) {
  // A NaN below the pivot is not skipped like a zero: it spreads into X.
  Vec a = {1, 0, NAN, 1}, b = {1, 1};
  int32_t perm[2];
  SolveRealLeftDivision(a.data(), b.data(), 2, 1, perm, false);
  EXPECT_TRUE(std::isnan(b[1]));
}

// f·y, except that a NaN factor f is the product: the rule that fixes which
// of two NaNs the product keeps.
double Product(double f, double y) { return std::isnan(f) ? f : f * y; }

// Gauss-Jordan elimination one step at a time over every column, the order
// of operations that the panelled kernel keeps for each element.
void StepByStepLeftDivision(double* a, double* b, int n, int m, int32_t* perm, bool complex_b) {
  double* const blocks[2] = {b, complex_b ? b + n * m : nullptr};
  const int nblocks = complex_b ? 2 : 1;
  for (int i = 0; i < n; ++i) perm[i] = i;
  for (int k = 0; k < n; ++k) {
    int pivot = k;
    double best = -1.0;
    for (int r = k; r < n; ++r) {
      const double mag = std::fabs(a[perm[r] * n + k]);
      if (mag > best) {
        best = mag;
        pivot = r;
      }
    }
    std::swap(perm[k], perm[pivot]);
    double* const prow = a + perm[k] * n;
    const double recip = 1.0 / prow[k];
    for (int c = k + 1; c < n; ++c) prow[c] = Product(recip, prow[c]);
    for (int q = 0; q < nblocks; ++q)
      for (int j = 0; j < m; ++j)
        blocks[q][perm[k] * m + j] = Product(recip, blocks[q][perm[k] * m + j]);
    for (int r = k + 1; r < n; ++r) {
      double* const row = a + perm[r] * n;
      const double f = row[k];
      if (f == 0.0) continue;
      for (int c = k + 1; c < n; ++c) row[c] -= Product(f, prow[c]);
      for (int q = 0; q < nblocks; ++q)
        for (int j = 0; j < m; ++j)
          blocks[q][perm[r] * m + j] -= Product(f, blocks[q][perm[k] * m + j]);
    }
  }
  for (int k = n - 1; k >= 0; --k)
    for (int j = 0; j < k; ++j) {
      const double f = a[perm[j] * n + k];
      if (f == 0.0) continue;
      for (int q = 0; q < nblocks; ++q)
        for (int c = 0; c < m; ++c)
          blocks[q][perm[j] * m + c] -= Product(f, blocks[q][perm[k] * m + c]);
    }
  for (int q = 0; q < nblocks; ++q) {
    Vec x(blocks[q], blocks[q] + n * m);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < m; ++c) blocks[q][i * m + c] = x[perm[i] * m + c];
  }
}

// An n x n test matrix of one kind: "random", "sparse" (zero factors),
// "signed zeros", "singular", "non-finite", "NaN signs", "tiny pivot" (one
// whose reciprocal overflows) or "huge" (a pivot and a factor that
// overflow).
Vec TestMatrix(const std::string& kind, int n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  Vec a(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double v = dist(rng);
      if (kind == "sparse" && (i * 7 + j * 3) % 5 != 0) v = 0.0;
      if (kind == "signed zeros" && (i + j) % 3 == 0) v = (i % 2 == 0) ? -0.0 : 0.0;
      if (kind == "singular" && i == n - 1) v = a[static_cast<size_t>(j)];
      if (kind == "NaN signs" && (i * 5 + j * 3) % 17 == 0) v = i % 2 == 0 ? -NAN : NAN;
      a[static_cast<size_t>(i) * n + j] = v;
    }
  for (int i = 0; i < n; ++i) a[static_cast<size_t>(i) * n + i] += kind == "sparse" ? 3 : 0;
  if (kind == "non-finite") {
    a[5 * n + 3] = INFINITY;
    a[9 * n + 40] = NAN;
    a[20 * n + 20] = -INFINITY;
  }
  if (kind == "tiny pivot") {
    for (int j = 0; j < n; ++j) a[static_cast<size_t>(j)] *= 1e-310;
    for (int i = 1; i < n; ++i) a[static_cast<size_t>(i) * n] = 0.0;
  }
  if (kind == "huge") {  // rows 1 and 2 overflow in column 1: an infinite pivot and factor
    a[0] = 2.0;
    a[1] = -1.5e308;
    for (int i = 1; i <= 2; ++i) {
      a[static_cast<size_t>(i) * n] = 0.9;
      a[static_cast<size_t>(i) * n + 1] = 1.5e308;
    }
  }
  return a;
}

// Sizes across the panel and tile edges, right-hand sides of one column, of
// the identity (inv) and wider than a tile, matrices with zeros that skip
// updates, signed zeros, a singular one, non-finite entries and NaNs of both
// signs (NaN factors against NaN elements, in vector loops and their
// remainders): the same bits as one step at a time.
TEST(SolveRealLeftDivision, PanelsGiveTheBitsOfStepByStepElimination) {
  struct Case {
    const char* kind;
    int n, m;
    bool complex_b;
  } cases[] = {
      {"random", 1, 1, false},   {"random", 31, 31, false}, {"random", 32, 1, false},
      {"random", 33, 33, false}, {"random", 65, 3, true},   {"random", 97, 300, false},
      {"random", 160, 160, false}, {"sparse", 70, 70, false}, {"sparse", 129, 2, true},
      {"signed zeros", 40, 40, false}, {"singular", 50, 50, false},
      {"non-finite", 45, 45, false}, {"NaN signs", 45, 45, false}, {"NaN signs", 38, 7, true},
  };
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (const Case& c : cases) {
    const Vec a = TestMatrix(c.kind, c.n, rng);
    const size_t bsize = static_cast<size_t>(c.n) * c.m * (c.complex_b ? 2 : 1);
    Vec b(bsize);
    for (size_t k = 0; k < bsize; ++k)
      b[k] = c.m == c.n && !c.complex_b ? (k % (c.n + 1) == 0 ? 1.0 : 0.0) : dist(rng);
    Vec a1 = a, b1 = b, a2 = a, b2 = b;
    std::vector<int32_t> p1(c.n), p2(c.n);
    SolveRealLeftDivision(a1.data(), b1.data(), c.n, c.m, p1.data(), c.complex_b);
    StepByStepLeftDivision(a2.data(), b2.data(), c.n, c.m, p2.data(), c.complex_b);
    EXPECT_EQ(p1, p2) << c.kind << " " << c.n;
    EXPECT_EQ(std::memcmp(b1.data(), b2.data(), bsize * sizeof(double)), 0)
        << c.kind << " n=" << c.n << " m=" << c.m;
  }
}

// A\I skips the updates of the identity's zeros when every factor is
// finite and takes the dense elimination otherwise: both give the bits of
// one step at a time on the identity. Sizes across the four-row groups and
// the 64-row chunks; negative pivots give zeros of both signs; a zero, a
// tiny or a NaN pivot and non-finite or overflowing factors take the dense
// path, as does an identity with a -0 or another right-hand side of n
// columns.
TEST(SolveRealLeftDivision, IdentityGivesTheBitsOfStepByStepElimination) {
  const struct {
    const char* kind;
    int n;
    int negative_zero_at;  // index of a -0 in the identity, or -1
  } cases[] = {
      {"random", 1, -1},       {"random", 2, -1},        {"random", 3, -1},
      {"random", 5, -1},       {"random", 63, -1},       {"random", 64, -1},
      {"random", 65, -1},      {"random", 133, -1},      {"sparse", 70, -1},
      {"sparse", 131, -1},     {"signed zeros", 41, -1}, {"singular", 50, -1},
      {"non-finite", 45, -1},  {"NaN signs", 45, -1},    {"tiny pivot", 37, -1},
      {"huge", 36, -1},        {"random", 40, 7},        {"random", 40, 40 * 39 + 2},
  };
  std::mt19937_64 rng(11);
  for (const auto& c : cases) {
    const Vec a = TestMatrix(c.kind, c.n, rng);
    const size_t nn = static_cast<size_t>(c.n) * c.n;
    Vec b(nn, 0.0);
    for (int i = 0; i < c.n; ++i) b[static_cast<size_t>(i) * (c.n + 1)] = 1.0;
    if (c.negative_zero_at >= 0) b[static_cast<size_t>(c.negative_zero_at)] = -0.0;
    Vec a1 = a, b1 = b, a2 = a, b2 = b;
    std::vector<int32_t> p1(c.n), p2(c.n);
    SolveRealLeftDivision(a1.data(), b1.data(), c.n, c.n, p1.data(), false);
    StepByStepLeftDivision(a2.data(), b2.data(), c.n, c.n, p2.data(), false);
    EXPECT_EQ(p1, p2) << c.kind << " " << c.n;
    EXPECT_EQ(std::memcmp(b1.data(), b2.data(), nn * sizeof(double)), 0)
        << c.kind << " n=" << c.n << " -0 at " << c.negative_zero_at;
  }
}

// Random well-conditioned systems: the residual of each solver is tiny, the
// flag path equals the complex kernel on a zero imaginary block, and right
// division of a row equals the transposed left division.
class RandomSystems : public ::testing::Test {
 protected:
  Vec Random(size_t n, double diag_boost = 0.0, int side = 0) {
    Vec v(n);
    for (double& x : v) x = dist(rng);
    if (diag_boost != 0.0)
      for (int i = 0; i < side; ++i) v[i * side + i] += diag_boost;
    return v;
  }
  std::mt19937_64 rng{42};
  std::uniform_real_distribution<double> dist{-1.0, 1.0};
};

TEST_F(RandomSystems, LeftAndRightResiduals) {
  const int n = 7, m = 3;
  const Vec a = Random(n * n);
  // Real left: A·X = B.
  {
    Vec w = a, b = Random(n * m), x = b;
    std::vector<int32_t> perm(n);
    SolveRealLeftDivision(w.data(), x.data(), n, m, perm.data(), false);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j) {
        double s = 0;
        for (int k = 0; k < n; ++k) s += a[i * n + k] * x[k * m + j];
        EXPECT_NEAR(s, b[i * m + j], 1e-12);
      }
  }
  // Real right: X·A = B.
  {
    Vec w = a, b = Random(m * n), x = b;
    std::vector<int32_t> perm(n);
    SolveRealRightDivision(w.data(), x.data(), n, m, perm.data());
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int k = 0; k < n; ++k) s += x[i * n + k] * a[k * n + j];
        EXPECT_NEAR(s, b[i * n + j], 1e-12);
      }
  }
}

TEST_F(RandomSystems, ComplexResiduals) {
  const int n = 6, m = 2, nn = n * n;
  const Vec a = Random(2 * nn);
  auto product = [&](const Vec& p, int pr, int pc, const Vec& q, int qc, int i, int j) {
    double re = 0, im = 0;
    for (int k = 0; k < pc; ++k) {
      const double ar = p[i * pc + k], ai = p[pr * pc + i * pc + k];
      const double br = q[k * qc + j], bi = q[pc * qc + k * qc + j];
      re += ar * br - ai * bi;
      im += ai * br + ar * bi;
    }
    return std::pair{re, im};
  };
  {
    Vec w = a, b = Random(2 * n * m), x = b;
    std::vector<int32_t> perm(n);
    SolveComplexLeftDivision(w.data(), x.data(), n, m, perm.data());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j) {
        auto [re, im] = product(a, n, n, x, m, i, j);
        EXPECT_NEAR(re, b[i * m + j], 1e-12);
        EXPECT_NEAR(im, b[n * m + i * m + j], 1e-12);
      }
  }
  {
    Vec w = a, b = Random(2 * m * n), x = b;
    std::vector<int32_t> perm(n);
    SolveComplexRightDivision(w.data(), x.data(), n, m, perm.data());
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        auto [re, im] = product(x, m, n, a, n, i, j);
        EXPECT_NEAR(re, b[i * n + j], 1e-12);
        EXPECT_NEAR(im, b[m * n + i * n + j], 1e-12);
      }
  }
}

TEST_F(RandomSystems, ComplexRightHandSideThroughTheFlag) {
  const int n = 5, m = 3;
  const Vec a = Random(n * n), b = Random(2 * n * m);
  Vec w = a, x = b;
  std::vector<int32_t> perm(n);
  SolveRealLeftDivision(w.data(), x.data(), n, m, perm.data(), true);
  Vec wc = a, xc = b;
  wc.resize(2 * n * n, 0.0);
  SolveComplexLeftDivision(wc.data(), xc.data(), n, m, perm.data());
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], xc[i], 1e-12) << i;
}

TEST_F(RandomSystems, RightDivisionOfARowIsTheTransposedLeftDivision) {
  const int n = 6;
  const Vec a = Random(n * n), b = Random(n);
  Vec w = a, x = b;
  std::vector<int32_t> perm(n);
  SolveRealRightDivision(w.data(), x.data(), n, 1, perm.data());
  Vec wt = Transpose(a, n, n), xt = b;
  SolveRealLeftDivision(wt.data(), xt.data(), n, 1, perm.data(), false);
  for (int i = 0; i < n; ++i) EXPECT_EQ(x[i], xt[i]) << i;
}

struct DetCase {
  const char* name;
  int n;
  Vec a;
  double det;
};

TEST(ComputeRealDeterminant, KnownValues) {
  const DetCase cases[] = {
      {"empty", 0, {}, 1.0},
      {"2x2", 2, {1, 2, 3, 4}, -2.0},
      {"exchange", 2, {0, 1, 1, 0}, -1.0},
      {"tie keeps first row", 2, {1, 2, -1, 0}, 2.0},
      {"singular", 2, {1, 2, 2, 4}, 0.0},
      {"3x3", 3, {2, 0, 1, 1, 3, 2, 1, 1, 2}, 6.0},
  };
  for (const DetCase& c : cases) {
    Vec a = c.a;
    a.push_back(0);  // keeps data() valid for n = 0
    std::vector<int32_t> perm(c.n + 1);
    double det = NAN;
    ComputeRealDeterminant(a.data(), &det, c.n, perm.data());
    EXPECT_NEAR(det, c.det, 1e-14) << c.name;
  }
}

TEST(ComputeComplexDeterminant, KnownValues) {
  struct Case {
    Vec re, im;
    double det_re, det_im;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {1, 0, 0, 1}, -1.0, 0.0},          // [i 0; 0 i]
      {{1, 2, 3, 4}, {0, 0, 0, 0}, -2.0, 0.0},          // real values
      {{1, 0, 0, 1}, {1, 0, 0, -1}, 2.0, 0.0},          // (1+i)(1-i)
      {{1, 2, 2, 4}, {1, 2, 2, 4}, 0.0, 0.0},           // singular
  };
  for (const Case& c : cases) {
    Vec re = c.re, im = c.im;
    int32_t perm[2];
    double dr = NAN, di = NAN;
    ComputeComplexDeterminant(re.data(), im.data(), &dr, &di, 2, perm);
    EXPECT_NEAR(dr, c.det_re, 1e-14);
    EXPECT_NEAR(di, c.det_im, 1e-14);
  }
}

}  // namespace
}  // namespace kvx
