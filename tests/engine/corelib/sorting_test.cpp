/*
 * Drives BuiltinSort through the engine's value stack and compares StableOrder's two paths
 * directly. A stack test pushes the operand, then an optional direction or dimension, and calls
 * the built-in with the number of inputs and of wanted outputs. The sorted values end on top, with
 * the 1-based index vector one level below. Results stay on the stack until popped, so a test that
 * goes on to another case must pop them first. The StableOrder test needs no context: it works on
 * plain arrays and 0-based element numbers.
 */
#include "engine/corelib/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstdint>
#include <vector>

#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "tests/support/context_fixture.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace {

using V = std::vector<double>;

class SortTest : public ::testing::Test {
 protected:
  // Must stay declared before c, because members are initialised in declaration order and c copies
  // the context pointer out of f.
  ContextFixture f{size_t{1} << 20};
  EngineContext* c = f.ctx;
};

TEST_F(SortTest, RealRowsWithIndexAndDirection) {
  // A null mode means that no second operand is pushed, so the input count passed to the sort
  // drops to 1. The index i holds 1-based source positions: for {3, 1, 2} the value 1 came from
  // position 2, 2 from position 3 and 3 from position 1, giving {2, 3, 1}. The rows of equal
  // values expect {1, 2, 3} in both directions, so descending order is not simply the ascending
  // result reversed.
  struct Case { V in; const char* mode; V s; V i; };
  const std::vector<Case> cases = {
      {{3, 1, 2}, nullptr, {1, 2, 3}, {2, 3, 1}},
      {{3, 1, 2}, "descend", {3, 2, 1}, {1, 3, 2}},
      {{1, 1, 1}, nullptr, {1, 1, 1}, {1, 2, 3}},
      {{1, 1, 1}, "d", {1, 1, 1}, {1, 2, 3}},
      {{3, 1, 2}, "", {1, 2, 3}, {2, 3, 1}},
  };
  for (const Case& k : cases) {
    PushRow(c, k.in);
    if (k.mode) PushChars(c, k.mode);
    ASSERT_EQ(BuiltinSort(c, k.mode ? 2 : 1, 2), kOk);
    EXPECT_EQ(ReadValue(c, 0).re, k.s);
    EXPECT_EQ(ReadValue(c, 1).re, k.i);
    // Two outputs were requested and the operands are consumed, so two pops bring the stack back
    // to its height before this case.
    PopValue(c);
    PopValue(c);
  }
}

TEST_F(SortTest, NaNGoesLastAndLongVectorsMatchShellOrder) {
  PushRow(c, {NAN, 2, NAN, 1});
  ASSERT_EQ(BuiltinSort(c, 1, 2), kOk);
  const ValueRead s = ReadValue(c, 0);
  EXPECT_EQ(s.re[0], 1);
  EXPECT_EQ(s.re[1], 2);
  // NaN compares unequal even to itself, so the tail needs isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(s.re[2]) && std::isnan(s.re[3]));
  // The numbers come from positions 4 and 2; the two NaNs follow in their input order, 1 then 3.
  EXPECT_EQ(ReadValue(c, 1).re, (V{4, 2, 1, 3}));
  PopValue(c);
  PopValue(c);
  // 200 values with many repeats: the merging path keeps equal values in order.
  V in(200);
  // This yields only the 11 values 0 to 10 (0, 4, 8, 1, ...), so each occurs 18 or 19 times and
  // ties are plentiful.
  for (int k = 0; k < 200; ++k) in[k] = (k * 37) % 11;
  PushRow(c, in);
  PushChars(c, "d");
  ASSERT_EQ(BuiltinSort(c, 2, 2), kOk);
  const ValueRead si = ReadValue(c, 1), sv = ReadValue(c, 0);
  for (int k = 1; k < 200; ++k) {
    ASSERT_GE(sv.re[k - 1], sv.re[k]);
    // Within a run of equal values the source positions must strictly rise, which proves stability
    // and also rules out a position repeated inside the run.
    if (sv.re[k - 1] == sv.re[k]) {
      ASSERT_LT(si.re[k - 1], si.re[k]);
    }
  }
}

