/*
 * Turns engine values into source text with DumpValue, reads such text back with BuiltinStr2obj,
 * and cuts text into lists with BuiltinSplit. Values travel on the stack of the fixture's ctx: the
 * Push helpers build one on top, Dump replaces it with a string, and RoundTrip pushes that string
 * again and compares serialized bytes with the original's. Some tests pin the exact text, others
 * only that it restores the value. Because the stack is shared by the steps of a test, they also
 * check through Values() that successes and failures leave the expected number of entries.
 */
#include "engine/textio/value_source.h"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/blocks.h"
#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "engine/interp/str2obj.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_format.h"
#include "engine/core/values.h"
#include "tests/support/interp_test_fixture.h"

namespace kvx {
namespace value_source_test {
namespace {

// The quiet NaN the engine makes, which "nan" reads back as.
const double kEngineNaN = std::bit_cast<double>(kQuietNaNBits);

// Dump uses up the value on top, while Serialized only reads the value at the given depth.
// RoundTrip relies on this difference and has to copy before it dumps.
class ValueSourceTest : public InterpFixture {
 protected:
  // Text of the value on top (removed), written into a 16-bit buffer.
  std::string Dump(bool single_line = false, int* error = nullptr) {
    // The dump gets a fixed 65536 units, so a value tested through Dump must have text that fits;
    // the behaviour on a short buffer is tested apart, by calling DumpValue directly.
    std::vector<char16_t> buf(1 << 16);
    int32_t length = 0;
    const int e = DumpValue(ctx, buf.data(), static_cast<int32_t>(buf.size()), &length, -1,
                            nullptr, 0, single_line, kDefaultDumpPrecision);
    // A caller that passes error takes over the check, as the nesting test does to expect a
    // failure. Without it, a code other than kOk fails the test here.
    if (error != nullptr) *error = e;
    else EXPECT_EQ(e, kOk);
    std::string s;
    for (int32_t i = 0; i < length; ++i) {
      // The cast below keeps only the low eight bits, so a wider unit would turn into a different
      // character unnoticed. A character such as U+263A in the "char row" case must therefore
      // arrive as an escape.
      EXPECT_LT(buf[i], 256) << "unescaped unit";
      s.push_back(static_cast<char>(buf[i]));
    }
    return s;
  }
  // The size is reported in 8-byte words, hence the factor of 8 for the byte buffer. The value
  // stays on the stack.
  std::vector<uint8_t> Serialized(int depth) {
    int32_t words = 0;
    EXPECT_EQ(GetSerializedSize(ctx, depth, &words), kOk);
    std::vector<uint8_t> b(8 * static_cast<size_t>(words));
    EXPECT_EQ(SerializeValue(ctx, depth, b.data()), kOk);
    return b;
  }
  // Dumps the value on top, reads the text back with str2obj and checks that
  // the result has the same bytes (class, shape and every element).
  void RoundTrip(const std::string& label) {
    // Taken before the first dump, so both layouts are measured against the same original.
    // Comparing bytes also tells -0 from 0 and lets a NaN match itself, which == on doubles would
    // not do.
    const std::vector<uint8_t> want = Serialized(0);
    for (bool single_line : {false, true}) {
      // Dump removes what it writes, so each pass spends a copy and the original remains for the
      // next one.
      ASSERT_EQ(CopyValues(ctx, 0, 1), kOk);
      const std::string text = Dump(single_line);
      ASSERT_EQ(PushText(ctx, static_cast<int>(text.size()), text.data()), kOk);
      // Recorded with the text already pushed: one argument is replaced by one result, so a
      // correct call ends at the same height.
      const int32_t top = ctx->descriptor_top;
      ASSERT_EQ(BuiltinStr2obj(ctx, 1, 1, 0), kOk) << label << ": " << text;
      ASSERT_EQ(ctx->descriptor_top, top) << label;
      EXPECT_EQ(Serialized(0), want) << label << ": " << text;
      // Removes the value read back, which puts the original on top again for the next CopyValues.
      DropValues(ctx, 0, 1);
    }
    // Removes the original too, so RoundTrip as a whole takes one value off the stack.
    DropValues(ctx, 0, 1);
  }
};

// The element width comes from T but the signedness only from uns, so the two must agree: uint8_t
// needs uns true, or 255 would be stored in a signed class. The product of dims must equal
// v.size(), because the copy length comes from v alone.
template <class T>
void PushInts(EngineContext* ctx, std::vector<int32_t> dims, const std::vector<T>& v, bool uns) {
  uint8_t* p = nullptr;
  // A fatal assertion leaves only this helper, not the test that called it; the test goes on with
  // whatever is on the stack.
  ASSERT_EQ(PushIntArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), sizeof(T), uns, &p),
            kOk);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!v.empty()) std::memcpy(p, v.data(), v.size() * sizeof(T));
}

