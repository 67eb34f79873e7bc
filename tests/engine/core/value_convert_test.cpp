/*
 * Converts values lying at a given depth of an engine stack between integer, double, single,
 * logical and complex forms, and checks the outcome down to the stored words. The tests build a
 * context, push operands, run a conversion in place and then read the three-word descriptor, the
 * 32-bit header words and the elements. Where a conversion must fail, several tests take a
 * snapshot after the pushes and compare it afterwards, so an error has to leave the stack as it
 * was. Element pointers are fetched again after most conversions, because element widths change
 * and the data may be laid out anew.
 */
#include "engine/core/value_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/stack_ops.h"
#include "tests/engine/core/core_test_fixture.h"

namespace kvx {
namespace value_convert_test {
namespace {

using W = std::vector<uint32_t>;

// Pushes a 1 x 1 integer array of the given class holding bits.
void PushIntScalar(EngineContext* c, int bytes, bool is_unsigned, uint64_t bits) {
  uint8_t* data = nullptr;
  ASSERT_EQ(PushIntArray(c, 0, nullptr, bytes, is_unsigned, &data), kOk);
  // Copies the low bytes of bits, which come first on a little-endian machine: 0xFF with one byte
  // stores int8 -1 or uint8 255, depending on the class.
  std::memcpy(data, &bits, static_cast<size_t>(bytes));
}

// The single element of the integer array on top, sign- or zero-extended.
int64_t TopIntElement(EngineContext* c) {
  int32_t size = 0;
  bool is_unsigned = false;
  uint8_t* data = nullptr;
  EXPECT_EQ(GetIntArray(c, 0, DimsOut{}, &size, &is_unsigned, &data), kOk);
  uint64_t bits = 0;
  std::memcpy(&bits, data, static_cast<size_t>(size));
  // Moves the element's sign bit up to bit 63 and shifts back arithmetically. For one byte holding
  // 0xFF the shift is 56 and the result is -1.
  if (!is_unsigned && size < 8) {
    const int shift = 64 - 8 * size;
    return static_cast<int64_t>(bits << shift) >> shift;
  }
  // A uint64 element above INT64_MAX comes back negative, so the tables cast their expected values
  // the same way.
  return static_cast<int64_t>(bits);
}

// Strict mode refuses fractions, NaN and values outside the class, while the lenient mode drops
// the fraction and keeps the low bytes. 300.7 becomes 300, which is 0x12C, and its low byte 0x2C
// is 44 as int8. A double too large for int64, such as 1e30, gives the most negative int64.
TEST(ConvertToIntClass, FromDoubleTable) {
  struct Case {
    double x;
    int size;
    bool is_unsigned;
    bool strict;
    int code;
    int64_t result;
  } cases[] = {
      {1099511627776.0, 4, false, true, kErrOutOfRangeArg, 0},  // 2^40
      {-1, 1, true, false, kOk, 255},
      {300.7, 1, false, false, kOk, 44},
      {300.7, 2, false, true, kErrNonIntArg, 0},
      {NAN, 4, false, true, kErrNonIntArg, 0},
      {NAN, 4, false, false, kOk, 0},  // most negative int64, low bytes 0
      {-128, 1, false, true, kOk, -128},
      {-129, 1, false, true, kErrOutOfRangeArg, 0},
      {65535, 2, true, true, kOk, 65535},
      {1e30, 8, false, false, kOk, INT64_MIN},
      {18446744073709549568.0, 8, true, true, kOk, static_cast<int64_t>(18446744073709549568ULL)},
  };
  for (const Case& k : cases) {
    ContextFixture f;
    // The converted value sits between two neighbours, 99 below and a void above, so that a change
    // of its size that damages either one shows up.
    ASSERT_EQ(PushReal(f.ctx, 99), kOk);
    ASSERT_EQ(PushReal(f.ctx, k.x), kOk);
    ASSERT_EQ(PushVoid(f.ctx), kOk);
    StackSnapshot snap(f.ctx);
    EXPECT_EQ(ConvertToIntClass(f.ctx, 1, k.size, k.is_unsigned, k.strict), k.code) << k.x;
    if (k.code != kOk) {
      EXPECT_TRUE(snap.Unchanged());
      continue;
    }
    // Three values of three descriptor words each: the conversion replaced its operand and pushed
    // nothing.
    ASSERT_EQ(f.ctx->descriptor_top, 9);
    EXPECT_EQ(DescOf(f.ctx, 0), (W{16, 0, 0}));  // the value above is undisturbed
    // TopIntElement reads depth 0, so the converted value is brought to the top first. The void
    // moves to depth 1 and 99 stays at depth 2.
    RotateValues(f.ctx, 2, 1);
    // The header holds the class, the number of dimensions and the dimensions. The class is the
    // element size, plus 128 if unsigned, so uint16 gives 130.
    EXPECT_EQ(Head(Data32Of(f.ctx, 0), 4),
              (W{static_cast<uint32_t>(k.size + (k.is_unsigned ? 128 : 0)), 2, 1, 1}));
    EXPECT_EQ(TopIntElement(f.ctx), k.result) << k.x;
    double below = 0;
    ASSERT_EQ(GetRealScalar(f.ctx, 2, &below), kOk);
    EXPECT_EQ(below, 99);
  }
}

// Strict mode judges the value and not its bits: int8 -1 is refused for uint8 although the byte
// would fit. Widening follows the signedness of the source, not of the target. When narrowing
// leniently, 40000 to int16 wraps to 40000 - 65536 = -25536.
TEST(ConvertToIntClass, FromIntegerTable) {
  struct Case {
    int from_size;
    bool from_unsigned;
    uint64_t bits;
    int size;
    bool is_unsigned;
    bool strict;
    int code;
    int64_t result;
  } cases[] = {
      {8, false, 40000, 4, false, true, kOk, 40000},
      {8, false, 40000, 2, false, true, kErrOutOfRangeArg, 0},
      {8, false, 40000, 2, false, false, kOk, static_cast<int16_t>(40000)},
      {1, true, 200, 2, false, true, kOk, 200},
      {1, false, 0xFF, 1, true, true, kErrOutOfRangeArg, 0},  // int8 -1 to uint8
      {1, false, 0xFF, 1, true, false, kOk, 255},
      {1, false, 0xFF, 4, true, false, kOk, 0xFFFFFFFF},  // sign-extended
      {2, true, 0xFFFF, 8, false, false, kOk, 65535},     // zero-extended
      {8, true, 0xFFFFFFFFFFFFFFFF, 8, false, true, kErrOutOfRangeArg, 0},
      {8, true, 0xFFFFFFFFFFFFFFFF, 4, true, true, kErrOutOfRangeArg, 0},
  };
  for (const Case& k : cases) {
    ContextFixture f;
    PushIntScalar(f.ctx, k.from_size, k.from_unsigned, k.bits);
    StackSnapshot snap(f.ctx);
    EXPECT_EQ(ConvertToIntClass(f.ctx, 0, k.size, k.is_unsigned, k.strict), k.code)
        << k.from_size << " " << k.bits << " -> " << k.size;
    if (k.code == kOk) {
      EXPECT_EQ(TopIntElement(f.ctx), k.result) << k.from_size << " " << k.bits;
      EXPECT_EQ(f.ctx->descriptor_top, 3);
    } else {
      EXPECT_TRUE(snap.Unchanged());
    }
  }
  ContextFixture f;
  uint8_t* data = nullptr;
  // Nothing has been pushed yet, so the unsupported size 3 has to be reported ahead of any
  // complaint about the missing value.
  EXPECT_EQ(ConvertToIntClass(f.ctx, 0, 3, false, false), kErrNotSupported);
  char16_t* text = nullptr;
  ASSERT_EQ(PushCharRow(f.ctx, 2, &text), kOk);
  text[0] = u'a';
  // 0x8000 is 32768, one above the int16 maximum. The strict call must therefore fail and leave
  // the text intact for the lenient call that follows.
  text[1] = 0x8000;
  EXPECT_EQ(ConvertToIntClass(f.ctx, 0, 2, false, true), kErrOutOfRangeArg);
  ASSERT_EQ(ConvertToIntClass(f.ctx, 0, 2, false, false), kOk);
  // The text turns into a numeric array block, with class 2 for int16 in its header.
  EXPECT_EQ(DescOf(f.ctx, 0)[2], kBlockNumericArray);
  EXPECT_EQ(Data32Of(f.ctx, 0)[0], 2u);
  ASSERT_EQ(PushVoid(f.ctx), kOk);
  EXPECT_EQ(ConvertToIntClass(f.ctx, 0, 1, false, false), kErrWrongType);
  (void)data;
}

TEST(ConvertToDoubleOrSingle, IntegerAndLogical) {
  ContextFixture f(kContextHeaderSize + 64216);
  EngineContext* c = f.ctx;
  uint8_t* data = nullptr;
  const int32_t d2[] = {2, 2};
  ASSERT_EQ(PushLogicalArray(c, 2, d2, &data), kOk);
  data[0] = 1; data[1] = 0; data[2] = 0; data[3] = 1;
  const int32_t d3[] = {1, 2, 2};
  ASSERT_EQ(PushIntArray(c, 3, d3, 8, true, &data), kOk);
  // The last two values have no exact double: 2^64 - 1 rounds up to 2^64 and 2^63 + 1 rounds down
  // to 2^63. Reading them as signed would give negative numbers instead.
  const uint64_t big[4] = {0, 1, 0xFFFFFFFFFFFFFFFFULL, 0x8000000000000001ULL};
  std::memcpy(data, big, sizeof big);
  ASSERT_EQ(PushReal(c, 5), kOk);
  bool changed = false;
  // A negative depth stands for a run of values from the top: -3 converts the scalar, the uint64
  // array and the logical array in one call. The flag is set although the scalar was a double
  // already.
  ASSERT_EQ(ConvertToDoubleOrSingle(c, -3, false, &changed), kOk);
  EXPECT_TRUE(changed);
  EXPECT_EQ(DescOf(c, 2), (W{0, 4, 2}));  // logical 2 x 2 became a plain matrix
  const double* m = reinterpret_cast<const double*>(ValueData(c, 2));
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ(m[3], 1);
  // Six 32-bit header words, the last one padding, fill three 64-bit words, and the four doubles
  // follow.
  EXPECT_EQ(DescOf(c, 1), (W{2, 3 + 4, 3}));  // three dims stay a class-64 block
  EXPECT_EQ(Head(Data32Of(c, 1), 6), (W{64, 3, 1, 2, 2, 0}));
  double* re = nullptr;
  ASSERT_EQ(GetRealArray(c, 1, DimsOut{}, &re, nullptr), kOk);
  EXPECT_EQ(re[1], 1);
  EXPECT_EQ(re[2], 18446744073709551616.0);
  EXPECT_EQ(re[3], 9223372036854775808.0);
  EXPECT_EQ(DescOf(c, 0), (W{0, 1, 1}));
  // The flag is still true from the call above, so this also checks that it is cleared when
  // nothing needs converting.
  ASSERT_EQ(ConvertToDoubleOrSingle(c, 0, false, &changed), kOk);
  EXPECT_FALSE(changed);
}

// Every integer class to double and to single, several elements (widened
// from the last, narrowed from the first, in place): each element rounded
// once to nearest from its exact value.
TEST(ConvertToDoubleOrSingle, EveryIntegerClassRoundedOnce) {
  // Several values lie halfway between neighbours and go to the even one: in single, 2^24 + 1
  // becomes 16777216 and 16777219 becomes 16777220; in double, 2^53 + 1 becomes 2^53.
  const struct {
    int bytes;
    bool is_unsigned;
    std::vector<int64_t> values;  // bit patterns of the elements
  } cases[] = {
      {1, false, {-128, 127, -1, 0, 5, -7, 100, -100, 1}},
      {1, true, {255, 0, 128, 1, 7}},
      {2, false, {-32768, 32767, -1, 300, 0}},
      {2, true, {65535, 40000, 0, 1}},
      {4, false, {INT32_MIN, INT32_MAX, 16777217, -16777217, 16777219, 3}},
      {4, true, {4294967295LL, 2147483648LL, 16777217, 0}},
      {8, false, {INT64_MIN, INT64_MAX, (1LL << 53) + 1, -(1LL << 53) - 1, (1LL << 24) + 1, -2}},
      {8, true, {-1, INT64_MIN + 1, (1LL << 53) + 1, 7}},
  };
  for (const auto& k : cases)
    for (const bool to_single : {false, true}) {
      SCOPED_TRACE(::testing::Message() << k.bytes << (k.is_unsigned ? "u" : "s") << to_single);
      ContextFixture f;
      EngineContext* c = f.ctx;
      const int32_t n = static_cast<int32_t>(k.values.size());
      const int32_t dims[] = {1, n};
      uint8_t* data = nullptr;
      ASSERT_EQ(PushIntArray(c, 2, dims, k.bytes, k.is_unsigned, &data), kOk);
      for (int32_t i = 0; i < n; ++i)
        std::memcpy(data + i * k.bytes, &k.values[i], static_cast<size_t>(k.bytes));
      ASSERT_EQ(ConvertToDoubleOrSingle(c, 0, to_single, nullptr), kOk);
      for (int32_t i = 0; i < n; ++i) {
        // The exact value of the element, as a signed or an unsigned 64-bit integer.
        const int shift = 64 - 8 * k.bytes;
        // Clears the bits above the element's width, and the next step extends the sign if the
        // class is signed. For int8 -7 the bits are 0xF9 = 249 and the value is -7 again.
        const uint64_t bits = static_cast<uint64_t>(k.values[i]) << shift >> shift;
        const int64_t value = k.is_unsigned ? static_cast<int64_t>(bits)
                                            : static_cast<int64_t>(bits << shift) >> shift;
        // For uint64 the signed value would be wrong from 2^63 up, so the expectation is rounded
        // from the unsigned bits.
        const bool u64 = k.is_unsigned && k.bytes == 8;
        if (to_single) {
          float* re = nullptr;
          ASSERT_EQ(GetSingleArray(c, 0, DimsOut{}, &re, nullptr), kOk);
          EXPECT_EQ(re[i], u64 ? static_cast<float>(bits) : static_cast<float>(value)) << i;
        } else {
          double* re = nullptr;
          ASSERT_EQ(GetRealArray(c, 0, DimsOut{}, &re, nullptr), kOk);
          EXPECT_EQ(re[i], u64 ? static_cast<double>(bits) : static_cast<double>(value)) << i;
        }
      }
    }
}

TEST(ConvertToDoubleOrSingle, SingleAndBack) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(PushMatrix(c, 1, 3, &re, &im), kOk);
  for (int i = 0; i < 3; ++i) {
    re[i] = i + 0.1;
    im[i] = -i;
  }
  ASSERT_EQ(PushVoid(c), kOk);
  bool changed = false;
  ASSERT_EQ(ConvertToDoubleOrSingle(c, 1, true, &changed), kOk);
  EXPECT_TRUE(changed);
  float *fre = nullptr, *fim = nullptr;
  ASSERT_EQ(GetSingleArray(c, 1, DimsOut{}, &fre, &fim), kOk);
  // Narrowing rounds 2.1 to the nearest float. Converting back cannot restore the lost digits,
  // which is why the later check expects the double equal to 2.1f and not 2.1.
  EXPECT_EQ(fre[2], 2.1f);
  EXPECT_EQ(fim[2], -2.0f);
  EXPECT_EQ(DescOf(c, 0), (W{16, 0, 0}));
  ASSERT_EQ(ConvertToDoubleOrSingle(c, 1, false, &changed), kOk);
  // Three real and three imaginary doubles make six words; the last number is the column count.
  EXPECT_EQ(DescOf(c, 1), (W{1, 6, 3}));
  ASSERT_EQ(GetMatrix(c, 1, nullptr, nullptr, &re, &im), kOk);
  EXPECT_EQ(re[2], static_cast<double>(2.1f));
  EXPECT_EQ(im[1], -1);
  ASSERT_EQ(PushBlock(c, kBlockRaw, 8, nullptr), kOk);
  EXPECT_EQ(ConvertToDoubleOrSingle(c, 0, false, &changed), kErrWrongType);
}

TEST(ConvertToDoubleOrSingle, RoomForIntegerWidening) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  uint8_t* data = nullptr;
  const int32_t free_words = c->data_capacity - c->data_top;
  // As int8, eight elements share a word, so data and the two header words take about half the
  // free space. As doubles each element needs its own word: with 1000 words free, 3984 elements
  // take 500 words now but would need 3984.
  const int32_t dims[] = {1, 8 * (free_words / 2 - 2)};
  ASSERT_EQ(PushIntArray(c, 2, dims, 1, false, &data), kOk);
  StackSnapshot snap(c);
  EXPECT_EQ(ConvertToDoubleOrSingle(c, 0, false, nullptr), kErrDataOverflow);
  EXPECT_TRUE(snap.Unchanged());
}

TEST(ConvertToLogical, Forms) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(PushMatrix(c, 1, 3, &re, &im), kOk);
  // An element is true if its real or imaginary part is nonzero, and NaN counts as nonzero. The
  // three results are 0, 1, 1, stored as bytes in 0x00010100, with the unused bytes of the word
  // zero.
  re[0] = 0; re[1] = NAN; re[2] = 0;
  im[0] = 0; im[1] = 0; im[2] = 2;
  ASSERT_EQ(ConvertToLogical(c, 0), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{2, 3, 5}));
  EXPECT_EQ(Data32Of(c, 0), (W{129, 2, 1, 3, 0x00010100u, 0}));
  uint8_t* data = nullptr;
  const int32_t d[] = {1, 2};
  ASSERT_EQ(PushIntArray(c, 2, d, 1, false, &data), kOk);
  // A nonzero integer must become exactly 1, not keep its bits.
  data[0] = 0xF0; data[1] = 0;
  ASSERT_EQ(ConvertToLogical(c, 0), kOk);
  EXPECT_EQ(Data32Of(c, 0), (W{129, 2, 1, 2, 1, 0}));
  EXPECT_TRUE(IsLogical(c, 0));
  ASSERT_EQ(PushIntArray(c, 2, d, 4, true, &data), kOk);
  // The low byte of 0x100 is zero, so testing just that byte instead of the whole element would
  // wrongly give false.
  const uint32_t v[2] = {0x100, 0};
  std::memcpy(data, v, sizeof v);
  ASSERT_EQ(ConvertToLogical(c, 0), kOk);
  EXPECT_EQ(Data32Of(c, 0), (W{129, 2, 1, 2, 1, 0}));
  float* fre = nullptr;
  ASSERT_EQ(PushSingleArray(c, 0, nullptr, &fre, nullptr), kOk);
  EXPECT_EQ(ConvertToLogical(c, 0), kErrWrongType);
}

