/*
 * Runs the functions that join, tile and grid arrays, and the Kronecker product, directly on a
 * context's value stack. Each test pushes the inputs in argument order, calls the function with
 * its counts, and reads back what replaced them. Expected elements are listed row by row, and page
 * by page for three dimensions. Most blocks and table cases make their own ContextFixture, so no
 * values carry over from one to the next.
 */
#include "engine/corelib/build_arrays.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "tests/support/context_fixture.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace {

using Push = std::function<void(EngineContext*)>;
using V = std::vector<double>;
using D = std::vector<uint32_t>;

// These helpers capture their arguments by value, because a table entry runs later, on the context
// made for its case.
Push Row(V v) { return [=](EngineContext* c) { PushRow(c, v); }; }
Push Int8(std::vector<int64_t> v) { return [=](EngineContext* c) { PushInts(c, 1, false, v); }; }
Push Text(std::string s) { return [=](EngineContext* c) { PushChars(c, s); }; }
Push Mat(int32_t m, int32_t n, V v) {
  return [=](EngineContext* c) { PushDoubleArray(c, {m, n}, v); };
}
// A failed ASSERT_EQ returns from this lambda only; the calling test goes on.
Push Scalar(double x) { return [=](EngineContext* c) { ASSERT_EQ(PushReal(c, x), kOk); }; }

// The class, dimensions and elements are compared only when error is kOk. An empty re or ints is
// not compared at all, so a case fills the one that suits its class.
struct CatCase {
  const char* name;
  int32_t dim;  // -1: the first input holds it
  std::vector<Push> inputs;
  int error;
  std::string cls;
  D dims;
  V re;
  std::vector<int64_t> ints;
};

TEST(BuiltinCat, ClassShapeAndErrors) {
  // The first input sets the class even when it is empty: an empty int8 before 1.5 gives the int8
  // value 1. Empty inputs add no elements. Joining the column 1, 3 to the rows 5 6 and 7 8 gives
  // the rows 1 5 6 and 3 7 8. In the pages case the leading 3 is the dimension, so two 1x2 rows
  // become 1x2x2.
  const CatCase cases[] = {
      {"double first wins", 2, {Row({1, 2}), Int8({3})}, kOk, "double", {1, 3}, {1, 2, 3}, {}},
      {"int8 first truncates", 2, {Int8({1}), Scalar(2.7)}, kOk, "int8", {1, 2}, {}, {1, 2}},
      {"char first", 2, {Text("a"), Scalar(66)}, kOk, "char", {1, 2}, {}, {'a', 'B'}},
      {"empty int8 decides", 2, {Int8({}), Scalar(1.5)}, kOk, "int8", {1, 1}, {}, {1}},
      {"empty skipped first", 2, {Row({}), Row({1, 2})}, kOk, "double", {1, 2}, {1, 2}, {}},
      {"empty skipped last", 2, {Row({1, 2}), Row({})}, kOk, "double", {1, 2}, {1, 2}, {}},
      {"vertical", 1, {Row({1, 2}), Row({3, 4})}, kOk, "double", {2, 2}, {1, 2, 3, 4}, {}},
      {"horizontal matrices", 2, {Mat(2, 1, {1, 3}), Mat(2, 2, {5, 6, 7, 8})}, kOk, "double",
       {2, 3}, {1, 5, 6, 3, 7, 8}, {}},
      {"pages", -1, {Scalar(3), Row({1, 2}), Row({3, 4})}, kOk, "double", {1, 2, 2},
       {1, 2, 3, 4}, {}},
      {"size mismatch", 1, {Mat(2, 2, V(4, 1)), Mat(3, 3, V(9, 1))}, kErrIncompSize, "", {}, {},
       {}},
      {"dimension 17", -1, {Scalar(17), Row({1}), Row({2})}, kErrBadDim, "", {}, {}, {}},
      {"dimension 0", -1, {Scalar(0), Row({1}), Row({2})}, kErrBadDim, "", {}, {}, {}},
      {"no value", 2, {}, kOk, "double", {0, 0}, {}, {}},
  };
  for (const CatCase& k : cases) {
    SCOPED_TRACE(k.name);
    ContextFixture f;
    for (const Push& p : k.inputs) p(f.ctx);
    // A failing call must leave the descriptor stack at this height, with its inputs still there.
    const int32_t before = f.ctx->descriptor_top;
    // With dim -1 the count includes the dimension value pushed first, so the pages case passes 3
    // for two arrays.
    ASSERT_EQ(BuiltinCat(f.ctx, static_cast<int32_t>(k.inputs.size()), k.dim), k.error);
    if (k.error != kOk) {
      EXPECT_EQ(f.ctx->descriptor_top, before);
      continue;
    }
    EXPECT_EQ(ValuesAbove(f.ctx, 0), 1);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.cls, k.cls);
    EXPECT_EQ(r.dims, k.dims);
    if (!k.re.empty()) {
      EXPECT_EQ(r.re, k.re);
    }
    if (!k.ints.empty()) {
      EXPECT_EQ(r.ints, k.ints);
    }
  }
}