// Leaving im out makes a real array, while an im of zeros still makes a complex one: {3} with {0}
// is written "3+1j-1j", not "3". Elements are given row by row, so {2, 3} with 1 to 6 has the rows
// 1 2 3 and 4 5 6.
void PushDoubles(EngineContext* ctx, std::vector<int32_t> dims, const std::vector<double>& re,
                 const std::vector<double>& im = {}) {
  double *r = nullptr, *i = nullptr;
  ASSERT_EQ(PushNDArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), &r,
                        im.empty() ? nullptr : &i),
            kOk);
  std::copy(re.begin(), re.end(), r);
  if (!im.empty()) std::copy(im.begin(), im.end(), i);
}

// Follows the same rule as PushDoubles: the imaginary part is requested only when im has elements.
void PushShapedSingles(EngineContext* ctx, std::vector<int32_t> dims, const std::vector<float>& re,
                 const std::vector<float>& im = {}) {
  float *r = nullptr, *i = nullptr;
  ASSERT_EQ(PushSingleArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), &r,
                            im.empty() ? nullptr : &i),
            kOk);
  std::copy(re.begin(), re.end(), r);
  if (!im.empty()) std::copy(im.begin(), im.end(), i);
}

// Characters are 16-bit units, so the byte count is twice the length; s must hold exactly as many
// units as dims describe.
void PushChars(EngineContext* ctx, std::vector<int32_t> dims, const std::u16string& s) {
  char16_t* p = nullptr;
  ASSERT_EQ(PushCharArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), &p), kOk);
  std::memcpy(p, s.data(), 2 * s.size());
}

// Takes one byte per element, 0 or 1, in row order.
void PushLogicals(EngineContext* ctx, std::vector<int32_t> dims, const std::vector<uint8_t>& v) {
  uint8_t* p = nullptr;
  ASSERT_EQ(PushLogicalArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), &p), kOk);
  if (!v.empty()) std::memcpy(p, v.data(), v.size());
}

