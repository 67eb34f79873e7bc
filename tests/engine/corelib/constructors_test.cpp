/*
 * Checks the engine's array-making handlers (filled arrays, special values, spacing, complex
 * parts, integer literals and random numbers) through their effect on the value stack. Table rows
 * pair a function that pushes inputs with one that calls the handler, and RunCases compares the
 * error code or the one value left. Tests that need a list result, several calls on one context or
 * access to generator state drive a CorelibFixture by hand. Generator state lives in the context,
 * so the random tests depend on a fresh fixture and on the order of their calls.
 */
#include "engine/corelib/constructors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/containers.h"
#include "engine/corelib/random.h"
#include "tests/engine/corelib/corelib_test_support.h"

namespace kvx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The count n covers each pushed input, a trailing class name included: zeros(2,'int8') pushes two
// values and so uses Make('z', 2). Capturing by value lets the returned function outlive this
// call.
auto Make(int sel, int n) {
  return [=](EngineContext* c) { return BuiltinMakeArray(c, sel, n); };
}
// For handlers called with n = 0, where the stack must hold no inputs.
auto None() {
  return [](EngineContext*) {};
}
// Pushes in list order, so the last number ends up on top, as it would for arguments written left
// to right.
auto Scalars(Doubles v) {
  return [=](EngineContext* c) {
    for (double x : v) PushS(c, x);
  };
}
// The lambda copies the pointer, not the characters, so text must outlive the case; string
// literals do. An empty v pushes the text alone, as in zeros('uint16').
auto ScalarsThen(Doubles v, const char* text) {
  return [=](EngineContext* c) {
    for (double x : v) PushS(c, x);
    PushStr(c, text);
  };
}

// One number n means n by n, a vector lists the dimensions, and trailing ones drop off, so 2,3,1
// gives 2x3. A zero, negative or NaN size collapses the whole result to 0x0 double, even when a
// class was named. Eye takes at most two sizes, and even a trailing 1 is refused.
TEST(MakeArray, SizesClassesAndFill) {
  const Doubles z9(9, 0.0);
  // The two large squares sit on either side of a limit. 16384 * 16384 * 8 is 2^31 bytes and is
  // refused as too large; 16383 * 16383 * 8 is 2147221512, which passes that check and then fails
  // for lack of room in the 1 MiB block of RunCases. Expected elements run row by row, so eye(2,3)
  // reads 1 0 0, then 0 1 0.
  RunCases({
      {"zeros(3)", Scalars({3}), Make('z', 1), kOk, "double", {3, 3}, z9},
      {"zeros([2 3 4])", [](EngineContext* c) { PushM(c, 1, 3, {2, 3, 4}); }, Make('z', 1), kOk,
       "double", {2, 3, 4}, Doubles(24, 0.0)},
      {"zeros(2,3,1)", Scalars({2, 3, 1}), Make('z', 3), kOk, "double", {2, 3}, Doubles(6, 0.0)},
      {"zeros(0)", Scalars({0}), Make('z', 1), kOk, "double", {0, 0}, {}},
      {"zeros(2,0)", Scalars({2, 0}), Make('z', 2), kOk, "double", {0, 0}, {}},
      {"zeros(-1)", Scalars({-1}), Make('z', 1), kOk, "double", {0, 0}, {}},
      {"zeros(NaN)", Scalars({kNaN}), Make('z', 1), kOk, "double", {0, 0}, {}},
      {"zeros([2 -1])", [](EngineContext* c) { PushM(c, 1, 2, {2, -1}); }, Make('z', 1), kOk,
       "double", {0, 0}, {}},
      {"zeros(2^31, 2) counts as empty", Scalars({2147483648.0, 2}), Make('z', 2), kOk, "double",
       {0, 0}, {}},
      {"zeros(16384)", Scalars({16384}), Make('z', 1), kErrObjTooLarge},
      {"zeros(16383) lacks room", Scalars({16383}), Make('z', 1), kErrDataOverflow},
      {"zeros(65536, 65536)", Scalars({65536, 65536}), Make('z', 2), kErrObjTooLarge},
      {"zeros of 17 dims", [](EngineContext* c) { PushM(c, 1, 17, Doubles(17, 1.0)); },
       Make('z', 1), kErrObjTooLarge},
      {"zeros('x', 2)", [](EngineContext* c) { PushStr(c, "x"); PushS(c, 2); }, Make('z', 2),
       kErrWrongType46},
      {"zeros(2,'int8')", ScalarsThen({2}, "int8"), Make('z', 2), kOk, "int8", {2, 2},
       Doubles(4, 0.0)},
      {"zeros(0,'int8')", ScalarsThen({0}, "int8"), Make('z', 2), kOk, "double", {0, 0}, {}},
      {"zeros(2,'Int8')", ScalarsThen({2}, "Int8"), Make('z', 2), kErrUnknownOpt},
      {"zeros('uint16')", ScalarsThen({}, "uint16"), Make('z', 1), kOk, "uint16", {1, 1}, {0}},
      {"ones(2,3,'uint64')", ScalarsThen({2, 3}, "uint64"), Make('o', 3), kOk, "uint64", {2, 3},
       Doubles(6, 1.0)},
      {"ones(1,2,'single')", ScalarsThen({1, 2}, "single"), Make('o', 3), kOk, "single", {1, 2},
       {1, 1}},
      {"ones(2,'int16')", ScalarsThen({2}, "int16"), Make('o', 2), kOk, "int16", {2, 2},
       Doubles(4, 1.0)},
      {"eye(2,3)", Scalars({2, 3}), Make('e', 2), kOk, "double", {2, 3}, {1, 0, 0, 0, 1, 0}},
      {"eye(3,2)", Scalars({3, 2}), Make('e', 2), kOk, "double", {3, 2}, {1, 0, 0, 1, 0, 0}},
      {"eye(2,'int32')", ScalarsThen({2}, "int32"), Make('e', 2), kOk, "int32", {2, 2},
       {1, 0, 0, 1}},
      {"eye(2,3,1)", Scalars({2, 3, 1}), Make('e', 3), kErrBadSize},
      {"eye([2 3 1])", [](EngineContext* c) { PushM(c, 1, 3, {2, 3, 1}); }, Make('e', 1),
       kErrBadSize},
      {"bad selector", Scalars({2}), Make('q', 1), kErrIllegal},
  });
}

