/*
 * Exercises for-loop stepping, range packing and switch-case matching on the interpreter's value
 * stack. Most tests walk a table: a Pusher closure puts the operands on the stack, a short
 * bytecode program or a direct engine call consumes them, and the results left there are compared,
 * for loops often as text from Render. The tests work on the fixture's shared ctx, so the table
 * loops save descriptor_top first and pop back to it before the next case. That mark also yields
 * the number of results, since one value takes three descriptor slots.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/core/containers.h"
#include "engine/core/text_value.h"
#include "engine/corelib/ranges.h"
#include "engine/interp/control_flow.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace {

using ControlFlowTest = InterpFixture;
using Pusher = std::function<void(EngineContext*)>;

// Values are copied in the order given, and a matrix is stored row by row: {1, 2, 3, 4} as 2 x 2
// is [1 2; 3 4], whose columns are [1 3] and [2 4]. The vector must hold m * n values, because its
// length alone bounds the copy.
void PushRows(EngineContext* ctx, int m, int n, std::vector<double> row_major) {
  double* re = nullptr;
  ASSERT_EQ(PushMatrix(ctx, m, n, &re, nullptr), kOk);
  for (size_t i = 0; i < row_major.size(); ++i) re[i] = row_major[i];
}

// The integer class follows from the size and signedness of T, so the template argument picks it:
// PushInt<uint8_t> makes an unsigned one-byte scalar. Callers name T explicitly, as a plain
// literal would deduce int.
template <typename T>
void PushInt(EngineContext* ctx, T v) {
  static constexpr int32_t dims[2] = {1, 1};
  uint8_t* d = nullptr;
  ASSERT_EQ(PushIntArray(ctx, 2, dims, sizeof(T), std::is_unsigned_v<T>, &d), kOk);
  std::memcpy(d, &v, sizeof v);
}

// Pushing is deferred until the closure is called, so a case table can be built before anything
// touches the stack. A failed ASSERT inside a closure returns from that closure, not from the
// test.
Pusher Num(double x) { return [x](EngineContext* c) { ASSERT_EQ(PushReal(c, x), kOk); }; }
Pusher Str(const char* s) {
  return [s](EngineContext* c) { ASSERT_EQ(PushText(c, static_cast<int>(std::strlen(s)), s), kOk); };
}
// A char array of the given dimensions holding the characters of s in
// storage order.
Pusher Chars(std::vector<int32_t> dims, const char* s) {
  // The closure keeps the pointer, not a copy of the text, so s must outlive it, as string
  // literals do. The dimensions must give room for the characters up to the terminating zero.
  return [dims, s](EngineContext* c) {
    char16_t* out = nullptr;
    ASSERT_EQ(PushCharArray(c, static_cast<int32_t>(dims.size()), dims.data(), &out), kOk);
    // Going through unsigned char keeps a character above 127 from being sign-extended when
    // widened to 16 bits.
    for (size_t i = 0; s[i] != 0; ++i) out[i] = static_cast<unsigned char>(s[i]);
  };
}
// Items are pushed in order and then packed together, so the first one, the deepest, becomes
// element 1. Lists nest, since an item may itself be a List.
Pusher List(std::vector<Pusher> items) {
  return [items](EngineContext* c) {
    for (auto& p : items) p(c);
    ASSERT_EQ(PackList(c, static_cast<int>(items.size()), false, nullptr, 0), kOk);
  };
}

// Rendering of every value above the mark as text, deepest first.
std::string Render(EngineContext* ctx, int n) {
  std::string out;
  // Depth 0 is the top of the stack, so counting down from n - 1 gives the order of pushing.
  // Branches that push a field or element pop it again before the next pass, which keeps d
  // pointing at the intended value.
  for (int d = n - 1; d >= 0; --d) {
    const ValueDescriptor v = ReadDescriptor(ctx, d);
    ArrayBlockView b;
    if (IsPlainValue(v)) {
      const double* x = reinterpret_cast<const double*>(ValueData(ctx, d));
      // For a plain value aux is the column count, and rows come from the division: size 2 with
      // aux 1 is 2x1. Zero columns are handled apart to avoid dividing by zero.
      const uint32_t rows = v.aux == 0 ? 0 : v.size / v.aux;
      out += "[";
      // The cast to int drops fractions, so expected texts use whole numbers; tests with
      // fractional values read the doubles directly instead.
      for (uint32_t i = 0; i < v.size; ++i) out += (i ? " " : "") + std::to_string(static_cast<int>(x[i]));
      out += "]" + std::to_string(rows) + "x" + std::to_string(v.aux) + " ";
    } else if (IsContainerValue(v) &&
               (v.aux == kContainerStruct || v.aux == kContainerStructArray)) {
      int32_t nd = 0, dims[17] = {}, count = 0, fields = 0;
      ElementHeader* first = nullptr;
      EXPECT_EQ(GetContainerDims(ctx, d, 's', &nd, dims, &count, &fields, &first), kOk);
      out += "s" + std::to_string(dims[0]) + "x" + std::to_string(dims[1]);
      // The first field of the first record.
      int32_t id = 0;
      // Index 1 is the first field, as these indices start at one. The field's value is pushed on
      // top, so Render(ctx, 1) prints just that value, and its trailing space also ends the
      // struct's text.
      EXPECT_EQ(GetFieldNameId(ctx, d, 1, &id), kOk);
      EXPECT_EQ(v.aux == kContainerStruct ? PushStructField(ctx, d, id)
                                          : PushStructArrayField(ctx, d, 1, id),
                kOk);
      out += ":" + Render(ctx, 1);
      PopValue(ctx);
    } else if (IsContainerValue(v) && v.aux == kContainerCell) {
      int32_t nd = 0, dims[17] = {}, count = 0, fields = 0;
      ElementHeader* first = nullptr;
      EXPECT_EQ(GetContainerDims(ctx, d, 'c', &nd, dims, &count, &fields, &first), kOk);
      out += "{";
      for (int32_t i = 1; i <= count; ++i) {
        EXPECT_EQ(PushListElement(ctx, d, i), kOk);
        std::string one = Render(ctx, 1);
        // A rendering ends in a space; dropping it here lets the separator go between elements, as
        // in {[1]1x1 [3]1x1}.
        one.pop_back();
        out += (i > 1 ? " " : "") + one;
        PopValue(ctx);
      }
      out += "}" + std::to_string(dims[0]) + "x" + std::to_string(dims[1]) + " ";
    } else if (ReadArrayBlock(ctx, d, &b) && b.kind == kBlockCharArray) {
      char* t;
      int len;
      EXPECT_EQ(GetText(ctx, d, &t, &len), kOk);
      out += "'" + std::string(t, len) + "' ";
    } else if (ReadArrayBlock(ctx, d, &b) && IsIntegerClass(b.cls) && b.ndims > 2) {
      // More than two dimensions must be tested before the general integer branch, which prints
      // just the first element. Elements are read as four bytes each, so this form fits 32-bit
      // classes.
      out += "n";
      for (uint32_t i = 0; i < b.ndims; ++i) out += (i ? "x" : "") + std::to_string(ArrayDim(b, i));
      for (int64_t i = 0; i < b.count; ++i) {
        int32_t x = 0;
        std::memcpy(&x, b.elements + 4 * i, 4);
        out += (i ? "," : ":") + std::to_string(x);
      }
      out += " ";
    } else if (ReadArrayBlock(ctx, d, &b) && IsIntegerClass(b.cls)) {
      int64_t x = 0;
      std::memcpy(&x, b.elements, static_cast<size_t>(ClassElementBytes(b.cls)));
      const int bits = 8 * ClassElementBytes(b.cls);
      // The element's bytes were copied into a zeroed 64-bit value, so a negative number needs its
      // sign restored. For int8 -128 the byte reads as 128, its top bit is set, and 128 - 256
      // gives -128. Eight-byte values are already complete, and shifting by 64 would be undefined.
      if (!(b.cls & kClassUnsignedBit) && bits < 64 && (x >> (bits - 1)) != 0) x -= int64_t{1} << bits;
      out += "i" + std::to_string(x) + " ";
    } else if (ReadArrayBlock(ctx, d, &b) && b.cls == kClassDouble) {
      // Reached by double blocks that are not plain values, such as the 0 x 3 array; the
      // dimensions are printed without the elements.
      out += "d" + std::to_string(ArrayDim(b, 0)) + "x" + std::to_string(ArrayDim(b, 1)) + " ";
    } else {
      out += "? ";
    }
  }
  return out;
}

// The packed range of the real bounds (a, b) or (a, s, b).
Pusher DoubleRange(std::vector<double> bounds) {
  return [bounds](EngineContext* c) {
    for (double x : bounds) ASSERT_EQ(PushReal(c, x), kOk);
    ASSERT_EQ(PackRange(c, static_cast<int>(bounds.size())), kOk);
  };
}

// A for loop over the value on the stack whose body moves each element
// below the loop value; the loop value is dropped at the end.
Code ForLoop(int step_op) {
  // Offsets count words from the end of the jumping instruction. The step's 5 skips the rotate (3
  // words) and the jump (2) to reach OpPop when the loop ends; the jump's -7 goes back over
  // itself, the rotate and the step (2) to step again. The rotate puts the loop value back on top,
  // where the next step expects it.
  return Code().Op(step_op, {5}).Op(OpRotate, {2, 1}).Op(OpJump, {-7}).Op(OpPop).Op(OpEndThread);
}

TEST_F(ControlFlowTest, ForLoopsVisitColumnsElementsAndRanges) {
  struct Case {
    const char* name;
    Pusher push;
    int step_op;
    std::string expect;
  };
  const Case cases[] = {
      {"matrix by columns", [](EngineContext* c) { PushRows(c, 2, 2, {1, 2, 3, 4}); }, OpForStep,
       "[1 3]2x1 [2 4]2x1 "},
      {"0 x 3 runs three times",
       [](EngineContext* c) {
         // Passes are counted by columns, so three empty columns still give three passes, each
         // with a 0 x 1 value, while the 3 x 0 case below gives none.
         const uint32_t dims[2] = {0, 3};
         uint8_t* e = nullptr;
         ASSERT_EQ(PushArrayBlock(c, kBlockNumericArray, kClassDouble, 2, dims, 0, &e), kOk);
       },
       OpForStep, "d0x1 d0x1 d0x1 "},
      {"3 x 0 does not run", [](EngineContext* c) { PushRows(c, 3, 0, {}); }, OpForStep, ""},
      {"list", List({Num(1), Str("a")}), OpForStep, "[1]1x1 'a' "},
      {"char row", Str("hi"), OpForStep, "'h' 'i' "},
      {"struct runs once",
       [](EngineContext* c) {
         ASSERT_EQ(PushReal(c, 6), kOk);
         ASSERT_EQ(PackList(c, 1, false, "a", 1), kOk);
       },
       OpForStep, "s1x1:[6]1x1 "},
      {"1 x 3 struct array by columns",
       [](EngineContext* c) {
         for (double x : {1.0, 2.0, 3.0}) {
           ASSERT_EQ(PushReal(c, x), kOk);
           ASSERT_EQ(PackList(c, 1, false, "a", 1), kOk);
         }
         ASSERT_EQ(PackList(c, 3, false, nullptr, 0), kOk);
         ASSERT_EQ(ListToStructArray(c), kOk);
         // The row shape matters because passes go by columns: 1 x 3 gives three passes of one
         // record each.
         const int32_t dims[2] = {1, 3};
         ASSERT_EQ(ReshapeList(c, 2, dims), kOk);
       },
       OpForStep, "s1x1:[1]1x1 s1x1:[2]1x1 s1x1:[3]1x1 "},
      {"2 x 2 x 2 int32 array by columns of every page",
       [](EngineContext* c) {
         const int32_t dims[3] = {2, 2, 2};
         uint8_t* d = nullptr;
         ASSERT_EQ(PushIntArray(c, 3, dims, 4, false, &d), kOk);
         const int32_t v[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // pages [1 2; 3 4], [5 6; 7 8]
         std::memcpy(d, v, sizeof v);
       },
       OpForStep, "n2x1x2:1,3,5,7 n2x1x2:2,4,6,8 "},
      {"2 x 2 cell array by columns",
       [](EngineContext* c) {
         // List items fill the 2 x 2 cell row by row, so the first column holds 1 and 3.
         List({Num(1), Num(2), Num(3), Num(4)})(c);
         const int32_t dims[2] = {2, 2};
         ASSERT_EQ(ReshapeList(c, 2, dims), kOk);
       },
       OpForStep, "{[1]1x1 [3]1x1}2x1 {[2]1x1 [4]1x1}2x1 "},
      {"1:3", DoubleRange({1, 3}), OpForStepRange, "[1]1x1 [2]1x1 [3]1x1 "},
      {"3:-1:1", DoubleRange({3, -1, 1}), OpForStepRange, "[3]1x1 [2]1x1 [1]1x1 "},
      {"zero step", DoubleRange({1, 0, 3}), OpForStepRange, ""},
      {"uint8 250:255 ends at the top of the class",
       [](EngineContext* c) {
         // The end is the largest uint8 value, so a loop that stepped first and compared
         // afterwards in the same class would wrap from 255 to 0 and go on.
         PushInt<uint8_t>(c, 250);
         PushInt<uint8_t>(c, 255);
         ASSERT_EQ(PackRange(c, 2), kOk);
       },
       OpForStepRange, "i250 i251 i252 i253 i254 i255 "},
      {"int8 -128:-1:-128 runs once",
       [](EngineContext* c) {
         // The mirror case at the bottom of the class: -128 - 1 does not fit int8, so the end must
         // be noticed without computing a wrapped value.
         PushInt<int8_t>(c, -128);
         ASSERT_EQ(PushReal(c, -1), kOk);
         PushInt<int8_t>(c, -128);
         ASSERT_EQ(PackRange(c, 3), kOk);
       },
       OpForStepRange, "i-128 "},
      {"int8(124):1000 saturates the end and stops at 127",
       [](EngineContext* c) {
         PushInt<int8_t>(c, 124);
         ASSERT_EQ(PushReal(c, 1000), kOk);
         ASSERT_EQ(PackRange(c, 2), kOk);
       },
       OpForStepRange, "i124 i125 i126 i127 "},
      {"uint8 5:int8(-2):1 steps down",
       [](EngineContext* c) {
         // The signed step has to keep its sign although the bounds are unsigned. After 5, 3, 1
         // the next value would be -1, which uint8 cannot hold.
         PushInt<uint8_t>(c, 5);
         PushInt<int8_t>(c, -2);
         PushInt<uint8_t>(c, 1);
         ASSERT_EQ(PackRange(c, 3), kOk);
       },
       OpForStepRange, "i5 i3 i1 "},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const int32_t top = ctx->descriptor_top;
    tc.push(ctx);
    ASSERT_EQ(Run(ForLoop(tc.step_op)), kOk);
    // The loop value is gone by now, so what lies above the mark is one value per pass.
    const int n = (ctx->descriptor_top - top) / 3;
    EXPECT_EQ(Render(ctx, n), tc.expect);
    while (ctx->descriptor_top > top) PopValue(ctx);
  }
}

TEST_F(ControlFlowTest, RangeAccumulatesByAddition) {
  DoubleRange({0, 0.1, 0.3})(ctx);
  ASSERT_EQ(Run(ForLoop(OpForStepRange)), kOk);
  double x = 0, expect = 0;
  for (int d = 0; d < 4; ++d) {
    // The first pass lies deepest, so depth 3 - d reads the four values in loop order.
    ASSERT_EQ(GetRealScalar(ctx, 3 - d, &x), kOk);
    EXPECT_EQ(x, expect);  // bit-exact: 0, 0.1, 0.1 + 0.1, 0.1 + 0.1 + 0.1
    expect += 0.1;
  }
  // numel(0:0.1:0.3) is 4, although the fourth value exceeds 0.3.
  EXPECT_EQ(Values(), 4);
}

// The passes of a range loop, through the interpreter's step and through
// StepRangeForLoop itself, are the elements of the colon's range, in number
// and bit for bit, also where the step no longer changes the value; the
// empty loop's last value is the last element.
TEST_F(ControlFlowTest, RangeLoopPassesAreTheRangesElements) {
  struct Case {
    double a, s, b;
  };
  const double big = 9007199254740992.0;  // 2^53
  // Several rows pick steps lost to rounding: 2^53 + 1, 1e16 + 1 and 1 + 1e-16 all round back to
  // the first operand, so comparing values alone could not end such a loop. The NaN step must give
  // no NaN elements, since NaN never equals itself and the vector comparison would fail; 5:1:4 is
  // empty.
  const Case cases[] = {
      {big - 2, 1, big},    {1e16, 1, 1e16 + 4}, {1, 1e-16, 1 + 4e-16}, {0, 0.1, 0.3},
      {0, 1, 2.9999999999999996}, {3, -1, 1}, {big, -1, big - 3},  {0.5, 0.25, 2},
      {1, std::nan(""), 3},  {5, 1, 4},
  };
  auto pop_real = [&](std::vector<double>* out) {
    double x = 0;
    ASSERT_EQ(GetRealScalar(ctx, 0, &x), kOk);
    out->push_back(x);
    PopValue(ctx);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << ":" << c.s << ":" << c.b);
    ASSERT_EQ(PushRange(ctx, c.a, c.s, c.b, false), kOk);
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    ASSERT_EQ(GetMatrix(ctx, 0, &rows, &cols, &re, &im), kOk);
    // The elements are copied before the pop, as re points into the value about to be removed.
    // This vector is the reference for the three checks below.
    const std::vector<double> elements(re, re + int64_t{rows} * cols);
    PopValue(ctx);
    const int32_t top = ctx->descriptor_top;

    DoubleRange({c.a, c.s, c.b})(ctx);
    ASSERT_EQ(Run(ForLoop(OpForStepRange)), kOk);
    std::vector<double> stepped;
    while (ctx->descriptor_top > top) pop_real(&stepped);
    // Popping yields the last pass first, so the order is reversed before comparing.
    std::reverse(stepped.begin(), stepped.end());
    EXPECT_EQ(stepped, elements) << "the interpreter's step";

    DoubleRange({c.a, c.s, c.b})(ctx);
    std::vector<double> direct;
    // Ending normally takes one call more than there are elements. The bound allows two further
    // calls, so a range that fails to end shows up as a mismatch instead of hanging the test: for
    // 3 elements, at most 6 calls.
    for (size_t guard = 0; guard <= elements.size() + 2; ++guard) {
      const int e = StepRangeForLoop(ctx);
      // This code marks the normal end of the range and leaves no element to pop. After a
      // successful step the element is popped at once, so that the range is on top again for the
      // next call.
      if (e == kErrIndexOutOfRange) break;
      ASSERT_EQ(e, kOk);
      pop_real(&direct);
    }
    EXPECT_EQ(direct, elements) << "StepRangeForLoop";
    PopValue(ctx);

    if (!elements.empty()) {
      DoubleRange({c.a, c.s, c.b})(ctx);
      ASSERT_EQ(ReplaceRangeByLast(ctx), kOk);
      double last = 0;
      ASSERT_EQ(GetRealScalar(ctx, 0, &last), kOk);
      EXPECT_EQ(last, elements.back()) << "ReplaceRangeByLast";
      PopValue(ctx);
    }
    // Verifies that the three checks left the stack balanced, so an extra or missing value is
    // caught in the row that caused it.
    ASSERT_EQ(ctx->descriptor_top, top);
  }
}

TEST_F(ControlFlowTest, PackRangeMergesScalarsAndLastValue) {
  // The operand 3 tells OpPackRange how many scalars to merge: start, step and end become a single
  // value whose size and aux are both 3.
  ASSERT_EQ(Run(Code().Op(OpPushSmallInt, {2}).Op(OpPushSmallInt, {3}).Op(OpPushSmallInt, {9})
                    .Op(OpPackRange, {3}).Op(OpEndThread)),
            kOk);
  EXPECT_EQ(Values(), 1);
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  EXPECT_EQ(d.size, 3u);
  EXPECT_EQ(d.aux, 3u);
  ASSERT_EQ(ReplaceRangeByLast(ctx), kOk);
  double x = 0;
  ASSERT_EQ(GetRealScalar(ctx, 0, &x), kOk);
  EXPECT_EQ(x, 8);  // 2:3:9 is [2 5 8]
  EXPECT_EQ(Values(), 1);
  // A bound that is not one element.
  PushRows(ctx, 1, 2, {1, 2});
  ASSERT_EQ(PushReal(ctx, 4), kOk);
  EXPECT_EQ(PackRange(ctx, 2), kErrNonScalarArg);
}

TEST_F(ControlFlowTest, ForOverAFunctionValueOrMarkerFails) {
  // The step is called directly, so its own error code is checked without a run of the interpreter
  // in between.
  ASSERT_EQ(PushVoid(ctx), kOk);
  EXPECT_EQ(StepForLoop(ctx), kErrWrongType46);
}

// The switch value is pushed first and the case value on top of it. A successful comparison pops
// just the case value, leaving the switch value for the next case.
TEST_F(ControlFlowTest, CaseMatches) {
  struct Case {
    const char* name;
    Pusher sw;
    Pusher cs;
    int error;
    bool match;
  };
  // Text is compared by its characters in storage order whatever its shape, so 2 x 2 "acbd"
  // matches the row 'acbd'. The unequal strings differ at the first or last character or in
  // length. 2^40 has 32 zero low bits, so a comparison cut to 32 bits would miss it. A vector may
  // be a case value by itself, matching any of its elements, but is an error inside a list.
  const Case cases[] = {
      {"3 in {1, 3}", Num(3), List({Num(1), Num(3)}), kOk, true},
      {"3 in [1 2 3]", Num(3), [](EngineContext* c) { PushRows(c, 1, 3, {1, 2, 3}); }, kOk, true},
      {"3 vs 4", Num(3), Num(4), kOk, false},
      {"'abc' vs 'abc'", Str("abc"), Str("abc"), kOk, true},
      {"'abc' vs 'ab'", Str("abc"), Str("ab"), kOk, false},
      {"'' vs ''", Str(""), Str(""), kOk, true},
      {"'gamma' vs 'gamma'", Str("gamma"), Str("gamma"), kOk, true},
      {"'gamma' vs 'gammb'", Str("gamma"), Str("gammb"), kOk, false},
      {"'abcdefgh' vs 'abcdefgx'", Str("abcdefgh"), Str("abcdefgx"), kOk, false},
      {"'abcdefghi' vs 'xbcdefghi'", Str("abcdefghi"), Str("xbcdefghi"), kOk, false},
      {"2 x 2 text vs its characters in a row", Chars({2, 2}, "acbd"), Str("acbd"), kOk, true},
      {"1 x 2 x 2 text vs its characters", Str("abcd"), Chars({1, 2, 2}, "abcd"), kOk, true},
      {"1 x 2 x 2 text vs others", Chars({1, 2, 2}, "abcd"), Str("abce"), kOk, false},
      {"'b' in {'a', 'b'}", Str("b"), List({Str("a"), Str("b")}), kOk, true},
      {"[] matches nothing", [](EngineContext* c) { ASSERT_EQ(PushEmpty(c), kOk); }, Num(0), kOk,
       false},
      {"int8(5) vs 5", [](EngineContext* c) { PushInt<int8_t>(c, 5); }, Num(5), kOk, true},
      {"uint64(2^40) vs 2^40", [](EngineContext* c) { PushInt<uint64_t>(c, uint64_t{1} << 40); },
       Num(1099511627776.0), kOk, true},
      {"string case against a number", Num(1), Str("a"), kErrWrongType, false},
      {"matrix switch value", [](EngineContext* c) { PushRows(c, 1, 2, {1, 2}); }, Num(1),
       kErrWrongType, false},
      {"non-string in a list against a string", Str("a"), List({Num(1)}), kErrWrongType, false},
      {"vector in a list against a number", Num(1),
       List({[](EngineContext* c) { PushRows(c, 1, 2, {1, 2}); }}), kErrBadSize, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const int32_t top = ctx->descriptor_top;
    tc.sw(ctx);
    tc.cs(ctx);
    // Starts as the opposite of the expected answer, so a call that succeeds without setting it
    // fails the check.
    bool match = !tc.match;
    ASSERT_EQ(CaseMatches(ctx, &match), tc.error);
    if (tc.error == kOk) {
      EXPECT_EQ(match, tc.match);
      EXPECT_EQ((ctx->descriptor_top - top) / 3, 1);  // the case value is popped
    }
    while (ctx->descriptor_top > top) PopValue(ctx);
  }
}

TEST_F(ControlFlowTest, CaseTestJumpsWhenNoCaseMatches) {
  for (double c : {2.0, 3.0}) {
    const int32_t top = ctx->descriptor_top;
    ASSERT_EQ(PushReal(ctx, 2), kOk);
    ASSERT_EQ(PushReal(ctx, c), kOk);
    // The operand 2 skips OpPushOne and OpEndThread, one word each, and lands on OpPushZero. A
    // match falls through instead, so switch value 2 leaves 1 on top for case 2 and 0 for case 3.
    ASSERT_EQ(Run(Code().Op(OpCaseTest, {2}).Op(OpPushOne).Op(OpEndThread).Op(OpPushZero)
                      .Op(OpEndThread)),
              kOk);
    double x = -1;
    ASSERT_EQ(GetRealScalar(ctx, 0, &x), kOk);
    EXPECT_EQ(x, c == 2.0 ? 1 : 0);
    while (ctx->descriptor_top > top) PopValue(ctx);
  }
}

}  // namespace
}  // namespace kvx