// Pins the exact wording of the text, including which runs and ranges are shortened. A change of
// form that still reads back correctly passes the round trip test but fails here.
TEST_F(ValueSourceTest, TextOfTypicalValues) {
  struct Case {
    std::function<void(EngineContext*)> push;
    bool single_line;
    const char* text;
  };
  // Row breaks follow single_line for numbers ("\n" or "; "), but the char matrix has a newline
  // even with single_line true. INT64_MAX is written in halves because a double literal has 53
  // bits of precision: 2147483647 * 4294967296 is 2^63 - 2^32, and adding 4294967295 gives 2^63 -
  // 1.
  const Case cases[] = {
      {[](EngineContext* c) { PushDoubles(c, {1, 5}, {1, 2, 3, 4, 5}); }, false, "[1:5]"},
      {[](EngineContext* c) { PushDoubles(c, {1, 7}, {0, 0, 0, 0, 0, 0, 7}); }, false, "[zeros(1,6),7]"},
      {[](EngineContext* c) { PushDoubles(c, {1, 5}, {2, 2, 2, 3, 4}); }, false, "[2*ones(1,3),3,4]"},
      {[](EngineContext* c) { PushDoubles(c, {1, 3}, {1, 1, 1}); }, false, "[1,1,1]"},
      {[](EngineContext* c) { PushDoubles(c, {1, 4}, {0.5, 1.5, 2.5, 3.5}); }, false, "[0.5:3.5]"},
      {[](EngineContext* c) { PushDoubles(c, {2, 3}, {1, 2, 3, 4, 5, 6}); }, false, "[1:3\n4:6]"},
      {[](EngineContext* c) { PushDoubles(c, {2, 3}, {1, 2, 3, 4, 5, 6}); }, true, "[1:3; 4:6]"},
      {[](EngineContext* c) { ASSERT_EQ(PushReal(c, 2.5), kOk); }, false, "2.5"},
      {[](EngineContext* c) { ASSERT_EQ(PushComplex(c, 1, -2), kOk); }, false, "1-2j"},
      // A NaN imaginary part is two infinities that cancel; a -0 starts no run.
      {[](EngineContext* c) { PushDoubles(c, {1, 2}, {3, 1}, {kEngineNaN, 0}); }, false,
       "[3+1e999j-1e999j,1+0j]"},
      // Signs that arithmetic on literals cannot give come from a conjugate
      // or a negation; a zero imaginary part where no other element is
      // complex is an imaginary unit that cancels.
      {[](EngineContext* c) { PushDoubles(c, {1, 2}, {3, 1}, {-kEngineNaN, -0.0}); }, false,
       "[(3+1e999j-1e999j)',(1+1j-1j)']"},
      {[](EngineContext* c) { PushDoubles(c, {1, 2}, {-0.0, 2}, {1, 0}); }, false, "[-(0-1j),2+0j]"},
      {[](EngineContext* c) { PushDoubles(c, {1, 1}, {3}, {0}); }, false, "3+1j-1j"},
      {[](EngineContext* c) { PushDoubles(c, {1, 7}, std::vector<double>(7), std::vector<double>(7)); },
       false, "[0+1j-1j,zeros(1,6)]"},
      {[](EngineContext* c) { PushDoubles(c, {1, 2}, {-kEngineNaN, kEngineNaN}); }, false,
       "[-nan,nan]"},
      {[](EngineContext* c) { PushDoubles(c, {1, 6}, {-0.0, -0.0, -0.0, -0.0, -0.0, 0}); }, false,
       "[-0*ones(1,5),0]"},
      {[](EngineContext* c) { PushShapedSingles(c, {1, 1}, {2.5f}); }, false, "2.5single"},
      {[](EngineContext* c) { PushInts<int8_t>(c, {1, 1}, {-3}, false); }, false, "-3int8"},
      {[](EngineContext* c) { ASSERT_EQ(PushLogical(c, 1), kOk); }, false, "true"},
      {[](EngineContext* c) { PushLogicals(c, {1, 4}, {1, 1, 1, 0}); }, false, "[true(1,3),false]"},
      {[](EngineContext* c) { PushInts<int8_t>(c, {1, 7}, {0, 0, 0, 0, 0, 0, 3}, false); }, false,
       "int8([zeros(1,6),3])"},
      {[](EngineContext* c) { PushInts<uint8_t>(c, {1, 5}, {1, 1, 1, 1, 1}, true); }, false,
       "uint8([ones(1,5)])"},
      // Runs keep the class of an unwrapped 64-bit array, and 64-bit halves
      // are joined by ".*", which no matrix product takes over.
      {[](EngineContext* c) { PushInts<int64_t>(c, {1, 8}, {1, 5, 5, 5, 5, 5, 5, 2}, false); },
       false, "[1int64,int64(5*ones(1,6)),2int64]"},
      {[](EngineContext* c) { PushInts<int64_t>(c, {1, 1}, {INT64_MAX}, false); }, false,
       "(int64(2147483647).*int64(4294967296)+int64(4294967295))"},
      {[](EngineContext* c) { PushInts<int64_t>(c, {1, 5}, {0, 0, 0, 0, 0}, false); }, false,
       "[int64(zeros(1,5))]"},
      {[](EngineContext* c) { ASSERT_EQ(PushEmpty(c), kOk); }, false, "[]"},
      {[](EngineContext* c) { PushInts<int8_t>(c, {0, 0}, {}, false); }, false, "int8([])"},
      {[](EngineContext* c) { PushLogicals(c, {0, 0}, {}); }, false, "logical([])"},
      {[](EngineContext* c) { PushInts<uint64_t>(c, {0, 0}, {}, true); }, false, "uint64([])"},
      {[](EngineContext* c) { PushChars(c, {2, 2}, u"abcd"); }, true, "['ab'\n'cd']"},
      {[](EngineContext* c) { PushChars(c, {1, 6}, u"it's\t\x7f"); }, false, "'it\\'s\\t\\x7f'"},
      {[](EngineContext* c) { PushDoubles(c, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}); }, false,
       "reshape([1:8],[2,2,2])"},
      // Numbers that the 'g' form would not give back exactly.
      {[](EngineContext* c) { ASSERT_EQ(PushReal(c, 0.1 + 0.2), kOk); }, false, "0.30000000000000004"},
      {[](EngineContext* c) { ASSERT_EQ(PushReal(c, 1.0000001), kOk); }, false, "1.0000001"},
      {[](EngineContext* c) { ASSERT_EQ(PushReal(c, 1e-7), kOk); }, false, "1e-7"},
  };
  // Dump takes each value off again, so one case does not see the value of another.
  for (const Case& tc : cases) {
    tc.push(ctx);
    EXPECT_EQ(Dump(tc.single_line), tc.text);
  }
}

