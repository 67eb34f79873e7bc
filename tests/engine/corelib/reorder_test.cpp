/*
 * Checks flips, quarter turns, permutations and reshapes on arrays filled with 1, 2, 3 and so on,
 * so that an element's value tells where it came from. Array data is written and read row by row,
 * one page after another: a 2 x 3 array of 1 to 6 is [1 2 3; 4 5 6]. Optional arguments are pushed
 * above the array, and the builtin replaces them all with one result. Several blocks feed that
 * result straight into the next call, so the order of calls inside a block matters.
 */
#include "engine/corelib/reorder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "tests/support/context_fixture.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace {

using V = std::vector<double>;
using D = std::vector<uint32_t>;

// Counts from 1 to n and gives an empty vector for n = 0.
V Iota(int n) {
  V v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

TEST(BuiltinFlip, RowsColumnsAndDimensions) {
  {
    ContextFixture f;
    PushDoubleArray(f.ctx, {2, 3}, Iota(6));
    // With argument 1 the array is the sole operand and its rows are reversed: [1 2 3; 4 5 6]
    // becomes [4 5 6; 1 2 3]. The left-right flip then runs on that result, giving [6 5 4; 3 2 1].
    ASSERT_EQ(BuiltinFlipUD(f.ctx, 1), kOk);
    EXPECT_EQ(ReadValue(f.ctx).re, (V{4, 5, 6, 1, 2, 3}));
    ASSERT_EQ(BuiltinFlipLR(f.ctx), kOk);
    EXPECT_EQ(ReadValue(f.ctx).re, (V{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(ValuesAbove(f.ctx, 0), 1);
  }
  {
    ContextFixture f;
    PushChars(f.ctx, "abc");
    ASSERT_EQ(BuiltinFlipLR(f.ctx), kOk);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.cls, "char");
    EXPECT_EQ(r.ints, (std::vector<int64_t>{'c', 'b', 'a'}));
  }
  {
    ContextFixture f;  // complex single column
    float* re = nullptr;
    float* im = nullptr;
    const int32_t dims[2] = {2, 1};
    ASSERT_EQ(PushSingleArray(f.ctx, 2, dims, &re, &im), kOk);
    // The elements are 1+3i and 2+4i. Both parts have to move together, so the flipped column is
    // 2+4i, 1+3i.
    re[0] = 1, re[1] = 2, im[0] = 3, im[1] = 4;
    ASSERT_EQ(BuiltinFlipUD(f.ctx, 1), kOk);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.re, (V{2, 1}));
    EXPECT_EQ(r.im, (V{4, 3}));
  }
  {
    ContextFixture f;  // flipdim along 3 of a matrix: unchanged; dim 0: 34
    PushDoubleArray(f.ctx, {2, 3}, Iota(6));
    ASSERT_EQ(PushReal(f.ctx, 3), kOk);
    // With argument 0 the dimension is taken from the top of the stack. The unchanged array stays
    // there and serves as input for the dimension 0 call.
    ASSERT_EQ(BuiltinFlipUD(f.ctx, 0), kOk);
    EXPECT_EQ(ReadValue(f.ctx).re, Iota(6));
    ASSERT_EQ(PushReal(f.ctx, 0), kOk);
    EXPECT_EQ(BuiltinFlipUD(f.ctx, 0), kErrBadDim);
  }
}

// One turn is counterclockwise: the last column, 3 and 6, becomes the first row. The count works
// modulo 4, so -1 gives the same as 3, and 4 returns the array as it was. Odd counts swap the two
// dimensions.
TEST(BuiltinRot90, Turns) {
  struct Case {
    double k;
    D dims;
    V re;
  };
  const Case cases[] = {
      {1, {3, 2}, {3, 6, 2, 5, 1, 4}},
      {2, {2, 3}, {6, 5, 4, 3, 2, 1}},
      {3, {3, 2}, {4, 1, 5, 2, 6, 3}},
      {-1, {3, 2}, {4, 1, 5, 2, 6, 3}},
      {4, {2, 3}, Iota(6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    ContextFixture f;
    PushDoubleArray(f.ctx, {2, 3}, Iota(6));
    ASSERT_EQ(PushReal(f.ctx, c.k), kOk);
    // The 2 is the number of operands, array and turn count. The call further down passes 1 and
    // gets a single turn.
    ASSERT_EQ(BuiltinRot90(f.ctx, 2), kOk);
    EXPECT_EQ(ValuesAbove(f.ctx, 0), 1);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.dims, c.dims);
    EXPECT_EQ(r.re, c.re);
  }
  ContextFixture f;  // pages rotate one by one
  // The second page is [7 8 9; 10 11 12] and turns into [9 12; 8 11; 7 10], without mixing with
  // the first page.
  PushDoubleArray(f.ctx, {2, 3, 2}, Iota(12));
  ASSERT_EQ(BuiltinRot90(f.ctx, 1), kOk);
  const ValueRead r = ReadValue(f.ctx);
  EXPECT_EQ(r.dims, (D{3, 2, 2}));
  EXPECT_EQ(r.re, (V{3, 6, 2, 5, 1, 4, 9, 12, 8, 11, 7, 10}));
}

TEST(BuiltinPermute, OrdersAndInverse) {
  {
    ContextFixture f;
    PushDoubleArray(f.ctx, {2, 3, 4}, Iota(24));
    // Result dimension i is input dimension order[i], so 2 x 3 x 4 with [3 1 2] becomes 4 x 2 x 3.
    PushRow(f.ctx, {3, 1, 2});
    ASSERT_EQ(BuiltinPermute(f.ctx, 0), kOk);
    EXPECT_EQ(ReadValue(f.ctx).dims, (D{4, 2, 3}));
    // Flag 1 applies the inverse of the same order to the permuted array, which must restore both
    // the shape and the element order.
    PushRow(f.ctx, {3, 1, 2});
    ASSERT_EQ(BuiltinPermute(f.ctx, 1), kOk);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.dims, (D{2, 3, 4}));
    EXPECT_EQ(r.re, Iota(24));
  }
  {
    ContextFixture f;  // [2 1] transposes each page
    PushDoubleArray(f.ctx, {2, 3, 4}, Iota(24));
    // The order names fewer dimensions than the array has; the third one keeps its place.
    PushRow(f.ctx, {2, 1});
    ASSERT_EQ(BuiltinPermute(f.ctx, 0), kOk);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.dims, (D{3, 2, 4}));
    EXPECT_EQ((V{r.re[0], r.re[1], r.re[2]}), (V{1, 4, 2}));
  }
  {
    ContextFixture f;
    PushDoubleArray(f.ctx, {2, 3}, Iota(6));
    // Dimension 1 appears twice and dimension 2 not at all, so this is no permutation.
    PushRow(f.ctx, {1, 1});
    EXPECT_EQ(BuiltinPermute(f.ctx, 0), kErrNonPermutation);
  }
}

TEST(BuiltinReshape, ShapesAndErrors) {
  struct Case {
    const char* name;
    std::vector<double> args;  // NaN marks the empty matrix
    int error;
    D dims;
  };
  const double E = std::nan("");
  // Six elements are reshaped throughout. An empty argument stands for the size to be worked out:
  // beside 2 it becomes 6 / 2 = 3, beside 4 nothing whole fits, and two of them are ambiguous.
  // Without size arguments the result is a 6 x 1 column, and a trailing 1 is dropped, so {1, 6, 1}
  // gives 1 x 6.
  const Case cases[] = {
      {"rows first", {2, 3}, kOk, {2, 3}},
      {"free rows", {E, 2}, kOk, {3, 2}},
      {"free no fit", {4, E}, kErrBadSize, {}},
      {"negative", {-1, 6}, kErrBadSize, {}},
      {"column", {}, kOk, {6, 1}},
      {"trailing one", {1, 6, 1}, kOk, {1, 6}},
      {"two free", {E, E}, kErrBadSize, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContextFixture f;
    PushRow(f.ctx, Iota(6));
    for (double a : c.args) {
      if (std::isnan(a)) {
        ASSERT_EQ(PushEmpty(f.ctx), kOk);
      } else {
        ASSERT_EQ(PushReal(f.ctx, a), kOk);
      }
    }
    // The count covers the array as well as the size arguments.
    ASSERT_EQ(BuiltinReshape(f.ctx, 1 + static_cast<int32_t>(c.args.size())), c.error);
    if (c.error != kOk) continue;
    EXPECT_EQ(ValuesAbove(f.ctx, 0), 1);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.dims, c.dims);
    // Reshaping changes the dimensions but must leave the element order alone.
    EXPECT_EQ(r.re, Iota(6));
  }
}

TEST(BuiltinReshape, VectorEmptySqueezeAndList) {
  {
    ContextFixture f;
    PushRow(f.ctx, Iota(6));
    // All sizes can come in one vector instead of separate scalars.
    PushRow(f.ctx, {3, 2});
    ASSERT_EQ(BuiltinReshape(f.ctx, 2), kOk);
    EXPECT_EQ(ReadValue(f.ctx).dims, (D{3, 2}));
  }
  {
    ContextFixture f;
    ASSERT_EQ(PushEmpty(f.ctx), kOk);
    ASSERT_EQ(PushReal(f.ctx, 0), kOk);
    ASSERT_EQ(PushReal(f.ctx, 5), kOk);
    ASSERT_EQ(BuiltinReshape(f.ctx, 3), kOk);
    EXPECT_EQ(ReadValue(f.ctx).dims, (D{0, 0}));
  }
  {
    ContextFixture f;
    PushDoubleArray(f.ctx, {1, 1, 3}, Iota(3));
    // A count of -1 drops dimensions of size 1: 1 x 1 x 3 becomes 3 x 1. The 2 x 3 matrix below is
    // already two-dimensional and keeps its shape.
    ASSERT_EQ(BuiltinReshape(f.ctx, -1), kOk);
    EXPECT_EQ(ReadValue(f.ctx).dims, (D{3, 1}));
    PushDoubleArray(f.ctx, {2, 3}, Iota(6));
    ASSERT_EQ(BuiltinReshape(f.ctx, -1), kOk);
    EXPECT_EQ(ReadValue(f.ctx).dims, (D{2, 3}));
  }
  {
    ContextFixture f;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(PushReal(f.ctx, i), kOk);
    ASSERT_EQ(PackList(f.ctx, 4, false, nullptr, 0), kOk);
    ASSERT_EQ(PushReal(f.ctx, 2), kOk);
    ASSERT_EQ(PushReal(f.ctx, 2), kOk);
    ASSERT_EQ(BuiltinReshape(f.ctx, 3), kOk);
    // The reshaped list is a container, so its shape is read through GetContainerDims rather than
    // ReadValue.
    int32_t nd = 0, dims[kMaxContainerDims + 1] = {}, count = 0, fields = 0;
    ElementHeader* first = nullptr;
    ASSERT_EQ(GetContainerDims(f.ctx, 0, 'c', &nd, dims, &count, &fields, &first), kOk);
    EXPECT_EQ(nd, 2);
    EXPECT_EQ(dims[0], 2);
    EXPECT_EQ(dims[1], 2);
  }
}

}  // namespace
}  // namespace kvx