// Done by hand because a HandlerCase row can describe numeric, char and logical elements but not a
// list.
TEST(MakeArray, CellArrayOfEmpties) {
  CorelibFixture f;
  PushS(f.ctx, 2);
  PushS(f.ctx, 3);
  ASSERT_EQ(BuiltinMakeArray(f.ctx, 'c', 2), kOk);
  // Both size inputs must be gone, with the new list in their place.
  EXPECT_EQ(Values(f.ctx), 1);
  int32_t ndims = 0;
  uint32_t dims[4];
  int64_t count = 0;
  ASSERT_EQ(GetDims(f.ctx, 0, DimsOut{&ndims, dims, 4, &count}), kOk);
  EXPECT_TRUE(IsList(f.ctx, 0));
  EXPECT_EQ(ndims, 2);
  EXPECT_EQ(count, 6);
  // The first list stays on the stack, so depth 0 now means the second result. An empty request
  // must still give a list, unlike zeros(0,'int8'), which falls back to double.
  PushS(f.ctx, 0);
  ASSERT_EQ(BuiltinMakeArray(f.ctx, 'c', 1), kOk);
  ASSERT_EQ(GetDims(f.ctx, 0, DimsOut{&ndims, dims, 4, &count}), kOk);
  EXPECT_TRUE(IsList(f.ctx, 0));
  EXPECT_EQ(count, 0);
}

// Sizes follow the same rules as zeros, including 0x0 for [2 0]. The side 16384 is refused here
// too, although a logical element takes one byte, so the limit does not follow the logical element
// size. The 17-vector of zeros shows that too many dimensions is reported before a zero size can
// make the result empty.
TEST(TrueFalse, LogicalOfEverySize) {
  auto TF = [](int sel, int n) { return [=](EngineContext* c) { return BuiltinTrueFalse(c, sel, n); }; };
  RunCases({
      {"true", None(), TF('t', 0), kOk, "logical", {1, 1}, {1}},
      {"false(2,3)", Scalars({2, 3}), TF('f', 2), kOk, "logical", {2, 3}, Doubles(6, 0.0)},
      {"true(2)", Scalars({2}), TF('t', 1), kOk, "logical", {2, 2}, Doubles(4, 1.0)},
      {"true(0)", Scalars({0}), TF('t', 1), kOk, "logical", {0, 0}, {}},
      {"true([2 0])", [](EngineContext* c) { PushM(c, 1, 2, {2, 0}); }, TF('t', 1), kOk,
       "logical", {0, 0}, {}},
      {"true(16384)", Scalars({16384}), TF('t', 1), kErrObjTooLarge},
      {"true of a 17-vector with a zero", [](EngineContext* c) { PushM(c, 1, 17, Doubles(17, 0.0)); },
       TF('t', 1), kErrObjTooLarge},
      {"true('a')", [](EngineContext* c) { PushStr(c, "a"); }, TF('t', 1), kErrWrongType46},
  });
}

