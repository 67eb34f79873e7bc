// The layout converters between the engine's row-major split blocks and
// LAPACK's column-major interleaved arrays.
#include "numeric/linalg/lapack/lapack_layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kvx {
namespace {

using V = std::vector<double>;

TEST(LapackLayout, RealRoundTripsWithLeadingDimension) {
  const V a = {1, 2, 3, 4, 5, 6};  // engine 2 x 3
  V full(12, -1);
  CopyRealToColMajorLd(a.data(), full.data(), 4, 2, 3);
  EXPECT_EQ(full, (V{1, 4, -1, -1, 2, 5, -1, -1, 3, 6, -1, -1}));  // rows 2 and 3 untouched
  V back(6, 0);
  CopyColMajorToRealLd(full.data(), 4, back.data(), 2, 3);
  EXPECT_EQ(back, a);
  V plain(6);
  CopyRealToColMajor(a.data(), plain.data(), 2, 3);
  EXPECT_EQ(plain, (V{1, 4, 2, 5, 3, 6}));
  V compact(6);
  CompactColMajorLd(full.data(), 4, compact.data(), 2, 3);
  EXPECT_EQ(compact, plain);
}

// Shapes around the 4 x 4 blocks and 32 x 32 tiles the copies move at a
// time, with a leading dimension past the rows: every element lands at its
// place, the padding rows stay as they were, and the round trip gives the
// input back.
TEST(LapackLayout, RealCopiesOfBlockAndTileEdges) {
  struct Shape {
    int32_t m, n, ld;
  };
  for (const Shape sh : {Shape{1, 1, 1}, Shape{1, 7, 1}, Shape{7, 1, 9}, Shape{3, 5, 3},
                         Shape{4, 4, 4}, Shape{5, 9, 6}, Shape{33, 31, 33}, Shape{64, 37, 70},
                         Shape{67, 66, 67}}) {
    SCOPED_TRACE(testing::Message() << sh.m << " x " << sh.n << " ld " << sh.ld);
    V a(size_t(sh.m) * sh.n);
    for (size_t k = 0; k < a.size(); ++k) a[k] = 0.5 + double(k);
    V col(size_t(sh.ld) * sh.n, -1);
    CopyRealToColMajorLd(a.data(), col.data(), sh.ld, sh.m, sh.n);
    for (int32_t j = 0; j < sh.n; ++j)
      for (int32_t i = 0; i < sh.ld; ++i)
        ASSERT_EQ(col[size_t(j) * sh.ld + i], i < sh.m ? a[size_t(i) * sh.n + j] : -1.0)
            << i << ", " << j;
    V back(a.size(), 0);
    CopyColMajorToRealLd(col.data(), sh.ld, back.data(), sh.m, sh.n);
    EXPECT_EQ(back, a);
  }
}

TEST(LapackLayout, TransposesAndConjugates) {
  const V re = {1, 2, 3, 4, 5, 6};  // engine 2 x 3
  const V im = {7, 8, 9, 10, 11, 12};
  std::vector<LapackComplex> t(6);
  CopySplitToInterleavedConjAsTransposed(re.data(), im.data(), t.data(), 2, 3);
  EXPECT_EQ(t[1].re, 2);  // col 3 x 2 of the conjugate transpose
  EXPECT_EQ(t[1].im, -8);
  std::vector<LapackComplex> ld(8);
  CopySplitToInterleavedConjAsTransposedLd(re.data(), nullptr, ld.data(), 4, 2, 3);
  EXPECT_EQ(ld[4].re, 4);  // row 1 of the engine matrix starts column 1 of the transpose
  EXPECT_EQ(ld[4].im, 0);
  V r(6), i(6);
  CopyInterleavedToSplitConjLd(ld.data(), 4, r.data(), i.data(), 3, 2);
  EXPECT_EQ(r, (V{1, 2, 3, 4, 5, 6}));
  CopyInterleavedToSplitConj(t.data(), r.data(), i.data(), 3, 2);
  EXPECT_EQ(i, (V{7, 8, 9, 10, 11, 12}));
}

TEST(LapackLayout, TrianglesAndPermutedRows) {
  const V col = {1, 2, 3, 4};  // col 2 x 2: [1 3; 2 4]
  V out(4);
  ExtractRealUpper(col.data(), out.data(), 2, 2);
  EXPECT_EQ(out, (V{1, 3, 0, 4}));
  ExtractRealLower(col.data(), out.data(), 2, 2);
  EXPECT_EQ(out, (V{1, 0, 2, 4}));
  const LapackInt perm[2] = {1, 0};
  ExtractRealLowerPermuted(col.data(), out.data(), 2, 2, perm);
  EXPECT_EQ(out, (V{2, 4, 1, 0}));
  V d(6);
  const V vec = {7, 8};
  MakeRealDiagonal(vec.data(), d.data(), 3, 2);
  EXPECT_EQ(d, (V{7, 0, 0, 8, 0, 0}));
  FillWithInf(d.data(), 3, 2);
  EXPECT_EQ(d, V(6, std::numeric_limits<double>::infinity()));
}

// wi = (0, 2, -2): a real first column and a conjugate pair in the others.
TEST(LapackLayout, UnpacksConjugateEigenvectorPairs) {
  const V vr = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // col 3 x 3
  const V wi = {0, 2, -2};
  V re(9), im(9);
  UnpackRealEigenvectors(vr.data(), wi.data(), re.data(), im.data(), 3);
  EXPECT_EQ(re, (V{1, 4, 4, 2, 5, 5, 3, 6, 6}));
  EXPECT_EQ(im, (V{0, 7, -7, 0, 8, -8, 0, 9, -9}));
  const V nan_wi = {std::numeric_limits<double>::quiet_NaN(), 0, 0};
  UnpackRealEigenvectors(vr.data(), nan_wi.data(), re.data(), im.data(), 3);
  EXPECT_EQ(im, V(9, 0));
}

}  // namespace
}  // namespace kvx