// One complex input makes the whole result complex: 1 joined to 2+5i has the imaginary parts 0 and
// 5.
TEST(BuiltinCat, RealInComplexResultGivesZeroImaginary) {
  ContextFixture f;
  PushRow(f.ctx, {1});
  PushRow(f.ctx, {2}, {5});
  ASSERT_EQ(BuiltinCat(f.ctx, 2, 2), kOk);
  const ValueRead r = ReadValue(f.ctx);
  EXPECT_EQ(r.re, (V{1, 2}));
  EXPECT_EQ(r.im, (V{0, 5}));
}

// A lone value passes through whatever its kind, here a struct, which the next test shows cannot
// be joined to a double.
TEST(BuiltinCat, OneValueOfAnyKindIsReturned) {
  ContextFixture f;
  ASSERT_EQ(PushEmptyStruct(f.ctx), kOk);
  ASSERT_EQ(BuiltinCat(f.ctx, 1, 2), kOk);
  EXPECT_EQ(ValuesAbove(f.ctx, 0), 1);
  EXPECT_TRUE(IsStruct(f.ctx, 0));
}

TEST(BuiltinCat, MixedKindsGive46) {
  ContextFixture f;
  ASSERT_EQ(PushEmptyStruct(f.ctx), kOk);
  PushRow(f.ctx, {1});
  EXPECT_EQ(BuiltinCat(f.ctx, 2, 2), kErrWrongType46);
}

struct RepCase {
  const char* name;
  std::vector<Push> inputs;
  int error;
  D dims;
  V re;
};

// A single count serves both rows and columns: 2 turns a 1x2 row into 2x4. A column of counts acts
// as its last element, so 2, 3 tiles 7 to 3x3 and not 2x3. A row of three counts adds pages. A
// zero count gives 0x0, even though the other count is 5.
TEST(BuiltinRepmat, Tilings) {
  const RepCase cases[] = {
      {"square", {Row({1, 2}), Scalar(2)}, kOk, {2, 4}, {1, 2, 1, 2, 1, 2, 1, 2}},
      {"column counts as last", {Row({7}), Mat(2, 1, {2, 3})}, kOk, {3, 3}, V(9, 7)},
      {"m and n", {Mat(2, 1, {1, 2}), Scalar(1), Scalar(2)}, kOk, {2, 2}, {1, 1, 2, 2}},
      {"pages", {Row({1, 2}), Row({1, 1, 2})}, kOk, {1, 2, 2}, {1, 2, 1, 2}},
      {"zero count", {Row({1, 2}), Scalar(0), Scalar(5)}, kOk, {0, 0}, {}},
      {"text counts", {Row({1}), Text("a")}, kErrWrongType46, {}, {}},
  };
  for (const RepCase& k : cases) {
    SCOPED_TRACE(k.name);
    ContextFixture f;
    for (const Push& p : k.inputs) p(f.ctx);
    // The count covers the array to tile as well as the count arguments after it.
    ASSERT_EQ(BuiltinRepmat(f.ctx, static_cast<int32_t>(k.inputs.size())), k.error);
    if (k.error != kOk) continue;
    EXPECT_EQ(ValuesAbove(f.ctx, 0), 1);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.dims, k.dims);
    EXPECT_EQ(r.re, k.re);
  }
}