TEST(PromoteToCommonClass, PicksClass) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  PushIntScalar(c, 1, false, 0xFF);   // int8 -1
  PushIntScalar(c, 2, false, 5);      // int16
  // The widest integer size wins. Here int16 and uint16 tie, and the expected class is 130,
  // uint16, for all three values.
  PushIntScalar(c, 2, true, 7);       // uint16: same size, later, unsigned
  ASSERT_EQ(PromoteToCommonClass(c, 3), kOk);
  for (int depth = 0; depth < 3; ++depth) EXPECT_EQ(Data32Of(c, depth)[0], 130u) << depth;
  EXPECT_EQ(Data32Of(c, 2)[4] & 0xFFFF, 0xFFFFu);  // -1 widened by sign, kept as bits
  float* fre = nullptr;
  ASSERT_EQ(PushSingleArray(c, 0, nullptr, &fre, nullptr), kOk);
  *fre = 1.5f;
  // A single among integers makes the result single, class 66. Adding a double below then turns
  // the top three values into plain double matrices.
  ASSERT_EQ(PromoteToCommonClass(c, 2), kOk);
  EXPECT_EQ(Data32Of(c, 1)[0], 66u);
  ASSERT_EQ(PushReal(c, 2), kOk);
  ASSERT_EQ(PromoteToCommonClass(c, 3), kOk);
  for (int depth = 0; depth < 3; ++depth) EXPECT_TRUE(IsPlainMatrix(c, depth)) << depth;
}

