/*
 * Checks comparison, logical, NaN/Inf, character and equality builtins against tables of expected
 * results. The helpers return closures that own their data and push a value only when given a
 * context, so a table row can be built before a context exists and then replayed on a fresh
 * fixture. Operands go onto the engine stack in order, the builtin replaces them with its result,
 * and the test reads that result from the top. Nested closures build lists, cells and structs by
 * packing values that were just pushed.
 */
#include "engine/corelib/relational.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/core/containers.h"
#include "tests/support/context_fixture.h"
#include "tests/support/stack_snapshot.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace relational_test {
namespace {

using Push = std::function<void(EngineContext*)>;
using B = std::vector<int64_t>;

// Capturing by copy is what lets the closure outlive the parameters, which are gone once D
// returns. A non-empty im gives the row an imaginary part.
Push D(std::vector<double> re, std::vector<double> im = {}) {
  return [=](EngineContext* c) { PushRow(c, re, im); };
}
// Values are written as int64 whatever the target type, so an unsigned 8-byte element with the top
// bit set has to be given as a negative number: -1 means 2^64 - 1.
Push I(int bytes, bool u, std::vector<int64_t> v) {
  return [=](EngineContext* c) { PushInts(c, bytes, u, v); };
}
Push S(std::vector<float> re) {
  return [=](EngineContext* c) { PushSingles(c, re); };
}
Push C(std::string s) {
  return [=](EngineContext* c) { PushChars(c, s); };
}
Push List(std::vector<Push> items) {
  return [=](EngineContext* c) {
    // The items must be on the stack in order before PackList folds that many values into one. A
    // failed ASSERT leaves just this lambda, which must therefore return void.
    for (const Push& p : items) p(c);
    ASSERT_EQ(PackList(c, static_cast<int>(items.size()), false, nullptr, 0), kOk);
  };
}
Push Cell(std::vector<Push> items, bool column = false) {
  return [=](EngineContext* c) {
    List(items)(c);
    const int32_t n = static_cast<int32_t>(items.size());
    // The list becomes 1 x n, or n x 1 when column is set: two items give {1, 2} or {2, 1}. Both
    // shapes hold the same elements, which lets a test vary the shape alone.
    const int32_t dims[2] = {column ? n : 1, column ? 1 : n};
    ASSERT_EQ(ReshapeList(c, 2, dims), kOk);
  };
}
// A struct of one-letter fields.
Push Struct(std::vector<std::pair<char, Push>> fields) {
  return [=](EngineContext* c) {
    // The first field starts a new container and later ones are packed into it, so the flag passed
    // to PackList is false once and true afterwards. However many fields there are, one struct is
    // left on the stack.
    bool first = true;
    for (const auto& [name, p] : fields) {
      p(c);
      const char n[2] = {name, 0};
      ASSERT_EQ(PackList(c, 1, !first, n, 1), kOk);
      first = false;
    }
  };
}

constexpr double kNaN = NAN;
constexpr double kInf = INFINITY;

// One call of a two-operand builtin: sel picks the operation, code is the expected return value,
// and result holds the expected logical elements. When code is an error, result is not looked at.
struct BinCase {
  const char* what;
  Push x, y;
  int sel;
  int code;
  B result;
};

// Runs each case in its own context, so operands left behind by a refused call cannot disturb the
// next case.
void RunBinary(const std::vector<BinCase>& cases, int (*fn)(EngineContext*, int)) {
  for (const BinCase& k : cases) {
    ContextFixture f;
    // This extra value lies under the operands. A final depth of two values then shows that both
    // operands were consumed and exactly one result was pushed.
    ASSERT_EQ(PushReal(f.ctx, 42), kOk);
    k.x(f.ctx);
    k.y(f.ctx);
    ASSERT_EQ(fn(f.ctx, k.sel), k.code) << k.what;
    if (k.code != kOk) continue;
    ASSERT_EQ(f.ctx->descriptor_top, 2 * kDescriptorWords) << k.what;
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.cls, "logical") << k.what;
    EXPECT_EQ(r.ints, k.result) << k.what;
  }
}