// Long real vectors go through the radix sort of their bit keys: signs,
// infinities, subnormals and one kind of zero in both directions give the
// order std::sort gives, equal values keep their positions' order, and
// either zero with NaNs keeps the merge path's result.
TEST_F(SortTest, LongRealVectorsSortByTheirBits) {
  V base = {-INFINITY, -1e300, -2.5, -4.9e-324, -0.0, 7, 1e-310, 3, INFINITY, 3, -2.5, 7};
  V in;
  // Stepping by 7 through 12 entries reaches every entry, since 7 and 12 share no factor; k = 1
  // takes base[7] = 3 and doubles it to 6. The factors 1 to 5 give a pattern that repeats after 60
  // elements, so each combination occurs five times. Negative zero stays negative under these
  // factors, so the input holds one kind of zero.
  for (int k = 0; k < 300; ++k) in.push_back(base[static_cast<size_t>(k * 7) % base.size()] * ((k % 5) + 1));
  for (const bool desc : {false, true}) {
    for (const int outputs : {1, 2}) {
      SCOPED_TRACE(std::to_string(desc) + " " + std::to_string(outputs));
      PushRow(c, in);
      if (desc) PushChars(c, "descend");
      ASSERT_EQ(BuiltinSort(c, desc ? 2 : 1, outputs), kOk);
      V want = in;
      // Descending uses its own comparison instead of reversing an ascending result, because a
      // reversal would also reverse the order of equal values.
      std::stable_sort(want.begin(), want.end(), [desc](double a, double b) { return desc ? a > b : a < b; });
      const ValueRead sv = ReadValue(c, 0);
      ASSERT_EQ(sv.re.size(), want.size());
      for (size_t k = 0; k < want.size(); ++k) {
        // The sign bit is compared separately because -0.0 == 0.0 holds, so the value check below
        // could not notice a zero that lost its sign.
        ASSERT_EQ(std::signbit(sv.re[k]), std::signbit(want[k])) << k;
        ASSERT_EQ(sv.re[k], want[k]) << k;
      }
      if (outputs == 2) {
        const ValueRead si = ReadValue(c, 1);
        for (size_t k = 0; k < want.size(); ++k) {
          // Subtracting 1 turns the reported position into a C++ index; the element found there
          // must be the value that was sorted into place k.
          ASSERT_EQ(in[static_cast<size_t>(si.re[k]) - 1], sv.re[k]) << k;
          if (k > 0 && sv.re[k - 1] == sv.re[k]) {
            ASSERT_LT(si.re[k - 1], si.re[k]) << k;
          }
        }
        PopValue(c);
      }
      PopValue(c);
    }
  }
  // A vector too long for the Shell sort and no room for the scratch space
  // is refused as a full data stack.
  ContextFixture full{size_t{8} << 20};
  int64_t free_bytes = 0;
  GetFreeDataSpace(full.ctx, &free_bytes, nullptr);
  const int32_t n = 70000;
  double* re = nullptr;
  // The filler leaves room for n doubles plus 1000. Once the vector itself is pushed, roughly 1000
  // doubles remain, far too few for scratch space for 70000 elements.
  ASSERT_EQ(PushMatrix(full.ctx, 1, static_cast<int32_t>(free_bytes / 8 - n - 1000), &re, nullptr), kOk);
  ASSERT_EQ(PushMatrix(full.ctx, 1, n, &re, nullptr), kOk);
  // re now points at the second matrix, since that push overwrote it. The values fall from 70000
  // to 1, so the input is not already in order.
  for (int32_t k = 0; k < n; ++k) re[k] = n - k;
  EXPECT_EQ(BuiltinSort(full.ctx, 1, 1), kErrDataOverflow);
}