// A copy is dumped while the list itself is still needed: first in both layouts, then after a
// reshape, where the final dump uses up the original.
TEST_F(ValueSourceTest, ListsAndCells) {
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  ASSERT_EQ(PushReal(ctx, 2), kOk);
  ASSERT_EQ(PackList(ctx, 2, false, nullptr, 0), kOk);
  ASSERT_EQ(CopyValues(ctx, 0, 1), kOk);
  // Across lines, a list needs the "..." continuation after the comma, since a bare line break
  // inside braces would otherwise stand for a new row.
  EXPECT_EQ(Dump(false), "{1, ...\n2}");
  ASSERT_EQ(CopyValues(ctx, 0, 1), kOk);
  EXPECT_EQ(Dump(true), "{1, 2}");
  const int32_t dims[2] = {1, 2};
  // Changes the shape of the list on top without touching its elements; the shape then shows up as
  // a reshape call around the same braces.
  ASSERT_EQ(ReshapeList(ctx, 2, dims), kOk);
  EXPECT_EQ(Dump(true), "reshape({1, 2},[1,2])");
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  ASSERT_EQ(PushText(ctx, 1, "x"), kOk);
  ASSERT_EQ(PackList(ctx, 1, false, "b", 1), kOk);
  DropValues(ctx, 1, 1);
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  ASSERT_EQ(PackList(ctx, 1, false, "a", 1), kOk);
  ASSERT_EQ(PushText(ctx, 1, "x"), kOk);
  // With true, the value on top joins the struct below it as a further field instead of starting a
  // new one, which gives a and b in that order.
  ASSERT_EQ(PackList(ctx, 1, true, "b", 1), kOk);
  EXPECT_EQ(Dump(true), "struct('a',1, 'b','x')");
}

