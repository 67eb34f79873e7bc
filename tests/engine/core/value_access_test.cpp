/*
 * Tests pushing and reading numeric, logical, char and container values by comparing raw
 * descriptor and data words with expected ones. A descriptor is flags, a size in 8-byte words and
 * an aux word; arrays other than plain matrices open their data with a class code, a dimension
 * count and the dimensions. The tests pin down the stored form, the error codes at the limits, and
 * that a refused push or pop leaves the stacks as they were. Containers are laid out by hand, word
 * by word, before they are read.
 */
#include "engine/core/value_access.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/core/core_test_fixture.h"

namespace kvx {
namespace value_access_test {
namespace {

using W = std::vector<uint32_t>;

TEST(ValueForms, ScalarsAndMarkers) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  ASSERT_EQ(PushEmpty(c), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{0, 0, 0}));
  ASSERT_EQ(PushVoid(c), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{16, 0, 0}));
  ASSERT_EQ(PushPayloadMarker(c, 77), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{64, 0, 77}));
  ASSERT_EQ(PushReal(c, 2.5), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{0, 1, 1}));
  EXPECT_EQ(Data32Of(c, 0), (W{Lo(2.5), Hi(2.5)}));
  ASSERT_EQ(PushNaN(c), kOk);
  EXPECT_EQ(Data32Of(c, 0), (W{0, 0xFFF80000u}));
  ASSERT_EQ(PushInf(c), kOk);
  EXPECT_EQ(Data32Of(c, 0), (W{0, 0x7FF00000u}));
  // A zero imaginary part is dropped and the value is stored as a real. NaN is not zero, so the
  // next one stays complex and takes two words.
  ASSERT_EQ(PushComplex(c, 0, 0), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{0, 1, 1}));
  ASSERT_EQ(PushComplex(c, 1, NAN), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{1, 2, 1}));
  ASSERT_EQ(PushLogical(c, 7), kOk);
  // 16 header bytes, one data byte and 7 bytes of padding make 3 words. The value 7 is kept as
  // given, not turned into 1.
  EXPECT_EQ(DescOf(c, 0), (W{2, 3, 5}));
  EXPECT_EQ(Data32Of(c, 0), (W{129, 2, 1, 1, 7, 0}));
  // The data of each value starts where the previous one ends.
  EXPECT_EQ(ValueDataIndex(c, 0), c->data_top - 3);
  EXPECT_EQ(ValueDataIndex(c, 1), c->data_top - 5);
}

TEST(ValueForms, Matrices) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  double *re = nullptr, *im = nullptr;
  // A matrix with a dimension of zero or less becomes the plain empty value, and its shape is
  // lost.
  for (auto [m, n] : {std::pair{0, 5}, {5, 0}, {-1, 3}}) {
    ASSERT_EQ(PushMatrix(c, m, n, &re, &im), kOk);
    EXPECT_EQ(DescOf(c, 0), (W{0, 0, 0}));
    EXPECT_EQ(im, nullptr);
  }
  ASSERT_EQ(PushMatrix(c, 2, 3, &re, &im), kOk);
  // The aux word is the column count and rows are not stored. GetMatrix below gets them back as 12
  // words / 2 parts / 3 columns = 2.
  EXPECT_EQ(DescOf(c, 0), (W{1, 12, 3}));
  EXPECT_EQ(im - re, 6);
  ASSERT_EQ(PushZeroMatrix(c, 2, 2, false), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{0, 4, 2}));
  EXPECT_EQ(Data32Of(c, 0), W(8, 0));
  int32_t rows = 0, cols = 0;
  ASSERT_EQ(GetMatrix(c, 1, &rows, &cols, &re, &im), kOk);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 3);
  EXPECT_NE(im, nullptr);
}