// Selectors are case-sensitive: 'M' asks for the largest finite value and 'm' for the smallest
// normal one. Only floating classes are accepted, so 'int8' is an unknown option. An empty result
// keeps the named class here, as inf(0,'single') shows, whereas zeros drops it.
TEST(InfNan, ValuesClassesAndSizes) {
  auto IN = [](int sel, int n) { return [=](EngineContext* c) { return BuiltinInfNan(c, sel, n); }; };
  RunCases({
      {"inf", None(), IN('i', 0), kOk, "double", {1, 1}, {kInf}},
      {"nan", None(), IN('n', 0), kOk, "double", {1, 1}, {kNaN}},
      {"realmax", None(), IN('M', 0), kOk, "double", {1, 1}, {1.7976931348623157e308}},
      {"realmin", None(), IN('m', 0), kOk, "double", {1, 1}, {2.2250738585072014e-308}},
      {"realmin('single')", ScalarsThen({}, "single"), IN('m', 1), kOk, "single", {1, 1},
       {1.1754943508222875e-38}},
      {"realmax('single')", ScalarsThen({}, "single"), IN('M', 1), kOk, "single", {1, 1},
       {3.4028234663852886e38}},
      {"nan(2,'single')", ScalarsThen({2}, "single"), IN('n', 2), kOk, "single", {2, 2},
       Doubles(4, kNaN)},
      {"inf(1,2,'double')", ScalarsThen({1, 2}, "double"), IN('i', 3), kOk, "double", {1, 2},
       {kInf, kInf}},
      {"inf(0,'single')", ScalarsThen({0}, "single"), IN('i', 2), kOk, "single", {0, 0}, {}},
      {"nan(2,'int8')", ScalarsThen({2}, "int8"), IN('n', 2), kErrUnknownOpt},
      {"bad selector", None(), IN('x', 0), kErrIllegal},
  });
}

// The result is the gap to the next representable number and carries the sign of the input, so -1
// gives -2^-52. Zero gives the smallest subnormal, 2^-1074 for double and 2^-149 for single, and
// infinity gives NaN. A text input names a class instead of a value, and integer arrays are
// refused.
TEST(Eps, SpacingOfEveryClass) {
  auto E = [](int n) { return [=](EngineContext* c) { return BuiltinEps(c, n); }; };
  // The spacing of doubles at 1. It scales with the power of two below the input: 1024 is 2^10, so
  // its spacing is 2^(10-52) = 2^-42.
  const double e52 = std::ldexp(1.0, -52);
  RunCases({
      {"eps", None(), E(0), kOk, "double", {1, 1}, {e52}},
      {"eps(1)", Scalars({1}), E(1), kOk, "double", {1, 1}, {e52}},
      {"eps(-1)", Scalars({-1}), E(1), kOk, "double", {1, 1}, {-e52}},
      {"eps(0)", Scalars({0}), E(1), kOk, "double", {1, 1}, {std::ldexp(1.0, -1074)}},
      {"eps(inf)", Scalars({kInf}), E(1), kOk, "double", {1, 1}, {kNaN}},
      {"eps([1 2 1024])", [](EngineContext* c) { PushM(c, 1, 3, {1, 2, 1024}); }, E(1), kOk,
       "double", {1, 3}, {e52, 2 * e52, std::ldexp(1.0, -42)}},
      {"eps(1+2i) drops the imaginary part", [](EngineContext* c) { PushM(c, 1, 1, {1}, {2}); },
       E(1), kOk, "double", {1, 1}, {e52}},
      {"eps('double')", ScalarsThen({}, "double"), E(1), kOk, "double", {1, 1}, {e52}},
      {"eps('single')", ScalarsThen({}, "single"), E(1), kOk, "single", {1, 1},
       {std::ldexp(1.0, -23)}},
      {"eps(single(-1))", [](EngineContext* c) { PushSingle(c, 1, 1, {-1}); }, E(1), kOk,
       "single", {1, 1}, {-std::ldexp(1.0, -23)}},
      {"eps(single(0))", [](EngineContext* c) { PushSingle(c, 1, 1, {0}); }, E(1), kOk, "single",
       {1, 1}, {std::ldexp(1.0, -149)}},
      {"eps('x')", ScalarsThen({}, "x"), E(1), kErrUnknownOpt},
      {"eps(int8(1))", [](EngineContext* c) { PushInt(c, 1, 1, 1, false, {1}); }, E(1),
       kErrWrongType},
  });
}

