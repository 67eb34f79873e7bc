/*
 * Checks the built-ins that inspect or change a value's class: magnitude and sign, class and shape
 * questions, numeric conversions, casts and byte swaps. Small factories return closures that push
 * an operand later, so a table row can describe its input before a context exists. One-input
 * functions run through a shared table runner, which gets the expected error code, class and
 * contents. Cases with several operands, or with dimensions to check, use their own ContextFixture
 * and read the result from the top of the stack.
 */
#include "engine/corelib/type_conversion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_convert.h"
#include "tests/support/builtin_cases.h"
#include "tests/support/context_fixture.h"
#include "tests/support/value_builders.h"

namespace kvx {
namespace type_conversion_test {
namespace {

using Push = std::function<void(EngineContext*)>;
using B = std::vector<int64_t>;
using V = std::vector<double>;

// Returns a closure that pushes a double row when it is run. It captures by value because the
// parameters are gone by then. An empty im is the default and stands for a real row.
Push D(V re, V im = {}) {
  return [=](EngineContext* c) { PushRow(c, re, im); };
}
// bytes and u choose the integer class. The values travel as int64_t, so the largest uint64 has to
// be written as -1, which has the same bits.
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
// ASSERT_EQ is allowed here because the closure returns void.
Push EmptyList() {
  return [](EngineContext* c) { ASSERT_EQ(PushEmptyList(c), kOk); };
}

constexpr double kNaN = NAN;
constexpr double kInf = INFINITY;
constexpr double kPi = 3.141592653589793;

// A row: a one-input built-in applied to a pushed value.
struct Case : BuiltinCase {
  // Takes the function before the operand, so that a row reads like a call, and swaps them into
  // the order BuiltinCase expects. The trailing defaults let a row that expects an error stop
  // after an empty class name, and let integer results skip to ints with two empty braces.
  Case(const char* what, std::function<int(EngineContext*)> fn, Push x, int code, std::string cls,
       V re = {}, V im = {}, B ints = {})
      : BuiltinCase{what, x, fn, code, {cls, re, im, ints}} {}
};

// The fixed parameter type is what allows the tables to be written as nested braces: each inner
// list converts to a Case.
void RunCases(const std::vector<Case>& cases) { RunBuiltinCases(cases); }

TEST(MagnitudeAndSign, Table) {
  // An infinite part makes abs infinite, and a NaN part beside a finite one makes it NaN. On real
  // input NaN counts as negative: angle gives pi and sign gives -1. Complex sign divides by the
  // modulus, so 3+4i becomes 0.6+0.8i, while a complex 0 stays 0 instead of becoming 0/0. Unary
  // plus turns logical into uint8 and char into uint16, keeping the stored numbers.
  RunCases({
      {"abs(3+4i)", BuiltinAbs, D({3}, {4}), kOk, "double", {5}},
      {"abs(-0)", BuiltinAbs, D({-0.0}), kOk, "double", {0}},
      {"abs(Inf+Inf i)", BuiltinAbs, D({kInf}, {-kInf}), kOk, "double", {kInf}},
      {"abs(NaN i)", BuiltinAbs, D({1}, {kNaN}), kOk, "double", {kNaN}},
      {"abs(int8)", BuiltinAbs, I(1, false, {-5}), kErrWrongType46, ""},
      {"angle(-2)", BuiltinAngle, D({-2, 0, kNaN}), kOk, "double", {kPi, 0, kPi}},
      {"angle(1i)", BuiltinAngle, D({0}, {1}), kOk, "double", {kPi / 2}},
      {"sign", BuiltinSign, D({-3, 0, 2, kNaN, -0.0}), kOk, "double", {-1, 0, 1, -1, 0}},
      {"sign(3+4i)", BuiltinSign, D({3, 0}, {4, 0}), kOk, "double", {0.6, 0}, {0.8, 0}},
      {"sign(NaN+0i)", BuiltinSign, D({kNaN}, {0}), kOk, "double", {kNaN}, {kNaN}},
      {"uplus(true)", BuiltinUplus, L({1}), kOk, "uint8", {}, {}, {1}},
      {"uplus('a')", BuiltinUplus, C("a"), kOk, "uint16", {}, {}, {97}},
      {"uplus(2)", BuiltinUplus, D({2}), kOk, "double", {2}},
      {"uplus(list)", BuiltinUplus, EmptyList(), kErrWrongType46, ""},
  });
}

TEST(ClassAndShapeTests, Table) {
  // Binds the selector, because the runner calls functions that take just the context.
  auto vec = [](int sel) { return [sel](EngineContext* c) { return BuiltinIsVector(c, sel); }; };
  // The class questions look at the class, not the value: isinteger is false for the double 1 but
  // true for characters and logicals, which isnumeric in turn rejects. The empty operand counts as
  // both a row and a column. A 2x3x2 array is not a matrix, as that needs two dimensions. A list
  // gets the answer 0 from the class questions here, but isscalar refuses it.
  RunCases({
      {"isnumeric('a')", BuiltinIsNumeric, C("a"), kOk, "logical", {}, {}, {0}},
      {"isnumeric(true)", BuiltinIsNumeric, L({1}), kOk, "logical", {}, {}, {0}},
      {"isnumeric(int8)", BuiltinIsNumeric, I(1, false, {1}), kOk, "logical", {}, {}, {1}},
      {"isnumeric(single)", BuiltinIsNumeric, S({1}), kOk, "logical", {}, {}, {1}},
      {"isnumeric([])", BuiltinIsNumeric, D({}), kOk, "logical", {}, {}, {1}},
      {"isnumeric(list)", BuiltinIsNumeric, EmptyList(), kOk, "logical", {}, {}, {0}},
      {"isinteger('a')", BuiltinIsInteger, C("a"), kOk, "logical", {}, {}, {1}},
      {"isinteger(true)", BuiltinIsInteger, L({1}), kOk, "logical", {}, {}, {1}},
      {"isinteger(1)", BuiltinIsInteger, D({1}), kOk, "logical", {}, {}, {0}},
      {"isfloat(single)", BuiltinIsFloat, S({1}), kOk, "logical", {}, {}, {1}},
      {"isfloat(int8)", BuiltinIsFloat, I(1, false, {1}), kOk, "logical", {}, {}, {0}},
      {"ischar(list)", BuiltinIsChar, EmptyList(), kOk, "logical", {}, {}, {0}},
      {"ischar('a')", BuiltinIsChar, C("a"), kOk, "logical", {}, {}, {1}},
      {"islogical(true)", BuiltinIsLogical, L({1}), kOk, "logical", {}, {}, {1}},
      {"islogical(1)", BuiltinIsLogical, D({1}), kOk, "logical", {}, {}, {0}},
      {"isrow([])", vec('r'), D({}), kOk, "logical", {}, {}, {1}},
      {"iscolumn([])", vec('c'), D({}), kOk, "logical", {}, {}, {1}},
      {"isrow([1 2])", vec('r'), D({1, 2}), kOk, "logical", {}, {}, {1}},
      {"iscolumn([1 2])", vec('c'), D({1, 2}), kOk, "logical", {}, {}, {0}},
      {"isvector(ones(2,3))", vec('v'), [](EngineContext* c) { PushDoubleArray(c, {2, 3}, V(6, 1)); }, kOk, "logical", {}, {}, {0}},
      {"ismatrix(2x3x2)", vec('m'), [](EngineContext* c) { PushDoubleArray(c, {2, 3, 2}, V(12, 1)); }, kOk, "logical", {}, {}, {0}},
      {"isvector('abc')", vec('v'), C("abc"), kOk, "logical", {}, {}, {1}},
      {"bad selector", vec('x'), D({1}), kErrIllegal, ""},
      {"isscalar(list)", BuiltinIsScalar, EmptyList(), kErrWrongType46, ""},
      {"isscalar(int8)", BuiltinIsScalar, I(1, false, {1}), kOk, "logical", {}, {}, {1}},
      {"isscalar([1 2])", BuiltinIsScalar, D({1, 2}), kOk, "logical", {}, {}, {0}},
  });
}

TEST(Conversions, LogicalDoubleSingle) {
  // The second argument picks the operation: 0 converts to logical and 1, used below, negates.
  auto logical = [](EngineContext* c) { return BuiltinLogical(c, 0); };
  auto lnot = [](EngineContext* c) { return BuiltinLogical(c, 1); };
  // Anything nonzero is true, including NaN and a complex number with just an imaginary part.
  // Singles are refused by logical, though double accepts them. The largest uint64, 2^64 - 1, has
  // no exact double and rounds up to 2^64. The expected value for single(0.1) is itself rounded to
  // float, because the double 0.1 would not compare equal.
  RunCases({
      {"logical(NaN)", logical, D({kNaN}), kOk, "logical", {}, {}, {1}},
      {"logical(0+0i)", logical, D({0}, {0}), kOk, "logical", {}, {}, {0}},
      {"logical(0+1i)", logical, D({0}, {1}), kOk, "logical", {}, {}, {1}},
      {"logical(single)", logical, S({1}), kErrWrongType46, ""},
      {"logical(int8)", logical, I(1, false, {0, -3}), kOk, "logical", {}, {}, {0, 1}},
      {"not([0 2 -1])", lnot, D({0, 2, -1}), kOk, "logical", {}, {}, {1, 0, 0}},
      {"not('a')", lnot, C("a\0"), kOk, "logical", {}, {}, {0}},
      {"double(int64)", BuiltinDouble, I(8, false, {-5}), kOk, "double", {-5}},
      {"double(uint64 max)", BuiltinDouble, I(8, true, {-1}), kOk, "double", {18446744073709551616.0}},
      {"double('A')", BuiltinDouble, C("A"), kOk, "double", {65}},
      {"double(true)", BuiltinDouble, L({1}), kOk, "double", {1}},
      {"double(single complex)", BuiltinDouble, S({1.5f}, {2}), kOk, "double", {1.5}, {2}},
      {"single(0.1)", BuiltinSingle, D({0.1}), kOk, "single", {static_cast<float>(0.1)}},
      {"single(list)", BuiltinSingle, EmptyList(), kErrWrongType46, ""},
  });
}

// int8 ... uint64: the wrapping conversion of the top value that the core
// functions make (their route reports the wrong type as 46).
TEST(Conversions, IntegerClasses) {
  // Builds a conversion to the integer class of the given byte size and signedness, applied to the
  // value at depth 0.
  auto to = [](int size, bool u) {
    return [size, u](EngineContext* c) { return ConvertToIntClass(c, 0, size, u, false); };
  };
  // Fractions are cut toward zero first, then the integer wraps to the target width. So
  // int8(200.7) becomes 200 - 256 = -56, uint8(-3.5) becomes -3 + 256 = 253, and int16(70000)
  // becomes 70000 - 65536 = 4464. NaN gives 0, and Inf to a 64-bit class leaves just the top bit
  // set, which reads as INT64_MIN through the signed test vector. Between integer classes the low
  // bytes are kept: int8(int32(300)) is 44. This direct call reports kErrWrongType for a list, not
  // the 46 variant.
  RunCases({
      {"int8(200.7)", to(1, false), D({200.7}), kOk, "int8", {}, {}, {-56}},
      {"int8(127.9)", to(1, false), D({127.9}), kOk, "int8", {}, {}, {127}},
      {"int8(128)", to(1, false), D({128}), kOk, "int8", {}, {}, {-128}},
      {"int8(-128.9)", to(1, false), D({-128.9}), kOk, "int8", {}, {}, {-128}},
      {"uint8(256)", to(1, true), D({256}), kOk, "uint8", {}, {}, {0}},
      {"uint8(-3.5)", to(1, true), D({-3.5}), kOk, "uint8", {}, {}, {253}},
      {"uint8(-1)", to(1, true), D({-1}), kOk, "uint8", {}, {}, {255}},
      {"int16(70000)", to(2, false), D({70000}), kOk, "int16", {}, {}, {4464}},
      {"uint32(-1)", to(4, true), D({-1}), kOk, "uint32", {}, {}, {4294967295}},
      {"uint64(2^63)", to(8, true), D({9223372036854775808.0}), kOk, "uint64", {}, {}, {INT64_MIN}},
      {"int32(NaN)", to(4, false), D({kNaN}), kOk, "int32", {}, {}, {0}},
      {"int64(Inf)", to(8, false), D({kInf}), kOk, "int64", {}, {}, {INT64_MIN}},
      {"uint64(Inf)", to(8, true), D({kInf}), kOk, "uint64", {}, {}, {INT64_MIN}},
      {"int8(single 300)", to(1, false), S({300}), kOk, "int8", {}, {}, {44}},
      {"int8 of complex takes real", to(1, false), D({3}, {9}), kOk, "int8", {}, {}, {3}},
      {"int8(uint8(255))", to(1, false), I(1, true, {255}), kOk, "int8", {}, {}, {-1}},
      {"int8(uint8(200))", to(1, false), I(1, true, {200}), kOk, "int8", {}, {}, {-56}},
      {"uint8(int16(-1))", to(1, true), I(2, false, {-1}), kOk, "uint8", {}, {}, {255}},
      {"int8(int32(300))", to(1, false), I(4, false, {300}), kOk, "int8", {}, {}, {44}},
      {"int16(uint8(200))", to(2, false), I(1, true, {200}), kOk, "int16", {}, {}, {200}},
      {"int32(int16(-5))", to(4, false), I(2, false, {-5}), kOk, "int32", {}, {}, {-5}},
      {"uint16(int8(-1))", to(2, true), I(1, false, {-1}), kOk, "uint16", {}, {}, {65535}},
      {"uint16(char)", to(2, true), C("a"), kOk, "uint16", {}, {}, {97}},
      {"int8(list)", to(1, false), EmptyList(), kErrWrongType, ""},
  });
}

TEST(Conversions, CharAndSetstr) {
  // Character codes have 16 bits: 65.9 is cut to 65, and 70000 wraps to 70000 - 65536 = 4464.
  RunCases({
      {"char(65.9)", [](EngineContext* c) { return BuiltinChar(c, 1); }, D({65.9}), kOk, "char", {}, {}, {65}},
      {"char(70000)", [](EngineContext* c) { return BuiltinChar(c, 1); }, D({70000}), kOk, "char", {}, {}, {4464}},
      {"char(list)", [](EngineContext* c) { return BuiltinChar(c, 1); }, EmptyList(), kErrWrongType46, ""},
  });
  ContextFixture f;
  // With no inputs the call still succeeds and pushes a 0x0 char value.
  ASSERT_EQ(BuiltinChar(f.ctx, 0), kOk);
  ValueRead r = ReadValue(f.ctx);
  EXPECT_EQ(r.cls, "char");
  EXPECT_EQ(r.dims, (std::vector<uint32_t>{0, 0}));
  PopValue(f.ctx);
  // char(72, 'ab', [], 'xyz') has rows "H  ", "ab ", "xyz".
  PushRow(f.ctx, {72});
  PushChars(f.ctx, "ab");
  PushRow(f.ctx, {});
  PushChars(f.ctx, "xyz");
  ASSERT_EQ(BuiltinChar(f.ctx, 4), kOk);
  // The stack began empty, so a height of one descriptor shows that the four operands were
  // replaced by a single result.
  ASSERT_EQ(f.ctx->descriptor_top, kDescriptorWords);
  r = ReadValue(f.ctx);
  EXPECT_EQ(r.cls, "char");
  // Four inputs give three rows, because the empty one adds none. The width 3 comes from the
  // longest text, and shorter rows are filled with blanks.
  EXPECT_EQ(r.dims, (std::vector<uint32_t>{3, 3}));
  EXPECT_EQ(r.ints, (B{'H', ' ', ' ', 'a', 'b', ' ', 'x', 'y', 'z'}));
  PopValue(f.ctx);
  // Several inputs: an N-d input gives 21.
  PushChars(f.ctx, "a");
  PushDoubleArray(f.ctx, {1, 1, 2}, {65, 66});
  EXPECT_EQ(BuiltinChar(f.ctx, 2), kErrBadSize);
}

TEST(Conversions, CastAndTypecast) {
  // Flag 0 converts values and flag 1 reinterprets bytes. cast(300, 'uint8') wraps to 300 - 256 =
  // 44, while typecast of single 1, whose bits are 0x3F800000, gives its bytes lowest first: 0, 0,
  // 128, 63. In the other direction the bytes 1, 2 join to 1 + 2 * 256 = 513 and 255, 255 to -1.
  // Three bytes cannot form whole uint16 elements, so the size is refused. Class names must match
  // exactly, including case, and typecast to logical keeps raw bytes such as 240.
  struct CastCase {
    const char* what;
    int flag;
    Push x;
    const char* name;
    int code;
    std::string cls;
    std::vector<uint32_t> dims = {};
    V re = {};
    B ints = {};
  } cases[] = {
      {"cast(300,'uint8')", 0, D({300}), "uint8", kOk, "uint8", {1, 1}, {}, {44}},
      {"cast 'int'", 0, D({1, 2}), "int", kErrUnknownOpt, ""},
      {"cast 'Double'", 0, D({1}), "Double", kErrUnknownOpt, ""},
      {"cast 'int7'", 0, D({1}), "int7", kErrUnknownOpt, ""},
      {"cast 'uint'", 0, D({1}), "uint", kErrUnknownOpt, ""},
      {"cast ''", 0, D({1}), "", kErrUnknownOpt, ""},
      {"cast('A','double')", 0, C("A"), "double", kOk, "double", {1, 1}, {65}},
      {"cast(66,'char')", 0, D({66}), "char", kOk, "char", {1, 1}, {}, {66}},
      {"cast(2,'logical')", 0, D({2, 0}), "logical", kOk, "logical", {1, 2}, {}, {1, 0}},
      {"cast(single,'logical')", 0, S({1}), "logical", kErrWrongType, ""},
      {"cast(int8,'single')", 0, I(1, false, {-3}), "single", kOk, "single", {1, 1}, {-3}},
      {"cast(list, ...)", 0, EmptyList(), "double", kErrWrongType46, ""},
      {"typecast(single(1),'uint8')", 1, S({1}), "uint8", kOk, "uint8", {1, 4}, {}, {0, 0, 128, 63}},
      {"typecast(uint8 x3,'uint16')", 1, I(1, true, {1, 2, 3}), "uint16", kErrBadSize, ""},
      {"typecast(uint8,'int16')", 1, I(1, true, {1, 2, 255, 255}), "int16", kOk, "int16", {1, 2}, {}, {513, -1}},
      {"typecast(1,'logical')", 1, D({1}), "logical", kOk, "logical", {1, 8}, {}, {0, 0, 0, 0, 0, 0, 240, 63}},
      {"typecast([],'int8')", 1, D({}), "int8", kOk, "int8", {0, 0}, {}, {}},
      {"typecast('ab','uint8')", 1, C("ab"), "uint8", kOk, "uint8", {1, 4}, {}, {97, 0, 98, 0}},
  };
  for (const CastCase& k : cases) {
    // A fresh context per row keeps operands left by a refused cast from affecting the next row's
    // height check.
    ContextFixture f;
    k.x(f.ctx);
    // The class name goes on last, so it lies above the value to convert.
    PushChars(f.ctx, k.name);
    ASSERT_EQ(BuiltinCast(f.ctx, k.flag), k.code) << k.what;
    // A row that expects an error has no result to inspect.
    if (k.code) continue;
    ASSERT_EQ(f.ctx->descriptor_top, kDescriptorWords) << k.what;
    const ValueRead r = ReadValue(f.ctx);
    EXPECT_EQ(r.cls, k.cls) << k.what;
    EXPECT_EQ(r.dims, k.dims) << k.what;
    EXPECT_EQ(r.re, k.re) << k.what;
    EXPECT_EQ(r.ints, k.ints) << k.what;
  }
  // A 2 x 2 double matrix typecast to int32 is an 8 x 1 column in storage order.
  ContextFixture f;
  // Four doubles take 32 bytes, which make eight int32 values. 1 and 4 are the first and last
  // elements in row order and column order alike, so the two checks below hold for either layout.
  PushDoubleArray(f.ctx, {2, 2}, {1, 2, 3, 4});
  PushChars(f.ctx, "int32");
  ASSERT_EQ(BuiltinCast(f.ctx, 1), kOk);
  const ValueRead r = ReadValue(f.ctx);
  EXPECT_EQ(r.dims, (std::vector<uint32_t>{8, 1}));
  // The low half of each double comes first in memory, so the high words sit at odd indexes.
  EXPECT_EQ(r.ints[1], 0x3FF00000);  // high word of 1.0
  EXPECT_EQ(r.ints[7], 0x40100000);  // high word of 4.0
}

TEST(Conversions, SwapBytes) {
  // The class is kept and the bytes within each element are reversed: uint16 1 is 0x0001 and
  // becomes 0x0100 = 256, and 'a' as 0x0061 becomes 0x6100 = 24832. Single-byte values do not
  // change. Floating-point rows are built with bit_cast because the swap is defined on bit
  // patterns: 0x3FF becomes 0xFF03000000000000. The complex row expects no imaginary part, so just
  // the real part is swapped and returned.
  RunCases({
      {"swapbytes(uint16(1))", BuiltinSwapBytes, I(2, true, {1}), kOk, "uint16", {}, {}, {256}},
      {"swapbytes(int8(-1))", BuiltinSwapBytes, I(1, false, {-1}), kOk, "int8", {}, {}, {-1}},
      {"swapbytes('a')", BuiltinSwapBytes, C("a"), kOk, "char", {}, {}, {24832}},
      {"swapbytes(int32)", BuiltinSwapBytes, I(4, false, {0x01020304}), kOk, "int32", {}, {}, {0x04030201}},
      {"swapbytes(double complex)", BuiltinSwapBytes, D({std::bit_cast<double>(0x3FFULL)}, {1}), kOk, "double", {std::bit_cast<double>(0xFF03000000000000ULL)}},
      {"swapbytes(single)", BuiltinSwapBytes, S({std::bit_cast<float>(0x3F800000u)}), kOk, "single", {std::bit_cast<float>(0x0000803Fu)}},
      {"swapbytes(list)", BuiltinSwapBytes, EmptyList(), kErrWrongType46, ""},
  });
}

}  // namespace
}  // namespace type_conversion_test
}  // namespace kvx