TEST(ValueForms, ArraysAndHeaders) {
  ContextFixture f(kContextHeaderSize + 64216);
  EngineContext* c = f.ctx;
  double* re = nullptr;
  {
    const int32_t dims[] = {2, 3, 1};
    ASSERT_EQ(PushNDArray(c, 3, dims, &re, nullptr), kOk);
    EXPECT_EQ(DescOf(c, 0), (W{0, 6, 3}));  // plain 2 x 3
  }
  {
    const int32_t dims[] = {2, 1, 3};
    ASSERT_EQ(PushNDArray(c, 3, dims, &re, nullptr), kOk);
    EXPECT_EQ(DescOf(c, 0), (W{2, 3 + 6, 3}));
    EXPECT_EQ(Head(Data32Of(c, 0), 6), (W{64, 3, 2, 1, 3, 0}));
  }
  {
    const int32_t dims[] = {3, 0, 2};
    uint8_t* data = nullptr;
    ASSERT_EQ(PushIntArray(c, 3, dims, 1, false, &data), kOk);
    // One zero dimension reduces the whole shape to 0 x 0, leaving just the 2-word header.
    EXPECT_EQ(DescOf(c, 0), (W{2, 2, 3}));
    EXPECT_EQ(Data32Of(c, 0), (W{1, 2, 0, 0}));
  }
  {
    // Five dims: 7 header words plus a pad; four dims: no pad.
    const int32_t d5[] = {2, 2, 2, 2, 2};
    uint8_t* data = nullptr;
    ASSERT_EQ(PushIntArray(c, 5, d5, 1, true, &data), kOk);
    EXPECT_EQ(DescOf(c, 0), (W{2, 4 + 4, 3}));
    EXPECT_EQ(Head(Data32Of(c, 0), 8),
              (W{129, 5, 2, 2, 2, 2, 2, 0}));
    const int32_t d4[] = {2, 2, 2, 2};
    ASSERT_EQ(PushIntArray(c, 4, d4, 2, false, &data), kOk);
    EXPECT_EQ(DescOf(c, 0), (W{2, 3 + 4, 3}));
    // Six header words of 4 bytes end on an 8-byte boundary, so the elements start at 24. The 16
    // elements of 2 bytes add 4 words.
    EXPECT_EQ(data - ValueBytes(c, 0), 24);
  }
  {
    // Tail padding of an odd-sized int8 array is zeroed.
    const int32_t dims[] = {1, 3};
    uint8_t* data = nullptr;
    ASSERT_EQ(PushIntArray(c, 2, dims, 1, false, &data), kOk);
    data[0] = 1; data[1] = 2; data[2] = 3;
    EXPECT_EQ(Data32Of(c, 0), (W{1, 2, 1, 3, 0x030201u, 0}));
  }
  {
    float *fre = nullptr, *fim = nullptr;
    const int32_t dims[] = {4};
    ASSERT_EQ(PushSingleArray(c, 1, dims, &fre, &fim), kOk);
    // A single dimension of 4 becomes 4 x 1. Four floats for each of the two parts are 32 bytes, 4
    // words after the 2-word header.
    EXPECT_EQ(DescOf(c, 0), (W{2, 2 + 4, 3}));
    EXPECT_EQ(Data32Of(c, 0)[0], 67u);
    EXPECT_EQ(Data32Of(c, 0)[2], 4u);
    EXPECT_EQ(Data32Of(c, 0)[3], 1u);
    EXPECT_EQ(fim - fre, 4);
    const int32_t empty[] = {0, 3};
    ASSERT_EQ(PushSingleArray(c, 2, empty, &fre, &fim), kOk);
    // An empty array is stored with class code 66, not 67, and the imaginary pointer is cleared,
    // even though an imaginary part was asked for.
    EXPECT_EQ(Data32Of(c, 0), (W{66, 2, 0, 0}));
    EXPECT_EQ(fim, nullptr);
  }
  {
    char16_t* text = nullptr;
    ASSERT_EQ(PushCharRow(c, 3, &text), kOk);
    EXPECT_EQ(DescOf(c, 0), (W{2, 3, 4}));
    EXPECT_EQ(Head(Data32Of(c, 0), 4), (W{130, 2, 1, 3}));
    ASSERT_EQ(PushCharRow(c, 0, &text), kOk);
    EXPECT_EQ(Data32Of(c, 0), (W{130, 2, 0, 0}));
  }
}

