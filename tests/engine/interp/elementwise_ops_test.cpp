/*
 * Checks arithmetic, negation, conjugation and rounding on the value stack, mostly through tables
 * of operands and expected results. Small builder functions return deferred pushes, so a table row
 * can describe its operands before a context exists; the runner then pushes them, calls the
 * built-in and reads the top value back. Values are compared together with their class, because
 * choosing the result class is part of the rules under test. The last test repeats a sample of
 * these operations through the core opcodes, to show that the dispatch rows pass the right
 * selectors and counts.
 */
#include "engine/corelib/elementwise_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "engine/interp/core_dispatch.h"
#include "engine/corelib/roundn.h"
#include "engine/corelib/unary_ops.h"
#include "tests/support/builtin_cases.h"
#include "tests/support/context_fixture.h"
#include "tests/support/full_run.h"
#include "tests/support/stack_snapshot.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace {

using Push = std::function<void(EngineContext*)>;

// The vectors are captured by value because the push runs long after this call has returned. An
// empty im makes a real row, while {0} gives a complex one whose imaginary part is zero; some rows
// depend on that difference.
Push D(std::vector<double> re, std::vector<double> im = {}) {
  return [=](EngineContext* c) { PushRow(c, re, im); };
}
// Takes the width in bytes and whether the class is unsigned. Values travel as int64_t, so a
// uint64 above INT64_MAX is written as its bit pattern: -1 stands for the largest uint64.
Push I(int bytes, bool u, std::vector<int64_t> v) {
  return [=](EngineContext* c) { PushInts(c, bytes, u, v); };
}
Push S(std::vector<float> re, std::vector<float> im = {}) {
  return [=](EngineContext* c) { PushSingles(c, re, im); };
}
Push C(std::string s) {
  return [=](EngineContext* c) { PushChars(c, s); };
}
Push L(std::vector<uint8_t> v) {
  return [=](EngineContext* c) { PushBools(c, v); };
}

constexpr double kNaN = NAN;
constexpr double kInf = INFINITY;

// Treats two NaNs as equal, which == does not, and tells -0 from 0, which == does not either.
bool SameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// A row: the arithmetic built-in with selector sel on operands x and y.
struct Case : BuiltinCase {
  // Pushes x first, so y ends up on top: the right operand is the top of the stack. Rows that
  // expect an error pass an empty class and no values.
  Case(const char* what, Push x, Push y, int sel, int code, std::string cls,
       std::vector<double> re = {}, std::vector<double> im = {}, std::vector<int64_t> ints = {})
      : BuiltinCase{what, [x, y](EngineContext* c) { x(c); y(c); },
                    [sel](EngineContext* c) { return BuiltinArithmetic(c, sel); }, code,
                    {cls, re, im, ints}} {}
};

void RunCases(const std::vector<Case>& cases) {
  // These rows make no demand on the stack after a failure; ErrorsLeaveOperands checks that
  // separately for refused types.
  RunBuiltinCases(cases, {.failed_call_leaves = FailedCallLeaves::kAnything});
}

