/*
 * Checks unique, union, intersection, difference, symmetric difference and membership on numbers,
 * characters and lists of strings. Operands are pushed in order, and the builtin replaces them
 * with the requested outputs: the first on top, the index outputs below it, read as ReadValue(c,
 * 1) and ReadValue(c, 2). Indices are 1-based and name the first occurrence of a repeated value.
 * Results are sorted. Tests run several cases on one context, so the stack is cleared between
 * them.
 */
#include "engine/corelib/set_ops.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/containers.h"
#include "tests/support/context_fixture.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace set_ops_test {
namespace {

using V = std::vector<double>;
using Dims = std::vector<uint32_t>;

// Gives each test a context and a way back to its starting depth. The member order matters: c is
// read from f, and base_ is read through c, so f has to be constructed first and base_ last.
class SetOpsTest : public ::testing::Test {
 protected:
  ContextFixture f{size_t{1} << 20};
  EngineContext* c = f.ctx;
  // Pops down to the starting depth, so it works however many outputs or refused operands a call
  // has left.
  void Clear() {
    while (c->descriptor_top > base_) PopValue(c);
  }
  int32_t base_ = c->descriptor_top;
};

TEST_F(SetOpsTest, UniqueOfRowsColumnsAndMatrices) {
  // The distinct values 1, 2, 3 first occur at positions 2, 4 and 1. The third output maps each
  // input element to its place in the result: 3, 1, 3, 2, which here happens to equal the input.
  PushRow(c, {3, 1, 3, 2});
  ASSERT_EQ(BuiltinUnique(c, 3), kOk);
  EXPECT_EQ(ReadValue(c, 0).re, (V{1, 2, 3}));
  EXPECT_EQ(ReadValue(c, 0).dims, (Dims{1, 3}));
  EXPECT_EQ(ReadValue(c, 1).re, (V{2, 4, 1}));
  EXPECT_EQ(ReadValue(c, 2).re, (V{3, 1, 3, 2}));
  Clear();
  // A column stays a column. The 2 x 2 matrix further down also gives a column, since its elements
  // are treated as one set.
  PushDoubleArray(c, {3, 1}, {3, 1, 3});
  ASSERT_EQ(BuiltinUnique(c, 1), kOk);
  EXPECT_EQ(ReadValue(c).dims, (Dims{2, 1}));
  EXPECT_EQ(ReadValue(c).re, (V{1, 3}));
  Clear();
  PushDoubleArray(c, {2, 2}, {1, 2, 2, 1});
  ASSERT_EQ(BuiltinUnique(c, 1), kOk);
  EXPECT_EQ(ReadValue(c).dims, (Dims{2, 1}));
  Clear();
  // NaN is not equal to itself, so both copies are kept, and they sort after the numbers.
  PushRow(c, {NAN, NAN, 1});
  ASSERT_EQ(BuiltinUnique(c, 1), kOk);
  const ValueRead u = ReadValue(c);
  ASSERT_EQ(u.re.size(), 3u);
  EXPECT_EQ(u.re[0], 1);
  // An EXPECT_EQ on the whole vector would fail on NaN, hence the separate check.
  EXPECT_TRUE(std::isnan(u.re[1]) && std::isnan(u.re[2]));
}

TEST_F(SetOpsTest, UniqueOfOtherClassesAndComplex) {
  PushInts(c, 1, false, {5, 5, -1});
  ASSERT_EQ(BuiltinUnique(c, 1), kOk);
  EXPECT_EQ(ReadValue(c).cls, "int8");
  EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{-1, 5}));
  Clear();
  PushChars(c, "banana");
  ASSERT_EQ(BuiltinUnique(c, 1), kOk);
  EXPECT_EQ(ReadValue(c).cls, "char");
  EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{'a', 'b', 'n'}));
  Clear();
  // 1, -1, 1: equal complex values merge although -1 has the same modulus.
  PushRow(c, {1, -1, 1}, {0, 0, 0});
  ASSERT_EQ(BuiltinUnique(c, 2), kOk);
  EXPECT_EQ(ReadValue(c).re, (V{-1, 1}));
  // -1 is at position 2, and the merged 1 is reported at its first position, 1.
  EXPECT_EQ(ReadValue(c, 1).re, (V{2, 1}));
}