TEST(ValueForms, ArrayLimits) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  const int32_t huge[] = {1 << 15, 1 << 15};  // 2^30 elements
  const int32_t big_int[] = {1 << 14, 1 << 14};  // 2^28 elements
  // The product is 2^90, more than 64 bits hold, so a push cannot simply multiply the dimensions
  // and compare afterwards.
  const int32_t overflow[] = {1 << 30, 1 << 30, 1 << 30};
  uint8_t* data = nullptr;
  double* re = nullptr;
  float* fre = nullptr;
  StackSnapshot snap(c);
  EXPECT_EQ(PushNDArray(c, 2, huge, &re, nullptr), kErrObjTooLarge);
  EXPECT_EQ(PushNDArray(c, 3, overflow, &re, nullptr), kErrObjTooLarge);
  EXPECT_EQ(PushSingleArray(c, 2, huge, &fre, nullptr), kErrObjTooLarge);
  // Integer arrays report an impossible size as data overflow, where the double and single arrays
  // above report an object that is too large.
  EXPECT_EQ(PushIntArray(c, 2, big_int, 1, false, &data), kErrDataOverflow);
  EXPECT_EQ(PushIntArray(c, 3, overflow, 1, false, &data), kErrDataOverflow);
  EXPECT_EQ(PushIntArray(c, 1, huge, 3, false, &data), kErrWrongType);
  EXPECT_EQ(PushMatrix(c, 1 << 16, 1 << 15, &re, nullptr), kErrDataOverflow);
  EXPECT_TRUE(snap.Unchanged());
}

TEST(PushOverflow, CodesLeaveStacksUnchanged) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  ASSERT_EQ(PushReal(c, 1), kOk);
  // Fill the data stack to one word below capacity.
  double* re = nullptr;
  const int32_t free_words = c->data_capacity - c->data_top;
  // One free word is left. PushReal and PushZeroMatrix refuse to use it although a double would
  // fit, but PushMatrix takes it further down.
  ASSERT_EQ(PushMatrix(c, 1, free_words - 1, &re, nullptr), kOk);
  StackSnapshot snap(c);
  EXPECT_EQ(PushReal(c, 3), kErrDataOverflow);  // top + 1 < capacity fails
  EXPECT_EQ(PushComplex(c, 1, 0), kErrDataOverflow);
  EXPECT_EQ(PushZeroMatrix(c, 1, 1, false), kErrDataOverflow);
  EXPECT_EQ(PushLogical(c, 1), kErrDataOverflow);
  EXPECT_TRUE(snap.Unchanged());
  ASSERT_EQ(PushMatrix(c, 1, 1, &re, nullptr), kOk);  // exactly fills the data stack
  EXPECT_EQ(c->data_top, c->data_capacity);
  ASSERT_EQ(PushEmpty(c), kOk);                        // needs no data
  // Fill the descriptor stack to its reserve.
  while (c->descriptor_top + 3 < c->descriptor_capacity) ASSERT_EQ(PushVoid(c), kOk);
  StackSnapshot full(c);
  // These three pushes need no data words, so the descriptor stack alone stops them.
  EXPECT_EQ(PushEmpty(c), kErrStackOverflow);
  EXPECT_EQ(PushVoid(c), kErrStackOverflow);
  EXPECT_EQ(PushPayloadMarker(c, 1), kErrStackOverflow);
  EXPECT_TRUE(full.Unchanged());
}

