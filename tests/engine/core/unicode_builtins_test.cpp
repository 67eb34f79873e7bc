/*
 * Tests the builtins for category lookup, case conversion and UTF-8 encoding and decoding by
 * pushing an argument, calling the builtin and reading the top of the stack. The fixture's helpers
 * build the argument and copy the result out. On success the result takes the argument's place; a
 * wrong type, a wrong length or too little room gives an error code. One context serves a whole
 * test, so results from earlier steps stay below the newest.
 */
#include "engine/core/unicode_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "tests/engine/core/core_test_fixture.h"

namespace kvx {
namespace {

class UnicodeBuiltinsTest : public ::testing::Test {
 protected:
  // ASSERT_EQ returns from this helper alone, so after a failed push the calling test still runs
  // on.
  void PushText(const std::u16string& s) {
    char16_t* data = nullptr;
    ASSERT_EQ(PushCharRow(ctx(), static_cast<int32_t>(s.size()), &data), kOk);
    for (size_t i = 0; i < s.size(); ++i) data[i] = s[i];
  }
  void PushBytes(const std::vector<uint8_t>& b, bool logical = false) {
    const int32_t dims[2] = {1, static_cast<int32_t>(b.size())};
    uint8_t* data = nullptr;
    ASSERT_EQ(logical ? PushLogicalArray(ctx(), 2, dims, &data)
                      : PushIntArray(ctx(), 2, dims, 1, true, &data),
              kOk);
    for (size_t i = 0; i < b.size(); ++i) data[i] = b[i];
  }
  // The top value's elements and dimensions (rows x cols).
  template <typename T>
  std::vector<T> Top(int32_t* rows = nullptr, int32_t* cols = nullptr) {
    int32_t ndims = 0;
    uint32_t dims[4] = {};
    int64_t count = 0;
    DimsOut out;
    out.ndims = &ndims;
    out.dims = dims;
    out.dims_capacity = 4;
    out.count = &count;
    uint8_t* data = nullptr;
    int32_t size = 0;
    // Char, logical and integer arrays are all read through GetIntArray, and T must match the
    // element size. EXPECT is used because ASSERT needs a void function.
    EXPECT_EQ(GetIntArray(ctx(), 0, out, &size, nullptr, &data), kOk);
    EXPECT_EQ(size, static_cast<int32_t>(sizeof(T)));
    if (rows) *rows = static_cast<int32_t>(dims[0]);
    if (cols) *cols = static_cast<int32_t>(dims[1]);
    const T* p = reinterpret_cast<const T*>(data);
    return std::vector<T>(p, p + count);
  }
  std::u16string TopText() {
    EXPECT_TRUE(IsChar(ctx(), 0));
    auto v = Top<char16_t>();
    return std::u16string(v.begin(), v.end());
  }
  // Counts 32-bit descriptor words, three to a value, so one more value reads as base + 3.
  int Depth() { return ctx()->descriptor_top; }
  EngineContext* ctx() { return fixture_.ctx; }