// The row complex(1,0) expects an imaginary part of {0} and not an empty one: the result stays
// complex even when that part is zero. A scalar operand spreads over the other, and imag of a real
// input gives zeros.
TEST(ComplexImag, PartsAndErrors) {
  // Neither handler takes an input count, so the rows must push exactly two values for complex and
  // one for imag.
  auto Cx = [](EngineContext* c) { return BuiltinComplex(c); };
  auto Im = [](EngineContext* c) { return BuiltinImag(c); };
  RunCases({
      {"complex(1,0)", Scalars({1, 0}), Cx, kOk, "double", {1, 1}, {1}, {0}},
      {"complex([1 2],3)", [](EngineContext* c) { PushM(c, 1, 2, {1, 2}); PushS(c, 3); }, Cx,
       kOk, "double", {1, 2}, {1, 2}, {3, 3}},
      {"complex(1+5i, 2+7i) ignores imaginary parts",
       [](EngineContext* c) { PushM(c, 1, 1, {1}, {5}); PushM(c, 1, 1, {2}, {7}); }, Cx, kOk,
       "double", {1, 1}, {1}, {2}},
      {"complex([1 2],[1 2 3])",
       [](EngineContext* c) { PushM(c, 1, 2, {1, 2}); PushM(c, 1, 3, {1, 2, 3}); }, Cx,
       kErrIncompSize},
      {"complex(int8(1),1)", [](EngineContext* c) { PushInt(c, 1, 1, 1, false, {1}); PushS(c, 1); },
       Cx, kErrWrongType46},
      {"imag(3)", Scalars({3}), Im, kOk, "double", {1, 1}, {0}},
      {"imag([1+2i 3])", [](EngineContext* c) { PushM(c, 1, 2, {1, 3}, {2, 0}); }, Im, kOk,
       "double", {1, 2}, {2, 0}},
      {"imag(single(1))", [](EngineContext* c) { PushSingle(c, 1, 1, {1}); }, Im,
       kErrWrongType46},
      {"imag('a')", [](EngineContext* c) { PushStr(c, "a"); }, Im, kErrWrongType46},
  });
}

TEST(IntegerLiterals, WidthsAndSignExtension) {
  struct Row {
    int size;
    bool uns;
    int32_t value;
    const char* cls;
    double expect;
  };
  // The 32-bit value is cut or sign-extended to the target width: 70000 - 65536 = 4464 for uint16,
  // and -1 fills all 64 bits for uint64. That last expectation, 2^64 - 1, rounds to 2^64 as a
  // double, and the value read back rounds the same way.
  for (const Row& r : {Row{1, false, -1, "int8", -1}, Row{2, true, 70000, "uint16", 4464},
                       Row{4, true, -1, "uint32", 4294967295.0}, Row{8, false, -2, "int64", -2},
                       Row{8, true, -1, "uint64", 18446744073709551615.0}}) {
    CorelibFixture f;
    ASSERT_EQ(PushIntegerLiteral(f.ctx, r.size, r.uns, r.value), kOk);
    const ResultRead v = ReadResult(f.ctx);
    EXPECT_STREQ(v.cls, r.cls);
    EXPECT_EQ(v.re, Doubles{r.expect}) << r.cls;
  }
}

// ---- Random numbers -------------------------------------------------------

ResultRead StateOf(EngineContext* c, int sel) {
  // Text without a second input reads the state and leaves the generator unchanged.
  PushStr(c, "state");
  // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_EQ(BuiltinMakeArray(c, sel, 1), kOk);
  ResultRead r = ReadResult(c);
  // Leaves the caller's stack as it was, so StateOf can be used between other steps.
  PopValue(c);
  return r;
}