TEST(Reading, ScalarErrors) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  double x = 0, re = 0, im = 0;
  ASSERT_EQ(PushReal(c, 4), kOk);
  ASSERT_EQ(PushComplex(c, 1, 2), kOk);
  ASSERT_EQ(PushComplex(c, 5, NAN), kOk);
  ASSERT_EQ(PushZeroMatrix(c, 1, 2, false), kOk);
  ASSERT_EQ(PushVoid(c), kOk);
  // Depths from the top: 0 is the void, 1 the 1 x 2 matrix, 2 the complex with NaN, 3 the complex
  // 1 + 2i and 4 the real 4. Of these the matrix alone gives the non-scalar code.
  EXPECT_EQ(GetRealScalar(c, 0, &x), kErrWrongType);
  EXPECT_EQ(GetRealScalar(c, 1, &x), kErrNonScalarArg);
  EXPECT_EQ(GetRealScalar(c, 2, &x), kErrWrongType);  // NaN imaginary part
  EXPECT_EQ(GetRealScalar(c, 3, &x), kErrWrongType);
  ASSERT_EQ(GetComplexScalar(c, 3, &re, &im), kOk);
  EXPECT_EQ(re, 1);
  EXPECT_EQ(im, 2);
  ASSERT_EQ(GetRealScalar(c, 4, &x), kOk);
  EXPECT_EQ(x, 4);
  StackSnapshot snap(c);
  EXPECT_EQ(PopRealScalar(c, &x), kErrWrongType);
  EXPECT_TRUE(snap.Unchanged());
}

TEST(Reading, GetIntScalarTable) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  struct Case {
    double x;
    bool unsigned_range;
    int code;
    uint32_t bits;
  } cases[] = {
      {3.5, false, kErrNonIntArg, 0},
      {-1, true, kErrNonIntArg, 0},
      {4294967295.0, true, kOk, 0xFFFFFFFFu},
      {2147483648.0, false, kErrNonIntArg, 0},
      {-2147483648.0, false, kOk, 0x80000000u},
      {-7, false, kOk, 0xFFFFFFF9u},
      {NAN, false, kErrNonIntArg, 0},
      {INFINITY, true, kErrNonIntArg, 0},
  };
  // Results are compared as bit patterns, since an unsigned result above 2^31 - 1 comes back in a
  // signed integer: 4294967295 arrives as -1.
  for (const Case& k : cases) {
    ASSERT_EQ(PushReal(c, k.x), kOk);
    int32_t out = 0;
    EXPECT_EQ(GetIntScalar(c, 0, k.unsigned_range, &out), k.code) << k.x;
    if (k.code == kOk) {
      EXPECT_EQ(static_cast<uint32_t>(out), k.bits) << k.x;
    }
    PopValue(c);
  }
  int32_t out = 0;
  uint8_t* data = nullptr;
  ASSERT_EQ(PushIntArray(c, 0, nullptr, 1, true, &data), kOk);
  *data = 200;
  ASSERT_EQ(GetIntScalar(c, 0, false, &out), kOk);
  EXPECT_EQ(out, 200);
  ASSERT_EQ(PushIntArray(c, 0, nullptr, 1, false, &data), kOk);
  *data = 200;  // int8 -56, sign-extended
  // The unsigned flag does not refuse a negative value from an integer array, though it refused -1
  // as a double. The byte 200 is read as 200 - 256 = -56.
  ASSERT_EQ(GetIntScalar(c, 0, true, &out), kOk);
  EXPECT_EQ(out, -56);
  float* fre = nullptr;
  ASSERT_EQ(PushSingleArray(c, 0, nullptr, &fre, nullptr), kOk);
  *fre = 7.0f;
  ASSERT_EQ(GetIntScalar(c, 0, false, &out), kOk);
  EXPECT_EQ(out, 7);
  const int32_t two[] = {1, 2};
  ASSERT_EQ(PushSingleArray(c, 2, two, &fre, nullptr), kOk);
  // Two elements give the non-scalar code for a single array but the wrong-type code for the
  // double matrix below, so a caller cannot rely on one code.
  EXPECT_EQ(GetIntScalar(c, 0, false, &out), kErrNonScalarArg);
  ASSERT_EQ(PushZeroMatrix(c, 1, 2, false), kOk);
  EXPECT_EQ(GetIntScalar(c, 0, false, &out), kErrWrongType);
  ASSERT_EQ(PushComplex(c, 1, 2), kOk);
  EXPECT_EQ(GetIntScalar(c, 0, false, &out), kErrWrongType);
}

