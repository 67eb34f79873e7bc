// SVD kernels: reconstruction U·S·V' = A and orthonormal vectors over a
// table of shapes, exact small cases, and the non-convergence report.
#include "engine/kernels/svd_kernels.h"

#include "tests/support/dense_test_matrices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

namespace kvx {
namespace {

using dense_test::Cx;
using dense_test::MaxAbs;
using dense_test::Pseudo;
using dense_test::Vec;

// Entry (i, j) is a[i * n + j].
struct Shape {
  const char* name;
  int m, n;
  Vec a;  // real part, row by row
  Vec b;  // imaginary part (empty: real)
};

// Covers both m > n and m < n, as well as matrices with zero singular values. In "rank one" the
// second and third rows are 2 and 3 times the first, so two values vanish; "graded" spans entries
// from 1e10 down to 1e-10.
std::vector<Shape> RealShapes() {
  return {
      {"1x1", 1, 1, {-3}, {}},
      {"zero 3x3", 3, 3, Vec(9, 0.0), {}},
      {"diagonal", 2, 2, {1, 0, 0, 3}, {}},
      {"tall 5x2", 5, 2, Pseudo(10, 1), {}},
      {"wide 2x3", 2, 3, {1, 2, 3, 4, 5, 6}, {}},
      {"wide 2x5", 2, 5, Pseudo(10, 2), {}},
      {"square 6x6", 6, 6, Pseudo(36, 3), {}},
      {"rank one", 3, 3, {1, 2, 3, 2, 4, 6, 3, 6, 9}, {}},
      {"graded", 3, 3, {1e10, 1, 0, 1, 1e-5, 1, 0, 1, 1e-10}, {}},
  };
}

TEST(ComputeSvd, ReconstructsAndIsOrthonormal) {
  for (const Shape& c : RealShapes()) {
    const int m = c.m, n = c.n;
    // u holds A on entry and the m x n factor U on return, so the checks below compare against
    // c.a. w has n entries and v is n x n, whatever m is.
    Vec u = c.a, w(n), v(n * n), work(RealSvdWork(n));
    ASSERT_TRUE(ComputeSvd(u.data(), m, n, w.data(), v.data(), work.data())) << c.name;
    // The error grows with the largest entry and the larger dimension. For "graded" this allows
    // 1e-13 · 1e10 · 3 = 3e-3.
    const double tol = 1e-13 * std::max(1.0, MaxAbs(c.a)) * std::max(m, n);
    for (int j = 1; j < n; ++j) EXPECT_GE(w[j - 1], w[j]) << c.name;
    for (int j = 0; j < n; ++j) EXPECT_GE(w[j], 0.0) << c.name;
    // An m x n matrix has at most min(m, n) nonzero values. The rest must be exactly zero, such as
    // the last three of the 2 x 5 case.
    for (int j = std::min(m, n); j < n; ++j) EXPECT_EQ(w[j], 0.0) << c.name;
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) {
        double acc = 0;
        // v holds V itself, not its transpose, so the factor V'(k, j) is read as v[j * n + k].
        for (int k = 0; k < n; ++k) acc += u[i * n + k] * w[k] * v[j * n + k];
        EXPECT_NEAR(acc, c.a[i * n + j], tol) << c.name << " (" << i << "," << j << ")";
      }
    }
    // V'V = I.
    for (int p = 0; p < n; ++p) {
      for (int q = 0; q < n; ++q) {
        double acc = 0;
        for (int r = 0; r < n; ++r) acc += v[r * n + p] * v[r * n + q];
        // The columns have unit length whatever the size of A, so this tolerance is not scaled.
        EXPECT_NEAR(acc, p == q ? 1.0 : 0.0, 1e-13) << c.name;
      }
    }
    // Values alone agree with the full decomposition.
    Vec a2 = c.a, w2(n), work2(RealSvdWork(n));
    ASSERT_TRUE(ComputeSvd(a2.data(), m, n, w2.data(), nullptr, work2.data()));
    for (int j = 0; j < n; ++j) EXPECT_NEAR(w2[j], w[j], tol) << c.name;
  }
}