// Covers limits, special values and shapes by class. The text is not checked here, only that both
// layouts of it restore the same bytes.
TEST_F(ValueSourceTest, RoundTripOverClassesAndShapes) {
  double nan = 0;  // the engine's own NaN, which nan reads back as
  std::memcpy(&nan, &kQuietNaNBits, sizeof nan);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* label;
    std::function<void(EngineContext*)> push;
  };
  std::vector<double> long_row;
  // Forty values from -20 to about 33.43 in steps that binary fractions cannot hold exactly, so
  // the digits written must be enough to recover each rounded result.
  for (int i = 0; i < 40; ++i) long_row.push_back(i * 1.37 - 20);
  const Case cases[] = {
      {"double scalar", [](EngineContext* c) { ASSERT_EQ(PushReal(c, -2.75), kOk); }},
      {"double specials",
       [&](EngineContext* c) { PushDoubles(c, {1, 6}, {inf, -inf, 1e300, 5e-324, 1e-7, 0.1 + 0.2}); }},
      {"double nan", [&](EngineContext* c) { PushDoubles(c, {1, 3}, {nan, 1, nan}); }},
      {"double runs", [](EngineContext* c) {
         // The first row is six zeros and three ones, the second five sevens, the range 3.5 to 5.5
         // and 1e20, so runs and a range meet within one matrix.
         PushDoubles(c, {2, 9}, {0, 0, 0, 0, 0, 0, 1, 1, 1, 7, 7, 7, 7, 7, 3.5, 4.5, 5.5, 1e20});
       }},
      {"double long row", [&](EngineContext* c) { PushDoubles(c, {1, 40}, long_row); }},
      {"double big range", [](EngineContext* c) {
         // The first three are 2^53 - 2, 2^53 - 1 and 2^53, a range of step 1 that ends where
         // doubles stop holding every integer.
         PushDoubles(c, {1, 4}, {9007199254740990.0, 9007199254740991.0, 9007199254740992.0, 1});
       }},
      {"double 3-d", [](EngineContext* c) { PushDoubles(c, {2, 1, 3}, {1, 2, 3, 4, 5, 6.5}); }},
      {"complex row", [&](EngineContext* c) {
         // Six elements that are zero in both parts form a run, followed by two whose imaginary
         // parts are 0.30000000000000004 and infinity.
         PushDoubles(c, {1, 8}, {0, 0, 0, 0, 0, 0, 1, -1.5}, {0, 0, 0, 0, 0, 0, 0.1 + 0.2, inf});
       }},
      {"complex scalar", [](EngineContext* c) { ASSERT_EQ(PushComplex(c, 1e20, 1), kOk); }},
      {"complex real elements", [](EngineContext* c) { PushDoubles(c, {2, 2}, {1, 3, 4, 5}, {2, 0, 0, -1}); }},
      {"complex nan imaginary", [&](EngineContext* c) {
         PushDoubles(c, {1, 3}, {2, inf, nan}, {nan, nan, nan});
       }},
      {"double minus zeros", [](EngineContext* c) {
         // Since -0 == 0, a plain comparison would merge the leading 0 with the six -0 after it,
         // and would see -3, -2, -1, -0 as the range -3:0, which ends in +0. The byte check
         // catches either loss of sign.
         PushDoubles(c, {1, 11}, {0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -3, -2, -1, -0.0});
       }},
      {"single minus zeros", [](EngineContext* c) { PushShapedSingles(c, {1, 6}, {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, 1}); }},
      {"single minus zero", [](EngineContext* c) { PushShapedSingles(c, {1, 1}, {-0.0f}); }},
      {"single scalar", [](EngineContext* c) { PushShapedSingles(c, {1, 1}, {0.1f}); }},
      {"single inf", [](EngineContext* c) { PushShapedSingles(c, {1, 1}, {-std::numeric_limits<float>::infinity()}); }},
      {"single matrix", [](EngineContext* c) {
         // The first row takes a value one step above 1, one near the top of the float range and a
         // subnormal, so it needs full single precision at very different magnitudes.
         PushShapedSingles(c, {2, 3}, {1.0000001f, 3.4e38f, 1e-45f, 2, 2, 2});
       }},
      {"single complex", [](EngineContext* c) { PushShapedSingles(c, {1, 1}, {1.5f}, {-0.1f}); }},
      {"single empty", [](EngineContext* c) { PushShapedSingles(c, {0, 0}, {}); }},
      {"int8", [](EngineContext* c) { PushInts<int8_t>(c, {1, 8}, {-128, 127, 0, 0, 0, 0, 0, 1}, false); }},
      {"int8 scalar min", [](EngineContext* c) { PushInts<int8_t>(c, {1, 1}, {-128}, false); }},
      {"uint8", [](EngineContext* c) { PushInts<uint8_t>(c, {2, 2}, {255, 0, 1, 1}, true); }},
      {"int16", [](EngineContext* c) { PushInts<int16_t>(c, {1, 2}, {-32768, 32767}, false); }},
      {"int16 scalar", [](EngineContext* c) { PushInts<int16_t>(c, {1, 1}, {-32768}, false); }},
      {"uint16 scalar", [](EngineContext* c) { PushInts<uint16_t>(c, {1, 1}, {65535}, true); }},
      {"int32", [](EngineContext* c) { PushInts<int32_t>(c, {1, 6}, {INT32_MIN, 5, 5, 5, 5, 5}, false); }},
      {"int32 scalar", [](EngineContext* c) { PushInts<int32_t>(c, {1, 1}, {-100000}, false); }},
      {"uint32 scalar", [](EngineContext* c) { PushInts<uint32_t>(c, {1, 1}, {4000000000u}, true); }},
      {"int64", [](EngineContext* c) {
         // Besides both limits and a run of five ones, the last element is 2^53 + 1, which a
         // double would round to 2^53; it survives only if the text does not pass it through one.
         PushInts<int64_t>(c, {1, 9}, {INT64_MIN, INT64_MAX, -40000, 1, 1, 1, 1, 1, (int64_t{1} << 53) + 1}, false);
       }},
      {"int64 runs", [](EngineContext* c) {
         PushInts<int64_t>(c, {2, 6}, {1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0}, false);
       }},
      {"uint64", [](EngineContext* c) {
         PushInts<uint64_t>(c, {1, 3}, {UINT64_MAX, 40000, 7}, true);
       }},
      {"int64 scalar", [](EngineContext* c) { PushInts<int64_t>(c, {1, 1}, {-5}, false); }},
      {"int64 run", [](EngineContext* c) { PushInts<int64_t>(c, {1, 5}, {7, 7, 7, 7, 7}, false); }},
      {"int16 3-d", [](EngineContext* c) { PushInts<int16_t>(c, {1, 2, 2}, {1, 2, 3, 4}, false); }},
      {"char row", [](EngineContext* c) { PushChars(c, {1, 9}, u"a'\\\n\t\x01\x7f\xe9\x263a"); }},
      {"char matrix", [](EngineContext* c) { PushChars(c, {2, 2}, u"abcd"); }},
      {"char 3-d", [](EngineContext* c) { PushChars(c, {1, 2, 2}, u"abcd"); }},
      {"logical", [](EngineContext* c) { PushLogicals(c, {2, 3}, {1, 1, 0, 0, 0, 1}); }},
      {"logical scalar", [](EngineContext* c) { ASSERT_EQ(PushLogical(c, 0), kOk); }},
      {"logical 3-d", [](EngineContext* c) { PushLogicals(c, {1, 1, 3}, {1, 0, 1}); }},
      {"empty", [](EngineContext* c) { ASSERT_EQ(PushEmpty(c), kOk); }},
      {"empty int64", [](EngineContext* c) { PushInts<int64_t>(c, {0, 0}, {}, false); }},
      {"empty logical", [](EngineContext* c) { PushLogicals(c, {0, 0}, {}); }},
      {"list", [](EngineContext* c) {
         ASSERT_EQ(PushReal(c, 1), kOk);
         PushInts<int8_t>(c, {1, 2}, {1, 2}, false);
         ASSERT_EQ(PushText(c, 3, "abc"), kOk);
         ASSERT_EQ(PushEmptyList(c), kOk);
         // Packs only the top two values, the text and the empty list. The next line packs that
         // result with the 1 and the int8 row, giving {1, int8([1,2]), {'abc', {}}}.
         ASSERT_EQ(PackList(c, 2, false, nullptr, 0), kOk);
         ASSERT_EQ(PackList(c, 3, false, nullptr, 0), kOk);
       }},
      {"empty list", [](EngineContext* c) { ASSERT_EQ(PushEmptyList(c), kOk); }},
      {"struct", [](EngineContext* c) {
         ASSERT_EQ(PushReal(c, 1), kOk);
         ASSERT_EQ(PackList(c, 1, false, "a", 1), kOk);
         ASSERT_EQ(PushText(c, 2, "xy"), kOk);
         ASSERT_EQ(PackList(c, 1, true, "b", 1), kOk);
       }},
      {"struct array 2x1", [](EngineContext* c) {
         for (int i = 0; i < 2; ++i) {
           ASSERT_EQ(PushReal(c, i), kOk);
           ASSERT_EQ(PackList(c, 1, false, "a", 1), kOk);
           PushInts<int8_t>(c, {1, 2}, {int8_t(i), 9}, false);
           ASSERT_EQ(PackList(c, 1, true, "b", 1), kOk);
         }
         // Two structs with the same fields a and b are on the stack by now, one from each pass;
         // they are gathered into a list, which is then turned into a struct array.
         ASSERT_EQ(PackList(c, 2, false, nullptr, 0), kOk);
         ASSERT_EQ(ListToStructArray(c), kOk);
       }},
      {"cell 2x2", [](EngineContext* c) {
         for (int i = 1; i <= 4; ++i) ASSERT_EQ(PushReal(c, i), kOk);
         ASSERT_EQ(PackList(c, 4, false, nullptr, 0), kOk);
         const int32_t dims[2] = {2, 2};
         ASSERT_EQ(ReshapeList(c, 2, dims), kOk);
       }},
  };
  for (const Case& tc : cases) {
    tc.push(ctx);
    RoundTrip(tc.label);
    // An entry left over here would show that the push or the round trip did not balance, and
    // names the case at fault.
    EXPECT_EQ(Values(), 0) << tc.label;
  }
}

