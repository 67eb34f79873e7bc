/*
 * These tests cover builtins that take matrices apart or translate between subscripts and linear
 * indices: triangles, diagonals, sub2ind, ind2sub and differences. Each test walks a local table,
 * building a fresh context per case, pushing the array and then its scalar arguments, and reading
 * the value on top. Expected values are listed row by row, the order in which the engine stores
 * them. Error cases stop after the code is checked.
 */
#include "engine/corelib/matrix_parts.h"

#include <gtest/gtest.h>

#include "engine/core/stack_ops.h"
#include "tests/support/context_fixture.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace {

using V = std::vector<double>;
using D = std::vector<uint32_t>;

TEST(BuiltinTriangular, LowerUpperAndErrors) {
  struct Case {
    int32_t which;
    int32_t m, n;
    double k;
    V re;
  };
  // Offset k moves the border of the kept part. The lower triangle with k = -1 loses the main
  // diagonal, and the upper one of a 2 x 3 matrix with k = 1 keeps (1,2), (1,3) and (2,3).
  const Case cases[] = {
      {'l', 3, 3, 0, {1, 0, 0, 1, 1, 0, 1, 1, 1}},
      {'l', 3, 3, -1, {0, 0, 0, 1, 0, 0, 1, 1, 0}},
      {'u', 2, 3, 1, {0, 1, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    ContextFixture f;
    // An input of ones makes the result a map of the kept positions.
    PushDoubleArray(f.ctx, {c.m, c.n}, V(static_cast<size_t>(c.m * c.n), 1));
    ASSERT_EQ(PushReal(f.ctx, c.k), kOk);
    ASSERT_EQ(BuiltinTriangular(f.ctx, c.which, 2), kOk);
    EXPECT_EQ(ReadValue(f.ctx).re, c.re);
  }
  ContextFixture f;
  PushDoubleArray(f.ctx, {2, 2, 2}, V(8, 1));
  // The same 2 x 2 x 2 shape gives a different code by class: the double array is refused as a
  // wrong type, the one-byte integer array below for its dimensions.
  EXPECT_EQ(BuiltinTriangular(f.ctx, 'l', 1), kErrWrongType46);
  uint8_t* d = nullptr;
  const int32_t dims[3] = {2, 2, 2};
  ASSERT_EQ(PushIntArray(f.ctx, 3, dims, 1, false, &d), kOk);
  EXPECT_EQ(BuiltinTriangular(f.ctx, 'l', 1), kErrBadDim);
}

TEST(BuiltinDiag, VectorsAndMatrices) {
  struct Case {
    int32_t m, n;
    double k;
    D dims;
    V re;
  };
  // A vector is placed on diagonal k of a square matrix with n + |k| rows, so two elements with k
  // = 1 give 3 x 3. A matrix gives up its diagonal as a column: in [1 2 3; 4 5 6], k = 0 gives {1,
  // 5} and k = -1 gives {4}. Offset 3 lies outside the three columns and gives 0 x 0.
  const Case cases[] = {
      {1, 2, 0, {2, 2}, {1, 0, 0, 2}},
      {1, 2, 1, {3, 3}, {0, 1, 0, 0, 0, 2, 0, 0, 0}},
      {1, 1, 0, {1, 1}, {1}},
      {2, 3, 0, {2, 1}, {1, 5}},
      {2, 3, 3, {0, 0}, {}},
      {2, 3, -1, {1, 1}, {4}},
  };
  for (const Case& c : cases) {
    ContextFixture f;
    V x;
    // The elements are numbered from 1 in row order, so each expected number tells where it came
    // from.
    for (int i = 1; i <= c.m * c.n; ++i) x.push_back(i);
    PushDoubleArray(f.ctx, {c.m, c.n}, x);
    ASSERT_EQ(PushReal(f.ctx, c.k), kOk);
    ASSERT_EQ(BuiltinDiag(f.ctx, 2), kOk);
    EXPECT_EQ(ValuesAbove(f.ctx, 0), 1);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.dims, c.dims);
    EXPECT_EQ(r.re, c.re);
  }
  ContextFixture f;
  PushInts(f.ctx, 1, false, {1, 2});
  ASSERT_EQ(BuiltinDiag(f.ctx, 1), kOk);
  const ValueRead r = ReadValue(f.ctx);
  // Building the matrix must keep the integer class, not widen it to double.
  EXPECT_EQ(r.cls, "int8");
  EXPECT_EQ(r.ints, (std::vector<int64_t>{1, 0, 0, 2}));
}

TEST(BuiltinSub2Ind, LinearIndicesCountAlongRows) {
  struct Case {
    V args;
    int error;
    double result;
  };
  // For sizes {2, 3}, subscripts (2, 1) give (2 - 1) * 3 + 1 = 4. A lone subscript is returned
  // unchanged, even 7 with only six elements. No subscript at all is an error.
  const Case cases[] = {
      {{1, 2}, kOk, 2}, {{2, 1}, kOk, 4}, {{7}, kOk, 7}, {{}, kErrTooFewArgin, 0}};
  for (const Case& c : cases) {
    ContextFixture f;
    PushRow(f.ctx, {2, 3});
    for (double a : c.args) ASSERT_EQ(PushReal(f.ctx, a), kOk);
    // The size vector counts as an argument too, hence the 1 added to the number of subscripts.
    ASSERT_EQ(BuiltinSub2Ind(f.ctx, 1 + static_cast<int32_t>(c.args.size())), c.error);
    if (c.error != kOk) continue;
    EXPECT_EQ(ValuesAbove(f.ctx, 0), 1);
    EXPECT_EQ(ReadValue(f.ctx).re, V{c.result});
  }
}

TEST(BuiltinInd2Sub, SubscriptsCountsAndZeroDimension) {
  struct Case {
    V dims;
    int outputs;
    int error;
    V subs;  // first output first
  };
  // Index 4 in a 2 x 3 array is 3 from zero, and 3 = 1 * 3 + 0, so the subscripts are (2, 1).
  // Outputs beyond the given dimensions are 1. A single size 3 splits index 5 as 4 = 1 * 3 + 1,
  // giving (2, 2). Fewer than two outputs, negative counts included, are refused.
  const Case cases[] = {
      {{2, 3}, 2, kOk, {2, 1}},
      {{2, 3}, 3, kOk, {2, 1, 1}},
      {{3}, 2, kOk, {2, 2}},
      {{2, 3}, 1, kErrTooFewArgout, {}},
      {{2, 3}, -1, kErrTooFewArgout, {}},
      {{0, 3}, 2, kErrOutOfRangeArg, {}},
  };
  for (const Case& c : cases) {
    ContextFixture f;
    PushRow(f.ctx, c.dims);
    ASSERT_EQ(PushReal(f.ctx, c.dims.size() == 1 ? 5 : 4), kOk);
    ASSERT_EQ(BuiltinInd2Sub(f.ctx, c.outputs), c.error);
    if (c.error != kOk) continue;
    ASSERT_EQ(ValuesAbove(f.ctx, 0), c.outputs);
    // The first output lies on top of the stack and later ones below it, so depth j is output j.
    for (int j = 0; j < c.outputs; ++j) EXPECT_EQ(ReadValue(f.ctx, j).re, V{c.subs[j]});
  }
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

TEST(BuiltinDiff, OrdersDimensionsAndTypes) {
  struct Case {
    std::vector<int32_t> dims;
    V x;
    std::vector<double> args;  // n [, dim]
    int error;
    D rdims;
    V re;
  };
  // Without a dimension, differences run along the first one longer than 1: down the rows of [1 2
  // 4; 4 6 9], giving {3, 4, 5}, but along a 1 x 4 row. Order 2 repeats the step, {3, 5, 7} to {2,
  // 2}. Order 0 returns the input, and an order equal to the length gives 0 x 0.
  const Case cases[] = {
      {{1, 4}, {1, 4, 9, 16}, {}, kOk, {1, 3}, {3, 5, 7}},
      {{1, 4}, {1, 4, 9, 16}, {2}, kOk, {1, 2}, {2, 2}},
      {{1, 4}, {1, 4, 9, 16}, {4}, kOk, {0, 0}, {}},
      {{1, 4}, {1, 4, 9, 16}, {0}, kOk, {1, 4}, {1, 4, 9, 16}},
      {{2, 3}, {1, 2, 4, 4, 6, 9}, {}, kOk, {1, 3}, {3, 4, 5}},
      {{2, 3}, {1, 2, 4, 4, 6, 9}, {1, 2}, kOk, {2, 2}, {1, 2, 2, 3}},
      {{1, 4}, {1, 4, 9, 16}, {-1}, kErrOutOfRangeArg, {}, {}},
      {{1, 4}, {1, 4, 9, 16}, {1, 0}, kErrBadDim, {}, {}},
  };
  for (const Case& c : cases) {
    ContextFixture f;
    PushDoubleArray(f.ctx, c.dims, c.x);
    for (double a : c.args) ASSERT_EQ(PushReal(f.ctx, a), kOk);
    ASSERT_EQ(BuiltinDiff(f.ctx, 1 + static_cast<int32_t>(c.args.size())), c.error);
    if (c.error != kOk) continue;
    EXPECT_EQ(ValuesAbove(f.ctx, 0), 1);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.dims, c.rdims);
    EXPECT_EQ(r.re, c.re);
  }
  ContextFixture f;
  PushInts(f.ctx, 1, false, {1, 2});
  // Integer arrays are refused, although the diagonal and triangle builtins have integer paths.
  EXPECT_EQ(BuiltinDiff(f.ctx, 1), kErrWrongType46);
}

}  // namespace
}  // namespace kvx