void PushStrings(EngineContext* c, std::vector<std::string> s) {
  for (const std::string& x : s) PushChars(c, x);
  // Folds the strings just pushed into a single list operand.
  ASSERT_EQ(PackList(c, static_cast<int>(s.size()), false, nullptr, 0), kOk);
}

TEST_F(SetOpsTest, UniqueOfStrings) {
  // Sorted, the distinct strings are "a" and "b", first seen at 2 and 1. Mapping the three inputs
  // back gives 2, 1, 2.
  PushStrings(c, {"b", "a", "b"});
  ASSERT_EQ(BuiltinUnique(c, 3), kOk);
  EXPECT_TRUE(IsList(c, 0));
  EXPECT_EQ(ReadValue(c, 1).re, (V{2, 1}));
  EXPECT_EQ(ReadValue(c, 2).re, (V{2, 1, 2}));
  Clear();
  // A list that mixes a string with a number cannot be ordered as strings and is refused.
  PushChars(c, "b");
  ASSERT_EQ(PushReal(c, 1), kOk);
  ASSERT_EQ(PackList(c, 2, false, nullptr, 0), kOk);
  EXPECT_EQ(BuiltinUnique(c, 1), kErrWrongType);
}

// One two-operand set call: r is the expected set, ia and ib the expected positions in a and b,
// and outputs the number of results to ask for. With two outputs ib is not checked.
struct BinCase {
  const char* name;
  int (*op)(EngineContext*, int);
  V a, b;
  V r;
  V ia, ib;
  int outputs;
};

// In the union the shared value 2 is credited to a, so ib lists just position 2, where b holds 3.
// In the intersection 5 occurs twice in a and is reported at position 1, not 3. The symmetric
// difference takes 1 from position 1 of a and 4 from position 3 of b.
TEST_F(SetOpsTest, BinaryOperationsTable) {
  const std::vector<BinCase> cases = {
      {"union", BuiltinUnion, {1, 2}, {2, 3}, {1, 2, 3}, {1, 2}, {2}, 3},
      {"intersect", BuiltinIntersect, {5, 1, 5, 3}, {3, 5, 7}, {3, 5}, {4, 1}, {1, 2}, 3},
      {"intersect empty", BuiltinIntersect, {}, {}, {}, {}, {}, 3},
      {"setdiff", BuiltinSetDiff, {5, 1, 5, 3}, {3}, {1, 5}, {2, 1}, {}, 2},
      {"setxor", BuiltinSetXor, {1, 2, 3}, {2, 3, 4}, {1, 4}, {1}, {3}, 3},
  };
  for (const BinCase& k : cases) {
    SCOPED_TRACE(k.name);
    PushRow(c, k.a);
    PushRow(c, k.b);
    ASSERT_EQ(k.op(c, k.outputs), kOk);
    EXPECT_EQ(ReadValue(c, 0).re, k.r);
    EXPECT_EQ(ReadValue(c, 1).re, k.ia);
    if (k.outputs >= 3) {
      EXPECT_EQ(ReadValue(c, 2).re, k.ib);
    }
    // A value takes 3 descriptor words, so this shows that both operands are gone and just the
    // requested outputs remain.
    EXPECT_EQ(c->descriptor_top, base_ + 3 * k.outputs);
    Clear();
  }
  // The union of two rows comes back as a column, while the difference below keeps the row shape.
  PushRow(c, {1, 2});
  PushRow(c, {2, 3});
  ASSERT_EQ(BuiltinUnion(c, 1), kOk);
  EXPECT_EQ(ReadValue(c).dims, (Dims{3, 1}));
  Clear();
  PushRow(c, {5, 1, 5, 3});
  PushRow(c, {3});
  ASSERT_EQ(BuiltinSetDiff(c, 1), kOk);
  EXPECT_EQ(ReadValue(c).dims, (Dims{1, 2}));
}

// The result has one flag per element of the first operand: of 1, 5 and 2 just the 2 is in {2, 3}.
// With string lists it has one flag per string.
TEST_F(SetOpsTest, IsMember) {
  PushRow(c, {1, 5, 2});
  PushRow(c, {2, 3});
  ASSERT_EQ(BuiltinIsMember(c), kOk);
  EXPECT_EQ(ReadValue(c).cls, "logical");
  EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{0, 0, 1}));
  EXPECT_EQ(c->descriptor_top, base_ + 3);
  Clear();
  PushStrings(c, {"a", "x"});
  PushStrings(c, {"x"});
  ASSERT_EQ(BuiltinIsMember(c), kOk);
  EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{0, 1}));
}

