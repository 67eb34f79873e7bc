/*
 * These tests check min/max over one array or two, find and nnz through tables of cases. Small
 * factories return closures that push arguments or call a builtin, and RunCases combines a push
 * closure, a call closure and the expected code, class, dimensions and values. Builtins with
 * several outputs are called directly, because each output has to be read at its own depth, the
 * first on top. Arrays are written row by row, and one test compares two ways of scanning the same
 * line bit for bit.
 */
#include "engine/corelib/minmax_find.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/containers.h"
#include "tests/engine/corelib/corelib_test_support.h"

namespace kvx {
namespace minmax_find_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A selector of 1 takes the maximum and 0 the minimum. The three counts are captured by value,
// since the closure runs after this function has returned.
auto MM(int sel, int nin, int nout) {
  return [=](EngineContext* c) { return BuiltinMinMax(c, sel, nin, nout); };
}
auto Mat(int32_t r, int32_t cols, Doubles v, Doubles im = {}) {
  return [=](EngineContext* c) { PushM(c, r, cols, v, im); };
}
// This builds the three-argument form. An empty middle is pushed as 0 x 0, the placeholder the
// builtin expects there; a middle with elements is pushed as a row and leads to kErrBadSize.
auto MatDim(int32_t r, int32_t cols, Doubles v, Doubles middle, double dim) {
  return [=](EngineContext* c) {
    PushM(c, r, cols, v);
    PushM(c, middle.empty() ? 0 : 1, static_cast<int32_t>(middle.size()), middle);
    PushS(c, dim);
  };
}

TEST(MinMaxOne, ValuesAlongADimension) {
  // NaNs lose to any number, and a line of NaNs gives NaN. Characters come back as uint16 and
  // logicals as uint8. The uint32 value 3000000000 would be negative if read as signed. Both int64
  // values, -2^40 and 2^33, have zero low 32 bits, so comparing the low words alone would see a
  // tie. Complex elements compare by modulus: of 3, 4.5i and -4 the largest is 4.5i. An element
  // with a NaN part is skipped. Error rows end after the code.
  RunCases({
      {"max([1 5 5 2])", Mat(1, 4, {1, 5, 5, 2}), MM(1, 1, 1), kOk, "double", {1, 1}, {5}},
      {"min([NaN 3 1])", Mat(1, 3, {kNaN, 3, 1}), MM(0, 1, 1), kOk, "double", {1, 1}, {1}},
      {"max([NaN NaN])", Mat(1, 2, {kNaN, kNaN}), MM(1, 1, 1), kOk, "double", {1, 1}, {kNaN}},
      {"max([1 2;3 0])", Mat(2, 2, {1, 2, 3, 0}), MM(1, 1, 1), kOk, "double", {1, 2}, {3, 2}},
      {"max([1 2;3 0],[],2)", MatDim(2, 2, {1, 2, 3, 0}, {}, 2), MM(1, 3, 1), kOk, "double",
       {2, 1}, {2, 3}},
      {"max(x,[],3) is x", MatDim(2, 2, {1, 2, 3, 0}, {}, 3), MM(1, 3, 1), kOk, "double", {2, 2},
       {1, 2, 3, 0}},
      {"max(x,1,2)", MatDim(2, 2, {1, 2, 3, 0}, {1}, 2), MM(1, 3, 1), kErrBadSize},
      {"max(x,[],0)", MatDim(2, 2, {1, 2, 3, 0}, {}, 0), MM(1, 3, 1), kErrBadDim},
      {"max('abc')", [](EngineContext* c) { PushStr(c, "abc"); }, MM(1, 1, 1), kOk, "uint16",
       {1, 1}, {99}},
      {"max([true false])", [](EngineContext* c) { PushBools(c, 1, 2, {1, 0}); }, MM(1, 1, 1), kOk,
       "uint8", {1, 1}, {1}},
      {"min(int8([3 -4 2]))", [](EngineContext* c) { PushInt(c, 1, 3, 1, false, {3, -4, 2}); },
       MM(0, 1, 1), kOk, "int8", {1, 1}, {-4}},
      {"max(uint32 above 2^31)", [](EngineContext* c) { PushInt(c, 1, 2, 4, true, {3000000000LL, 5}); },
       MM(1, 1, 1), kOk, "uint32", {1, 1}, {3000000000.0}},
      {"min(int64 low words)", [](EngineContext* c) { PushInt(c, 1, 2, 8, false, {-(1LL << 40), 1LL << 33}); },
       MM(0, 1, 1), kOk, "int64", {1, 1}, {-double(1LL << 40)}},
      {"max(single([1 NaN 4]))", [](EngineContext* c) { PushSingle(c, 1, 3, {1, kNaN, 4}); },
       MM(1, 1, 1), kOk, "single", {1, 1}, {4}},
      {"max by modulus", Mat(1, 3, {3, 0, -4}, {0, 4.5, 0}), MM(1, 1, 1), kOk, "double", {1, 1},
       {0}, {4.5}},
      {"min complex skips NaN parts", Mat(1, 3, {kNaN, 5, 2}, {0, 0, 1}), MM(0, 1, 1), kOk,
       "double", {1, 1}, {2}, {1}},
      {"max([])", Mat(0, 0, {}), MM(1, 1, 1), kOk, "double", {0, 0}, {}},
      {"max(x,[],3) of 2x2x2",
       [](EngineContext* c) {
         // The pages are [1 5; 3 0] and [4 2; 6 1]. The maximum across them is taken place by
         // place, which gives 4, 5, 6, 1 and drops the third dimension.
         PushND(c, {2, 2, 2}, {1, 5, 3, 0, 4, 2, 6, 1});
         PushM(c, 0, 0, {});
         PushS(c, 3);
       },
       MM(1, 3, 1), kOk, "double", {2, 2}, {4, 5, 6, 1}},
      {"min of 2x2x2 along the rows", [](EngineContext* c) { PushND(c, {2, 2, 2}, {1, 5, 3, 0, 4, 2, 6, 1}); },
       MM(0, 1, 1), kOk, "double", {1, 2, 2}, {1, 0, 4, 1}},
      {"max of a cell", [](EngineContext* c) { ASSERT_EQ(PushCellArray(c, 0, nullptr), kOk); },
       MM(1, 1, 1), kErrWrongType46},
  });
}

TEST(MinMaxOne, IndexOutput) {
  struct Row {
    const char* name;
    int sel;
    Doubles x;
    double value, index;
  };
  // A tie reports the first position, so {1, 5, 5, 2} gives index 2. Skipped NaNs still count as
  // positions, which puts the minimum of {NaN, 3, 1} at index 3. If everything is NaN the index is
  // 1.
  for (const Row& r : {Row{"max([1 5 5 2])", 1, {1, 5, 5, 2}, 5, 2}, Row{"min([NaN 3 1])", 0, {kNaN, 3, 1}, 1, 3},
                       Row{"max([NaN NaN])", 1, {kNaN, kNaN}, kNaN, 1}, Row{"min([2 NaN 2])", 0, {2, kNaN, 2}, 2, 1}}) {
    SCOPED_TRACE(r.name);
    CorelibFixture f;
    PushM(f.ctx, 1, static_cast<int32_t>(r.x.size()), r.x);
    ASSERT_EQ(BuiltinMinMax(f.ctx, r.sel, 1, 2), kOk);
    ASSERT_EQ(Values(f.ctx), 2);
    // A plain comparison would fail on the row whose expected value is NaN.
    EXPECT_TRUE(SameDoubles(ReadResult(f.ctx, 0).re, {r.value}));
    EXPECT_EQ(ReadResult(f.ctx, 1).re, Doubles{r.index});
  }
  CorelibFixture f;
  PushM(f.ctx, 2, 2, {1, 2, 3, 0});
  PushM(f.ctx, 0, 0, {});
  // A matrix has length 1 along dimension 3, so every element is its own maximum, each index is 1
  // and the shape stays 2 x 2.
  PushS(f.ctx, 3);
  ASSERT_EQ(BuiltinMinMax(f.ctx, 1, 3, 2), kOk);
  EXPECT_EQ(ReadResult(f.ctx, 1).re, (Doubles{1, 1, 1, 1}));
  EXPECT_EQ(ReadResult(f.ctx, 1).dims, (Dims{2, 2}));
}

// A contiguous line (a row) is scanned block by block, a strided one (the
// columns of [v v]) element by element: the same value, bit for bit, and
// the same index, for lines across the blocks with NaNs, ties and zeros of
// both signs at the extreme.
TEST(MinMaxOne, ContiguousLinesAsStridedOnes) {
  // The line is given as runs of (count, value), which keeps long inputs readable.
  auto line = [](std::initializer_list<std::pair<int, double>> runs) {
    Doubles v;
    for (const auto& [count, value] : runs) v.insert(v.end(), static_cast<size_t>(count), value);
    return v;
  };
  // The ramp restarts every 1100 elements, so its top value 1099 / 7 occurs at zero-based
  // positions 1099 and 2199. The first has to win, though the two lie far apart.
  Doubles ramp(3000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i % 1100) / 7;
  // These lines put the extreme where a block scan could lose it: after 600 leading NaNs, between
  // single NaNs, or as 0.0 and -0.0, which compare equal but differ in bits. In the second line
  // the maximum 7 first appears at index 604 and the minimum 5 at 601. The line of 1030 NaNs has
  // no number at all.
  const Doubles lines[] = {
      ramp,
      line({{600, kNaN}, {1, 5}, {1, kNaN}, {1, 5}, {900, 7}, {1, kNaN}}),
      line({{1500, -1}, {1, -0.0}, {1, 0.0}, {700, -2}, {1, 0.0}}),
      line({{513, 0.0}, {1, -0.0}, {1024, 0.0}}),
      line({{1, -0.0}, {2000, 0.0}}),
      line({{1030, kNaN}}),
      line({{1, 3}, {1100, -INFINITY}, {1, INFINITY}, {5, 1}}),
      line({{9, 2}, {1, -INFINITY}, {3, kNaN}}),
  };
  for (const Doubles& v : lines) {
    const int32_t n = static_cast<int32_t>(v.size());
    Doubles pairs;
    // Each value is stored twice in a row, so the n x 2 matrix has two equal columns and each
    // column is the line v read with a step of two elements.
    for (double x : v) pairs.insert(pairs.end(), {x, x});
    for (int sel : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " sel=" << sel << " v[0]=" << v[0]);
      // The two runs use separate contexts, so neither sees the other's stack or outputs.
      CorelibFixture row, strided;
      PushM(row.ctx, 1, n, v);
      PushM(strided.ctx, n, 2, pairs);
      ASSERT_EQ(BuiltinMinMax(row.ctx, sel, 1, 2), kOk);
      ASSERT_EQ(BuiltinMinMax(strided.ctx, sel, 1, 2), kOk);
      // The strided call returns one value and one index per column. The columns are equal, so the
      // first one is enough for the comparison.
      const Doubles value = ReadResult(strided.ctx, 0).re, index = ReadResult(strided.ctx, 1).re;
      const Doubles got = ReadResult(row.ctx, 0).re;
      ASSERT_EQ(got.size(), 1u);
      // Comparing bytes tells 0.0 from -0.0 and lets equal NaNs match; operator== would do
      // neither.
      EXPECT_EQ(std::memcmp(&got[0], &value[0], sizeof(double)), 0) << got[0] << " " << value[0];
      EXPECT_EQ(ReadResult(row.ctx, 1).re, Doubles{index[0]});
    }
  }
}