// Integer results wrap modulo the width and do not saturate: int8 100+100 is 200, which becomes
// 200-256 = -56. For uint16, 65535*65535 is too big even for the int that C++ promotes to, so the
// product has to be formed in an unsigned type.
TEST(BuiltinArithmetic, IntegerWrapAndDivision) {
  // Division truncates toward zero, so -7/2 is -3, and a zero divisor gives 0. The minimum divided
  // by -1 must wrap, as the plain C++ division is undefined there. mod takes the sign of the
  // divisor: -7 mod 3 is -1+3 = 2. In the "no overflow" row, adding the divisor first would give
  // 3500000000, beyond int32. A zero divisor in mod returns the signed 5 but 0 for uint8.
  RunCases({
      {"int8 100+100", I(1, false, {100}), I(1, false, {100}), '+', kOk, "int8", {}, {}, {-56}},
      {"int8 -128-1", I(1, false, {-128}), I(1, false, {1}), '-', kOk, "int8", {}, {}, {127}},
      {"uint8 3-5", I(1, true, {3}), I(1, true, {5}), '-', kOk, "uint8", {}, {}, {254}},
      {"uint16 times wraps", I(2, true, {65535}), I(2, true, {65535}), '*', kOk, "uint16", {}, {}, {1}},
      {"int64 max+1", I(8, false, {INT64_MAX}), I(8, false, {1}), '+', kOk, "int64", {}, {}, {INT64_MIN}},
      {"int32 min/-1", I(4, false, {INT32_MIN}), I(4, false, {-1}), '/', kOk, "int32", {}, {}, {INT32_MIN}},
      {"int64 min/-1", I(8, false, {INT64_MIN}), I(8, false, {-1}), '/', kOk, "int64", {}, {}, {INT64_MIN}},
      {"rem int32 min,-1", I(4, false, {INT32_MIN}), I(4, false, {-1}), '%', kOk, "int32", {}, {}, {0}},
      {"int16 7/0", I(2, false, {7}), I(2, false, {0}), '/', kOk, "int16", {}, {}, {0}},
      {"int16 -7/2", I(2, false, {-7}), I(2, false, {2}), '/', kOk, "int16", {}, {}, {-3}},
      {"uint8 7/2 rounds down", I(1, true, {7}), I(1, true, {2}), '/', kOk, "uint8", {}, {}, {3}},
      {"ldivide int", I(1, false, {2}), I(1, false, {9}), '\\', kOk, "int8", {}, {}, {4}},
      {"mod int8 -7,3", I(1, false, {-7}), I(1, false, {3}), 'o', kOk, "int8", {}, {}, {2}},
      {"mod int8 7,-3", I(1, false, {7}), I(1, false, {-3}), 'o', kOk, "int8", {}, {}, {-2}},
      {"mod int8 5,0", I(1, false, {5}), I(1, false, {0}), 'o', kOk, "int8", {}, {}, {5}},
      {"mod uint8 5,0", I(1, true, {5}), I(1, true, {0}), 'o', kOk, "uint8", {}, {}, {0}},
      {"mod int8 -128,-1", I(1, false, {-128}), I(1, false, {-1}), 'o', kOk, "int8", {}, {}, {0}},
      {"mod no overflow", I(4, false, {1500000000}), I(4, false, {2000000000}), 'o', kOk, "int32", {}, {}, {1500000000}},
      {"mod int32 -1,2e9", I(4, false, {-1}), I(4, false, {2000000000}), 'o', kOk, "int32", {}, {}, {1999999999}},
      {"rem int8 -7,3", I(1, false, {-7}), I(1, false, {3}), '%', kOk, "int8", {}, {}, {-1}},
      {"rem int8 5,0", I(1, false, {5}), I(1, false, {0}), '%', kOk, "int8", {}, {}, {0}},
      {"'a' - 'b' wraps", C("a"), C("b"), '-', kOk, "uint16", {}, {}, {65535}},
      {"empty int", I(1, false, {}), I(1, false, {3}), '+', kOk, "int8", {}, {}, {}},
      {"uint64 max * 2", I(8, true, {-1}), I(8, true, {2}), '*', kOk, "uint64", {}, {}, {-2}},
      {"int32 times wraps", I(4, false, {65536}), I(4, false, {65536}), '*', kOk, "int32", {}, {}, {0}},
      {"vector and scalar", I(2, false, {1, -2, 3}), I(2, false, {10}), '*', kOk, "int16", {}, {}, {10, -20, 30}},
  });
}