TEST(Random, GeneratorSequenceIsFixed) {
  // A fresh context also starts at {0, 1}, so the array drawn below must repeat these two values,
  // one step per element. The comparisons are exact: a change in a single bit of the step
  // arithmetic fails here.
  RandomGeneratorState s{0, 1};
  EXPECT_EQ(RandNext(&s), 0.2360050375573337);
  EXPECT_EQ(s.s0, 1013904223u);
  EXPECT_EQ(s.s1, 270369u);
  EXPECT_EQ(RandNext(&s), 0.26306433673016727);

  CorelibFixture f;
  PushS(f.ctx, 1);
  PushS(f.ctx, 2);
  ASSERT_EQ(BuiltinMakeArray(f.ctx, 'r', 2), kOk);
  const ResultRead r = ReadResult(f.ctx);
  EXPECT_EQ(r.dims, (Dims{1, 2}));
  EXPECT_EQ(r.re, (Doubles{0.2360050375573337, 0.26306433673016727}));
}

TEST(Random, StateForms) {
  CorelibFixture f;
  EngineContext* c = f.ctx;
  ResultRead s = StateOf(c, 'r');
  EXPECT_EQ(s.dims, (Dims{2, 1}));
  EXPECT_EQ(s.re, (Doubles{0, 1}));
  EXPECT_EQ(StateOf(c, 'n').re, (Doubles{0, 1}));

  // Text followed by a number sets the state. The number becomes the first word; the second
  // becomes 1 for 'r' and 2 for 'n'.
  PushStr(c, "seed");
  PushS(c, 5);
  ASSERT_EQ(BuiltinMakeArray(c, 'r', 2), kOk);
  // Setting still leaves a value, an empty one, which has to be popped.
  EXPECT_EQ(ReadResult(c).dims, (Dims{0, 0}));
  PopValue(c);
  EXPECT_EQ(StateOf(c, 'r').re, (Doubles{5, 1}));
  PushStr(c, "seed");
  PushS(c, 5);
  ASSERT_EQ(BuiltinMakeArray(c, 'n', 2), kOk);
  PopValue(c);
  EXPECT_EQ(StateOf(c, 'n').re, (Doubles{5, 2}));

  // Every state that the one-input form returns can be set again.
  PushStr(c, "state");
  // 4000000000 is above the int32 maximum of 2147483647, so the words must pass through as
  // unsigned 32-bit numbers in both directions.
  PushM(c, 2, 1, {4000000000.0, 7});
  ASSERT_EQ(BuiltinMakeArray(c, 'r', 2), kOk);
  PopValue(c);
  EXPECT_EQ(StateOf(c, 'r').re, (Doubles{4000000000.0, 7}));

  // Three numbers are neither a seed nor a pair of state words. The error concerns the size, not
  // the text "x".
  PushStr(c, "x");
  PushM(c, 1, 3, {1, 2, 3});
  EXPECT_EQ(BuiltinMakeArray(c, 'r', 2), kErrBadSize);
  // New contexts keep values left by a refused call away from the next one.
  CorelibFixture g;
  PushStr(g.ctx, "x");
  PushS(g.ctx, 1);
  PushS(g.ctx, 2);
  EXPECT_EQ(BuiltinMakeArray(g.ctx, 'r', 3), kErrTooManyArgin);
  // Random arrays take no class name, so the text that zeros would accept is a wrong type here.
  CorelibFixture h;
  PushS(h.ctx, 2);
  PushStr(h.ctx, "double");
  EXPECT_EQ(BuiltinMakeArray(h.ctx, 'r', 2), kErrWrongType46);
}

TEST(Random, NormalDrawsUseOnlyTheNormalState) {
  CorelibFixture f;
  PushS(f.ctx, 3);
  ASSERT_EQ(BuiltinMakeArray(f.ctx, 'n', 1), kOk);
  const ResultRead r = ReadResult(f.ctx);
  EXPECT_EQ(r.dims, (Dims{3, 3}));
  for (double x : r.re) EXPECT_TRUE(std::isfinite(x));
  PopValue(f.ctx);
  EXPECT_EQ(StateOf(f.ctx, 'r').re, (Doubles{0, 1}));
  // 18 steps of the normal generator.
  RandomGeneratorState s{0, 1};
  // Nine samples at two uniform steps each, with no redraw among them. Replaying the steps outside
  // the context gives the state to expect.
  for (int k = 0; k < 18; ++k) RandNext(&s);
  EXPECT_EQ(StateOf(f.ctx, 'n').re, (Doubles{double(s.s0), double(s.s1)}));
  // Getting the very first uniform value confirms that the normal draws left this generator alone.
  // The draw also moves the second state word off 1, so the {9, 1} below shows that seeding resets
  // both words.
  EXPECT_EQ(DrawRandomSample(f.ctx, 'r'), 0.2360050375573337);
  SeedRandomGenerator(f.ctx, 'r', 9);
  EXPECT_EQ(StateOf(f.ctx, 'r').re, (Doubles{9, 1}));
}

