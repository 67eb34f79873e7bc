/*
 * Checks the size, element count, length and dimension count builtins, then the joining of lists.
 * Closures build one operand of each kind on the stack; the builtin consumes it and leaves its
 * answers there, the first on top. Where a 42 was pushed beforehand, it must still be found
 * directly below the answers, which shows that the call took no more than its own operands. Lists
 * are checked by unpacking them back into stack values.
 */
#include "engine/corelib/sizes.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "tests/support/context_fixture.h"
#include "tests/support/stack_snapshot.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace sizes_test {
namespace {

using Push = std::function<void(EngineContext*)>;
using V = std::vector<double>;

Push Arr(std::vector<int32_t> dims) {
  return [=](EngineContext* c) {
    // The dimensions decide how many elements are needed: {2, 3, 4} takes 24, and a zero anywhere
    // gives an empty array. The contents are all 1 because the tests look at the shape alone.
    int64_t n = 1;
    for (int32_t d : dims) n *= d;
    PushDoubleArray(c, dims, V(static_cast<size_t>(n), 1));
  };
}
Push Row(V v) {
  return [=](EngineContext* c) { PushRow(c, v); };
}
Push ComplexMatrix(int32_t m, int32_t n) {
  return [=](EngineContext* c) {
    // Asking for the imaginary pointer makes the matrix complex. Neither part is filled, because
    // just the element count matters.
    double *re = nullptr, *im = nullptr;
    ASSERT_EQ(PushMatrix(c, m, n, &re, &im), kOk);
  };
}
Push List(int n) {
  return [=](EngineContext* c) {
    // Holds 1 to n, so a joined list shows which elements came from where. With n = 0 nothing is
    // pushed and an empty list is packed.
    for (int i = 0; i < n; ++i) ASSERT_EQ(PushReal(c, i + 1), kOk);
    ASSERT_EQ(PackList(c, n, false, nullptr, 0), kOk);
  };
}
Push Cell(std::vector<int32_t> dims) {
  return [=](EngineContext* c) {
    ASSERT_EQ(PushCellArray(c, static_cast<int>(dims.size()), dims.data()), kOk);
  };
}
Push Struct() {
  return [](EngineContext* c) { ASSERT_EQ(PushEmptyStruct(c), kOk); };
}
Push Chars(std::string s) {
  return [=](EngineContext* c) { PushChars(c, s); };
}

// The top n results as doubles, first result (top) first.
V Results(EngineContext* c, int n) {
  V out;
  for (int i = 0; i < n; ++i) {
    double x = -1;
    // EXPECT is needed because ASSERT cannot be used in a function that returns a value. After a
    // failed read the -1 set above can show up in the output, which no size would be.
    EXPECT_EQ(GetRealScalar(c, i, &x), kOk);
    out.push_back(x);
  }
  return out;
}

// With one result the sizes come back as a row; with several, each output gets one dimension. Two
// outputs for 2 x 3 x 4 are 2 and 3, with the last dimension left out and not multiplied in.
// Outputs past the last dimension are 1, but 0 for an empty array. An empty 0 x 3 array reports 0
// x 0, and a list of three counts as 1 x 3.
TEST(BuiltinSize, OneInput) {
  struct Case {
    const char* what;
    Push x;
    int results;
    V expected;  // the row for one result, else the results in order
  } cases[] = {
      {"2x3x4", Arr({2, 3, 4}), 1, {2, 3, 4}},
      {"2x3x4 two outputs", Arr({2, 3, 4}), 2, {2, 3}},
      {"2x3 four outputs", Arr({2, 3}), 4, {2, 3, 1, 1}},
      {"empty four outputs", Row({}), 4, {0, 0, 0, 0}},
      {"zeros(0,3)", Arr({0, 3}), 1, {0, 0}},
      {"list of three", List(3), 1, {1, 3}},
      {"empty list", List(0), 1, {0, 0}},
      {"list of three, three outputs", List(3), 3, {1, 3, 1}},
      {"struct", Struct(), 1, {1, 1}},
      {"cell 2x5", Cell({2, 5}), 1, {2, 5}},
      {"char row", Chars("abc"), 2, {1, 3}},
      {"statement result", Arr({2, 3}), -1, {2, 3}},
  };
  for (const Case& k : cases) {
    ContextFixture f;
    ASSERT_EQ(PushReal(f.ctx, 42), kOk);
    k.x(f.ctx);
    ASSERT_EQ(BuiltinSize(f.ctx, 1, k.results), kOk) << k.what;
    // A count of -1, as used for a plain statement, also yields the single row.
    if (k.results <= 1) {
      ASSERT_EQ(f.ctx->descriptor_top, 2 * kDescriptorWords);
      EXPECT_EQ(ReadValue(f.ctx).re, k.expected) << k.what;
      EXPECT_EQ(ReadValue(f.ctx).dims, (std::vector<uint32_t>{1, static_cast<uint32_t>(k.expected.size())}));
    } else {
      ASSERT_EQ(f.ctx->descriptor_top, (k.results + 1) * kDescriptorWords) << k.what;
      EXPECT_EQ(Results(f.ctx, k.results), k.expected) << k.what;
    }
    double below = 0;
    // The 42 lies one value down after a single row, and k.results values down after separate
    // outputs.
    ASSERT_EQ(GetRealScalar(f.ctx, k.results <= 1 ? 1 : k.results, &below), kOk);
    EXPECT_EQ(below, 42) << k.what;
  }
}

// A dimension beyond the last has size 1, so 2 x 3 gives 1 for dimension 3, but an empty array
// gives 0 there. Dimension 0 and the fraction 1.5 fail with different codes, and asking for one
// dimension allows just one output.
TEST(BuiltinSize, WithDimension) {
  struct Case {
    const char* what;
    Push x;
    double dim;
    int results;
    int code;
    double expected;
  } cases[] = {
      {"2x3 dim 3", Arr({2, 3}), 3, 1, kOk, 1},
      {"2x3 dim 1", Arr({2, 3}), 1, 1, kOk, 2},
      {"2x3 dim 2", Arr({2, 3}), 2, 1, kOk, 3},
      {"empty dim 3", Row({}), 3, 1, kOk, 0},
      {"2x3x4 dim 3", Arr({2, 3, 4}), 3, 1, kOk, 4},
      {"2x3x4 dim 5", Arr({2, 3, 4}), 5, 1, kOk, 1},
      {"list dim 2", List(3), 2, 1, kOk, 3},
      {"list dim 1", List(3), 1, 1, kOk, 1},
      {"empty list dim 1", List(0), 1, 1, kOk, 0},
      {"dim 0", Arr({2, 3}), 0, 1, kErrBadDim, 0},
      {"dim 1.5", Arr({2, 3}), 1.5, 1, kErrNonIntArg, 0},
      {"two outputs", Arr({2, 3}), 1, 2, kErrTooManyArgout, 0},
  };
  for (const Case& k : cases) {
    ContextFixture f;
    k.x(f.ctx);
    ASSERT_EQ(PushReal(f.ctx, k.dim), kOk);
    ASSERT_EQ(BuiltinSize(f.ctx, 2, k.results), k.code) << k.what;
    if (k.code) continue;
    ASSERT_EQ(f.ctx->descriptor_top, kDescriptorWords) << k.what;
    EXPECT_EQ(Results(f.ctx, 1), V{k.expected}) << k.what;
  }
}

// Length is the largest dimension, or 0 for an empty value: 2 x 3 x 4 has 24 elements and length
// 4. A complex element counts once, so 3 x 5 gives 15. Structs and lists have one dimension, while
// cells report their real shape. Function and void values are refused by all three calls.
TEST(BuiltinNumel, NumelLengthNdims) {
  struct Case {
    const char* what;
    Push x;
    int code;
    double numel, length, ndims;
  } cases[] = {
      {"3x5 complex", ComplexMatrix(3, 5), kOk, 15, 5, 2},
      {"2x3x4", Arr({2, 3, 4}), kOk, 24, 4, 3},
      {"struct", Struct(), kOk, 1, 1, 1},
      {"list", List(4), kOk, 4, 4, 1},
      {"cell 2x3x2", Cell({2, 3, 2}), kOk, 12, 3, 3},
      {"empty", Row({}), kOk, 0, 0, 2},
      {"char", Chars("hello"), kOk, 5, 5, 2},
      {"function value", [](EngineContext* c) {
         uint8_t* d = nullptr;
         ASSERT_EQ(PushBlock(c, kBlockFunctionRef, 8, &d), kOk);
       }, kErrWrongType46, 0, 0, 0},
      {"void", [](EngineContext* c) { ASSERT_EQ(PushVoid(c), kOk); }, kErrWrongType46, 0, 0, 0},
  };
  for (const Case& k : cases) {
    // The lambdas bind the second argument of BuiltinNumel, 1 for the element count and 0 for the
    // length, so that the three calls share one signature. The order must match expected below.
    int (*fns[3])(EngineContext*) = {
        [](EngineContext* c) { return BuiltinNumel(c, 1); },
        [](EngineContext* c) { return BuiltinNumel(c, 0); },
        BuiltinNdims,
    };
    const double expected[3] = {k.numel, k.length, k.ndims};
    for (int i = 0; i < 3; ++i) {
      // A successful call consumes its operand, so the value is pushed anew for each function.
      ContextFixture f;
      k.x(f.ctx);
      ASSERT_EQ(fns[i](f.ctx), k.code) << k.what << " " << i;
      if (k.code) continue;
      ASSERT_EQ(f.ctx->descriptor_top, kDescriptorWords);
      EXPECT_EQ(Results(f.ctx, 1), V{expected[i]}) << k.what << " " << i;
    }
  }
}

// Elements of the list on top as doubles.
V ListNumbers(EngineContext* c) {
  int32_t n = 0;
  // Unpacking replaces the list with its n elements, the last one on top. Element i is therefore n
  // - 1 - i values down: with three elements, the first is at depth 2.
  EXPECT_EQ(UnpackList(c, &n), kOk);
  V out(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(GetRealScalar(c, n - 1 - i, &out[i]), kOk);
  // Removes the unpacked elements, so the list is gone afterwards and whatever lay below it is on
  // top again.
  DropValues(c, 0, n);
  return out;
}

TEST(BuiltinJoin, ListsAndCells) {
  ContextFixture f;
  ASSERT_EQ(PushReal(f.ctx, 42), kOk);
  List(2)(f.ctx);  // {1, 2}
  ASSERT_EQ(PushReal(f.ctx, 3), kOk);
  // A one-element list given the shape 1 x 1 becomes a cell, which lets the join mix both kinds of
  // container.
  ASSERT_EQ(PackList(f.ctx, 1, false, nullptr, 0), kOk);
  const int32_t dims[2] = {1, 1};
  ASSERT_EQ(ReshapeList(f.ctx, 2, dims), kOk);  // the cell {3}
  List(0)(f.ctx);
  // Takes the three containers in push order. The result is a plain list even though one input is
  // a cell, and the empty list adds nothing.
  ASSERT_EQ(BuiltinJoin(f.ctx, 3), kOk);
  ASSERT_EQ(f.ctx->descriptor_top, 2 * kDescriptorWords);
  EXPECT_TRUE(IsList(f.ctx, 0));
  EXPECT_EQ(ReadDescriptor(f.ctx, 0).aux, kContainerList);
  EXPECT_EQ(ListNumbers(f.ctx), (V{1, 2, 3}));
  double below = 0;
  ASSERT_EQ(GetRealScalar(f.ctx, 0, &below), kOk);
  EXPECT_EQ(below, 42);

  // Joining no inputs still pushes a result, an empty list.
  ASSERT_EQ(BuiltinJoin(f.ctx, 0), kOk);
  EXPECT_EQ(ListNumbers(f.ctx), V{});

  ASSERT_EQ(PushReal(f.ctx, 5), kOk);
  // A plain number is no container, so the call must fail and leave it on the stack untouched.
  StackSnapshot snap(f.ctx);
  EXPECT_EQ(BuiltinJoin(f.ctx, 1), kErrWrongType46);
  EXPECT_TRUE(snap.Unchanged());
}

TEST(AppendValuesToList, PrependsValues) {
  ContextFixture f;
  ASSERT_EQ(PushReal(f.ctx, 10), kOk);
  ASSERT_EQ(PushReal(f.ctx, 20), kOk);
  List(2)(f.ctx);  // {1, 2}
  // The count of 3 includes the list on top, so two values are added. They go in front of the
  // list's own elements in push order, giving 10, 20, 1, 2.
  ASSERT_EQ(AppendValuesToList(f.ctx, 3), kOk);
  ASSERT_EQ(f.ctx->descriptor_top, kDescriptorWords);
  EXPECT_EQ(ListNumbers(f.ctx), (V{10, 20, 1, 2}));
  ASSERT_EQ(PushReal(f.ctx, 1), kOk);
  ASSERT_EQ(PushReal(f.ctx, 2), kOk);
  // The top value is a number here, not a list, so there is nothing to add to.
  EXPECT_EQ(AppendValuesToList(f.ctx, 2), kErrWrongType46);
}

}  // namespace
}  // namespace sizes_test
}  // namespace kvx