TEST(MinMaxTwo, ElementWiseRules) {
  // The first operand is pushed first and so lies deeper. The cases that swap their operands rely
  // on this order.
  auto Two = [](auto a, auto b) {
    return [=](EngineContext* c) {
      a(c);
      b(c);
    };
  };
  auto S = [](double x) { return [=](EngineContext* c) { PushS(c, x); }; };
  // A 1 x 1 matrix with an imaginary part is the way to get a complex scalar, as PushS takes just
  // a real number.
  auto Cx = [](double re, double im) { return [=](EngineContext* c) { PushM(c, 1, 1, {re}, {im}); }; };
  // A scalar is spread over the other operand, and a NaN on either side gives way to the number.
  // If one operand is complex, moduli decide: |1 + 1i| is about 1.41, so -2 wins, still with a
  // zero imaginary part. When moduli tie, the real operand wins in either position. With int8 and
  // uint8 the comparison is made in uint8, where -1 becomes 255 and beats 5. Single with double
  // gives double. An index output is refused in this form.
  RunCases({
      {"max(3,[1 5 2])", Two(S(3), Mat(1, 3, {1, 5, 2})), MM(1, 2, 1), kOk, "double", {1, 3},
       {3, 5, 3}},
      {"min(NaN,2)", Two(S(kNaN), S(2)), MM(0, 2, 1), kOk, "double", {1, 1}, {2}},
      {"min(2,NaN)", Two(S(2), S(kNaN)), MM(0, 2, 1), kOk, "double", {1, 1}, {2}},
      {"max(NaN,NaN)", Two(S(kNaN), S(kNaN)), MM(1, 2, 1), kOk, "double", {1, 1}, {kNaN}},
      {"max(1+1i,-2)", Two(Cx(1, 1), S(-2)), MM(1, 2, 1), kOk, "double", {1, 1}, {-2}, {0}},
      {"max(1,-1i) real wins the tie", Two(S(1), Cx(0, -1)), MM(1, 2, 1), kOk, "double", {1, 1},
       {1}, {0}},
      {"min(-1i,1) real wins the tie", Two(Cx(0, -1), S(1)), MM(0, 2, 1), kOk, "double", {1, 1},
       {1}, {0}},
      {"min(1i,2i)", Two(Cx(0, 1), Cx(0, 2)), MM(0, 2, 1), kOk, "double", {1, 1}, {0}, {1}},
      {"max(int8(-1),uint8(5)) in uint8",
       Two([](EngineContext* c) { PushInt(c, 1, 1, 1, false, {-1}); },
           [](EngineContext* c) { PushInt(c, 1, 1, 1, true, {5}); }),
       MM(1, 2, 1), kOk, "uint8", {1, 1}, {255}},
      {"min(int16([-5 7]),int16(0))",
       Two([](EngineContext* c) { PushInt(c, 1, 2, 2, false, {-5, 7}); },
           [](EngineContext* c) { PushInt(c, 1, 1, 2, false, {0}); }),
       MM(0, 2, 1), kOk, "int16", {1, 2}, {-5, 0}},
      {"max(single(1),2)", Two([](EngineContext* c) { PushSingle(c, 1, 1, {1}); }, S(2)),
       MM(1, 2, 1), kOk, "double", {1, 1}, {2}},
      {"max(single(1),single(NaN))",
       Two([](EngineContext* c) { PushSingle(c, 1, 1, {1}); }, [](EngineContext* c) { PushSingle(c, 1, 1, {kNaN}); }),
       MM(1, 2, 1), kOk, "single", {1, 1}, {1}},
      {"[m,i]=max(1,2)", Two(S(1), S(2)), MM(1, 2, 2), kErrTooManyArgout},
      {"max([1 2],[1 2 3])", Two(Mat(1, 2, {1, 2}), Mat(1, 3, {1, 2, 3})), MM(1, 2, 1),
       kErrIncompSize},
      {"max(1,{})", Two(S(1), [](EngineContext* c) { ASSERT_EQ(PushCellArray(c, 0, nullptr), kOk); }),
       MM(1, 2, 1), kErrWrongType46},
  });
}