// Between integers the wider class wins, and at equal width the unsigned one. Logical counts as
// uint8 and char as uint16, so int16 -1 + 'a' is uint16 96, while int32 keeps its class. A double
// operand makes the result double; single with an integer or another single stays single.
TEST(BuiltinArithmetic, CommonClass) {
  RunCases({
      {"int8 + double", I(1, false, {100}), D({100}), '+', kOk, "double", {200}},
      {"double + int8", D({100}), I(1, false, {100}), '+', kOk, "double", {200}},
      {"int8 + uint8", I(1, false, {-1}), I(1, true, {1}), '+', kOk, "uint8", {}, {}, {0}},
      {"int8 + logical", I(1, false, {-1}), L({1}), '+', kOk, "uint8", {}, {}, {0}},
      {"int16 + char", I(2, false, {-1}), C("a"), '+', kOk, "uint16", {}, {}, {96}},
      {"int32 + char", I(4, false, {-1}), C("a"), '+', kOk, "int32", {}, {}, {96}},
      {"char + char", C("a"), C("b"), '+', kOk, "uint16", {}, {}, {195}},
      {"logical + logical", L({1}), L({1}), '+', kOk, "uint8", {}, {}, {2}},
      {"char + double", C("a"), D({1}), '+', kOk, "double", {98}},
      {"uint32 + int64", I(4, true, {4294967295}), I(8, false, {1}), '+', kOk, "int64", {}, {}, {4294967296}},
      {"int64 + uint64", I(8, false, {-1}), I(8, true, {1}), '+', kOk, "uint64", {}, {}, {0}},
      {"single + double", S({1}), D({1}), '+', kOk, "double", {2}},
      {"single + int8", S({1.5f}), I(1, false, {2}), '*', kOk, "single", {3}},
      {"single ^ 0.5", S({2}), D({0.5}), '^', kOk, "double", {std::sqrt(2.0)}},
      {"single .^ single", S({2}), S({0.5f}), '^', kOk, "single", {static_cast<float>(std::sqrt(2.0))}},
  });
}

// Left division swaps its operands: 2\7 is 3.5. mod and rem part ways at a zero divisor, where mod
// returns x and rem returns NaN. In mod(-1e-20, 3) the sum -1e-20+3 rounds to 3, which is the
// divisor itself and out of range, so 0 is expected.
TEST(BuiltinArithmetic, DoubleRealOperations) {
  RunCases({
      {"scalar shortcut", D({7}), D({2}), '/', kOk, "double", {3.5}},
      {"ldivide shortcut", D({2}), D({7}), '\\', kOk, "double", {3.5}},
      {"ldivide arrays", D({2, 4}), D({8, 8}), '\\', kOk, "double", {4, 2}},
      {"x/0", D({1, -1, 0}), D({0}), '/', kOk, "double", {kInf, -kInf, kNaN}},
      {"mod -7,3", D({-7}), D({3}), 'o', kOk, "double", {2}},
      {"mod 7,-3", D({7}), D({-3}), 'o', kOk, "double", {-2}},
      {"mod 5,0", D({5}), D({0}), 'o', kOk, "double", {5}},
      {"mod 5,NaN", D({5}), D({kNaN}), 'o', kOk, "double", {kNaN}},
      {"mod -1e-20,3", D({-1e-20}), D({3}), 'o', kOk, "double", {0}},
      {"mod array", D({-7, 7}), D({3, -3}), 'o', kOk, "double", {2, -2}},
      {"rem -7,3", D({-7}), D({3}), '%', kOk, "double", {-1}},
      {"rem 5,0", D({5}), D({0}), '%', kOk, "double", {kNaN}},
      {"vector + scalar", D({1, 2, 3}), D({5}), '+', kOk, "double", {6, 7, 8}},
      {"scalar + vector", D({5}), D({1, 2, 3}), '+', kOk, "double", {6, 7, 8}},
      {"scalar - vector", D({5}), D({1, 2, 3}), '-', kOk, "double", {4, 3, 2}},
      {"empty + scalar", D({}), D({1}), '+', kOk, "double", {}},
      {"empty + empty", D({}), D({}), '*', kOk, "double", {}},
  });
}