// Besides the plain symbols, 'L' selects <= and 'G' selects >=. Ordering looks at real parts
// alone, so 1+5i < 2-5i is 1, while equality needs both parts to match, so 1+2i == 1 is 0. A NaN
// in either part makes == give 0 and ~= give 1. An empty operand beside a scalar gives an empty
// result, not a size error.
TEST(BuiltinCompare, Table) {
  // The int64 value 2^53 + 1 equals the double 2^53 here, because a double cannot hold the odd
  // number and it rounds down. Against another int64 the comparison is exact, so ~= gives 1.
  // Integers of equal width but different sign can match by their bytes: int8(-1) equals
  // uint8(255).
  RunBinary(
      {
          {"[1 2 3] < 2", D({1, 2, 3}), D({2}), '<', kOk, {1, 0, 0}},
          {"2 >= [1 2 3]", D({2}), D({1, 2, 3}), 'G', kOk, {1, 1, 0}},
          {"2 > [1 2 3]", D({2}), D({1, 2, 3}), '>', kOk, {1, 0, 0}},
          {"[1 2 3] <= 2", D({1, 2, 3}), D({2}), 'L', kOk, {1, 1, 0}},
          {"sizes", D({1, 2}), D({1, 2, 3}), '=', kErrIncompSize, {}},
          {"[] == 5", D({}), D({5}), '=', kOk, {}},
          {"NaN == NaN", D({kNaN}), D({kNaN}), '=', kOk, {0}},
          {"NaN < 1", D({kNaN}), D({1}), '<', kOk, {0}},
          {"NaN >= NaN", D({kNaN}), D({kNaN}), 'G', kOk, {0}},
          {"NaN ~= NaN", D({kNaN}), D({kNaN}), '~', kOk, {1}},
          {"complex NaN ==", D({1}, {kNaN}), D({1}, {kNaN}), '=', kOk, {0}},
          {"complex NaN ~=", D({1}, {kNaN}), D({1}, {kNaN}), '~', kOk, {1}},
          {"real parts only <", D({1}, {5}), D({2}, {-5}), '<', kOk, {1}},
          {"(1+2i) == 1", D({1}, {2}), D({1}), '=', kOk, {0}},
          {"complex(1,0) == 1", D({1}, {0}), D({1}), '=', kOk, {1}},
          {"0 == -0", D({0}), D({-0.0}), '=', kOk, {1}},
          {"Inf == Inf", D({kInf}), D({kInf}), '=', kOk, {1}},
          {"'abc' == 'abc'", C("abc"), C("abc"), '=', kOk, {1, 1, 1}},
          {"'abc' == 'ab'", C("abc"), C("ab"), '=', kErrIncompSize, {}},
          {"'a' < 'b'", C("a"), C("b"), '<', kOk, {1}},
          {"'A' == 65", C("A"), D({65}), '=', kOk, {1}},
          {"int8(-1) == uint8(255)", I(1, false, {-1}), I(1, true, {255}), '=', kOk, {1}},
          {"int16(-1) < uint8(200)", I(2, false, {-1}), I(1, true, {200}), '<', kOk, {1}},
          {"uint8(200) > int8(100)", I(1, true, {200}), I(1, false, {100}), '>', kOk, {1}},
          {"int64 big vs double", I(8, false, {(1LL << 53) + 1}), D({9007199254740992.0}), '=', kOk, {1}},
          {"int64 exact", I(8, false, {(1LL << 53) + 1}), I(8, false, {1LL << 53}), '~', kOk, {1}},
          {"uint64 order", I(8, true, {-1}), I(8, true, {1}), '>', kOk, {1}},
          {"single", S({1.5f}), D({1.5}), '=', kOk, {1}},
          {"list operand", List({D({1})}), D({1}), '=', kErrWrongType46, {}},
      },
      BuiltinCompare);
}

TEST(BuiltinCompare, NonNumericLeavesOperands) {
  ContextFixture f;
  PushRow(f.ctx, {1});
  List({D({1})})(f.ctx);
  // Taken after both pushes, so it records the operands themselves and shows that a refused call
  // leaves them in place.
  StackSnapshot snap(f.ctx);
  EXPECT_EQ(BuiltinCompare(f.ctx, '='), kErrWrongType46);
  EXPECT_TRUE(snap.Unchanged());
}

// Operands count as true when they are not zero: NaN and 0+1i are both true, and xor(2, 3) is 0
// because both sides are true. Singles are refused here although BuiltinCompare accepts them.
TEST(BuiltinLogicalOp, Table) {
  RunBinary(
      {
          {"and(NaN, 1)", D({kNaN}), D({1}), '&', kOk, {1}},
          {"xor(2, 0)", D({2}), D({0}), '^', kOk, {1}},
          {"xor(2, 3)", D({2}), D({3}), '^', kOk, {0}},
          {"or vector", D({1, 0, 0}), D({0}), '|', kOk, {1, 0, 0}},
          {"and int and char", I(4, false, {0, 7}), C("ab"), '&', kOk, {0, 1}},
          {"and complex", D({0}, {1}), D({1}), '&', kOk, {1}},
          {"and(single(1), 1)", S({1}), D({1}), '&', kErrWrongType, {}},
          {"or sizes", D({1, 0}), D({0, 0, 1}), '|', kErrIncompSize, {}},
      },
      BuiltinLogicalOp);
}