TEST(Reading, BoolAndCondition) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  uint8_t b = 9;
  double* re = nullptr;
  float* fre = nullptr;
  const int32_t two[] = {1, 2};
  ASSERT_EQ(PushMatrix(c, 1, 2, &re, nullptr), kOk);
  re[0] = 1; re[1] = 0;
  EXPECT_EQ(GetBool(c, 0, &b), kErrWrongType);
  // A condition holds when all elements are nonzero, so {1, 0} is false. GetBool refuses the two
  // elements altogether.
  ASSERT_EQ(GetCondition(c, 0, &b), kOk);
  EXPECT_EQ(b, 0);
  ASSERT_EQ(PushComplex(c, 1, 1), kOk);
  EXPECT_EQ(GetBool(c, 0, &b), kErrWrongType);
  ASSERT_EQ(PushSingleArray(c, 2, two, &fre, nullptr), kOk);
  EXPECT_EQ(GetBool(c, 0, &b), kErrWrongType);
  ASSERT_EQ(PushNaN(c), kOk);
  ASSERT_EQ(GetBool(c, 0, &b), kOk);
  EXPECT_EQ(b, 1);
  ASSERT_EQ(GetCondition(c, 0, &b), kOk);
  EXPECT_EQ(b, 1);
  ASSERT_EQ(PushEmpty(c), kOk);
  // Empty counts as false, although it has no element that is zero.
  ASSERT_EQ(GetCondition(c, 0, &b), kOk);
  EXPECT_EQ(b, 0);
  ASSERT_EQ(PushVoid(c), kOk);
  EXPECT_EQ(GetCondition(c, 0, &b), kErrWrongBoolType);
  EXPECT_EQ(GetBool(c, 0, &b), kErrWrongType);
  uint8_t* data = nullptr;
  ASSERT_EQ(PushIntArray(c, 2, two, 2, false, &data), kOk);
  // The 2-byte elements are 0x0100 and 0, so the result is false. Once data[2] is 0x80 the second
  // is 128 and the result is true, which shows that whole elements are tested, not single bytes.
  data[0] = 0; data[1] = 1; data[2] = 0; data[3] = 0;
  ASSERT_EQ(GetCondition(c, 0, &b), kOk);
  EXPECT_EQ(b, 0);
  data[2] = 0x80;
  ASSERT_EQ(GetCondition(c, 0, &b), kOk);
  EXPECT_EQ(b, 1);
  ASSERT_EQ(PopCondition(c, &b), kOk);
  EXPECT_FALSE(IsPlainMatrix(c, 0));
  EXPECT_TRUE(IsPlainMatrix(c, 1));
}