// Whole exponents keep negative bases real and exact, even when they differ per element. realpow
// gives NaN where ^ would turn complex, and of a complex base it uses just the real part: (-8)^2
// is 64. Two integer-class operands are refused, but an integer with a double is computed as
// double.
TEST(BuiltinArithmetic, PowerRules) {
  // The principal cube root of -8 is 2*(cos 60° + i sin 60°), about 1 + 1.732i, and not the real
  // root -2.
  const double cube_re = 1.0000000000000002, cube_im = 1.7320508075688772;
  RunCases({
      {"(-2)^3 exactly", D({-2}), D({3}), '^', kOk, "double", {-8}},
      {"(-2)^2", D({-2}), D({2}), '^', kOk, "double", {4}},
      {"[-2 3]^4", D({-2, 3}), D({4}), '^', kOk, "double", {16, 81}},
      {"x^2 is x*x", D({1.5, -3}), D({2}), '^', kOk, "double", {2.25, 9}},
      {"realpow(-8,1/3)", D({-8}), D({1.0 / 3}), 'r', kOk, "double", {kNaN}},
      {"0^-1", D({0}), D({-1}), '^', kOk, "double", {kInf}},
      {"0^0", D({0}), D({0}), '^', kOk, "double", {1}},
      {"elementwise negative int exponents", D({-2, -2}), D({3, 2}), '^', kOk, "double", {-8, 4}},
      {"NaN^0.5", D({kNaN}), D({0.5}), '^', kOk, "double", {kNaN}},
      {"int8 ^ int8", I(1, false, {2}), I(1, false, {2}), '^', kErrBadArg, ""},
      {"char ^ char", C("a"), C("b"), '^', kErrBadArg, ""},
      {"logical ^ logical", L({1}), L({1}), '^', kErrBadArg, ""},
      {"realpow of ints", I(1, false, {2}), I(1, false, {2}), 'r', kErrBadArg, ""},
      {"int8 ^ 2", I(1, false, {2}), D({2}), '^', kOk, "double", {4}},
      {"2 ^ int8", D({2}), I(1, false, {2}), '^', kOk, "double", {4}},
      {"realpow(-8+1i,2)", D({-8}, {1}), D({2}), 'r', kOk, "double", {64}},
      {"0^(-1+0i)", D({0}), D({-1}, {0}), '^', kOk, "double", {0}, {0}},
  });
  // (-8)^(1/3) and [-2 4].^0.5 turn complex; compare with a tolerance.
  ContextFixture f;
  PushRow(f.ctx, {-8});
  PushRow(f.ctx, {1.0 / 3});
  ASSERT_EQ(BuiltinArithmetic(f.ctx, '^'), kOk);
  ValueRead r = ReadValue(f.ctx);
  ASSERT_TRUE(r.complex);
  EXPECT_NEAR(r.re[0], cube_re, 1e-12);
  EXPECT_NEAR(r.im[0], cube_im, 1e-12);
  PopValue(f.ctx);
  // One negative base is enough to make the whole result complex, so the 4 also gets an imaginary
  // part, which must be exactly 0.
  PushRow(f.ctx, {-2, 4});
  PushRow(f.ctx, {0.5});
  ASSERT_EQ(BuiltinArithmetic(f.ctx, '^'), kOk);
  r = ReadValue(f.ctx);
  ASSERT_TRUE(r.complex);
  ASSERT_EQ(r.re.size(), 2u);
  // The true real part is 0, but a power formed from an angle leaves something near 1e-16, because
  // cos(pi/2) is not exactly 0 in doubles.
  EXPECT_NEAR(r.re[0], 0, 1e-15);
  EXPECT_NEAR(r.im[0], std::sqrt(2.0), 1e-15);
  EXPECT_EQ(r.re[1], 2);
  EXPECT_EQ(r.im[1], 0);
}

