// Elimination solves and determinants against known results, pivoting
// choices, singular and empty matrices.
#include "numeric/linalg/lu_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kvx {
namespace {

using Vec = std::vector<double>;

// Element (i, j) sits at i * cols + j in a and at j * rows + i in t, which is a cols by rows
// matrix stored row after row. In a 2 by 3 input, element (0, 2) moves from index 2 to index 2 * 2
// + 0 = 4.
Vec Transpose(const Vec& a, int rows, int cols) {
  Vec t(a.size());
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) t[j * rows + i] = a[i * cols + j];
  return t;
}

// One system A·X = B with row-major storage: a is n by n, while b and x are n by m, so the m
// right-hand sides are columns and the entries of one row are neighbours.
struct LeftCase {
  const char* name;
  int n, m;
  Vec a, b, x;
};

// "general" checks as 2 * 0.8 + 1.4 = 3 and 0.8 + 3 * 1.4 = 5. "exchange" has a zero in the first
// pivot place, so it can only be solved by swapping rows. In the 3x3 case the second column solves
// to 1, -4, 1: the first row gives 1 - 8 + 3 = -4.
TEST(SolveRealLeftDivision, KnownSolutions) {
  const LeftCase cases[] = {
      {"diagonal", 2, 1, {2, 0, 0, 4}, {2, 4}, {1, 1}},
      {"general", 2, 1, {2, 1, 1, 3}, {3, 5}, {0.8, 1.4}},
      {"exchange", 2, 2, {0, 1, 1, 0}, {1, 0, 0, 1}, {0, 1, 1, 0}},
      {"3x3 two columns", 3, 2, {1, 2, 3, 0, 1, 4, 5, 6, 0}, {14, -4, 14, 0, 17, -19},
       {1, 1, 2, -4, 3, 1}},
  };
  for (const LeftCase& c : cases) {
    // The solver leaves X in the storage of b, so it works on copies and the case table stays
    // constant.
    Vec a = c.a, b = c.b;
    std::vector<int32_t> perm(c.n);
    SolveRealLeftDivision(a.data(), b.data(), c.n, c.m, perm.data(), false);
    for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], c.x[i], 1e-13) << c.name << " " << i;
  }
}

// The second row is twice the first. With 2 as the pivot the multiplier is 0.5 and the last pivot
// becomes 2 - 0.5 * 4 = 0 without rounding, so the division by it gives an infinity instead of an
// error code.
TEST(SolveRealLeftDivision, SingularGivesNonFiniteAndEmptyChangesNothing) {
  Vec a = {1, 2, 2, 4}, b = {1, 1};
  int32_t perm[2];
  SolveRealLeftDivision(a.data(), b.data(), 2, 1, perm, false);
  EXPECT_FALSE(std::isfinite(b[0]) && std::isfinite(b[1]));

  // One variable stands for both matrices, so a write through either pointer would show as a value
  // other than 7.
  double untouched = 7.0;
  SolveRealLeftDivision(&untouched, &untouched, 0, 0, perm, false);
  EXPECT_EQ(untouched, 7.0);
}

// Elimination gives b[1] = 1 - NaN * 1. If the multiplier were skipped, b[1] would stay at a
// plausible 1 and the NaN in the input would go unnoticed.
TEST(SolveRealLeftDivision, NaNMultiplierIsApplied) {
  // A NaN below the pivot is not skipped like a zero: it spreads into X.
  Vec a = {1, 0, NAN, 1}, b = {1, 1};
  int32_t perm[2];
  SolveRealLeftDivision(a.data(), b.data(), 2, 1, perm, false);
  EXPECT_TRUE(std::isnan(b[1]));
}

// Random well-conditioned systems: the residual of each solver is tiny, the
// flag path equals the complex kernel on a zero imaginary block, and right
// division of a row equals the transposed left division.
class RandomSystems : public ::testing::Test {
 protected:
  // Draws n values from [-1, 1). A nonzero diag_boost is added to the diagonal of the leading side
  // by side block; with a complex matrix of 2 * side * side values that is the real block only.
  Vec Random(size_t n, double diag_boost = 0.0, int side = 0) {
    Vec v(n);
    for (double& x : v) x = dist(rng);
    if (diag_boost != 0.0)
      for (int i = 0; i < side; ++i) v[i * side + i] += diag_boost;
    return v;
  }
  // The seed is fixed and GoogleTest builds a new fixture for each test, so a test sees the same
  // numbers whichever tests ran before it. Adding a draw inside a test changes the later matrices
  // of that test.
  std::mt19937_64 rng{42};
  std::uniform_real_distribution<double> dist{-1.0, 1.0};
};

TEST_F(RandomSystems, LeftAndRightResiduals) {
  const int n = 7, m = 3;
  const Vec a = Random(n * n);
  // Real left: A·X = B.
  {
    // Declarators are initialised from left to right, so x starts as a copy of the finished b. The
    // solver then overwrites w and x, and the untouched a and b serve for the residual.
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
    // For right division B is m by n, yet the call still passes the order n of A before the count
    // m.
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

// Complex matrices are stored split: the whole real block first, then the whole imaginary block of
// the same shape. That is why sizes are doubled and the imaginary part of b is read from offset n
// * m.
TEST_F(RandomSystems, ComplexResiduals) {
  const int n = 6, m = 2, nn = n * n;
  const Vec a = Random(2 * nn);
  // Entry (i, j) of p·q, where p is pr by pc and q is pc by qc. The imaginary blocks start at pr *
  // pc and pc * qc, so wrong dimensions here would read the wrong block without failing.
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

// With the flag set, the real matrix A is applied to a right-hand side of two blocks, real and
// imaginary, each n by m.
TEST_F(RandomSystems, ComplexRightHandSideThroughTheFlag) {
  const int n = 5, m = 3;
  const Vec a = Random(n * n), b = Random(2 * n * m);
  Vec w = a, x = b;
  std::vector<int32_t> perm(n);
  SolveRealLeftDivision(w.data(), x.data(), n, m, perm.data(), true);
  Vec wc = a, xc = b;
  // Growing the vector appends n * n zeros behind the real block, which is exactly the split form
  // of a matrix with no imaginary part.
  wc.resize(2 * n * n, 0.0);
  SolveComplexLeftDivision(wc.data(), xc.data(), n, m, perm.data());
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], xc[i], 1e-12) << i;
}

// Transposing x·A = b gives Aᵀ·xᵀ = bᵀ, and a single row has the same storage as a single column,
// so b needs no rearranging. The comparison is exact, so both kernels must do the same operations
// in the same order.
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

// Each row exchange flips the sign, which gives -1 for "exchange". The tie case has 1 and -1 as
// equal pivot candidates and 1 * 0 - 2 * (-1) = 2. The empty product makes the determinant for n =
// 0 equal to 1.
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
    // Starting from NaN makes a kernel that never writes its result fail, since NaN is not near
    // any number.
    double det = NAN;
    ComputeRealDeterminant(a.data(), &det, c.n, perm.data());
    EXPECT_NEAR(det, c.det, 1e-14) << c.name;
  }
}

// Here the real and imaginary parts are separate arrays, not two blocks of one. In the first case
// all real parts are zero, so a pivot search that looked only at them would find nothing; the
// result is i * i = -1.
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
