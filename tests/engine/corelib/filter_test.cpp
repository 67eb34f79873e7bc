/*
 * These tests run BuiltinFilter on coefficients b and a, a signal x and, where given, an initial
 * state and a dimension, all pushed in that order. A table covers shapes, complex input, states
 * and errors. Separate tests cover state carried between calls, single precision, refused
 * integers, N-d signals and long states. On success the filtered signal is on top of the stack and
 * the final state, if requested, lies just below it.
 */
#include "engine/corelib/filter.h"

#include <cmath>
#include <limits>

#include "engine/core/error_codes.h"
#include "tests/engine/corelib/numeric_fixture.h"

namespace kvx {
namespace filter_test {
namespace {

// Elements are listed row by row: {1, 2, 3, 4} with two rows is [1 2; 3 4]. An empty im makes the
// matrix real.
struct Mat {
  int32_t rows, cols;
  std::vector<double> re, im;
};

// filter inputs b, a, x and optionally zi and dim.
struct Case {
  const char* name;
  std::vector<Mat> args;
  int nargout;
  // When this is an error code, y and zf are left empty and are not looked at.
  int want_rc;
  Mat y, zf;
};

class FilterTest : public NumericFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(FilterTest, MatchesTable) {
  const Case& c = GetParam();
  for (const Mat& m : c.args) Push(m.rows, m.cols, m.re, m.im);
  const int n = static_cast<int>(c.args.size());
  // The argument count is the number of matrices pushed, so a case leaves out trailing optional
  // inputs by listing fewer of them.
  ASSERT_EQ(BuiltinFilter(ctx, n, c.nargout), c.want_rc) << c.name;
  if (c.want_rc != kOk) return;
  // The inputs must be gone and just the requested outputs left, so a final state that nobody
  // asked for would fail here.
  ASSERT_EQ(Depth(), c.nargout) << c.name;
  // Shape and complexity are compared exactly and the numbers with a tolerance argument of 2. A
  // complex result with a zero imaginary part has to be spelled out as zeros in the table.
  const auto check = [&](int depth, const Mat& m, const char* what) {
    const NumericValue v = Read(depth);
    EXPECT_EQ(v.dims, (std::vector<uint32_t>{uint32_t(m.rows), uint32_t(m.cols)})) << c.name << what;
    ExpectNear(v.re, m.re, 2, what);
    EXPECT_EQ(v.complex, !m.im.empty()) << c.name << what;
    if (!m.im.empty()) ExpectNear(v.im, m.im, 2, what);
  };
  check(0, c.y, " y");
  if (c.nargout == 2) check(1, c.zf, " zf");
}

Mat R(std::vector<double> v) { return Mat{1, static_cast<int32_t>(v.size()), v, {}}; }
Mat S(double x) { return Mat{1, 1, {x}, {}}; }
// A 0 x 0 matrix fills the place of the initial state when a case gives a dimension but no state.
const Mat kNone{0, 0, {}, {}};

// With a = {1, -0.5}, y[n] = x[n] + 0.5 y[n-1], so three ones give 1, 1.5, 1.75. An initial state
// is added to the first outputs: with b = {1, 1}, x = {4, 5} and state 3, y is 4 + 3 = 7 and 5 + 4
// = 9, leaving 5. Several signals need one state column each, so 1 x 3 is accepted for three
// columns and 3 x 1 refused. A single signal takes a row or a column, and the final state copies
// that shape; without an initial state it is a column.
INSTANTIATE_TEST_SUITE_P(
    Filter, FilterTest,
    ::testing::Values(
        Case{"recursive", {S(1), R({1, -0.5}), R({1, 1, 1})}, 1, kOk, R({1, 1.5, 1.75}), {}},
        Case{"moving sum", {R({1, 1}), S(1), R({1, 2, 3})}, 1, kOk, R({1, 3, 5}), {}},
        Case{"normalised", {S(2), S(4), R({2, 4})}, 1, kOk, R({1, 2}), {}},
        Case{"final state", {R({1, 1}), S(1), R({1, 2, 3})}, 2, kOk, R({1, 3, 5}), S(3)},
        Case{"initial state", {R({1, 1}), S(1), R({4, 5}), S(3)}, 2, kOk, R({7, 9}), S(5)},
        Case{"columns", {R({1, 1}), S(1), Mat{2, 2, {1, 2, 3, 4}, {}}}, 1, kOk, Mat{2, 2, {1, 2, 4, 6}, {}}, {}},
        Case{"rows by dim", {R({1, 1}), S(1), Mat{2, 2, {1, 2, 3, 4}, {}}, kNone, S(2)}, 1, kOk,
             Mat{2, 2, {1, 3, 3, 7}, {}}, {}},
        Case{"state of columns", {R({1, 1}), S(1), Mat{2, 3, {1, 2, 3, 4, 5, 6}, {}}, R({1, 1, 1})}, 2, kOk,
             Mat{2, 3, {2, 3, 4, 5, 7, 9}, {}}, R({4, 5, 6})},
        Case{"state of columns wrong shape", {R({1, 1}), S(1), Mat{2, 3, {1, 2, 3, 4, 5, 6}, {}}, Mat{3, 1, {1, 1, 1}, {}}},
             1, kErrIncompSize, {}, {}},
        Case{"row state for one signal", {R({1, 1, 1}), S(1), R({1, 0, 0}), R({1, 2})}, 2, kOk, R({2, 3, 1}), R({0, 0})},
        Case{"column state for one signal", {R({1, 1, 1}), S(1), R({1, 0, 0}), Mat{2, 1, {1, 2}, {}}}, 2, kOk,
             R({2, 3, 1}), Mat{2, 1, {0, 0}, {}}},
        Case{"second order", {R({1}), R({1, -1, 0.25}), R({1, 0, 0, 0})}, 2, kOk, R({1, 1, 0.75, 0.5}),
             Mat{2, 1, {0.3125, -0.125}, {}}},
        Case{"complex a", {S(1), Mat{1, 2, {1, 0}, {0, 1}}, R({1, 0})}, 1, kOk, Mat{1, 2, {1, 0}, {0, -1}}, {}},
        Case{"complex a1", {S(2), Mat{1, 1, {0}, {2}}, R({1})}, 1, kOk, Mat{1, 1, {0}, {-1}}, {}},
        Case{"complex x", {R({1, 1}), S(1), Mat{1, 2, {1, 2}, {1, 0}}}, 2, kOk, Mat{1, 2, {1, 3}, {1, 1}}, Mat{1, 1, {2}, {0}}},
        Case{"complex state only", {S(1), R({1, -0.5}), R({1, 0}), Mat{1, 1, {0}, {1}}}, 2, kOk,
             Mat{1, 2, {1, 0.5}, {1, 0.5}}, Mat{1, 1, {0.25}, {0.25}}},
        Case{"matrix b", {Mat{2, 2, {1, 2, 3, 4}, {}}, S(1), S(1)}, 1, kErrNonScalarArg, {}, {}},
        Case{"empty b", {kNone, S(1), S(1)}, 1, kErrNonScalarArg, {}, {}},
        Case{"dim 0", {S(1), S(1), R({1, 2}), kNone, S(0)}, 1, kErrBadDim, {}, {}},
        Case{"dim 1.5", {S(1), S(1), R({1, 2}), kNone, S(1.5)}, 1, kErrBadDim, {}, {}},
        Case{"dim 3", {R({1, 1}), S(1), R({1, 2}), kNone, S(3)}, 1, kOk, R({1, 2}), {}}));

// The state returned for {1, 2, 3} has to make the next block continue as if the signal had never
// been cut.
TEST_F(NumericFixture, FilterFeedsStateBackExactly) {
  // Two blocks with the state carried over equal one pass over the whole.
  const std::vector<double> b{0.2, 0.3, 0.1}, a{1, -0.4, 0.2};
  PushRowVec(b);
  PushRowVec(a);
  // This single pass over all six samples is the reference for the two blocks below.
  PushRowVec({1, 2, 3, 4, 5, 6});
  ASSERT_EQ(BuiltinFilter(ctx, 3, 1), kOk);
  const std::vector<double> whole = Read().re;
  PopValue(ctx);
  PushRowVec(b);
  PushRowVec(a);
  PushRowVec({1, 2, 3});
  ASSERT_EQ(BuiltinFilter(ctx, 3, 2), kOk);
  std::vector<double> joined = Read().re;
  PopValue(ctx);  // zf stays on top
  const NumericValue zf = Read();
  PopValue(ctx);
  PushRowVec(b);
  PushRowVec(a);
  PushRowVec({4, 5, 6});
  // The state goes back in with the very shape it was returned in, so this also checks that the
  // output shape is accepted as input.
  Push(zf.dims[0], zf.dims[1], zf.re);
  ASSERT_EQ(BuiltinFilter(ctx, 4, 1), kOk);
  const std::vector<double> second = Read().re;
  joined.insert(joined.end(), second.begin(), second.end());
  // The comparison is exact, without tolerance. Rounding must not depend on where the signal is
  // split, so a kernel that reorders its sums near a block's edge would fail.
  EXPECT_EQ(joined, whole);
}

// The coefficients are doubles and the signal is single, and the result must be single.
TEST_F(NumericFixture, FilterKeepsSinglePrecision) {
  PushScalar(1);
  PushScalar(1);
  PushSingleRow({1, 2});
  ASSERT_EQ(BuiltinFilter(ctx, 3, 1), kOk);
  float* re = nullptr;
  float* im = nullptr;
  int64_t count = 0;
  DimsOut out;
  // The element count is the one dimension detail asked for; the other fields of DimsOut keep
  // their defaults.
  out.count = &count;
  ASSERT_EQ(GetSingleArray(ctx, 0, out, &re, &im), kOk);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(re[0], 1.0f);
  EXPECT_EQ(re[1], 2.0f);
  // A null imaginary pointer is how a real array shows itself here.
  EXPECT_EQ(im, nullptr);
}

TEST_F(NumericFixture, FilterRefusesIntegerSignal) {
  PushScalar(1);
  PushScalar(1);
  PushInt8Row({5});
  EXPECT_EQ(BuiltinFilter(ctx, 3, 1), kErrWrongType);
  // A refused call leaves all three arguments on the stack.
  EXPECT_EQ(Depth(), 3);
}

// A leading zero in a is not reported as an error. Normalising by it yields infinities or NaNs,
// and every output element must show that.
TEST_F(NumericFixture, FilterZeroLeadingCoefficientGivesNonFinite) {
  PushScalar(1);
  PushRowVec({0, 1});
  PushRowVec({1, 2});
  ASSERT_EQ(BuiltinFilter(ctx, 3, 1), kOk);
  for (double y : Read().re) EXPECT_FALSE(std::isfinite(y));
}

TEST_F(NumericFixture, FilterAlongColumnsOfNdArray) {
  // 2 x 1 x 2 array: the signals run along the first dimension.
  double* re = nullptr;
  const int32_t dims[3] = {2, 1, 2};
  PushRowVec({1, 1});
  PushScalar(1);
  ASSERT_EQ(PushNDArray(ctx, 3, dims, &re, nullptr), kOk);
  // The last two dimensions vary fastest within a page and pages follow each other, so each column
  // signal takes two neighbouring elements here.
  re[0] = 1, re[1] = 2, re[2] = 10, re[3] = 20;  // pages [1;2] and [10;20]
  ASSERT_EQ(BuiltinFilter(ctx, 3, 2), kOk);
  // Each page is filtered from a fresh zero state: 1, 2 + 1 = 3, then 10, 20 + 10 = 30. If the
  // state leaked from the first page, the third value would be 12.
  EXPECT_EQ(Read().re, (std::vector<double>{1, 3, 10, 30}));
  const NumericValue zf = Read(1);
  // One delay by two signals gives a 1 x 2 state, which holds the last input of each page.
  EXPECT_EQ(zf.dims, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(zf.re, (std::vector<double>{2, 20}));
}

}  // namespace
}  // namespace filter_test
}  // namespace kvx

namespace kvx {
namespace filter_test {
namespace {

// Orders beyond the short-state kernels: a pure delay and a long recursion.
TEST_F(NumericFixture, FilterLongStates) {
  // Here y[n] = x[n] + x[n-6], so the first six outputs equal the input, then 7 + 1 = 8 and 8 + 2
  // = 10. The state holds the six inputs still waiting to be added, 3 to 8.
  PushRowVec({1, 0, 0, 0, 0, 0, 1});
  PushScalar(1);
  PushRowVec({1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(BuiltinFilter(ctx, 3, 2), kOk);
  EXPECT_EQ(Read().re, (std::vector<double>{1, 2, 3, 4, 5, 6, 8, 10}));
  EXPECT_EQ(Read(1).re, (std::vector<double>{3, 4, 5, 6, 7, 8}));
  // The two pops remove the signal and the state, so the second filter starts with an empty stack.
  PopValue(ctx);
  PopValue(ctx);
  PushScalar(1);
  // This is y[n] = x[n] + 0.5 y[n-5]. A unit impulse comes back as 0.5 at sample 5 and 0.25 at
  // sample 10, counted from zero, with zeros between.
  PushRowVec({1, 0, 0, 0, 0, -0.5});
  PushRowVec({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(BuiltinFilter(ctx, 3, 1), kOk);
  EXPECT_EQ(Read().re, (std::vector<double>{1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.25}));
}

}  // namespace
}  // namespace filter_test
}  // namespace kvx