TEST(Reading, DimsOfEveryShape) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  int32_t nd = 0;
  uint32_t dims[4] = {};
  int64_t count = 0;
  DimsOut out{&nd, dims, 4, &count};
  double* re = nullptr;
  // Passing an imaginary pointer makes the matrix complex, yet the count stays 6, not 12.
  ASSERT_EQ(PushMatrix(c, 3, 2, &re, &re), kOk);
  ASSERT_EQ(GetDims(c, 0, out), kOk);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(dims[0], 3u);
  EXPECT_EQ(dims[1], 2u);
  EXPECT_EQ(count, 6);
  const int32_t d3[] = {2, 1, 3};
  ASSERT_EQ(PushNDArray(c, 3, d3, &re, nullptr), kOk);
  ASSERT_EQ(GetDims(c, 0, out), kOk);
  EXPECT_EQ(nd, 3);
  EXPECT_EQ(count, 6);
  ASSERT_EQ(GetRealArray(c, 0, out, &re, nullptr), kOk);
  EXPECT_EQ(GetIntArray(c, 0, out, nullptr, nullptr, nullptr), kErrWrongType);
  EXPECT_EQ(GetSingleArray(c, 0, out, nullptr, nullptr), kErrWrongType);
  // Containers built by hand: a list of two reals and a 1 x 2 cell array.
  uint8_t* data = nullptr;
  ASSERT_EQ(CheckPushRoom(c, 3, 6, true), kOk);
  data = reinterpret_cast<uint8_t*>(AppendValue(c, kFlagContainer, 6, kContainerList));
  // Two elements of six 32-bit words: flags, size, aux and a pad, then one double. That makes 3
  // data words each and 6 in all.
  const uint32_t list[12] = {0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0};
  std::memcpy(data, list, sizeof list);
  ASSERT_EQ(GetDims(c, 0, out), kOk);
  // A list reports one dimension but fills in 1 x 2, so its length is found in dims[1], not
  // dims[0].
  EXPECT_EQ(nd, 1);
  EXPECT_EQ(dims[0], 1u);
  EXPECT_EQ(dims[1], 2u);
  EXPECT_EQ(count, 2);
  data = reinterpret_cast<uint8_t*>(AppendValue(c, kFlagContainer, 4 + 1 + 4, kContainerCell));
  // The first element is an integer array {1, 2} that gives the shape: 2 words of descriptor and 3
  // of data. The two cells after it are empty values of 2 words each, so 5 + 4 = 9.
  const uint32_t cell[18] = {2, 3, 3, 0, 4, 2, 1, 2, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(data, cell, sizeof cell);
  ASSERT_EQ(GetDims(c, 0, out), kOk);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(dims[0], 1u);
  EXPECT_EQ(dims[1], 2u);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(PushVoid(c), kOk);
  EXPECT_EQ(GetDims(c, 0, out), kErrWrongType);
  // 13 bytes are rounded up to 2 words. A raw block has no dimensions to report.
  ASSERT_EQ(PushBlock(c, kBlockRaw, 13, &data), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{2, 2, 0}));
  EXPECT_EQ(GetDims(c, 0, out), kErrWrongType);
}

}  // namespace
}  // namespace value_access_test
}  // namespace kvx

namespace kvx {
namespace value_access_test {
namespace {

// A struct array of 2 records with fields a and b, each an empty matrix.
TEST(Reading, StructArrayDimsAndObjects) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  ASSERT_EQ(CheckPushRoom(c, 3, 14, true), kOk);
  auto* data = reinterpret_cast<uint8_t*>(AppendValue(c, kFlagContainer, 14, kContainerStructArray));
  // The shape element holds three integers: 1, 2 and the field count 2. Its 16 header and 12 value
  // bytes are padded to 32, so with the 16-byte descriptor in front the fields start at byte 48.
  const uint32_t dims_element[8] = {2, 4, 3, 0, 4, 2, 1, 3};
  const uint32_t values[2] = {1, 2};
  const uint32_t fields_and_pad[2] = {2, 0};
  std::memcpy(data, dims_element, sizeof dims_element);
  std::memcpy(data + 32, values, sizeof values);
  std::memcpy(data + 40, fields_and_pad, sizeof fields_and_pad);
  // Two records of two fields are 4 empty elements of 16 bytes: 48 + 64 = 112 bytes, the 14 words
  // appended above.
  for (int r = 0; r < 4; ++r) {
    const uint32_t element[4] = {0, 0, 0, static_cast<uint32_t>(r % 2 ? -7 : -4)};
    std::memcpy(data + 48 + 16 * r, element, sizeof element);
  }
  // The shape element is counted along with the 4 fields.
  EXPECT_EQ(CountContainerElements(data, 14), 5);
  int32_t nd = 0;
  uint32_t dims[3] = {};
  int64_t count = 0;
  // The field count is left out of the reported dimensions, so the result is 1 x 2 with a count of
  // 2, not 4.
  ASSERT_EQ(GetDims(c, 0, DimsOut{&nd, dims, 3, &count}), kOk);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(dims[0], 1u);
  EXPECT_EQ(dims[1], 2u);
  EXPECT_EQ(count, 2);
  // The same layout with a class id as aux is an object, which has no size.
  WriteDescriptor(c, 0, ValueDescriptor{kFlagContainer, 14, static_cast<uint32_t>(-10)});
  // The data did not change; the aux word of the descriptor alone decides.
  EXPECT_EQ(GetDims(c, 0, DimsOut{&nd, dims, 3, &count}), kErrWrongType);
}

}  // namespace
}  // namespace value_access_test
}  // namespace kvx