TEST_F(SortTest, MatrixColumnsRowsAndBadDimension) {
  // [2 1; 1 2] stored row by row.
  PushDoubleArray(c, {2, 2}, {2, 1, 1, 2});
  // Without a dimension the columns are sorted: (2, 1) and (1, 2) both become (1, 2), which reads
  // row by row as 1 1 2 2.
  ASSERT_EQ(BuiltinSort(c, 1, 1), kOk);
  EXPECT_EQ(ReadValue(c).re, (V{1, 1, 2, 2}));
  PopValue(c);
  PushDoubleArray(c, {2, 2}, {2, 1, 1, 2});
  // A numeric second operand selects the dimension. Along dimension 2 both rows become 1 2.
  ASSERT_EQ(PushReal(c, 2), kOk);
  ASSERT_EQ(BuiltinSort(c, 2, 1), kOk);
  EXPECT_EQ(ReadValue(c).re, (V{1, 2, 1, 2}));
  PopValue(c);
  PushRow(c, {1, 2});
  ASSERT_EQ(PushReal(c, 0), kOk);
  EXPECT_EQ(BuiltinSort(c, 2, 1), kErrBadDim);
}

TEST_F(SortTest, OtherClassesKeepTheirClass) {
  PushInts(c, 1, false, {-1, 5, -128});
  ASSERT_EQ(BuiltinSort(c, 1, 2), kOk);
  EXPECT_EQ(ReadValue(c).cls, "int8");
  EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{-128, -1, 5}));
  EXPECT_EQ(ReadValue(c, 1).re, (V{3, 1, 2}));
  PopValue(c);
  PopValue(c);
  // Read as signed bytes, 200 would be -56 and come first, so this case needs an unsigned
  // comparison.
  PushInts(c, 1, true, {200, 10});
  ASSERT_EQ(BuiltinSort(c, 1, 1), kOk);
  EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{10, 200}));
  PopValue(c);
  // The extremes catch a comparison made by subtraction, which would overflow for INT64_MAX -
  // (-1).
  PushInts(c, 8, false, {INT64_MAX, -1, INT64_MIN});
  ASSERT_EQ(BuiltinSort(c, 1, 1), kOk);
  EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{INT64_MIN, -1, INT64_MAX}));
  PopValue(c);
  PushChars(c, "hello");
  ASSERT_EQ(BuiltinSort(c, 1, 1), kOk);
  const ValueRead h = ReadValue(c);
  EXPECT_EQ(h.cls, "char");
  EXPECT_EQ(h.ints, (std::vector<int64_t>{'e', 'h', 'l', 'l', 'o'}));
  PopValue(c);
  PushSingles(c, {2.5f, NAN, -1});
  PushChars(c, "d");
  ASSERT_EQ(BuiltinSort(c, 2, 1), kOk);
  const ValueRead sg = ReadValue(c);
  EXPECT_EQ(sg.cls, "single");
  EXPECT_EQ(sg.re[0], 2.5);
  EXPECT_EQ(sg.re[1], -1);
  EXPECT_TRUE(std::isnan(sg.re[2]));
}

TEST_F(SortTest, ComplexByModulus) {
  // The moduli are about 1.414, 1 and 0.5, so the order is 0.5i, -1, 1+1i and the index is {3, 2,
  // 1}.
  PushRow(c, {1, -1, 0}, {1, 0, 0.5});
  ASSERT_EQ(BuiltinSort(c, 1, 2), kOk);
  EXPECT_EQ(ReadValue(c).re, (V{0, -1, 1}));
  EXPECT_EQ(ReadValue(c).im, (V{0.5, 0, 1}));
  EXPECT_EQ(ReadValue(c, 1).re, (V{3, 2, 1}));
}

TEST_F(SortTest, ListsOfStrings) {
  PushChars(c, "b");
  PushChars(c, "a");
  PushChars(c, "ab");
  ASSERT_EQ(PackList(c, 3, false, nullptr, 0), kOk);
  ASSERT_EQ(BuiltinSort(c, 1, 2), kOk);
  // "a" is element 2, "ab" element 3 and "b" element 1: a string that is a prefix of another sorts
  // before it.
  EXPECT_EQ(ReadValue(c, 1).re, (V{2, 3, 1}));
  ASSERT_TRUE(IsList(c, 0));
  const char* want[] = {"a", "ab", "b"};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(PushListElement(c, 0, k + 1), kOk);
    const ValueRead s = ReadValue(c);
    EXPECT_EQ(s.ints.size(), std::strlen(want[k]));
    for (size_t m = 0; m < s.ints.size(); ++m) EXPECT_EQ(s.ints[m], want[k][m]);
    // The element was pushed above the list, so it must go before the next round, which expects
    // the list at depth 0 again.
    PopValue(c);
  }
  PopValue(c);
  PopValue(c);
  PushChars(c, "b");
  ASSERT_EQ(PushReal(c, 1), kOk);
  ASSERT_EQ(PackList(c, 2, false, nullptr, 0), kOk);
  EXPECT_EQ(BuiltinSort(c, 1, 1), kErrWrongType);
}