 private:
  ContextFixture fixture_;
};

TEST_F(UnicodeBuiltinsTest, Unicodeclass) {
  const int base = Depth();
  PushText(u"A");
  ASSERT_EQ(BuiltinUnicodeclass(ctx(), 1, 1, 0), kOk);
  EXPECT_EQ(TopText(), u"Lu");
  PushText(u"\u4E2D");
  ASSERT_EQ(BuiltinUnicodeclass(ctx(), 1, 1, 0), kOk);
  EXPECT_EQ(TopText(), u"Lo");
  EXPECT_GT(Depth(), base);
  // The argument must be exactly one unit; two units and none give the same size error.
  PushText(u"ab");
  EXPECT_EQ(BuiltinUnicodeclass(ctx(), 1, 1, 0), kErrBadSize);
  PushText(u"");
  EXPECT_EQ(BuiltinUnicodeclass(ctx(), 1, 1, 0), kErrBadSize);
  ASSERT_EQ(PushReal(ctx(), 65), kOk);
  EXPECT_EQ(BuiltinUnicodeclass(ctx(), 1, 1, 0), kErrWrongType46);
}

TEST_F(UnicodeBuiltinsTest, LowerUpper) {
  PushText(u"Hello \u0130\u0101 World");
  const int depth = Depth();
  ASSERT_EQ(BuiltinLowerUpper(ctx(), 1, 1, 'u'), kOk);
  // U+0130 is already upper case. Lowering it below gives a plain i, so the original text does not
  // come back.
  EXPECT_EQ(TopText(), u"HELLO \u0130\u0100 WORLD");
  ASSERT_EQ(BuiltinLowerUpper(ctx(), 1, 1, 'l'), kOk);
  EXPECT_EQ(TopText(), u"hello i\u0101 world");
  EXPECT_EQ(Depth(), depth);
  ASSERT_EQ(PushReal(ctx(), 1), kOk);
  EXPECT_EQ(BuiltinLowerUpper(ctx(), 1, 1, 'l'), kErrWrongType46);
}

TEST_F(UnicodeBuiltinsTest, Utf8encodeAndDecode) {
  const int base = Depth();
  PushText(u"\u00E9A\U0001F600");
  ASSERT_EQ(BuiltinUtf8encode(ctx(), 1, 1, 0), kOk);
  EXPECT_EQ(Depth(), base + 3);  // the input was replaced
  int32_t rows = 0, cols = 0;
  // The characters take 2, 1 and 4 bytes, the last one being a surrogate pair in the input.
  EXPECT_EQ(Top<uint8_t>(&rows, &cols),
            (std::vector<uint8_t>{0xC3, 0xA9, 0x41, 0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 7);
  ASSERT_EQ(BuiltinUtf8decode(ctx(), 1, 1, 0), kOk);
  EXPECT_EQ(TopText(), u"\u00E9A\U0001F600");
  EXPECT_EQ(Depth(), base + 3);

  PushBytes({0xFF, 0x41});
  ASSERT_EQ(BuiltinUtf8decode(ctx(), 1, 1, 0), kOk);
  EXPECT_EQ(TopText(), u"A");
  PushBytes({0x68, 0x69}, true);
  ASSERT_EQ(BuiltinUtf8decode(ctx(), 1, 1, 0), kOk);
  EXPECT_EQ(TopText(), u"hi");
  PushBytes({});
  ASSERT_EQ(BuiltinUtf8decode(ctx(), 1, 1, 0), kOk);
  EXPECT_EQ(TopText(), u"");

  PushText(u"x");
  EXPECT_EQ(BuiltinUtf8decode(ctx(), 1, 1, 0), kErrWrongType46);
  ASSERT_EQ(PushReal(ctx(), 1), kOk);
  EXPECT_EQ(BuiltinUtf8encode(ctx(), 1, 1, 0), kErrWrongType46);
  EXPECT_EQ(BuiltinUtf8decode(ctx(), 1, 1, 0), kErrWrongType46);
}

TEST_F(UnicodeBuiltinsTest, Utf8encodeFailsWithoutRoom) {
  // Grow one char row until the encoded bytes no longer fit.
  int64_t freeBytes = 0;
  GetFreeDataSpace(ctx(), &freeBytes, nullptr);
  // The row takes 16 + 2n bytes and leaves about 48 free, whereas the encoded form needs n bytes
  // besides a header.
  int32_t n = static_cast<int32_t>((freeBytes - 64) / 2);
  char16_t* data = nullptr;
  ASSERT_EQ(PushCharRow(ctx(), n, &data), kOk);
  for (int32_t i = 0; i < n; ++i) data[i] = u'a';
  const int depth = Depth();
  EXPECT_EQ(BuiltinUtf8encode(ctx(), 1, 1, 0), kErrDataOverflow);
  // A failed encode keeps the char argument on the stack.
  EXPECT_EQ(Depth(), depth);
  EXPECT_TRUE(IsChar(ctx(), 0));
}

}  // namespace
}  // namespace kvx