TEST(Random, NormalSampleRedrawsAZeroDraw) {
  // This state makes the next uniform step exactly 0.
  RandomGeneratorState s{1861099850u, 1};
  // Probing a copy keeps s at the state under test. The ASSERT guards the premise: without a zero
  // draw the rest would prove nothing about redrawing.
  RandomGeneratorState probe = s;
  ASSERT_EQ(RandNext(&probe), 0.0);
  const double x = NormalSample(&s);
  EXPECT_TRUE(std::isfinite(x));
  RandomGeneratorState three{1861099850u, 1};
  // One step yields the rejected zero and two more make the sample, against two for an ordinary
  // one.
  for (int k = 0; k < 3; ++k) RandNext(&three);
  EXPECT_EQ(s.s0, three.s0);
}

TEST(Randi, RangesClassesAndErrors) {
  {
    CorelibFixture f;
    PushS(f.ctx, 6);
    PushS(f.ctx, 1);
    PushS(f.ctx, 1000);
    ASSERT_EQ(BuiltinRandi(f.ctx, 3), kOk);
    EXPECT_EQ(Values(f.ctx), 1);
    const ResultRead r = ReadResult(f.ctx);
    EXPECT_EQ(r.dims, (Dims{1, 1000}));
    // Indexed by the drawn value itself, 1 to 6, so entry 0 stays unused.
    bool seen[7] = {};
    for (double x : r.re) {
      // Must stop the test on failure, since x indexes seen on the next line.
      ASSERT_TRUE(x >= 1 && x <= 6 && x == std::floor(x)) << x;
      seen[static_cast<int>(x)] = true;
    }
    // The generator starts from a fixed state, so these 1000 draws are the same in each run and a
    // missing face cannot be bad luck.
    for (int k = 1; k <= 6; ++k) EXPECT_TRUE(seen[k]) << k;
  }
  {
    CorelibFixture f;
    // A pair gives both ends of the range, inclusive, where a single number means 1 up to that
    // number.
    PushM(f.ctx, 1, 2, {0, 1});
    PushS(f.ctx, 2);
    ASSERT_EQ(BuiltinRandi(f.ctx, 2), kOk);
    const ResultRead r = ReadResult(f.ctx);
    EXPECT_EQ(r.dims, (Dims{2, 2}));
    for (double x : r.re) EXPECT_TRUE(x == 0 || x == 1);
  }
  auto R = [](int n) { return [=](EngineContext* c) { return BuiltinRandi(c, n); }; };
  // Expected values rely on each case starting from the initial generator state. For [5 14] there
  // are 10 possible values: floor(10 * 0.236) = 2, and 5 + 2 = 7. A class name is accepted only as
  // the last input.
  RunCases({
      // The first uniform step after a reset is 0.236...: floor(10 * u) + 1 = 3.
      {"randi(10,'int8')", ScalarsThen({10}, "int8"), R(2), kOk, "int8", {1, 1}, {3}},
      {"randi(10,1,'uint16')", ScalarsThen({10, 1}, "uint16"), R(3), kOk, "uint16", {1, 1}, {3}},
      {"randi(10,'single')", ScalarsThen({10}, "single"), R(2), kOk, "single", {1, 1}, {3}},
      {"randi(10,'')", ScalarsThen({10}, ""), R(2), kOk, "double", {1, 1}, {3}},
      {"randi([5 14])", [](EngineContext* c) { PushM(c, 1, 2, {5, 14}); }, R(1), kOk, "double",
       {1, 1}, {7}},
      {"randi(2.5)", Scalars({2.5}), R(1), kErrNonIntArg},
      {"randi([1 2 3])", [](EngineContext* c) { PushM(c, 1, 3, {1, 2, 3}); }, R(1), kErrBadSize},
      {"randi(5,'x')", ScalarsThen({5}, "x"), R(2), kErrUnknownOpt},
      {"randi('a')", [](EngineContext* c) { PushStr(c, "a"); }, R(1), kErrWrongType46},
      {"randi(5,'s',2)", [](EngineContext* c) { PushS(c, 5); PushStr(c, "s"); PushS(c, 2); }, R(3),
       kErrWrongType46},
  });
}

}  // namespace
}  // namespace kvx