TEST_F(ValueSourceTest, NestingBeyondTheWalkRecordIsRefused) {
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  // Wraps the number in two more lists than kMaxDumpLevels, so the walk must stop with an error.
  for (int i = 0; i < kMaxDumpLevels + 2; ++i) ASSERT_EQ(PackList(ctx, 1, false, nullptr, 0), kOk);
  int e = kOk;
  (void)Dump(true, &e);
  EXPECT_EQ(e, kErrTooManyNestedPar);
  // A refused dump removes its value as a successful one does, so the caller has nothing to clean
  // up.
  EXPECT_EQ(Values(), 0);
  // The deepest nesting the record holds is written.
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  // The number inside takes a level of its own, which leaves kMaxDumpLevels - 1 for the lists
  // around it.
  for (int i = 0; i < kMaxDumpLevels - 1; ++i) ASSERT_EQ(PackList(ctx, 1, false, nullptr, 0), kOk);
  EXPECT_EQ(Dump(true), std::string(kMaxDumpLevels - 1, '{') + "1" + std::string(kMaxDumpLevels - 1, '}'));
}

TEST_F(ValueSourceTest, SmallBufferIsAnErrorNotAnOverrun) {
  std::vector<double> row;
  // Each number needs about ten characters, so the row takes over 400 units and cannot fit the 150
  // offered below.
  for (int i = 1; i <= 40; ++i) row.push_back(i * 0.123456789);
  PushDoubles(ctx, {1, 40}, row);
  // The vector is longer than the size passed on, so index 150, the first unit past the limit, can
  // be read afterwards: if it is still '#', the dump stopped in time.
  std::vector<char16_t> buf(200, u'#');
  int32_t length = 0;
  EXPECT_EQ(DumpValue(ctx, buf.data(), 150, &length, -1, nullptr, 0, true, 15), kErrDataOverflow);
  EXPECT_LE(length, 150);
  EXPECT_EQ(buf[150], u'#');
  EXPECT_EQ(Values(), 0);
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  length = 0;
  // The text would be a single digit, yet 40 units are refused: DumpValue wants spare room beyond
  // what the text itself takes.
  EXPECT_EQ(DumpValue(ctx, buf.data(), 40, &length, -1, nullptr, 0, true, 15), kErrDataOverflow);
  EXPECT_EQ(Values(), 0);
}