TEST(BuiltinRepmat, KeepsIntegerClass) {
  ContextFixture f;
  PushInts(f.ctx, 1, false, {-3});
  PushRow(f.ctx, {1, 2});
  ASSERT_EQ(BuiltinRepmat(f.ctx, 2), kOk);
  const ValueRead r = ReadValue(f.ctx);
  EXPECT_EQ(r.cls, "int8");
  EXPECT_EQ(r.ints, (std::vector<int64_t>{-3, -3}));
}

TEST(BuiltinMeshgrid, GridsAndCounts) {
  {
    ContextFixture f;
    PushRow(f.ctx, {1, 2, 3});
    PushRow(f.ctx, {5, 6});
    // The numbers are the inputs, the outputs and a layout flag. With flag 1 the first input runs
    // along the columns, so lengths 3 and 2 give 2x3 grids; with flag 0, used below, it runs along
    // the rows.
    ASSERT_EQ(BuiltinMeshgrid(f.ctx, 2, 2, 1), kOk);
    ASSERT_EQ(ValuesAbove(f.ctx, 0), 2);
    const ValueRead x = ReadValue(f.ctx, 0), y = ReadValue(f.ctx, 1);
    EXPECT_EQ(x.dims, (D{2, 3}));
    EXPECT_EQ(x.re, (V{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(y.re, (V{5, 5, 5, 6, 6, 6}));
  }
  {
    ContextFixture f;
    PushRow(f.ctx, {1, 2, 3});
    // With one input and flag 0 the grid is a 3x1 column, although the input is a row.
    ASSERT_EQ(BuiltinMeshgrid(f.ctx, 1, 1, 0), kOk);
    EXPECT_EQ(ReadValue(f.ctx).dims, (D{3, 1}));
  }
  {
    ContextFixture f;
    PushRow(f.ctx, {1, 2});
    PushRow(f.ctx, {1, 2, 3});
    PushRow(f.ctx, {1, 2, 3, 4});
    // The third input still sets the page count of 4 when only two grids are asked for.
    ASSERT_EQ(BuiltinMeshgrid(f.ctx, 3, 2, 0), kOk);
    ASSERT_EQ(ValuesAbove(f.ctx, 0), 2);
    EXPECT_EQ(ReadValue(f.ctx, 0).dims, (D{2, 3, 4}));
    EXPECT_EQ(ReadValue(f.ctx, 1).dims, (D{2, 3, 4}));
    // A page holds 2*3 = 6 elements, so index 12 starts the third page, in its first row.
    EXPECT_EQ(ReadValue(f.ctx, 0).re[12], 1);  // a varies along the rows
  }
  {
    ContextFixture f;
    PushRow(f.ctx, {1, 2});
    PushRow(f.ctx, {1, 2});
    // Two inputs can give at most two grids, so asking for three fails.
    EXPECT_EQ(BuiltinMeshgrid(f.ctx, 2, 3, 0), kErrTooManyArgout);
  }
}

TEST(BuiltinKron, ProductsAndTypes) {
  {
    ContextFixture f;
    PushRow(f.ctx, {1, 2});
    PushDoubleArray(f.ctx, {2, 1}, {1, 1});
    // Each element of the first input scales the whole second one: 1 and 2 times the column 1, 1
    // stand side by side, giving two rows 1 2.
    ASSERT_EQ(BuiltinKron(f.ctx), kOk);
    EXPECT_EQ(ValuesAbove(f.ctx, 0), 1);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.dims, (D{2, 2}));
    EXPECT_EQ(r.re, (V{1, 2, 1, 2}));
  }
  {
    ContextFixture f;
    PushRow(f.ctx, {2});
    PushRow(f.ctx, {1, 3}, {4, 0});
    // 2*(1+4i) = 2+8i and 2*3 = 6, so the last imaginary part is 0.
    ASSERT_EQ(BuiltinKron(f.ctx), kOk);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.re, (V{2, 6}));
    EXPECT_EQ(r.im, (V{8, 0}));
  }
  {
    ContextFixture f;
    PushInts(f.ctx, 1, false, {1});
    PushRow(f.ctx, {1});
    // Unlike BuiltinCat, this does not convert between int8 and double but rejects the mix.
    EXPECT_EQ(BuiltinKron(f.ctx), kErrWrongType46);
  }
}

}  // namespace
}  // namespace kvx