// The selectors ask for NaN ('n'), infinite ('i') and finite ('f') elements. One bad part decides
// a complex element: 1+NaN*i counts as NaN, and Inf+0i is not finite. Integers and singles are
// refused.
TEST(BuiltinIsNanInf, Table) {
  struct Case {
    Push x;
    int sel;
    int code;
    B result;
  } cases[] = {
      {D({1}, {kNaN}), 'n', kOk, {1}},
      {D({-kInf}), 'i', kOk, {1}},
      {D({kInf}, {0}), 'f', kOk, {0}},
      {D({1, kNaN, kInf, -kInf}), 'f', kOk, {1, 0, 0, 0}},
      {D({1, kNaN, kInf, -kInf}), 'n', kOk, {0, 1, 0, 0}},
      {D({1, kNaN, kInf, -kInf}), 'i', kOk, {0, 0, 1, 1}},
      {I(1, false, {1}), 'n', kErrWrongType46, {}},
      {S({1}), 'f', kErrWrongType46, {}},
  };
  for (const Case& k : cases) {
    ContextFixture f;
    k.x(f.ctx);
    ASSERT_EQ(BuiltinIsNanInf(f.ctx, k.sel), k.code);
    // Relies on kOk being 0; a refused operand has no result to read.
    if (k.code) continue;
    EXPECT_EQ(f.ctx->descriptor_top, kDescriptorWords);
    EXPECT_EQ(ReadValue(f.ctx).ints, k.result);
  }
}

TEST(BuiltinCharClass, TableAndCase) {
  ContextFixture f;
  PushChars(f.ctx, "aZ9_");
  ASSERT_EQ(BuiltinCharClass(f.ctx, 'l'), kOk);
  EXPECT_EQ(ReadValue(f.ctx).ints, (B{1, 1, 0, 0}));
  const char16_t wide[] = {u'\u00e9', u'\u0661', u'7'};
  // Letters and digits are recognized in the ASCII range alone. The accented letter and the Arabic
  // digit give 0 for both selectors, and '7' gives 1 just for 'd'.
  for (int sel : {'l', 'd'}) {
    ASSERT_EQ(PushWideText(f.ctx, 3, wide), kOk);
    ASSERT_EQ(BuiltinCharClass(f.ctx, sel), kOk);
    EXPECT_EQ(ReadValue(f.ctx).ints, (B{0, 0, sel == 'd'}));
  }
  // Tab, newline, carriage return and space count as white space, but the vertical tab at the end
  // does not.
  PushChars(f.ctx, "a\t\n\r \v");
  ASSERT_EQ(BuiltinCharClass(f.ctx, 's'), kOk);
  EXPECT_EQ(ReadValue(f.ctx).ints, (B{0, 1, 1, 1, 1, 0}));
  // One number serves both refused calls below and is popped after them.
  PushRow(f.ctx, {5});
  EXPECT_EQ(BuiltinCharClass(f.ctx, 's'), kErrWrongType46);
  EXPECT_EQ(BuiltinUpperLower(f.ctx, 'l'), kErrWrongType46);
  PopValue(f.ctx);

  PushChars(f.ctx, "abc1Z");
  ASSERT_EQ(BuiltinUpperLower(f.ctx, 'u'), kOk);
  ValueRead r = ReadValue(f.ctx);
  EXPECT_EQ(r.cls, "char");
  EXPECT_EQ(r.ints, (B{'A', 'B', 'C', '1', 'Z'}));
  // Works on the upper-case result still on the stack, so the original 'Z' comes back as 'z'.
  ASSERT_EQ(BuiltinUpperLower(f.ctx, 'l'), kOk);
  EXPECT_EQ(ReadValue(f.ctx).ints, (B{'a', 'b', 'c', '1', 'z'}));
  // '@' comes just before 'A' and '{' just after 'z', so they catch a range test that is off by
  // one. The accented letter must stay 0xe9.
  const char16_t accented[] = {u'\u00e9', u'{', u'@'};
  ASSERT_EQ(PushWideText(f.ctx, 3, accented), kOk);
  ASSERT_EQ(BuiltinUpperLower(f.ctx, 'u'), kOk);
  EXPECT_EQ(ReadValue(f.ctx).ints, (B{0xe9, '{', '@'}));
}