// The two counts are the arguments on the stack and the requested outputs: 1 for linear indices, 2
// for rows and columns, 3 to add the values.
auto Find(int nin, int nout) {
  return [=](EngineContext* c) { return BuiltinFind(c, nin, nout); };
}

TEST(Find, IndicesInStorageOrder) {
  auto MatN = [](int32_t r, int32_t cols, Doubles v, double n) {
    return [=](EngineContext* c) { PushM(c, r, cols, v); PushS(c, n); };
  };
  // The direction string goes on last, above the count, as the third argument.
  auto MatNDir = [](int32_t r, int32_t cols, Doubles v, double n, const char* dir) {
    return [=](EngineContext* c) { PushM(c, r, cols, v); PushS(c, n); PushStr(c, dir); };
  };
  // A row input gives a row of indices and a matrix a column, while no match, or a count of 0,
  // gives 0 x 0. NaN counts as nonzero, as does an element with just an imaginary part. A count of
  // -1 sets no limit here. With 'last' the search runs from the end and keeps that order, so {1,
  // 1, 1, 0} with count 2 gives 3, then 2. The space in 'a b' is a nonzero character code. Row and
  // column outputs of an N-d array are refused.
  RunCases({
      {"find([0 3 0 4])", Mat(1, 4, {0, 3, 0, 4}), Find(1, 1), kOk, "double", {1, 2}, {2, 4}},
      {"find([0;3])", Mat(2, 1, {0, 3}), Find(1, 1), kOk, "double", {1, 1}, {2}},
      {"find([1 2;3 4])", Mat(2, 2, {1, 2, 3, 4}), Find(1, 1), kOk, "double", {4, 1},
       {1, 2, 3, 4}},
      {"find([0 NaN])", Mat(1, 2, {0, kNaN}), Find(1, 1), kOk, "double", {1, 1}, {2}},
      {"find(0+1i)", Mat(1, 1, {0}, {1}), Find(1, 1), kOk, "double", {1, 1}, {1}},
      {"find([0 0])", Mat(1, 2, {0, 0}), Find(1, 1), kOk, "double", {0, 0}, {}},
      {"find([1 1 1],2)", MatN(1, 3, {1, 1, 1}, 2), Find(2, 1), kOk, "double", {1, 2}, {1, 2}},
      {"find([1 1 1],-1)", MatN(1, 3, {1, 1, 1}, -1), Find(2, 1), kOk, "double", {1, 3},
       {1, 2, 3}},
      {"find([1 1 1 0],2,'last')", MatNDir(1, 4, {1, 1, 1, 0}, 2, "last"), Find(3, 1), kOk,
       "double", {1, 2}, {3, 2}},
      {"find(x,2,'')", MatNDir(1, 4, {1, 1, 1, 0}, 2, ""), Find(3, 1), kOk, "double", {1, 2},
       {1, 2}},
      {"find(x,0)", MatN(1, 3, {1, 1, 1}, 0), Find(2, 1), kOk, "double", {0, 0}, {}},
      {"find(x,1,'middle')", MatNDir(1, 3, {1, 1, 1}, 1, "middle"), Find(3, 1), kErrUnknownOpt},
      {"find(x,1,2)", [](EngineContext* c) { PushM(c, 1, 1, {1}); PushS(c, 1); PushS(c, 2); },
       Find(3, 1), kErrWrongType},
      {"find('a b')", [](EngineContext* c) { PushStr(c, "a b"); }, Find(1, 1), kOk, "double",
       {1, 3}, {1, 2, 3}},
      {"find(int8([0 5]))", [](EngineContext* c) { PushInt(c, 1, 2, 1, false, {0, 5}); }, Find(1, 1),
       kOk, "double", {1, 1}, {2}},
      {"find of a cell", [](EngineContext* c) { ASSERT_EQ(PushCellArray(c, 0, nullptr), kOk); },
       Find(1, 1), kErrWrongType46},
      {"[r,c]=find of N-d", [](EngineContext* c) { PushND(c, {1, 1, 2}, {1, 1}); }, Find(1, 2),
       kErrBadSize},
  });
}