TEST_F(SetOpsTest, StringSets) {
  // The common strings "b" and "c" are at 1 and 2 in the first list and at 3 and 1 in the second.
  PushStrings(c, {"b", "c", "a"});
  PushStrings(c, {"c", "d", "b"});
  ASSERT_EQ(BuiltinIntersect(c, 3), kOk);
  EXPECT_TRUE(IsList(c, 0));
  EXPECT_EQ(ReadValue(c, 1).re, (V{1, 2}));
  EXPECT_EQ(ReadValue(c, 2).re, (V{3, 1}));
}


// Values of b take part in the matching only when they convert to the class
// of a without change; int64 values beyond 2^53 compare exactly.
TEST_F(SetOpsTest, MixedClassesMatchExactly) {
  // As a double this value would round to 2^53 and falsely match 9007199254740992.0; the expected
  // 0 rules out such a comparison. The 7 shows that ordinary values still match across classes.
  const int64_t big = (int64_t{1} << 53) + 1;
  PushInts(c, 8, false, {big, 7});
  PushRow(c, {9007199254740992.0, 7});
  ASSERT_EQ(BuiltinIsMember(c), kOk);
  EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{0, 1}));
  Clear();
  // With the operands swapped, the int64 value is the one that would change in conversion, and the
  // answer must be the same.
  PushRow(c, {9007199254740992.0, 7});
  PushInts(c, 8, false, {big, 7});
  ASSERT_EQ(BuiltinIsMember(c), kOk);
  EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{0, 1}));
  Clear();
  // 2^63 does not fit int64 and wraps in the conversion: no match.
  PushInts(c, 8, false, {INT64_MIN, INT64_MAX});
  // The second double is exactly INT64_MIN and matches, giving position 1 in a and 2 in b.
  PushRow(c, {9223372036854775808.0, -9223372036854775808.0});
  ASSERT_EQ(BuiltinIntersect(c, 3), kOk);
  EXPECT_EQ(ReadValue(c).cls, "int64");
  EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{INT64_MIN}));
  EXPECT_EQ(ReadValue(c, 1).re, (V{1}));
  EXPECT_EQ(ReadValue(c, 2).re, (V{2}));
  EXPECT_EQ(c->descriptor_top, base_ + 9);
  Clear();
  // Widened to 64 bits, int8(-1) has the same bits as this value, yet the two numbers differ and
  // must not match.
  PushInts(c, 8, true, {-1});  // the bits of 2^64 - 1
  PushInts(c, 1, false, {-1});
  ASSERT_EQ(BuiltinIsMember(c), kOk);
  EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{0}));
  Clear();
  // Dropped values of b keep the positions of the others right.
  PushInts(c, 1, false, {4, 2, 1});
  // 2.5 and 0.5 have no int8 equal and drop out. The matches 1, 2 and 4 must still report their
  // places in the full row: 1, 4 and 3.
  PushRow(c, {1, 2.5, 4, 2, 0.5});
  ASSERT_EQ(BuiltinIntersect(c, 3), kOk);
  EXPECT_EQ(ReadValue(c).ints, (std::vector<int64_t>{1, 2, 4}));
  EXPECT_EQ(ReadValue(c, 1).re, (V{3, 2, 1}));
  EXPECT_EQ(ReadValue(c, 2).re, (V{1, 4, 3}));
}

TEST_F(SetOpsTest, ListsBesideArraysAreRefusedByTheJoin) {
  using Op = int (*)(EngineContext*, int);
  // The four operations are tried with the list first and with the list second, since either
  // operand may be the one of the wrong kind.
  for (Op op : {Op{BuiltinUnion}, Op{BuiltinIntersect}, Op{BuiltinSetDiff}, Op{BuiltinSetXor}}) {
    PushStrings(c, {"a"});
    PushChars(c, "a");
    EXPECT_EQ(op(c, 1), kErrWrongType46);
    Clear();
    PushChars(c, "a");
    PushStrings(c, {"a"});
    EXPECT_EQ(op(c, 1), kErrWrongType46);
    Clear();
  }
  PushChars(c, "a");
  PushStrings(c, {"a", "b"});
  EXPECT_EQ(BuiltinIsMember(c), kErrWrongType46);
}

}  // namespace
}  // namespace set_ops_test
}  // namespace kvx