// Dividing by a real zero divides each part, so (1+2i)/0 is Inf+Inf i, while a complex zero
// divisor gives NaN parts for a complex numerator. A real operand has no imaginary part to
// subtract from, so 1-(2+0i) expects the negated -0, where 0-0 would give +0. A zero imaginary
// part is kept: (1+2i)+(1-2i) stays complex. (1+2i)*(3+4i) is (3-8)+(4+6)i = -5+10i.
TEST(BuiltinArithmetic, ComplexOperations) {
  RunCases({
      {"(1+2i)./0", D({1}, {2}), D({0}), '/', kOk, "double", {kInf}, {kInf}},
      {"1./(0+0i)", D({1}), D({0}, {0}), '/', kOk, "double", {kInf}, {0}},
      {"(1+1i)./(0+0i)", D({1}, {1}), D({0}, {0}), '/', kOk, "double", {kNaN}, {kNaN}},
      {"(1+2i)*(3+4i)", D({1}, {2}), D({3}, {4}), '*', kOk, "double", {-5}, {10}},
      {"(1+2i)/(3+4i)", D({1}, {2}), D({3}, {4}), '/', kOk, "double", {0.44}, {0.08}},
      {"(1+2i)/(1+2i)", D({1}, {2}), D({1}, {2}), '/', kOk, "double", {1}, {0}},
      {"1 - (0+0i) imag -0", D({1}), D({2}, {0}), '-', kOk, "double", {-1}, {-0.0}},
      {"complex stays complex", D({1}, {2}), D({1}, {-2}), '+', kOk, "double", {2}, {0}},
      {"(1+2i)^2", D({1}, {2}), D({2}), '^', kOk, "double", {-3}, {4}},
      {"rem of complex", D({1}, {1}), D({2}), '%', kErrWrongType, ""},
      {"mod of complex", D({1}), D({2}, {1}), 'o', kErrWrongType, ""},
      {"single complex", S({1}, {2}), S({3}, {4}), '*', kOk, "single", {-5}, {10}},
  });
}

TEST(BuiltinArithmetic, ErrorsLeaveOperands) {
  ContextFixture f;
  PushRow(f.ctx, {1, 2, 3});
  PushRow(f.ctx, {1, 2});
  EXPECT_EQ(BuiltinArithmetic(f.ctx, '+'), kErrIncompSize);

  ContextFixture g;
  ASSERT_EQ(PushEmptyList(g.ctx), kOk);
  PushRow(g.ctx, {1});
  // Taken after both operands are pushed, so it proves that a refused type leaves the two of them
  // in place. The two pops below rely on that.
  StackSnapshot snap(g.ctx);
  EXPECT_EQ(BuiltinArithmetic(g.ctx, '+'), kErrWrongType46);
  EXPECT_TRUE(snap.Unchanged());
  PopValue(g.ctx);
  PopValue(g.ctx);
  // The same refusal with the list on top, since either operand may be the container.
  PushRow(g.ctx, {1});
  ASSERT_EQ(PushEmptyList(g.ctx), kOk);
  EXPECT_EQ(BuiltinArithmetic(g.ctx, '*'), kErrWrongType46);
}