TEST_F(ValueSourceTest, Str2objCases) {
  struct Run {
    const char* text;
    int nargout;
    int error;
  };
  // nargout must match the number of values in the text exactly, with a different error for each
  // direction. A call such as sin(1) is refused, although the calls that dumps contain, such as
  // zeros and reshape, are accepted in the round trips.
  const Run runs[] = {
      {"[1,2;3,4]", 1, kOk},  {"1, 'two'", 2, kOk},          {"1", 2, kErrTooManyArgout},
      {"1, 2", 1, kErrTooFewArgout}, {"sin(1)", 1, kErrBadArg},
  };
  for (const Run& r : runs) {
    const int32_t frame = ctx->current_frame;
    ASSERT_EQ(PushText(ctx, static_cast<int>(std::strlen(r.text)), r.text), kOk);
    const int e = BuiltinStr2obj(ctx, 1, r.nargout, 0);
    EXPECT_EQ(e, r.error) << r.text;
    EXPECT_EQ(ctx->current_frame, frame) << r.text;
    // On success the results take the place of the text; on failure the text argument is still
    // there, so one value remains.
    EXPECT_EQ(Values(), e == kOk ? r.nargout : 1) << r.text;
    DropValues(ctx, 0, Values());
  }
  // A run that fails part-way leaves no frame behind.
  const int32_t frame = ctx->current_frame;
  // The rows have two elements and one, so they cannot be joined into a matrix.
  ASSERT_EQ(PushText(ctx, 7, "[1,2;3]"), kOk);
  EXPECT_NE(BuiltinStr2obj(ctx, 1, 1, 0), kOk);
  EXPECT_EQ(ctx->current_frame, frame);
  EXPECT_EQ(Values(), 1);
  DropValues(ctx, 0, 1);
  // The first value of the text is the first result, on top.
  ASSERT_EQ(PushText(ctx, 4, "1, 2"), kOk);
  ASSERT_EQ(BuiltinStr2obj(ctx, 1, 2, 0), kOk);
  EXPECT_EQ(Real(0), 1);
  EXPECT_EQ(Real(1), 2);
  DropValues(ctx, 0, 2);
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  // A number is not accepted as source text, and it stays on the stack, which is why it is dropped
  // next.
  EXPECT_EQ(BuiltinStr2obj(ctx, 1, 1, 0), kErrWrongType46);
  DropValues(ctx, 0, 1);
}