TEST(Find, RowsColumnsAndValues) {
  CorelibFixture f;
  // The matrix [0 1; 1 0] has its nonzeros at (1, 2) and (2, 1). Rows are scanned first, so the
  // row output is {1, 2} and the column output {2, 1}.
  PushM(f.ctx, 2, 2, {0, 1, 1, 0});
  ASSERT_EQ(BuiltinFind(f.ctx, 1, 2), kOk);
  ASSERT_EQ(Values(f.ctx), 2);
  EXPECT_EQ(ReadResult(f.ctx, 0).re, (Doubles{1, 2}));
  EXPECT_EQ(ReadResult(f.ctx, 1).re, (Doubles{2, 1}));
  // For a matrix input the outputs are columns, one line per element found.
  EXPECT_EQ(ReadResult(f.ctx, 1).dims, (Dims{2, 1}));

  CorelibFixture g;
  PushStr(g.ctx, "a");
  PushS(g.ctx, 1);
  ASSERT_EQ(BuiltinFind(g.ctx, 2, 3), kOk);
  ASSERT_EQ(Values(g.ctx), 3);
  // The third output keeps the class of the input, unlike the subscripts; 97 is the code of 'a'.
  EXPECT_STREQ(ReadResult(g.ctx, 2).cls, "char");
  EXPECT_EQ(ReadResult(g.ctx, 2).re, (Doubles{97}));

  CorelibFixture h;
  // The matrix is [0 5+1i 0; 7 0 9+2i]. The last two nonzeros, taken from the end, are 9 + 2i at
  // (2, 3) and 7 at (2, 1).
  PushM(h.ctx, 2, 3, {0, 5, 0, 7, 0, 9}, {0, 1, 0, 0, 0, 2});
  PushS(h.ctx, 2);
  PushStr(h.ctx, "last");
  ASSERT_EQ(BuiltinFind(h.ctx, 3, 3), kOk);
  EXPECT_EQ(ReadResult(h.ctx, 0).re, (Doubles{2, 2}));  // rows
  EXPECT_EQ(ReadResult(h.ctx, 1).re, (Doubles{3, 1}));  // columns
  const ResultRead v = ReadResult(h.ctx, 2);
  EXPECT_EQ(v.re, (Doubles{9, 7}));
  // The values stay complex as a whole, so the real element 7 carries an imaginary 0.
  EXPECT_EQ(v.im, (Doubles{2, 0}));
}

TEST(Nnz, CountsNonZeros) {
  auto N = [](EngineContext* c) { return BuiltinNnz(c); };
  // NaN counts as nonzero here as well. The count is a double scalar whatever the class of the
  // input, and a cell is refused even when it has an element.
  RunCases({
      {"nnz([1 0 NaN])", Mat(1, 3, {1, 0, kNaN}), N, kOk, "double", {1, 1}, {2}},
      {"nnz(int8([0 0]))", [](EngineContext* c) { PushInt(c, 1, 2, 1, false, {0, 0}); }, N, kOk,
       "double", {1, 1}, {0}},
      {"nnz(logical)", [](EngineContext* c) { PushBools(c, 1, 3, {1, 0, 1}); }, N, kOk, "double",
       {1, 1}, {2}},
      {"nnz({1})", [](EngineContext* c) { const int32_t d[2] = {1, 1}; ASSERT_EQ(PushCellArray(c, 2, d), kOk); },
       N, kErrWrongType46},
  });
}

}  // namespace
}  // namespace minmax_find_test
}  // namespace kvx