TEST(BuiltinArithmetic, NdArraysKeepDims) {
  ContextFixture f;
  std::vector<double> v(24);
  for (int i = 0; i < 24; ++i) v[i] = i;
  PushDoubleArray(f.ctx, {2, 3, 4}, v);
  PushRow(f.ctx, {2});
  ASSERT_EQ(BuiltinArithmetic(f.ctx, '*'), kOk);
  const ValueRead r = ReadValue(f.ctx);
  EXPECT_EQ(r.dims, (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ(r.re[23], 46);
  // The array goes on top of the doubled one, so the subtraction gives 2x-x = x and the last
  // element is 23 again. With the operands swapped it would be -23.
  PushDoubleArray(f.ctx, {2, 3, 4}, v);
  ASSERT_EQ(BuiltinArithmetic(f.ctx, '-'), kOk);
  EXPECT_EQ(ReadValue(f.ctx).re[23], 23);
}

// + and .* on 10^5 doubles (10^6 in a full run) give the results of a plain
// loop, bit for bit (their timing is measured by bench/elementwise.cpp).
TEST(BuiltinArithmetic, LargeArraysMatchPlainLoops) {
  const bool full = testing::FullTestRun();
  // Three arrays must fit in an eighth of the block: 3 * 800,000 bytes is 2.4 million of about 3.1
  // million, and in a full run 24 million of about 27.5 million. Raise the block size along with
  // the array size.
  const int32_t rows = 1000, cols = full ? 1000 : 100;
  const int32_t kN = rows * cols;
  // The data stack is an eighth of the block: room for two operands and a result.
  ContextFixture f(full ? 210u << 20 : 24u << 20);
  std::vector<double> a(kN), b(kN), ref(kN);
  for (int32_t i = 0; i < kN; ++i) {
    a[i] = i;
    b[i] = 0.5 + i % 7;
  }
  for (int selector : {'+', '*'}) {
    for (int32_t i = 0; i < kN; ++i) ref[i] = selector == '+' ? a[i] + b[i] : a[i] * b[i];
    double *pa = nullptr, *pb = nullptr, *r = nullptr;
    ASSERT_EQ(PushMatrix(f.ctx, rows, cols, &pa, nullptr), kOk);
    ASSERT_EQ(PushMatrix(f.ctx, rows, cols, &pb, nullptr), kOk);
    // pa is first written after the second push, so the test relies on the first matrix not moving
    // when another is pushed.
    std::memcpy(pa, a.data(), 8 * size_t(kN));
    std::memcpy(pb, b.data(), 8 * size_t(kN));
    ASSERT_EQ(BuiltinArithmetic(f.ctx, selector), kOk);
    ASSERT_EQ(GetMatrix(f.ctx, 0, nullptr, nullptr, &r, nullptr), kOk);
    // Comparing bytes is stricter than ==: it also tells -0 from 0 and catches a difference in the
    // last bit.
    EXPECT_EQ(std::memcmp(r, ref.data(), 8 * size_t(kN)), 0) << char(selector);
    // Without this the product would start with the sum still on the stack, and the block is sized
    // for three arrays.
    PopValue(f.ctx);
  }
}

// Negation wraps like the binary operators: int8 -128 stays -128 and uint8 5 becomes 256-5 = 251.
// Char and logical become integers first, so 'a' gives the uint16 value 65536-97 = 65439 and true
// gives the uint8 value 255.
TEST(UnaryOps, UminusTable) {
  struct UCase {
    const char* what;
    Push x;
    std::string cls;
    std::vector<double> re;
    std::vector<double> im;
    std::vector<int64_t> ints;
  } cases[] = {
      {"int8 -128", I(1, false, {-128}), "int8", {}, {}, {-128}},
      {"int32 5", I(4, false, {5}), "int32", {}, {}, {-5}},
      {"uint8 5", I(1, true, {5}), "uint8", {}, {}, {251}},
      {"uint16 0", I(2, true, {0}), "uint16", {}, {}, {0}},
      {"char a", C("a"), "uint16", {}, {}, {65439}},
      {"true", L({1}), "uint8", {}, {}, {255}},
      {"empty", D({}), "double", {}, {}, {}},
      {"complex", D({1}, {2}), "double", {-1}, {-2}, {}},
      {"zero", D({0}), "double", {-0.0}, {}, {}},
      {"single", S({1.5f}), "single", {-1.5}, {}, {}},
  };
  for (const UCase& k : cases) {
    ContextFixture f;
    k.x(f.ctx);
    ASSERT_EQ(BuiltinUminus(f.ctx), kOk) << k.what;
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.cls, k.cls) << k.what;
    EXPECT_EQ(r.ints, k.ints) << k.what;
    // The sizes must agree before the loop, which indexes both vectors by the expected length.
    ASSERT_EQ(r.re.size(), k.re.size()) << k.what;
    // SameDouble is needed for the row that negates 0: with == a result of +0 would pass for -0.
    for (size_t i = 0; i < k.re.size(); ++i) EXPECT_TRUE(SameDouble(r.re[i], k.re[i])) << k.what;
    ASSERT_EQ(r.im.size(), k.im.size()) << k.what;
    for (size_t i = 0; i < k.im.size(); ++i) EXPECT_TRUE(SameDouble(r.im[i], k.im[i])) << k.what;
  }
}

TEST(UnaryOps, ConjTable) {
  ContextFixture f;
  PushRow(f.ctx, {1}, {2});
  ASSERT_EQ(BuiltinConj(f.ctx), kOk);
  ValueRead r = ReadValue(f.ctx);
  EXPECT_EQ(r.re, (std::vector<double>{1}));
  EXPECT_EQ(r.im, (std::vector<double>{-2}));
  PushSingles(f.ctx, {1}, {2});
  ASSERT_EQ(BuiltinConj(f.ctx), kOk);
  EXPECT_EQ(ReadValue(f.ctx).im, (std::vector<double>{-2}));
  // None of these has an imaginary part, so conj must leave both value and class alone; char and
  // logical are not converted as they are by negation.
  const Push unchanged[] = {D({1, 2}), I(1, false, {5}), C("abc"), L({1})};
  for (const Push& p : unchanged) {
    p(f.ctx);
    // Taken anew for each value, since the earlier ones stay below it on the stack.
    StackSnapshot snap(f.ctx);
    ASSERT_EQ(BuiltinConj(f.ctx), kOk);
    EXPECT_TRUE(snap.Unchanged());
  }
}

TEST(UnaryOps, ContainersGive46Unchanged) {
  ContextFixture f;
  ASSERT_EQ(PushEmptyList(f.ctx), kOk);
  StackSnapshot snap(f.ctx);
  EXPECT_EQ(BuiltinUminus(f.ctx), kErrWrongType46);
  // Works on the same list that the negation has just refused; nothing is pushed in between.
  EXPECT_EQ(BuiltinConj(f.ctx), kErrWrongType46);
  EXPECT_TRUE(snap.Unchanged());
  ASSERT_EQ(PushEmptyStruct(f.ctx), kOk);
  EXPECT_EQ(BuiltinUminus(f.ctx), kErrWrongType46);
}

// Rounds x to a multiple of 10^n, with ties going up: 1250 becomes 1300 but -1250 becomes -1200,
// as floor(-12.5+0.5) is -12. Beyond the range of a double the result is fixed: with n=400 the
// power overflows and 0 is expected; with n=-400 it underflows to 0 and x must come back
// unchanged. Complex input is rounded part by part, and drops its imaginary part when n=400.
TEST(Roundn, Table) {
  struct RCase {
    const char* what;
    Push x, n;
    int code;
    std::vector<double> re, im;
  } cases[] = {
      {"1234.567,2", D({1234.567}), D({2}), kOk, {1200}, {}},
      {"-1250,2", D({-1250}), D({2}), kOk, {-1200}, {}},
      {"1250,2", D({1250}), D({2}), kOk, {1300}, {}},
      {"n=0.5", D({1}), D({0.5}), kErrNonIntArg, {}, {}},
      {"n=NaN", D({1}), D({kNaN}), kErrNonIntArg, {}, {}},
      {"n complex", D({1}), D({1}, {1}), kErrNonIntArg, {}, {}},
      {"n=400", D({1234, 5}), D({400}), kOk, {0, 0}, {}},
      {"n=-400", D({1234.5678}), D({-400}), kOk, {1234.5678}, {}},
      {"complex", D({1234, 56}, {-1250, 0}), D({2}), kOk, {1200, 100}, {-1200, 0}},
      {"complex, n=400", D({1}, {1}), D({400}), kOk, {0}, {}},
      {"vector n", D({1234, 1234}), D({1, 2}), kOk, {1230, 1200}, {}},
      {"int8 x", I(1, false, {1}), D({1}), kErrWrongType46, {}, {}},
      {"sizes", D({1, 2, 3}), D({1, 2}), kErrIncompSize, {}, {}},
  };
  for (const RCase& k : cases) {
    ContextFixture f;
    k.x(f.ctx);
    k.n(f.ctx);
    ASSERT_EQ(BuiltinRoundn(f.ctx), k.code) << k.what;
    if (k.code) continue;
    // Exactly one value may remain, so both x and n were consumed.
    ASSERT_EQ(f.ctx->descriptor_top, kDescriptorWords);
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.re, k.re) << k.what;
    EXPECT_EQ(r.im, k.im) << k.what;
  }
}