TEST(ComplexParts, MakeAndDrop) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  void* im = nullptr;
  ASSERT_EQ(PushReal(c, 3), kOk);
  ASSERT_EQ(MakeComplex(c, &im), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{1, 2, 1}));
  // The imaginary part starts right after the one real element and is filled with zeros.
  EXPECT_EQ(im, ValueData(c, 0) + 1);
  EXPECT_EQ(Data32Of(c, 0)[2], 0u);
  ASSERT_EQ(DropImaginaryPart(c), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{0, 1, 1}));
  // Dropping the imaginary part also gives its word back to the data stack.
  EXPECT_EQ(c->data_top, 1);
  ASSERT_EQ(DropImaginaryPart(c), kOk);  // real: unchanged
  EXPECT_EQ(DescOf(c, 0), (W{0, 1, 1}));
  float* fre = nullptr;
  const int32_t d[] = {1, 3};
  ASSERT_EQ(PushSingleArray(c, 2, d, &fre, nullptr), kOk);
  // Two header words plus three floats, rounded up to two words. The complex form holds six floats
  // in three words, so it grows by just one.
  EXPECT_EQ(DescOf(c, 0), (W{2, 4, 3}));
  ASSERT_EQ(MakeComplex(c, &im), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{2, 2 + 3, 3}));
  EXPECT_EQ(Data32Of(c, 0)[0], 67u);
  // The imaginary floats follow the real ones without padding, starting in the middle of a 64-bit
  // word. The real part has not moved, as fre still serves as the reference.
  EXPECT_EQ(im, fre + 3);
  ASSERT_EQ(DropImaginaryPart(c), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{2, 4, 3}));
  EXPECT_EQ(Data32Of(c, 0)[0], 66u);
  ASSERT_EQ(PushEmpty(c), kOk);
  ASSERT_EQ(MakeComplex(c, &im), kOk);  // the empty matrix stays real
  EXPECT_EQ(DescOf(c, 0), (W{0, 0, 0}));
  ASSERT_EQ(PushLogical(c, 1), kOk);
  EXPECT_EQ(MakeComplex(c, &im), kErrWrongType);
  EXPECT_EQ(DropImaginaryPart(c), kErrWrongType);
}