// Representation decides here, not numeric value: 0 and -0 differ, a NaN matches the same NaN, and
// a double 1 differs from an int8 1. Flag 1 inverts the answer, which is why the expected value is
// k.same != (flag == 1).
TEST(BuiltinSame, ComparesBits) {
  struct Case {
    Push x, y;
    bool same;
  } cases[] = {
      {D({0}), D({-0.0}), false},
      {D({1, 2}), D({1, 2}), true},
      {D({kNaN}), D({kNaN}), true},
      {D({1}), I(1, false, {1}), false},
      {D({1}), C("a"), false},
      {List({D({1}), C("a")}), List({D({1}), C("a")}), true},
  };
  for (const Case& k : cases) {
    for (int flag : {0, 1}) {
      ContextFixture f;
      k.x(f.ctx);
      k.y(f.ctx);
      ASSERT_EQ(BuiltinSame(f.ctx, flag), kOk);
      EXPECT_EQ(f.ctx->descriptor_top, kDescriptorWords);
      EXPECT_EQ(ReadValue(f.ctx).ints, (B{k.same != (flag == 1)}));
    }
  }
  // A 2 x 3 and a 3 x 2 matrix of the same data differ in their column count.
  ContextFixture f;
  double* d = nullptr;
  ASSERT_EQ(PushMatrix(f.ctx, 2, 3, &d, nullptr), kOk);
  for (int i = 0; i < 6; ++i) d[i] = i;
  // Reuses d for the second matrix, so the first one has to be filled before this call.
  ASSERT_EQ(PushMatrix(f.ctx, 3, 2, &d, nullptr), kOk);
  for (int i = 0; i < 6; ++i) d[i] = i;
  ASSERT_EQ(BuiltinSame(f.ctx, 0), kOk);
  EXPECT_EQ(ReadValue(f.ctx).ints, (B{0}));
}

// Equality goes by value across classes, so "abc" equals {97, 98, 99} and 0 equals -0, but NaN
// differs from itself. Struct fields are matched by name, not by position. Containers must agree
// in kind and shape. Operand order matters for mixed input: a number followed by a cell gives
// false, while a cell followed by a number is an error.
TEST(BuiltinIsEqual, Table) {
  struct Case {
    const char* what;
    std::vector<Push> inputs;
    int code;
    bool result;
  } cases[] = {
      {"one input", {D({1})}, kOk, true},
      {"three equal", {D({1, 2}), D({1, 2}), D({1, 2})}, kOk, true},
      {"third differs", {D({1, 3}), D({1, 2}), D({1, 2})}, kOk, false},
      {"row vs column",
       {D({1, 2}), [](EngineContext* c) { PushDoubleArray(c, {2, 1}, {1, 2}); }},
       kOk,
       false},
      {"char vs double", {C("abc"), D({97, 98, 99})}, kOk, true},
      {"NaN", {D({kNaN}), D({kNaN})}, kOk, false},
      {"0 and -0", {D({0}), D({-0.0})}, kOk, true},
      {"complex with zero imag", {D({1}, {0}), D({1})}, kOk, true},
      {"complex", {D({1}, {1}), D({1})}, kOk, false},
      {"ints bytes", {I(1, false, {-1}), I(1, true, {255})}, kOk, true},
      {"struct field order",
       {Struct({{'a', D({1})}, {'b', C("x")}}), Struct({{'b', C("x")}, {'a', D({1})}})},
       kOk,
       true},
      {"struct value differs",
       {Struct({{'a', D({1})}, {'b', C("x")}}), Struct({{'b', C("y")}, {'a', D({1})}})},
       kOk,
       false},
      {"struct field names differ", {Struct({{'a', D({1})}}), Struct({{'b', D({1})}})}, kOk, false},
      {"struct field counts", {Struct({{'a', D({1})}}), Struct({{'a', D({1})}, {'b', D({1})}})}, kOk, false},
      {"cells", {Cell({D({1}), C("a")}), Cell({D({1}), C("a")})}, kOk, true},
      {"cells differ", {Cell({D({1}), C("a")}), Cell({D({1}), C("b")})}, kOk, false},
      {"cell shapes differ", {Cell({D({1}), D({2})}), Cell({D({1}), D({2})}, true)}, kOk, false},
      {"cell vs list", {Cell({D({1})}), List({D({1})})}, kOk, false},
      {"nested lists", {List({List({D({1, 2})})}), List({List({D({1, 2})})})}, kOk, true},
      {"numeric vs cell", {D({1}), Cell({D({1})})}, kOk, false},
      {"cell vs numeric", {Cell({D({1})}), D({1})}, kErrWrongType, false},
  };
  for (const Case& k : cases) {
    ContextFixture f;
    ASSERT_EQ(PushReal(f.ctx, 42), kOk);
    // The first input ends up deepest. In "third differs" the odd row is that deepest one, so
    // comparing just the top two values would wrongly give true.
    for (const Push& p : k.inputs) p(f.ctx);
    ASSERT_EQ(BuiltinIsEqual(f.ctx, static_cast<int>(k.inputs.size())), k.code) << k.what;
    if (k.code) continue;
    ASSERT_EQ(f.ctx->descriptor_top, 2 * kDescriptorWords) << k.what;
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.cls, "logical") << k.what;
    EXPECT_EQ(r.ints, (B{k.result})) << k.what;
  }
}

}  // namespace
}  // namespace relational_test
}  // namespace kvx