// The core opcodes reach the routines with their selectors; counts that the
// instruction carries arrive through its operand words.
TEST(CoreDispatch, OperatorRowsReachTheirRoutines) {
  // Inputs are picked so that a wrong selector or operand order shows. -7 and 3 give 2 for mod but
  // -1 for rem, and 2\8 is 4 and not 0.25. isequal gets two equal rows and a different third
  // value, so it is false only if the count 3 arrives. char pads "H" with a space to the width of
  // "ab". The typecast bytes 0, 0, 128, 63 are single 1 (0x3F800000), lowest byte first.
  struct Case {
    int opcode;
    std::vector<int16_t> operands;
    std::vector<Push> inputs;
    std::string cls;
    std::vector<double> re;
    std::vector<int64_t> ints;
  } cases[] = {
      {246, {}, {D({1, 2}), D({1})}, "double", {2, 3}, {}},                 // plus
      {253, {}, {D({2}), D({8})}, "double", {4}, {}},                       // ldivide
      {255, {}, {D({-7}), D({3})}, "double", {2}, {}},                      // mod
      {262, {}, {D({-2}), D({3})}, "double", {-8}, {}},                     // power
      {125, {}, {I(1, true, {5})}, "uint8", {}, {251}},                     // uminus
      {150, {}, {D({1250}), D({2})}, "double", {1300}, {}},                 // roundn
      {271, {}, {D({2}), D({1, 2, 3})}, "logical", {}, {1, 0, 0}},          // gt
      {276, {}, {D({2}), D({0})}, "logical", {}, {1}},                      // xor
      {277, {}, {D({0, 2})}, "logical", {}, {1, 0}},                        // not
      {216, {}, {D({-1})}, "uint8", {}, {255}},                             // uint8
      {231, {}, {S({1}), C("uint8")}, "uint8", {}, {0, 0, 128, 63}},        // typecast
      {236, {}, {C("ab")}, "char", {}, {'A', 'B'}},                         // upper
      {77, {}, {D({1, 2, 3})}, "double", {3}, {}},                          // numel
      {75, {2, 1}, {D({1, 2, 3}), D({2})}, "double", {3}, {}},              // size(x, 2)
      {75, {1, 1}, {D({1, 2, 3})}, "double", {1, 3}, {}},                   // size(x)
      {210, {2}, {D({72}), C("ab")}, "char", {}, {'H', ' ', 'a', 'b'}},     // char
      {269, {3}, {D({1, 2}), D({1, 2}), C("ab")}, "logical", {}, {0}},      // isequal
  };
  for (const Case& k : cases) {
    ContextFixture f;
    for (const Push& p : k.inputs) p(f.ctx);
    std::vector<int16_t> ops = k.operands;
    // Opcodes that carry no operands still get four readable words, all zero.
    ops.resize(4, 0);
    ASSERT_EQ(DispatchCoreFunction(f.ctx, k.opcode, ops.data()), kOk) << k.opcode;
    // The descriptor stack must hold a single result, so an input left behind because of a wrong
    // count fails here.
    ASSERT_EQ(f.ctx->descriptor_top, kDescriptorWords) << k.opcode;
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.cls, k.cls) << k.opcode;
    EXPECT_EQ(r.re, k.re) << k.opcode;
    EXPECT_EQ(r.ints, k.ints) << k.opcode;
  }
}

}  // namespace
}  // namespace kvx