TEST(GetCommonSize, ShapesAndErrors) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  double* re = nullptr;
  ASSERT_EQ(PushMatrix(c, 2, 3, &re, nullptr), kOk);
  ASSERT_EQ(PushReal(c, 1), kOk);
  ASSERT_EQ(PushMatrix(c, 2, 3, &re, nullptr), kOk);
  CommonSizeArg args[3];
  int32_t nd = 0;
  uint32_t dims[2] = {};
  int64_t count = 0;
  ASSERT_EQ(GetCommonSize(c, 3, CommonSizeRequest{true, false, false}, args,
                          DimsOut{&nd, dims, 2, &count}),
            kOk);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(dims[0], 2u);
  EXPECT_EQ(dims[1], 3u);
  EXPECT_EQ(count, 6);
  EXPECT_TRUE(args[0].non_scalar);
  EXPECT_FALSE(args[1].non_scalar);
  // The entries run from the top of the stack down: re points to the matrix pushed last, and entry
  // 1 is the scalar, which fits any shape.
  EXPECT_EQ(args[0].re, re);
  // Both matrices hold six elements, but 3 x 2 and 2 x 3 differ in shape, and an equal count is
  // not enough.
  ASSERT_EQ(PushMatrix(c, 3, 2, &re, nullptr), kOk);
  EXPECT_EQ(GetCommonSize(c, 2, CommonSizeRequest{true, false, false}, nullptr, DimsOut{}),
            kErrIncompSize);
  // Removes the two matrices on top, leaving the first matrix and the scalar 1, so that the
  // integer pushed next is paired with a scalar.
  PopValue(c);
  PopValue(c);
  uint8_t* data = nullptr;
  ASSERT_EQ(PushIntArray(c, 0, nullptr, 2, true, &data), kOk);
  EXPECT_EQ(GetCommonSize(c, 2, CommonSizeRequest{true, false, false}, nullptr, DimsOut{}),
            kErrWrongType);
  // The third request flag admits the integer operand that was refused just before. With two
  // scalars the common size is 1 x 1.
  ASSERT_EQ(GetCommonSize(c, 2, CommonSizeRequest{true, false, true}, args,
                          DimsOut{&nd, dims, 2, &count}),
            kOk);
  EXPECT_EQ(args[0].element_size, 2);
  EXPECT_TRUE(args[0].is_unsigned);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(dims[0], 1u);
}

}  // namespace
}  // namespace value_convert_test
}  // namespace kvx
