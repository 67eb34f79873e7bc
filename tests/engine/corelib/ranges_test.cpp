/*
 * Checks the builtins for ranges, transposition, emptiness, magic squares, and cross and dot
 * products. Most checks are table rows: one callable pushes the operands, a second calls the
 * builtin with an argument count, and the row gives the expected status and, on success, the
 * class, dimensions and elements. Matrix elements are listed row by row, and an array with more
 * dimensions is listed page after page. Small factories build the callables and capture their
 * arguments by value, because the callables run only after the factory has returned. Range pushing
 * and magic square filling are also called directly, without the table.
 */
#include "engine/corelib/ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/containers.h"
#include "engine/kernels/magic.h"
#include "tests/engine/corelib/corelib_test_support.h"

namespace kvx {
namespace ranges_test {
namespace {

// The argument count is 2 for start:stop and 3 for start:step:stop, and it has to match the number
// of values the row's setup pushes.
auto Colon(int n) {
  return [=](EngineContext* c) { return BuiltinColon(c, n); };
}
// Pushes from left to right, so the last element of the list ends on top of the stack as the last
// argument.
auto Scalars(Doubles v) {
  return [=](EngineContext* c) {
    for (double x : v) PushS(c, x);
  };
}
// Integer scalars of one class each: {size, unsigned, value}.
struct IntArg {
  int size;
  bool uns;
  int64_t value;
};
// Values travel as int64_t rather than double so that the 8-byte cases can name the exact ends of
// their range.
auto Ints(std::vector<IntArg> v) {
  return [=](EngineContext* c) {
    for (const IntArg& a : v) PushInt(c, 1, 1, a.size, a.uns, {a.value});
  };
}

// Element counts agree with floor(Re((stop - start) / step)) + 1 plus some tolerance for rounding.
// For 0:0.1:0.3 the quotient is 2.9999999999999996 in doubles, so plain truncation would lose the
// fourth element. For 1:1i:3 it is 2 / 1i = -2i, whose real part 0 leaves just the start. A zero
// step is an error only when stop lies above start; otherwise the range is empty. Expected
// elements are written as repeated sums because 0.1 + 0.1 + 0.1 differs from 0.3 in the last bits.
TEST(Colon, DoubleRanges) {
  RunCases({
      {"1:5", Scalars({1, 5}), Colon(2), kOk, "double", {1, 5}, {1, 2, 3, 4, 5}},
      {"5:-1:1", Scalars({5, -1, 1}), Colon(3), kOk, "double", {1, 5}, {5, 4, 3, 2, 1}},
      {"5:1", Scalars({5, 1}), Colon(2), kOk, "double", {0, 0}, {}},
      {"0:0.1:0.3 by repeated addition", Scalars({0, 0.1, 0.3}), Colon(3), kOk, "double", {1, 4},
       {0, 0.1, 0.1 + 0.1, 0.1 + 0.1 + 0.1}},
      {"0:0.1:0.5 keeps its end although q = 5.999...", Scalars({0, 0.1, 0.5}), Colon(3), kOk,
       "double", {1, 6}, {0, 0.1, 0.2, 0.1 + 0.1 + 0.1, 0.1 + 0.1 + 0.1 + 0.1, 0.1 + 0.1 + 0.1 + 0.1 + 0.1}},
      {"1:0:5", Scalars({1, 0, 5}), Colon(3), kErrObjTooLarge},
      {"5:0:1", Scalars({5, 0, 1}), Colon(3), kOk, "double", {0, 0}, {}},
      {"1:0:1", Scalars({1, 0, 1}), Colon(3), kOk, "double", {0, 0}, {}},
      {"1:NaN", Scalars({1, NAN}), Colon(2), kOk, "double", {0, 0}, {}},
      {"1:1e10", Scalars({1, 1e10}), Colon(2), kErrObjTooLarge},
      {"[1 2]:3", [](EngineContext* c) { PushM(c, 1, 2, {1, 2}); PushS(c, 3); }, Colon(2),
       kErrWrongType},
      {"1:(2+1i) uses the real end", [](EngineContext* c) { PushS(c, 1); PushM(c, 1, 1, {2}, {1}); },
       Colon(2), kOk, "double", {1, 2}, {1, 2}},
      {"(1+1i):(3+1i)", [](EngineContext* c) { PushM(c, 1, 1, {1}, {1}); PushM(c, 1, 1, {3}, {1}); },
       Colon(2), kOk, "double", {1, 3}, {1, 2, 3}, {1, 1, 1}},
      {"(2+1i):(2+1i) is the scalar", [](EngineContext* c) { PushM(c, 1, 1, {2}, {1}); PushM(c, 1, 1, {2}, {1}); },
       Colon(2), kOk, "double", {1, 1}, {2}, {1}},
      {"1:1i:3 (orthogonal step)", [](EngineContext* c) { PushS(c, 1); PushM(c, 1, 1, {0}, {1}); PushS(c, 3); },
       Colon(3), kOk, "double", {1, 1}, {1}, {0}},
      {"3:(1+0i step):1 goes nowhere", [](EngineContext* c) { PushM(c, 1, 1, {3}, {1}); PushS(c, 1); PushS(c, 1); },
       Colon(3), kOk, "double", {0, 0}, {}},
      {"colon of a cell", [](EngineContext* c) { ASSERT_EQ(PushCellArray(c, 0, nullptr), kOk); PushS(c, 2); },
       Colon(2), kErrWrongType46},
  });
}

// One double operand makes the result double, even beside a single or an int8. Between integers,
// the step keeps its own signedness: the byte of uint8(253) equals that of int8(-3), yet the first
// counts up from 1 to 254 and the second counts down from 10 to 1. In
// int8(-128):int8(127):int8(127) the distance from start to stop is 255, which int8 can't hold,
// and the elements are -128, -1 and 126. Chars give uint16 codes, so 'a':'c' is 97, 98, 99.
TEST(Colon, SingleAndIntegerRanges) {
  RunCases({
      {"1:single(3) is double", [](EngineContext* c) { PushS(c, 1); PushSingle(c, 1, 1, {3}); }, Colon(2),
       kOk, "double", {1, 3}, {1, 2, 3}},
      {"single(1):0.5:single(2)",
       [](EngineContext* c) { PushSingle(c, 1, 1, {1}); PushSingle(c, 1, 1, {0.5}); PushSingle(c, 1, 1, {2}); },
       Colon(3), kOk, "single", {1, 3}, {1, 1.5, 2}},
      {"single(1i):single(2i)", [](EngineContext* c) { PushSingle(c, 1, 1, {0}, {1}); PushSingle(c, 1, 1, {0}, {3}); },
       Colon(2), kOk, "single", {1, 1}, {0}, {1}},
      {"single([1 2]):single(3)", [](EngineContext* c) { PushSingle(c, 1, 2, {1, 2}); PushSingle(c, 1, 1, {3}); },
       Colon(2), kErrNonScalarArg},
      // A double operand makes the common class double.
      {"1:int8(3)", [](EngineContext* c) { PushS(c, 1); PushInt(c, 1, 1, 1, false, {3}); }, Colon(2),
       kOk, "double", {1, 3}, {1, 2, 3}},
      {"int8(1):int8(3)", Ints({{1, false, 1}, {1, false, 3}}), Colon(2), kOk, "int8", {1, 3},
       {1, 2, 3}},
      {"int8(1):int8(0):int8(3) refuses the zero step", Ints({{1, false, 1}, {1, false, 0}, {1, false, 3}}),
       Colon(3), kErrOutOfRangeArg},
      {"int8(5):int8(2):int8(4)", Ints({{1, false, 5}, {1, false, 2}, {1, false, 4}}), Colon(3), kOk,
       "int8", {0, 0}, {}},
      {"int8(5):int8(-2):int8(0)", Ints({{1, false, 5}, {1, false, -2}, {1, false, 0}}), Colon(3), kOk,
       "int8", {1, 3}, {5, 3, 1}},
      {"uint8(10):int8(-3):uint8(1) counts down", Ints({{1, true, 10}, {1, false, -3}, {1, true, 1}}),
       Colon(3), kOk, "uint8", {1, 4}, {10, 7, 4, 1}},
      {"uint8(1):uint8(253):uint8(255) counts up", Ints({{1, true, 1}, {1, true, 253}, {1, true, 255}}),
       Colon(3), kOk, "uint8", {1, 2}, {1, 254}},
      {"int8(-128):int8(127):int8(127)", Ints({{1, false, -128}, {1, false, 127}, {1, false, 127}}),
       Colon(3), kOk, "int8", {1, 3}, {-128, -1, 126}},
      {"'a':'c'", [](EngineContext* c) { PushStr(c, "a"); PushStr(c, "c"); }, Colon(2), kOk, "uint16",
       {1, 3}, {97, 98, 99}},
      {"int8([1 2]):int8(3)", [](EngineContext* c) { PushInt(c, 1, 2, 1, false, {1, 2}); PushInt(c, 1, 1, 1, false, {3}); },
       Colon(2), kErrNonScalarArg},
      {"int32 range too long", Ints({{4, false, 0}, {4, false, 1}, {4, false, 2000000000}}),
       Colon(3), kErrDataOverflow},
  });
  // The ends of int64, exactly: as doubles they would round to 2^63.
  const BuiltinRunOptions options{.failed_call_leaves = FailedCallLeaves::kAnything};
  // The stop is the largest int64, so stepping once more before testing for the end would
  // overflow.
  RunBuiltinCase({"int64 at its top", Ints({{8, false, INT64_MAX - 1}, {8, false, INT64_MAX}}),
                  Colon(2), kOk, {.cls = "int64", .ints = {INT64_MAX - 1, INT64_MAX}, .dims = {1, 2}}},
                 options);
  // The span from lowest to highest is 2^64 - 1, which fits only an unsigned 64-bit integer. The
  // elements are INT64_MIN, then INT64_MIN + INT64_MAX = -1, then INT64_MAX - 1; a further step
  // would pass the top.
  RunBuiltinCase({"int64 over the whole range",
                  Ints({{8, false, INT64_MIN}, {8, false, INT64_MAX}, {8, false, INT64_MAX}}), Colon(3),
                  kOk, {.cls = "int64", .ints = {INT64_MIN, -1, INT64_MAX - 1}, .dims = {1, 3}}},
                 options);
}

TEST(Colon, PushRangeForms) {
  CorelibFixture f;
  // Arguments run start, step, stop, and the last flag selects single instead of double.
  ASSERT_EQ(PushRange(f.ctx, 1, 0.5, 2, true), kOk);
  ResultRead r = ReadResult(f.ctx);
  EXPECT_STREQ(r.cls, "single");
  EXPECT_EQ(r.re, (Doubles{1, 1.5, 2}));
  // Each pair is a real and an imaginary part. With start, step and stop all on the real axis the
  // result is expected to be real, whereas 1:1i:3 in the table keeps an imaginary part of zero.
  ASSERT_EQ(PushComplexRange(f.ctx, {1, 0}, {1, 0}, {1, 0}, false), kOk);
  r = ReadResult(f.ctx);
  EXPECT_FALSE(r.complex);
  EXPECT_EQ(r.re, (Doubles{1}));
  // A purely imaginary step towards 2i: the quotient 2i / 1i is 2, which gives three elements that
  // differ only in their imaginary parts.
  ASSERT_EQ(PushComplexRange(f.ctx, {0, 0}, {0, 1}, {0, 2}, true), kOk);
  r = ReadResult(f.ctx);
  EXPECT_STREQ(r.cls, "single");
  EXPECT_EQ(r.re, (Doubles{0, 0, 0}));
  EXPECT_EQ(r.im, (Doubles{0, 1, 2}));
}

// Elements are given row by row; leaving im empty pushes a real matrix.
auto Mat(int32_t r, int32_t cols, Doubles v, Doubles im = {}) {
  return [=](EngineContext* c) { PushM(c, r, cols, v, im); };
}

// The plain transpose only moves elements, while the conjugate one also negates imaginary parts,
// turning a stored 0 into -0.0. Chars and real values have nothing to negate. For 2x3x2 each page
// is transposed on its own: 1 2 3 / 4 5 6 becomes 1 4 / 2 5 / 3 6, and the second page follows in
// the same way, so the page order is kept.
TEST(Transpose, EveryArrayKind) {
  auto T = [](EngineContext* c) { return BuiltinTranspose(c); };
  auto CT = [](EngineContext* c) { return BuiltinCTranspose(c); };
  RunCases({
      {"[1 2 3;4 5 6].'", Mat(2, 3, {1, 2, 3, 4, 5, 6}), T, kOk, "double", {3, 2},
       {1, 4, 2, 5, 3, 6}},
      {"transpose keeps the sign of imaginary parts", Mat(1, 2, {1, 3}, {2, 0}), T, kOk, "double",
       {2, 1}, {1, 3}, {2, 0}},
      {"ctranspose([1+2i 3])", Mat(1, 2, {1, 3}, {2, 0}), CT, kOk, "double", {2, 1}, {1, 3},
       {-2, -0.0}},
      {"ctranspose('ab')", [](EngineContext* c) { PushStr(c, "ab"); }, CT, kOk, "char", {2, 1},
       {97, 98}},
      {"ctranspose single complex", [](EngineContext* c) { PushSingle(c, 1, 2, {1, 2}, {3, 4}); }, CT,
       kOk, "single", {2, 1}, {1, 2}, {-3, -4}},
      {"transpose of a 2x3x2 array exchanges the first two dims",
       [](EngineContext* c) { PushND(c, {2, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); }, T, kOk,
       "double", {3, 2, 2}, {1, 4, 2, 5, 3, 6, 7, 10, 8, 11, 9, 12}},
      {"transpose of a marker", [](EngineContext* c) { ASSERT_EQ(PushVoid(c), kOk); }, T,
       kErrWrongType46},
  });
}

// Emptiness depends on the dimensions and not on the contents: cell(2) is 2 x 2 and counts as
// non-empty although nothing was stored in its cells. An empty list is accepted and reported
// empty, but a marker is a type error rather than a true or false answer.
TEST(IsEmpty, EveryValueKind) {
  auto E = [](EngineContext* c) { return BuiltinIsEmpty(c); };
  RunCases({
      {"isempty([])", Mat(0, 0, {}), E, kOk, "logical", {1, 1}, {1}},
      {"isempty(1)", Mat(1, 1, {1}), E, kOk, "logical", {1, 1}, {0}},
      {"isempty({})", [](EngineContext* c) { ASSERT_EQ(PushCellArray(c, 0, nullptr), kOk); }, E, kOk,
       "logical", {1, 1}, {1}},
      {"isempty(cell(2))", [](EngineContext* c) { const int32_t d[2] = {2, 2}; ASSERT_EQ(PushCellArray(c, 2, d), kOk); },
       E, kOk, "logical", {1, 1}, {0}},
      {"isempty('')", [](EngineContext* c) { PushStr(c, ""); }, E, kOk, "logical", {1, 1}, {1}},
      {"isempty(int8 empty)", [](EngineContext* c) { PushInt(c, 0, 0, 1, false, {}); }, E, kOk,
       "logical", {1, 1}, {1}},
      {"isempty of an empty list", [](EngineContext* c) { ASSERT_EQ(PushEmptyList(c), kOk); }, E, kOk,
       "logical", {1, 1}, {1}},
      {"isempty of a marker", [](EngineContext* c) { ASSERT_EQ(PushVoid(c), kOk); }, E,
       kErrWrongType46},
  });
}

// The order is truncated, so 3.7 gives the 3 x 3 square, and an imaginary part is ignored. Zero
// and negative orders give an empty 0 x 0 matrix. The two size failures differ: 16384 squared is
// 2^28 elements, or 2^31 bytes of doubles, one more than an int32 can hold, and is refused as an
// object; order 5000 needs 200,000,000 bytes and fails for lack of room. Order 2 has a fixed
// result although its rows sum to 4 and 6.
TEST(Magic, BuiltinArgumentsAndSquares) {
  auto M = [](EngineContext* c) { return BuiltinMagic(c); };
  RunCases({
      {"magic(1)", Mat(1, 1, {1}), M, kOk, "double", {1, 1}, {1}},
      {"magic(2)", Mat(1, 1, {2}), M, kOk, "double", {2, 2}, {1, 3, 4, 2}},
      {"magic(3)", Mat(1, 1, {3}), M, kOk, "double", {3, 3}, {8, 1, 6, 3, 5, 7, 4, 9, 2}},
      {"magic(3.7)", Mat(1, 1, {3.7}), M, kOk, "double", {3, 3}, {8, 1, 6, 3, 5, 7, 4, 9, 2}},
      {"magic(3+1i)", Mat(1, 1, {3}, {1}), M, kOk, "double", {3, 3}, {8, 1, 6, 3, 5, 7, 4, 9, 2}},
      {"magic(4)", Mat(1, 1, {4}), M, kOk, "double", {4, 4},
       {16, 2, 3, 13, 5, 11, 10, 8, 9, 7, 6, 12, 4, 14, 15, 1}},
      {"magic(6)", Mat(1, 1, {6}), M, kOk, "double", {6, 6},
       {35, 1, 6, 26, 19, 24, 3, 32, 7, 21, 23, 25, 31, 9, 2, 22, 27, 20,
        8, 28, 33, 17, 10, 15, 30, 5, 34, 12, 14, 16, 4, 36, 29, 13, 18, 11}},
      {"magic(0)", Mat(1, 1, {0}), M, kOk, "double", {0, 0}, {}},
      {"magic(-2)", Mat(1, 1, {-2}), M, kOk, "double", {0, 0}, {}},
      {"magic(16384)", Mat(1, 1, {16384}), M, kErrObjTooLarge},
      {"magic(5000) lacks room", Mat(1, 1, {5000}), M, kErrDataOverflow},
      {"magic([3 4])", Mat(1, 2, {3, 4}), M, kErrWrongType46},
      {"magic('a')", [](EngineContext* c) { PushStr(c, "a"); }, M, kErrWrongType46},
  });
}

// Starts at 3 because no magic square of order 2 exists. The orders up to 22 include odd ones,
// multiples of 4 and even ones that aren't, which are classically built by different methods.
TEST(Magic, EveryOrderIsMagic) {
  for (int32_t n = 3; n <= 22; ++n) {
    std::vector<double> m(size_t(n) * n);
    FillMagicSquare(m.data(), n);
    // The numbers 1 to n^2 add up to n^2 (n^2 + 1) / 2, shared among n rows: 15 for n = 3 and 34
    // for n = 4. These are small whole numbers, which doubles hold exactly, so the sums can be
    // compared without a tolerance.
    const double target = n * (double(n) * n + 1) / 2;
    double d1 = 0, d2 = 0;
    for (int32_t i = 0; i < n; ++i) {
      double row = 0, col = 0;
      for (int32_t j = 0; j < n; ++j) {
        row += m[i * n + j];
        // Swapping the indices walks column i while the line above walks row i, so one inner loop
        // checks both.
        col += m[j * n + i];
      }
      EXPECT_EQ(row, target) << "n " << n << " row " << i;
      EXPECT_EQ(col, target) << "n " << n << " col " << i;
      d1 += m[i * n + i];
      // The other diagonal: for n = 3 it visits elements 2, 4 and 6.
      d2 += m[i * n + (n - 1 - i)];
    }
    EXPECT_EQ(d1, target) << n;
    EXPECT_EQ(d2, target) << n;
    // Sorting destroys the layout, so it has to follow the sums. It shows that each number from 1
    // to n^2 occurs exactly once; without this check a 3 x 3 square filled with 5 would pass every
    // sum.
    std::sort(m.begin(), m.end());
    for (int32_t k = 0; k < n * n; ++k) ASSERT_EQ(m[k], k + 1) << n;
  }
}

// Pushes both operands and then the optional dimension, so a row with a dimension must call the
// builtin with 3 arguments instead of 2.
auto Pair(int32_t r1, int32_t c1, Doubles a, int32_t r2, int32_t c2, Doubles b, Doubles dim = {}) {
  return [=](EngineContext* c) {
    PushM(c, r1, c1, a);
    PushM(c, r2, c2, b);
    for (double d : dim) PushS(c, d);
  };
}

// Without a dimension, cross runs along a dimension of length 3: in the 2x3 case row one gives [1
// 0 0] x [0 1 0] = [0 0 1]. A 2x2 input has no such dimension and fails. Dot defaults to columns,
// so [1 2;3 4] with itself gives 1 + 9 = 10 and 4 + 16 = 20, while dimension 2 gives 5 and 25. A
// row may be paired with a column of equal length, but 2x3 with 3x2 is refused although both have
// six elements.
TEST(CrossDot, DimensionsAndErrors) {
  auto X = [](int n) { return [=](EngineContext* c) { return BuiltinCross(c, n); }; };
  auto D = [](int n) { return [=](EngineContext* c) { return BuiltinDot(c, n); }; };
  RunCases({
      {"cross([1 0 0],[0 1 0])", Pair(1, 3, {1, 0, 0}, 1, 3, {0, 1, 0}), X(2), kOk, "double", {1, 3},
       {0, 0, 1}},
      {"cross takes x's shape", Pair(3, 1, {1, 0, 0}, 1, 3, {0, 1, 0}), X(2), kOk, "double", {3, 1},
       {0, 0, 1}},
      {"cross of 2x3 works on rows",
       Pair(2, 3, {1, 0, 0, 0, 1, 0}, 2, 3, {0, 1, 0, 0, 0, 1}), X(2), kOk, "double", {2, 3},
       {0, 0, 1, 1, 0, 0}},
      {"cross(x,y,1) of 3x2", Pair(3, 2, {1, 0, 0, 1, 0, 0}, 3, 2, {0, 0, 1, 0, 0, 1}, {1}), X(3),
       kOk, "double", {3, 2}, {0, 1, 0, 0, 1, 0}},
      {"cross of 2x2", Pair(2, 2, {1, 2, 3, 4}, 2, 2, {1, 2, 3, 4}), X(2), kErrBadSize},
      {"cross(x,y,2) of 3x2", Pair(3, 2, {1, 0, 0, 1, 0, 0}, 3, 2, {0, 0, 1, 0, 0, 1}, {2}), X(3),
       kErrBadSize},
      {"cross of different sizes", Pair(2, 3, Doubles(6, 1), 3, 2, Doubles(6, 1)), X(2),
       kErrIncompSize},
      {"cross(x,y,0)", Pair(1, 3, {1, 0, 0}, 1, 3, {0, 1, 0}, {0}), X(3), kErrBadDim},
      {"cross complex", [](EngineContext* c) { PushM(c, 1, 3, {1, 0, 0}, {1, 0, 0}); PushM(c, 1, 3, {0, 1, 0}); },
       X(2), kErrWrongType46},
      {"dot([1 2 3],[4 5 6])", Pair(1, 3, {1, 2, 3}, 1, 3, {4, 5, 6}), D(2), kOk, "double", {1, 1},
       {32}},
      {"dot of a row and a column", Pair(1, 3, {1, 2, 3}, 3, 1, {4, 5, 6}), D(2), kOk, "double",
       {1, 1}, {32}},
      {"dot of matrices works down the columns", Pair(2, 2, {1, 2, 3, 4}, 2, 2, {1, 2, 3, 4}), D(2),
       kOk, "double", {1, 2}, {10, 20}},
      {"dot(x,y,2)", Pair(2, 2, {1, 2, 3, 4}, 2, 2, {1, 2, 3, 4}, {2}), D(3), kOk, "double", {2, 1},
       {5, 25}},
      {"dot([1i],[1i])", [](EngineContext* c) { PushM(c, 1, 1, {0}, {1}); PushM(c, 1, 1, {0}, {1}); },
       D(2), kErrWrongType46},
      {"dot([1 2],[1 2 3])", Pair(1, 2, {1, 2}, 1, 3, {1, 2, 3}), D(2), kErrIncompSize},
  });
}

}  // namespace
}  // namespace ranges_test
}  // namespace kvx