TEST_F(ValueSourceTest, SplitCases) {
  struct Case {
    const char* text;
    const char* sep;
    std::vector<std::string> pieces;
  };
  // Empty pieces are left out, so "a,,b" gives two pieces and ",,," none. A separator counts only
  // as a whole: "::" cuts "a::b:c" once and leaves "b:c" together, and one longer than the text
  // cuts nothing.
  const Case cases[] = {
      {"a,,b", ",", {"a", "b"}},  {",a,", ",", {"a"}},   {"", ",", {}},
      {"abc", "x", {"abc"}},      {"a::b:c", "::", {"a", "b:c"}},
      {"abc", "", {"abc"}},       {",,,", ",", {}},       {"ab", "abc", {"ab"}},
  };
  for (const Case& tc : cases) {
    ASSERT_EQ(PushText(ctx, static_cast<int>(std::strlen(tc.text)), tc.text), kOk);
    // The separator goes on top of the text; the order of the two pushes is the order of the
    // arguments.
    ASSERT_EQ(PushText(ctx, static_cast<int>(std::strlen(tc.sep)), tc.sep), kOk);
    ASSERT_EQ(BuiltinSplit(ctx, 2, 1, 0), kOk) << tc.text;
    ASSERT_EQ(Values(), 1);
    int32_t count = 0;
    // Replaces the list by its elements, the first one deepest and the last on top.
    ASSERT_EQ(UnpackList(ctx, &count), kOk);
    ASSERT_EQ(count, static_cast<int32_t>(tc.pieces.size())) << tc.text;
    for (int32_t i = 0; i < count; ++i) {
      char buf[16];
      int n = 0;
      // Piece i lies at depth count - 1 - i: of the two pieces of "a,,b", "a" is at depth 1 and
      // "b" at depth 0. The 16-byte buffer suffices because the longest piece expected has three
      // characters.
      ASSERT_EQ(CopyTextToBuffer(ctx, count - 1 - i, buf, sizeof buf, &n), kOk);
      EXPECT_EQ(std::string(buf, n), tc.pieces[i]) << tc.text;
    }
    DropValues(ctx, 0, count);
  }
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  ASSERT_EQ(PushText(ctx, 1, ","), kOk);
  // The text argument must be text; a number gets the same error code as in BuiltinStr2obj.
  EXPECT_EQ(BuiltinSplit(ctx, 2, 1, 0), kErrWrongType46);
}

}  // namespace
}  // namespace value_source_test
}  // namespace kvx