TEST(ComputeSvd, ExactSmallCases) {
  {
    // Zero matrix: zero values, U the leading identity columns, V = I.
    Vec a(6, 0.0), w(3), v(9), work(RealSvdWork(3));
    ASSERT_TRUE(ComputeSvd(a.data(), 2, 3, w.data(), v.data(), work.data()));
    EXPECT_EQ(w, Vec({0, 0, 0}));
    // U is 2 x 3 here. Two rows allow only two orthonormal columns, so the third is zero.
    EXPECT_EQ(a, Vec({1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(v, Vec({1, 0, 0, 0, 1, 0, 0, 0, 1}));
  }
  {
    // diag(1, 3): values (3, 1), columns of U and V exchanged.
    Vec a = {1, 0, 0, 3}, w(2), v(4), work(RealSvdWork(2));
    ASSERT_TRUE(ComputeSvd(a.data(), 2, 2, w.data(), v.data(), work.data()));
    EXPECT_EQ(w, Vec({3, 1}));
    // Each singular vector may come out with either sign, so only magnitudes are checked. The
    // products that follow must be +1, because a column of U and its partner in V have to change
    // sign together for U·S·V' to give back 1 and 3.
    EXPECT_EQ(std::fabs(a[1]), 1.0);
    EXPECT_EQ(std::fabs(a[2]), 1.0);
    EXPECT_EQ(a[1] * v[1], 1.0);
    EXPECT_EQ(a[2] * v[2], 1.0);
  }
  EXPECT_DOUBLE_EQ(ScaledHypot(3, 4), 5.0);
  EXPECT_EQ(ScaledHypot(0, 0), 0.0);
  // Squaring 1e300 directly would overflow to infinity, so the kernel has to scale before it
  // squares.
  EXPECT_DOUBLE_EQ(ScaledHypot(1e300, 1e300), 1e300 * std::sqrt(2.0));
}

// The values alone are the full decomposition's to the last bit, over the
// shapes, blocks of columns with partial tails, non-finite entries and a
// pass budget that runs out.
TEST(ComputeSingularValues, EqualTheFullDecompositionsBitForBit) {
  std::vector<Shape> shapes = RealShapes();
  shapes.push_back({"tall 23x11", 23, 11, Pseudo(23 * 11, 4), {}});
  shapes.push_back({"wide 9x20", 9, 20, Pseudo(9 * 20, 5), {}});
  shapes.push_back({"square 17x17", 17, 17, Pseudo(17 * 17, 6), {}});
  Vec inf = Pseudo(16, 9), nan = Pseudo(16, 10);
  // Each of these two matrices has one non-finite entry in its second row. The two kernels must
  // agree on the resulting values and on the returned flag.
  inf[5] = std::numeric_limits<double>::infinity();
  nan[6] = std::numeric_limits<double>::quiet_NaN();
  shapes.push_back({"infinite entry", 4, 4, inf, {}});
  shapes.push_back({"NaN entry", 4, 4, nan, {}});
  // The second budget allows a single pass, so that runs stopped early are compared as well.
  for (const int32_t passes : {kRealSvdPasses, 1}) {
    for (const Shape& c : shapes) {
      SCOPED_TRACE(c.name);
      // The two value arrays start with different fill values. An entry that both kernels left
      // unwritten would therefore fail the comparison instead of passing by accident.
      Vec full = c.a, values = c.a, w_full(c.n, -1.0), w(c.n, -2.0), work(RealSvdWork(c.n));
      const bool full_ok =
          ComputeSvd(full.data(), c.m, c.n, w_full.data(), nullptr, work.data(), passes);
      const bool ok = ComputeSingularValues(values.data(), c.m, c.n, w.data(), work.data(), passes);
      EXPECT_EQ(ok, full_ok);
      // Compares bytes because == would reject two identical NaNs and accept 0.0 against -0.0.
      for (int j = 0; j < c.n; ++j)
        EXPECT_EQ(std::memcmp(&w[j], &w_full[j], sizeof(double)), 0)
            << j << ": " << w[j] << " " << w_full[j];
    }
  }
}

TEST(ComputeSvd, ReportsNonConvergence) {
  const Vec a0 = Pseudo(16, 7);
  Vec a = a0, w(4), v(16), work(RealSvdWork(4));
  EXPECT_FALSE(ComputeSvd(a.data(), 4, 4, w.data(), v.data(), work.data(), 0));
  // Restores the input, since the previous call works in place even when it fails.
  a = a0;
  // One pass is not enough for this matrix, so running out partway must be reported just like a
  // budget of zero.
  EXPECT_FALSE(ComputeSvd(a.data(), 4, 4, w.data(), nullptr, work.data(), 1));
  Vec s(4), cwork(ComplexSingularValuesWork(4, 4));
  const Vec im = Pseudo(16, 8);
  // The values-only complex kernel reads its input through const pointers, so a0 can be passed
  // directly. The full decomposition below works in place and gets copies.
  EXPECT_FALSE(ComputeComplexSingularValues(a0.data(), im.data(), 4, 4, s.data(), cwork.data(), 0));
  Vec ar = a0, ai = im, ur(16), ui(16), vr(16), vi(16),
      zwork(ComplexSvdWork(4, 4, true, true, 4));
  EXPECT_FALSE(ComputeComplexSvd(ar.data(), ai.data(), 4, 4, s.data(), ur.data(), ui.data(), 4,
                                 vr.data(), vi.data(), 4, zwork.data(), 0));
}

TEST(ComputeComplexSingularValues, MatchTheFullDecomposition) {
  {
    // The only singular value of a 1 x 1 matrix is the modulus of its entry, |3 + 4i| = 5.
    Vec re = {3}, im = {4}, s(1), work(ComplexSingularValuesWork(1, 1));
    ASSERT_TRUE(ComputeComplexSingularValues(re.data(), im.data(), 1, 1, s.data(), work.data()));
    EXPECT_DOUBLE_EQ(s[0], 5.0);
  }
  const int shapes[][2] = {{3, 3}, {4, 2}, {2, 4}, {1, 3}};
  // Advances twice for each shape, so no two of the real and imaginary parts share a seed.
  unsigned seed = 11;
  for (const auto& sh : shapes) {
    const int m = sh[0], n = sh[1];
    const Vec re = Pseudo(m * n, seed++), im = Pseudo(m * n, seed++);
    Vec s(n), work(ComplexSingularValuesWork(m, n));
    ASSERT_TRUE(ComputeComplexSingularValues(re.data(), im.data(), m, n, s.data(), work.data()));
    // Asks for the full square factors, U as m x m and V as n x n, which makes m and n the column
    // counts passed below.
    Vec ar = re, ai = im, s2(n), ur(m * m), ui(m * m), vr(n * n), vi(n * n),
        zwork(ComplexSvdWork(m, n, true, true, n));
    ASSERT_TRUE(ComputeComplexSvd(ar.data(), ai.data(), m, n, s2.data(), ur.data(), ui.data(), m,
                                  vr.data(), vi.data(), n, zwork.data()));
    for (int j = 0; j < n; ++j) EXPECT_NEAR(s[j], s2[j], 1e-13) << m << "x" << n;
    // s has n entries even when m < n, and those past the rank limit must vanish.
    for (int j = std::min(m, n); j < n; ++j) EXPECT_NEAR(s[j], 0.0, 1e-15);
  }
}

// U (m x ku) diag(s) V^H (n x kv) against A over the first min(ku, kv) values.
void CheckComplexReconstruction(const char* name, int m, int n, int ku, int kv) {
  // The seeds depend on m and n alone, so the full and economy calls for one shape decompose the
  // same matrix. For 5 x 3 they are 138 and 228.
  const Vec re = Pseudo(m * n, 100 + m * 7 + n), im = Pseudo(m * n, 200 + m * 5 + n);
  // ku and kv are both the number of columns requested and the row strides of U and V. s has n
  // entries in either case.
  Vec ar = re, ai = im, s(n), ur(m * ku), ui(m * ku), vr(n * kv), vi(n * kv),
      work(ComplexSvdWork(m, n, true, true, kv));
  ASSERT_TRUE(ComputeComplexSvd(ar.data(), ai.data(), m, n, s.data(), ur.data(), ui.data(), ku,
                                vr.data(), vi.data(), kv, work.data()))
      << name;
  // In the calls below this equals min(m, n), so the truncated sum still has to rebuild A
  // completely.
  const int k = std::min(ku, kv);
  for (int j = 1; j < k; ++j) EXPECT_GE(s[j - 1], s[j]) << name;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      Cx acc = 0;
      // V enters conjugated because the product uses V^H.
      for (int t = 0; t < k; ++t)
        acc += Cx(ur[i * ku + t], ui[i * ku + t]) * s[t] *
               std::conj(Cx(vr[j * kv + t], vi[j * kv + t]));
      EXPECT_NEAR(acc.real(), re[i * n + j], 1e-13) << name;
      EXPECT_NEAR(acc.imag(), im[i * n + j], 1e-13) << name;
    }
  }
  // U^H U = I on the first ku columns.
  for (int p = 0; p < ku; ++p) {
    for (int q = 0; q < ku; ++q) {
      Cx acc = 0;
      for (int r = 0; r < m; ++r)
        acc += std::conj(Cx(ur[r * ku + p], ui[r * ku + p])) * Cx(ur[r * ku + q], ui[r * ku + q]);
      EXPECT_NEAR(std::abs(acc - (p == q ? 1.0 : 0.0)), 0.0, 1e-13) << name;
    }
  }
}

// The last two arguments are the column counts of U and V. Economy calls request min(m, n) columns
// of each, while full calls request m and n.
TEST(ComputeComplexSvd, ReconstructsOverShapes) {
  CheckComplexReconstruction("square full", 4, 4, 4, 4);
  CheckComplexReconstruction("tall full", 5, 3, 5, 3);
  CheckComplexReconstruction("tall economy", 5, 3, 3, 3);
  CheckComplexReconstruction("wide full", 2, 4, 2, 4);
  CheckComplexReconstruction("wide economy", 2, 4, 2, 2);
  CheckComplexReconstruction("row", 1, 3, 1, 3);
  CheckComplexReconstruction("1x1", 1, 1, 1, 1);
}

TEST(ComputeComplexSvd, PaddedRowPutsTheValueFirst) {
  // The row (3, 0, 4i) has norm sqrt(9 + 16) = 5, its only nonzero singular value. The other two
  // entries of s exist because n = 3, and they must follow it.
  Vec ar = {3, 0, 0}, ai = {0, 0, 4}, s(3), ur(1), ui(1), vr(9), vi(9),
      work(ComplexSvdWork(1, 3, true, true, 3));
  ASSERT_TRUE(ComputeComplexSvd(ar.data(), ai.data(), 1, 3, s.data(), ur.data(), ui.data(), 1,
                                vr.data(), vi.data(), 3, work.data()));
  // Neighbouring doubles near 5 are about 8.9e-16 apart, so this allows an error of one rounding
  // step.
  EXPECT_NEAR(s[0], 5.0, 1e-15);
  EXPECT_NEAR(s[1], 0.0, 1e-15);
  EXPECT_NEAR(s[2], 0.0, 1e-15);
}

}  // namespace
}  // namespace kvx
