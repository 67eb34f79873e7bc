/*
 * Checks the builtins that collapse or accumulate an array along one dimension, plus covariance
 * and trace. The dimension helper is tested first, by itself, since its counts describe how such a
 * walk moves through storage. The other tests are mostly tables whose rows push an array and
 * optional scalar arguments, call a builtin with a selector and an argument count, and state the
 * expected status, class, dimensions and elements. One test instead runs the same data as real and
 * as complex and compares the two results.
 */
#include "engine/corelib/reductions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/operating_dimension.h"
#include "tests/engine/corelib/corelib_test_support.h"

namespace kvx {
namespace reductions_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The selector is a case-sensitive letter: 'm' is the mean and 'M' the moment. The count n
// includes the array itself, so sum(x,2) is called with n = 2.
auto Red(int sel, int n) {
  return [=](EngineContext* c) { return BuiltinReduction(c, sel, n); };
}
auto Mat(int32_t r, int32_t cols, Doubles v, Doubles im = {}) {
  return [=](EngineContext* c) { PushM(c, r, cols, v, im); };
}
// A matrix followed by scalar arguments.
auto MatArgs(int32_t r, int32_t cols, Doubles v, Doubles args) {
  // The scalars go on after the matrix in the order given, so the count passed to the builtin must
  // be one more than the length of args.
  return [=](EngineContext* c) {
    PushM(c, r, cols, v);
    for (double a : args) PushS(c, a);
  };
}

// Dimensions are zero-based here, unlike the one-based argument of the builtins. Columns are
// adjacent in storage, rows lie 3 apart and pages 2 * 3 = 6 apart, which gives the strides 1, 3
// and 6. In each row outer * stride * length is 24, the element count, so a walk covers the whole
// array. A dimension past the last has length 1 and a stride of 24.
TEST(OperatingDimensionCounts, LinearOrder) {
  const uint32_t dims[3] = {2, 3, 4};
  struct Row {
    int32_t dim, chosen;
    int64_t outer, stride, length;
  };
  for (const Row& r : {Row{-1, 0, 4, 3, 2}, Row{0, 0, 4, 3, 2}, Row{1, 1, 8, 1, 3},
                       Row{2, 2, 1, 6, 4}, Row{5, 5, 1, 24, 1}}) {
    // The function writes the chosen dimension back through the pointer, so it gets a copy and
    // r.dim stays intact for the failure messages.
    int32_t d = r.dim;
    const DimensionCounts c = OperatingDimension(3, dims, &d);
    EXPECT_EQ(d, r.chosen);
    EXPECT_EQ(c.outer, r.outer) << r.dim;
    EXPECT_EQ(c.stride, r.stride) << r.dim;
    EXPECT_EQ(c.length, r.length) << r.dim;
  }
  // With -1 the first dimension that isn't of length 1 is chosen: index 1 for a 1 x 5 row.
  const uint32_t row[2] = {1, 5};
  int32_t d = -1;
  const DimensionCounts c = OperatingDimension(2, row, &d);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(c.length, 5);
  EXPECT_EQ(c.stride, 1);
}

// A plain [] collapses to a scalar: 0 for a sum, 1 for a product, and NaN where a mean or a middle
// value would be needed. Naming dimension 1 keeps the result an empty 0 x 0 instead. A dimension
// beyond the array's own has length 1, so summing along it returns x unchanged. The complex
// product is (1+1i)^2 = 2i, hence real part 0 and imaginary part 2. Integer, single and logical
// input is refused instead of being converted.
TEST(Reduction, SumProdMeanAndShapes) {
  RunCases({
      {"sum([])", Mat(0, 0, {}), Red('s', 1), kOk, "double", {1, 1}, {0}},
      {"prod([])", Mat(0, 0, {}), Red('p', 1), kOk, "double", {1, 1}, {1}},
      {"mean([])", Mat(0, 0, {}), Red('m', 1), kOk, "double", {1, 1}, {kNaN}},
      {"median([])", Mat(0, 0, {}), Red('d', 1), kOk, "double", {1, 1}, {kNaN}},
      {"var([])", Mat(0, 0, {}), Red('v', 1), kOk, "double", {1, 1}, {kNaN}},
      {"sum([],1)", MatArgs(0, 0, {}, {1}), Red('s', 2), kOk, "double", {0, 0}, {}},
      {"sum([1 2;3 4])", Mat(2, 2, {1, 2, 3, 4}), Red('s', 1), kOk, "double", {1, 2}, {4, 6}},
      {"sum([1 2;3 4],2)", MatArgs(2, 2, {1, 2, 3, 4}, {2}), Red('s', 2), kOk, "double", {2, 1},
       {3, 7}},
      {"sum([1 2 3])", Mat(1, 3, {1, 2, 3}), Red('s', 1), kOk, "double", {1, 1}, {6}},
      {"sum([1;2;3])", Mat(3, 1, {1, 2, 3}), Red('s', 1), kOk, "double", {1, 1}, {6}},
      {"sum(x,3) is x", MatArgs(2, 2, {1, 2, 3, 4}, {3}), Red('s', 2), kOk, "double", {2, 2},
       {1, 2, 3, 4}},
      {"sum(x,0)", MatArgs(2, 2, {1, 2, 3, 4}, {0}), Red('s', 2), kErrBadDim},
      {"sum(x,1.5)", MatArgs(2, 2, {1, 2, 3, 4}, {1.5}), Red('s', 2), kErrNonIntArg},
      {"prod([1 2;3 4])", Mat(2, 2, {1, 2, 3, 4}), Red('p', 1), kOk, "double", {1, 2}, {3, 8}},
      {"mean([1 2;3 4],2)", MatArgs(2, 2, {1, 2, 3, 4}, {2}), Red('m', 2), kOk, "double", {2, 1},
       {1.5, 3.5}},
      {"sum([1+2i 3-1i])", Mat(1, 2, {1, 3}, {2, -1}), Red('s', 1), kOk, "double", {1, 1}, {4},
       {1}},
      {"prod([1+1i 1+1i])", Mat(1, 2, {1, 1}, {1, 1}), Red('p', 1), kOk, "double", {1, 1}, {0},
       {2}},
      {"sum(int8)", [](EngineContext* c) { PushInt(c, 1, 2, 1, false, {1, 2}); }, Red('s', 1),
       kErrWrongType46},
      {"sum(single(1))", [](EngineContext* c) { PushSingle(c, 1, 1, {1}); }, Red('s', 1),
       kErrWrongType46},
      {"sum(true)", [](EngineContext* c) { PushBools(c, 1, 1, {1}); }, Red('s', 1),
       kErrWrongType46},
      {"bad selector", Mat(1, 1, {1}), Red('z', 1), kErrIllegal},
  });
}

TEST(Reduction, NdArrays) {
  // 2 x 3 x 4 of 1..24 in storage order.
  Doubles v(24);
  for (int k = 0; k < 24; ++k) v[k] = k + 1;
  auto Nd = [=](Doubles args) {
    return [=](EngineContext* c) {
      PushND(c, {2, 3, 4}, v);
      for (double a : args) PushS(c, a);
    };
  };
  // Along the third dimension: element (r, c) sums v[c + 3 r + 6 k].
  Doubles s3(6);
  // Element e of the first page holds e + 1 and each later page adds 6, so the sum over four pages
  // is 4(e + 1) + 36. For e = 0 that is 1 + 7 + 13 + 19 = 40.
  for (int e = 0; e < 6; ++e) s3[e] = 4 * (e + 1) + 6 * (0 + 1 + 2 + 3);
  Doubles s1(12);  // along the rows: pairs 3 apart in each page
  // Adds the two rows of each page, for example 1 + 4 = 5 for the first element.
  for (int p = 0; p < 4; ++p)
    for (int c = 0; c < 3; ++c) s1[3 * p + c] = v[6 * p + c] + v[6 * p + 3 + c];
  // Along dimension 5 each slice has one element: a sum returns it unchanged, but the variance
  // with weight 0 divides by 1 - 1 = 0, so all 24 results are NaN.
  RunCases({
      {"sum(x,3)", Nd({3}), Red('s', 2), kOk, "double", {2, 3}, s3},
      {"sum(x)", Nd({}), Red('s', 1), kOk, "double", {1, 3, 4}, s1},
      {"sum(x,5)", Nd({5}), Red('s', 2), kOk, "double", {2, 3, 4}, v},
      {"var(x,0,5)", Nd({0, 5}), Red('v', 3), kOk, "double", {2, 3, 4},
       Doubles(24, kNaN)},
  });
}

// An even count averages the two middle values, so [4 1 3 2] gives (2 + 3) / 2 = 2.5. NaN is
// neither skipped nor passed on by rule: [NaN 1 2] gives 2, where skipping it would give 1.5. The
// row with three NaNs pins that the selection terminates on values that don't compare. For complex
// input the median is that of the real parts, with an imaginary part of zero.
TEST(Reduction, MedianVarMoments) {
  // The variance of [1 2 3 4] has squared deviations that add up to 5: weight 0 divides by n - 1
  // for 5/3, weight 1 by n for 1.25. Complex deviations count by squared magnitude, so 1i and -1i
  // give 2 / 1 = 2, a real number. Moments are taken about the mean and divided by n, so order 1
  // is 0. Kurtosis divides the fourth moment by the squared variance with weight 1: 2.5625 /
  // 1.5625 = 1.64. A constant input makes the skewness 0 / 0, hence NaN.
  RunCases({
      {"median([3 1 2])", Mat(1, 3, {3, 1, 2}), Red('d', 1), kOk, "double", {1, 1}, {2}},
      {"median([4 1 3 2])", Mat(1, 4, {4, 1, 3, 2}), Red('d', 1), kOk, "double", {1, 1}, {2.5}},
      {"median([5])", Mat(1, 1, {5}), Red('d', 1), kOk, "double", {1, 1}, {5}},
      {"median([2 2 2 2])", Mat(1, 4, {2, 2, 2, 2}), Red('d', 1), kOk, "double", {1, 1}, {2}},
      {"median of 7 values", Mat(1, 7, {9, 1, 8, 2, 7, 3, 5}), Red('d', 1), kOk, "double", {1, 1},
       {5}},
      {"median([NaN 1 2])", Mat(1, 3, {kNaN, 1, 2}), Red('d', 1), kOk, "double", {1, 1}, {2}},
      {"median([NaN NaN NaN 1]) ends", Mat(1, 4, {kNaN, kNaN, kNaN, 1}), Red('d', 1), kOk,
       "double", {1, 1}, {kNaN}},
      {"median of columns", Mat(3, 2, {1, 6, 3, 4, 2, 5}), Red('d', 1), kOk, "double", {1, 2},
       {2, 5}},
      {"median complex writes a zero imaginary part", Mat(1, 3, {3, 1, 2}, {9, 9, 9}),
       Red('d', 1), kOk, "double", {1, 1}, {2}, {0}},
      {"var([1 2 3 4])", Mat(1, 4, {1, 2, 3, 4}), Red('v', 1), kOk, "double", {1, 1}, {5.0 / 3}},
      {"var([1 2 3 4],1)", MatArgs(1, 4, {1, 2, 3, 4}, {1}), Red('v', 2), kOk, "double", {1, 1},
       {1.25}},
      {"var(7)", Mat(1, 1, {7}), Red('v', 1), kOk, "double", {1, 1}, {kNaN}},
      {"var([1 2;3 5],0,2)", MatArgs(2, 2, {1, 2, 3, 5}, {0, 2}), Red('v', 3), kOk, "double",
       {2, 1}, {0.5, 2}},
      {"std([2 4],1)", MatArgs(1, 2, {2, 4}, {1}), Red('t', 2), kOk, "double", {1, 1}, {1}},
      {"var of complex is real", Mat(1, 2, {0, 0}, {1, -1}), Red('v', 1), kOk, "double", {1, 1},
       {2}},
      {"moment(x,0)", MatArgs(1, 3, {1, 5, 9}, {0}), Red('M', 2), kOk, "double", {1, 1}, {1}},
      {"moment(x,1)", MatArgs(1, 3, {1, 5, 9}, {1}), Red('M', 2), kOk, "double", {1, 1}, {0}},
      {"moment([1 2 3],3)", MatArgs(1, 3, {1, 2, 3}, {3}), Red('M', 2), kOk, "double", {1, 1},
       {0}},
      {"moment([1 2 3],2)", MatArgs(1, 3, {1, 2, 3}, {2}), Red('M', 2), kOk, "double", {1, 1},
       {2.0 / 3}},
      {"moment(x,-1)", MatArgs(1, 3, {1, 2, 3}, {-1}), Red('M', 2), kErrOutOfRangeArg},
      {"moment complex order 0", [](EngineContext* c) { PushM(c, 1, 2, {1, 2}, {1, 0}); PushS(c, 0); },
       Red('M', 2), kOk, "double", {1, 1}, {1}, {0}},
      {"skewness([1 2 3])", Mat(1, 3, {1, 2, 3}), Red('e', 1), kOk, "double", {1, 1}, {0}},
      {"kurtosis([1 2 3 4])", Mat(1, 4, {1, 2, 3, 4}), Red('k', 1), kOk, "double", {1, 1},
       {(2 * (2.25 * 2.25) + 2 * (0.25 * 0.25)) / (1.25 * 1.25) / 4}},
      {"skewness of a constant", Mat(1, 2, {3, 3}), Red('e', 1), kOk, "double", {1, 1}, {kNaN}},
  });
}

// The data is lopsided on purpose of the comparison: symmetric values would have a skewness of 0
// and couldn't reveal a wrong sign or scale.
TEST(Reduction, ComplexMomentsMatchRealOnTheRealAxis) {
  // A complex x with zero imaginary parts gives the real results.
  const Doubles x = {1, 2, 4, 8};
  for (int sel : {'e', 'k'}) {
    CorelibFixture f;
    PushM(f.ctx, 1, 4, x);
    ASSERT_EQ(BuiltinReduction(f.ctx, sel, 1), kOk);
    // Kept as a plain double because the second run uses the same context.
    const double real = ReadResult(f.ctx).re[0];
    PushM(f.ctx, 1, 4, x, {0, 0, 0, 0});
    ASSERT_EQ(BuiltinReduction(f.ctx, sel, 1), kOk);
    const ResultRead r = ReadResult(f.ctx);
    // A small tolerance is allowed, since complex arithmetic may round differently from real
    // arithmetic.
    EXPECT_NEAR(r.re[0], real, 1e-12) << char(sel);
    EXPECT_NEAR(r.im[0], 0, 1e-12) << char(sel);
  }
}

// Selector 0 adds and 1 multiplies. The result keeps the input's shape, so [] stays 0 x 0 where
// sum([]) gives a scalar 0. The default runs down the columns: cumprod of [1 2;3 4] leaves the
// first row and makes the second 1 * 3 and 2 * 4.
TEST(Cumulative, SumsAndProductsInPlace) {
  auto Cum = [](int sel, int n) { return [=](EngineContext* c) { return BuiltinCumulative(c, sel, n); }; };
  RunCases({
      {"cumsum([1 2 3])", Mat(1, 3, {1, 2, 3}), Cum(0, 1), kOk, "double", {1, 3}, {1, 3, 6}},
      {"cumprod([1 2;3 4])", Mat(2, 2, {1, 2, 3, 4}), Cum(1, 1), kOk, "double", {2, 2},
       {1, 2, 3, 8}},
      {"cumsum([1 2;3 4],2)", MatArgs(2, 2, {1, 2, 3, 4}, {2}), Cum(0, 2), kOk, "double", {2, 2},
       {1, 3, 3, 7}},
      {"cumsum(x,5) is x", MatArgs(2, 2, {1, 2, 3, 4}, {5}), Cum(0, 2), kOk, "double", {2, 2},
       {1, 2, 3, 4}},
      {"cumsum([])", Mat(0, 0, {}), Cum(0, 1), kOk, "double", {0, 0}, {}},
      {"cumsum complex", Mat(1, 2, {1, 2}, {1, 1}), Cum(0, 1), kOk, "double", {1, 2}, {1, 3},
       {1, 2}},
      {"cumprod complex", Mat(1, 2, {1, 1}, {1, 1}), Cum(1, 1), kOk, "double", {1, 2}, {1, 0},
       {1, 2}},
      {"cumsum(x,0)", MatArgs(1, 2, {1, 2}, {0}), Cum(0, 2), kErrBadDim},
      {"cumsum('a')", [](EngineContext* c) { PushStr(c, "a"); }, Cum(0, 1), kErrWrongType46},
  });
}

// Selector 0 is any and 1 is all; on [] they give 0 and 1. NaN counts as true, and so does a zero
// real part with a nonzero imaginary one. The value 1LL << 40 has only zeros in its low 32 bits,
// so a test that looked at just that half would wrongly call it false.
TEST(AnyAll, TruthOfEveryClass) {
  auto AA = [](int sel, int n) { return [=](EngineContext* c) { return BuiltinAnyAll(c, sel, n); }; };
  RunCases({
      {"any([])", Mat(0, 0, {}), AA(0, 1), kOk, "logical", {1, 1}, {0}},
      {"all([])", Mat(0, 0, {}), AA(1, 1), kOk, "logical", {1, 1}, {1}},
      {"any(int8([0 3]))", [](EngineContext* c) { PushInt(c, 1, 2, 1, false, {0, 3}); }, AA(0, 1),
       kOk, "logical", {1, 1}, {1}},
      {"all(int64 high word)", [](EngineContext* c) { PushInt(c, 1, 2, 8, false, {1LL << 40, 1}); },
       AA(1, 1), kOk, "logical", {1, 1}, {1}},
      {"any(NaN)", Mat(1, 1, {kNaN}), AA(0, 1), kOk, "logical", {1, 1}, {1}},
      {"all(NaN)", Mat(1, 1, {kNaN}), AA(1, 1), kOk, "logical", {1, 1}, {1}},
      {"all([1 0;1 1])", Mat(2, 2, {1, 0, 1, 1}), AA(1, 1), kOk, "logical", {1, 2}, {1, 0}},
      {"any([0 0;0 1],2)", MatArgs(2, 2, {0, 0, 0, 1}, {2}), AA(0, 2), kOk, "logical", {2, 1},
       {0, 1}},
      {"any(0+1i)", Mat(1, 1, {0}, {1}), AA(0, 1), kOk, "logical", {1, 1}, {1}},
      {"all('ab')", [](EngineContext* c) { PushStr(c, "ab"); }, AA(1, 1), kOk, "logical", {1, 1},
       {1}},
      {"any(single(1))", [](EngineContext* c) { PushSingle(c, 1, 1, {1}); }, AA(0, 1),
       kErrWrongType46},
      {"any(x,0)", MatArgs(1, 1, {1}, {0}), AA(0, 2), kErrBadDim},
  });
}

TEST(CovTrace, MatrixStatistics) {
  // The products of the deviations add up to 8, 14 and 26; dividing by rows - 1 = 2 gives 4, 7 and
  // 13, and weight 1 divides by 3 instead. A NaN weight acts like 1. A 1 x 3 input is taken as
  // three columns with one observation each, not as a vector, so the result is a 3 x 3 matrix of
  // zeros.
  auto Cov = [](int n) { return [=](EngineContext* c) { return BuiltinCov(c, n); }; };
  // Only the diagonal counts, and a non-square matrix is allowed: for 2x3 it is 1 + 5 = 6. The
  // imaginary 5s off the diagonal are there to expose a wrong stride. When the imaginary parts
  // cancel, as 1 and -1 do, the result is real.
  auto Tr = [](EngineContext* c) { return BuiltinTrace(c); };
  // Columns [1 3 5] and [2 4 9]: means 3 and 5; deviations [-2 0 2], [-3 -1 4].
  RunCases({
      {"cov([1 2;3 4;5 9])", Mat(3, 2, {1, 2, 3, 4, 5, 9}), Cov(1), kOk, "double", {2, 2},
       {4, 7, 7, 13}},
      {"cov(x,1)", MatArgs(3, 2, {1, 2, 3, 4, 5, 9}, {1}), Cov(2), kOk, "double", {2, 2},
       {8.0 / 3, 14.0 / 3, 14.0 / 3, 26.0 / 3}},
      {"cov(x,NaN) divides by rows", MatArgs(3, 2, {1, 2, 3, 4, 5, 9}, {kNaN}), Cov(2), kOk,
       "double", {2, 2}, {8.0 / 3, 14.0 / 3, 14.0 / 3, 26.0 / 3}},
      {"cov([1 2 3])", Mat(1, 3, {1, 2, 3}), Cov(1), kOk, "double", {3, 3}, Doubles(9, 0.0)},
      {"cov complex", Mat(2, 1, {0, 0}, {1, -1}), Cov(1), kOk, "double", {1, 1}, {2}},
      {"cov('a')", [](EngineContext* c) { PushStr(c, "a"); }, Cov(1), kErrWrongType46},
      {"trace([1 2 3;4 5 6])", Mat(2, 3, {1, 2, 3, 4, 5, 6}), Tr, kOk, "double", {1, 1}, {6}},
      {"trace([])", Mat(0, 0, {}), Tr, kOk, "double", {1, 1}, {0}},
      {"trace complex", Mat(2, 2, {1, 0, 0, 1}, {1, 5, 5, 2}), Tr, kOk, "double", {1, 1}, {2},
       {3}},
      {"trace complex with a zero sum is real", Mat(2, 2, {1, 0, 0, 1}, {1, 5, 5, -1}), Tr, kOk,
       "double", {1, 1}, {2}},
      {"trace(int8)", [](EngineContext* c) { PushInt(c, 1, 1, 1, false, {1}); }, Tr,
       kErrWrongType46},
  });
}

}  // namespace
}  // namespace reductions_test
}  // namespace kvx