TEST_F(SortTest, EmptyModesAndNoOutputs) {
  ASSERT_EQ(PushEmpty(c), kOk);
  ASSERT_EQ(BuiltinSort(c, 1, 2), kOk);
  EXPECT_TRUE(ReadValue(c, 0).re.empty());
  EXPECT_TRUE(ReadValue(c, 1).re.empty());
  PopValue(c);
  PopValue(c);
  PushRow(c, {1, 2});
  PushChars(c, "x");
  EXPECT_EQ(BuiltinSort(c, 2, 1), kErrUnknownOpt);
  PopValue(c);
  PopValue(c);
  const int32_t before = c->descriptor_top;
  PushRow(c, {2, 1});
  // With no outputs requested the operand is still consumed, so the stack returns to its earlier
  // height.
  ASSERT_EQ(BuiltinSort(c, 1, 0), kOk);
  EXPECT_EQ(c->descriptor_top, before);
}

// The radix order of real doubles is the general path's order, with keys
// that tell equal values from different ones; strided and descending too.
TEST(StableOrder, RadixOrderOfDoublesIsTheGeneralOrder) {
  struct Case {
    const char* name;
    V x;
  };
  V repeats(3000), wide(2000);
  const V mixed = {0.0, -0.0, NAN, 1.0, -1.0, INFINITY, -INFINITY, 5e-324, -5e-324, -NAN,
                   2.0, 0.0, -0.0, NAN, 1.0, 1e308, -1e308, 0.5};
  // Gives 101 distinct values from -50 to 50, each about 30 times; k = 1 gives 41 - 50 = -9.
  for (int k = 0; k < 3000; ++k) repeats[k] = (k * 7919) % 101 - 50;
  // Exponents run from -1000 to 999 with alternating sign, so the keys differ in their high bits
  // while the values stay finite.
  for (int k = 0; k < 2000; ++k)
    wide[k] = std::ldexp(1.0 + k % 13, (k * 37) % 2000 - 1000) * (k % 2 ? -1 : 1);
  const std::vector<Case> cases = {
      {"empty", {}},        {"one", {3}},          {"nan only", {NAN, NAN}},
      {"mixed", mixed},     {"repeats", repeats},  {"wide exponents", wide},
  };
  for (const Case& k : cases) {
    for (int64_t stride : {1, 3}) {
      // Rounds down, so stride 3 turns the one-element case into a sort of zero elements.
      const int64_t n = static_cast<int64_t>(k.x.size()) / stride;
      for (bool desc : {false, true}) {
        SortElements e;
        e.data = reinterpret_cast<const uint8_t*>(k.x.data());
        // The extra entry keeps the vectors non-empty when n is 0. It starts as zero in both
        // orders, so comparing whole vectors remains valid.
        std::vector<int32_t> general(n + 1), radix(n + 1), buf(n + 1);
        std::vector<uint64_t> keys(2 * n + 1);
        StableOrder(e, 0, stride, n, desc, general.data(), buf.data());
        // Passing the key buffer is the only difference from the call above.
        StableOrder(e, 0, stride, n, desc, radix.data(), buf.data(), keys.data());
        ASSERT_EQ(general, radix) << k.name << " stride " << stride << " desc " << desc;
        // Stops at the first NaN, because NaN never equals NaN and the key rule below would not
        // apply. Multiplying by the stride maps an element number back to its place in x.
        for (int64_t i = 1; i < n && !std::isnan(k.x[radix[i] * stride]); ++i) {
          const double a = k.x[radix[i - 1] * stride], b = k.x[radix[i] * stride];
          // Keys must match exactly when the doubles compare equal, so 0.0 and -0.0 need the same
          // key although their bits differ.
          EXPECT_EQ(keys[i - 1] == keys[i], a == b) << k.name << " " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kvx
