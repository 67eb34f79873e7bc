// The printf engine through sprintf and fprintf, with the arguments built on
// the value stack.
#include "engine/textio/printf_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/containers.h"
#include "engine/core/context.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/stream.h"
#include "tests/engine/textio/textio_test_fixture.h"

namespace kvx {
namespace {

// One argument value of a case.
struct Arg {
  // The kind decides which member counts: numbers for kNumbers and kInt64, text for kText, and
  // neither for the other two.
  enum Kind { kNumbers, kText, kInt64, kUnreadable, kFunctionRef } kind;
  std::vector<double> numbers;  // a row of doubles, or int64 values
  std::string text;
};
// One call makes one argument, however many elements it has: N({1, 2, 3}) is a single row of
// three, while N({1}), N({2}) are two arguments.
Arg N(std::vector<double> v) { return Arg{Arg::kNumbers, std::move(v), {}}; }
Arg T(std::string s) { return Arg{Arg::kText, {}, std::move(s)}; }
// The value travels as a double, so it must be one that a double holds exactly. The
// 4611686018427387904 used below is a power of two and qualifies.
Arg I64(double v) { return Arg{Arg::kInt64, {v}, {}}; }
Arg F() { return Arg{Arg::kUnreadable, {}, {}}; }  // a struct: printf cannot read it
Arg FRef() { return Arg{Arg::kFunctionRef, {}, {}}; }

// Pushes 8-bit text as a char row.
void PushString(EngineContext* ctx, const std::string& text) {
  char16_t* data = nullptr;
  ASSERT_EQ(PushCharRow(ctx, static_cast<int32_t>(text.size()), &data), kOk);
  // Going through unsigned char keeps bytes from 0x80 up in the range 128 to 255; a signed char
  // would be sign-extended to a large 16-bit code.
  for (size_t k = 0; k < text.size(); ++k) data[k] = static_cast<unsigned char>(text[k]);
}

// A failed ASSERT leaves only this helper, not the test that called it, so the caller would go on
// with the argument absent.
void PushArg(EngineContext* ctx, const Arg& a) {
  switch (a.kind) {
    case Arg::kNumbers: {
      double* re = nullptr;
      int32_t n = static_cast<int32_t>(a.numbers.size());
      // An empty list becomes a 0 by 0 matrix, not 1 by 0.
      ASSERT_EQ(PushMatrix(ctx, n == 0 ? 0 : 1, n, &re, nullptr), kOk);
      for (int32_t k = 0; k < n; ++k) re[k] = a.numbers[k];
      break;
    }
    case Arg::kText:
      PushString(ctx, a.text);
      break;
    case Arg::kInt64: {
      int32_t dims[2] = {1, 1};
      uint8_t* data = nullptr;
      ASSERT_EQ(PushIntArray(ctx, 2, dims, 8, false, &data), kOk);
      int64_t v = static_cast<int64_t>(a.numbers[0]);
      std::memcpy(data, &v, sizeof v);
      break;
    }
    case Arg::kUnreadable:
      ASSERT_EQ(PushEmptyStruct(ctx), kOk);
      break;
    case Arg::kFunctionRef: {
      uint8_t* data = nullptr;
      ASSERT_EQ(PushBlock(ctx, kBlockFunctionRef, 8, &data), kOk);
      // The block is cleared so that its content does not depend on what the stack memory held
      // before.
      std::memset(data, 0, 8);
      break;
    }
  }
}

// The char row on top as 8-bit text; rows and cols of its shape.
std::string TopText(EngineContext* ctx, int32_t* rows = nullptr, int32_t* cols = nullptr) {
  int32_t ndims = 0;
  uint32_t dims[8] = {};
  int64_t count = 0;
  // Only pointers are bundled here; the call below fills in the dimension count, the sizes and the
  // number of elements through them.
  DimsOut shape{&ndims, dims, 8, &count};
  EXPECT_TRUE(IsChar(ctx, 0));
  int32_t size = 0;
  bool is_unsigned = false;
  uint8_t* data = nullptr;
  EXPECT_EQ(GetIntArray(ctx, 0, shape, &size, &is_unsigned, &data), kOk);
  if (rows) *rows = static_cast<int32_t>(dims[0]);
  if (cols) *cols = static_cast<int32_t>(dims[1]);
  std::string text;
  for (int64_t k = 0; k < count; ++k) {
    // The data comes as bytes, so each 16-bit unit is copied out, and the cast below keeps its low
    // byte. This undoes PushString for codes under 256.
    char16_t u;
    std::memcpy(&u, data + 2 * k, sizeof u);
    text += static_cast<char>(u);
  }
  return text;
}

struct SprintfCase {
  const char* format;
  std::vector<Arg> args;
  const char* expected;
};

// Each case runs the format against its arguments, whose elements are taken one after another
// across argument borders. The format repeats while elements are left: "%d," with 1, 2, 3 gives
// "1,2,3,". Output ends at the first conversion that finds no data, so "x%dy%d" with three numbers
// gives "x1y2x3y", and "a%db" with none gives "a".
TEST(PrintfEngineTest, SprintfCases) {
  const double kNaN = std::nan("");
  // For %d, precision adds zeros but the 0 flag does not, and halves round upwards: 2.5 gives 3
  // and -2.5 gives -2. %x cuts the fraction off, so 255.9 is ff. A star takes its width or
  // precision from the data before the value. An empty array adds no elements, while a struct or
  // function reference ends the output where it is reached. An unknown conversion loses its width,
  // so "%5q" prints "%q". A format without conversions is written once, whatever the arguments.
  const SprintfCase cases[] = {
      {"%f", {N({M_PI})}, "3.1416"},
      {"%s", {T("abc")}, "abc"},
      {"%.3d", {N({5})}, "005"},
      {"%5.3d", {N({5})}, "  005"},
      {"%05d", {N({5})}, "    5"},
      {"%08.3f", {N({2.5})}, "0002.500"},
      {"%d", {N({2.5})}, "3"},
      {"%d", {N({-2.5})}, "-2"},
      {"%d", {N({kNaN})}, "nan"},
      {"%+d|% d", {N({7, 7})}, "+7| 7"},
      {"%-4d|", {N({7})}, "7   |"},
      {"%x", {N({255.9})}, "ff"},
      {"%x", {N({-1})}, "-1"},
      {"%#X", {N({255})}, "0xFF"},
      {"%#o", {N({8})}, "010"},
      {"%d", {I64(4611686018427387904.0)}, "4611686018427387904"},
      {"%c%c", {N({72, 105})}, "Hi"},
      {"%3c|%-3c|", {N({65, 66})}, "  A|B  |"},
      {"%s", {N({72, 105})}, "Hi"},
      {"%.2s|", {T("abcd"), T("xy")}, "ab|xy|"},
      {"%5s|%-5s|", {T("ab"), T("cd")}, "   ab|cd   |"},
      {"%*d", {N({5, 42})}, "   42"},
      {"%.*f", {N({2, 1.5})}, "1.50"},
      {"100%", {}, "100%"},
      {"%", {}, "%"},
      {"50%%", {}, "50%"},
      {"%5q", {}, "%q"},
      {"abc", {N({1}), N({2})}, "abc"},
      {"%d,", {N({1, 2, 3})}, "1,2,3,"},
      {"%d %s|", {N({1}), T("ab"), N({2}), T("cd")}, "1 ab|2 cd|"},
      {"a%db", {}, "a"},
      {"[%d]", {N({}), N({4})}, "[4]"},
      {"x%dy%d", {N({1, 2, 3})}, "x1y2x3y"},
      {"%d%d", {N({1}), F(), N({2})}, "1"},
      {"%d|%s|", {N({1}), FRef()}, "1|"},
      {"%e", {N({12346})}, "1.2346e4"},
      {"%G", {N({0.05})}, "5E-2"},
      {"%5", {N({1})}, "5"},
      {"line\n", {}, "line\n"},
      // Outside the 32-bit range: the integer when there is one, else %g.
      {"%d", {N({3e9})}, "3000000000"},
      {"%d", {N({-3e9})}, "-3000000000"},
      {"%d", {N({3e9 + 0.5})}, "3e9"},
      {"%d", {N({1e20})}, "1e20"},
  };
  for (const SprintfCase& c : cases) {
    SCOPED_TRACE(c.format);
    // Each case gets its own context, so neither leftover values nor a changed setting reach the
    // next one.
    TextioFixture fx;
    PushString(fx.ctx, c.format);
    for (const Arg& a : c.args) PushArg(fx.ctx, a);
    // The format itself counts as an input.
    int nargin = 1 + static_cast<int>(c.args.size());
    ASSERT_EQ(BuiltinSprintf(fx.ctx, nargin, 1, 0), kOk);
    EXPECT_EQ(TopText(fx.ctx), c.expected);
    EXPECT_EQ(fx.ctx->descriptor_top, 3);  // the inputs are gone
  }
}

// Elements of integer, single and logical arrays.
TEST(PrintfEngineTest, ElementClasses) {
  struct Case {
    const char* format;
    int32_t element_size;  // 0: single precision
    bool is_unsigned;
    uint64_t bits;         // the element's bits (a float's bits for single)
    const char* expected;
  };
  uint32_t bits25;
  float f25 = 2.5f;
  std::memcpy(&bits25, &f25, sizeof bits25);
  // The signed byte 0xFB is 251 - 256 = -5. The unsigned 64-bit maximum must come out digit for
  // digit, which a detour through double would spoil by rounding it to 18446744073709551616. A
  // negative integer under %x is written as a signed decimal. For %o, 32 set bits make ten groups
  // of three and two bits over, hence a 3 followed by ten sevens.
  const Case cases[] = {
      {"%d", 1, false, 0xFB, "-5"},
      {"%d", 2, true, 0xFFFF, "65535"},
      {"%d", 4, false, 0x80000000u, "-2147483648"},
      {"%d", 8, true, ~0ULL, "18446744073709551615"},
      {"%x", 8, true, ~0ULL, "ffffffffffffffff"},
      {"%d", 8, false, ~0ULL, "-1"},
      {"%x", 8, false, ~0ULL, "-1"},
      {"%o", 4, true, 0xFFFFFFFFu, "37777777777"},
      {"%c", 2, true, 'A', "A"},
      {"%f", 0, false, bits25, "2.5000"},
      {"%d", 0, false, bits25, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TextioFixture fx;
    PushString(fx.ctx, c.format);
    int32_t dims[2] = {1, 1};
    if (c.element_size == 0) {
      float* re = nullptr;
      ASSERT_EQ(PushSingleArray(fx.ctx, 2, dims, &re, nullptr), kOk);
      std::memcpy(re, &c.bits, 4);
    } else {
      uint8_t* data = nullptr;
      ASSERT_EQ(PushIntArray(fx.ctx, 2, dims, c.element_size, c.is_unsigned, &data), kOk);
      std::memcpy(data, &c.bits, c.element_size);  // little-endian low bytes
    }
    ASSERT_EQ(BuiltinSprintf(fx.ctx, 2, 1, 0), kOk);
    EXPECT_EQ(TopText(fx.ctx), c.expected);
  }
  TextioFixture fx;
  // A logical prints as 1 and a character under %d prints its code, 65; the two run together as
  // 165.
  PushString(fx.ctx, "%d%d");
  ASSERT_EQ(PushLogical(fx.ctx, 1), kOk);
  PushString(fx.ctx, "A");
  ASSERT_EQ(BuiltinSprintf(fx.ctx, 3, 1, 0), kOk);
  EXPECT_EQ(TopText(fx.ctx), "165");
}

TEST(PrintfEngineTest, OutputThatFillsTheDataStackFails) {
  TextioFixture fx(kMinContextBlockSize);
  PushString(fx.ctx, "%d is a long line of text\n");
  // Each repetition writes 25 characters, so 40 elements ask for 1000 characters in a context of
  // the smallest size.
  std::vector<double> many(40, 1.0);
  PushArg(fx.ctx, N(many));
  EXPECT_EQ(BuiltinSprintf(fx.ctx, 2, 1, 0), kErrDataOverflow);
  // More digits than the data stack can hold.
  TextioFixture small(kMinContextBlockSize);
  // The count of 2000000000 still fits in an int, so it is the lack of room that has to refuse it,
  // after an ordinary field of 300 digits.
  PushString(small.ctx, "%.300f%.2000000000f");
  PushArg(small.ctx, N({1, 1}));
  EXPECT_EQ(BuiltinSprintf(small.ctx, 2, 1, 0), kErrDataOverflow);
}

// Widths and digit counts near or past the top of the int range: each is
// refused with 3 before any of the field is written, and the stack keeps the
// inputs for the error handling.
TEST(PrintfEngineTest, FieldsWiderThanTheRoomAreRefusedAtOnce) {
  struct Case {
    const char* format;
    double value;
  };
  // The limit is 2147483647; the table takes it, the number after it, and one that exceeds even a
  // signed 32-bit range by far. It covers widths and precisions, left alignment, and numeric, text
  // and infinite values, since each of these pads its field.
  const Case cases[] = {
      {"%2147483647d", 1e308},  {"%2147483648d", 1e308},  {"%4000000000d", 1e308},
      {"%2147483647f", 1.5},    {"%-2147483648d", 1},     {"%#.2147483647x", 1},
      {"%.2147483647d", 7},     {"%2147483647s", 65},     {"%-2147483647c", 65},
      {"%2147483647g", INFINITY}, {"%.2147483647o", 8},
  };
  for (const Case& c : cases) {
    TextioFixture fx;
    // Taken before the inputs are pushed, so a higher top afterwards means that they are still
    // there.
    const int32_t mark = fx.ctx->descriptor_top;
    PushString(fx.ctx, c.format);
    ASSERT_EQ(PushReal(fx.ctx, c.value), kOk);
    EXPECT_EQ(BuiltinSprintf(fx.ctx, 2, 1, 0), kErrDataOverflow) << c.format;
    EXPECT_GT(fx.ctx->descriptor_top, mark) << c.format;
  }
  // Widths from the arguments at both ends of the int range; a negative
  // one pads nothing.
  TextioFixture fx;
  PushString(fx.ctx, "%*d|%*d");
  // The elements are used in pairs of width and value: the lowest int with 5, then 3 with 7. The
  // first cannot be negated within an int, so it tests that the sign is handled without doing so.
  PushArg(fx.ctx, N({-2147483648.0, 5, 3, 7}));
  ASSERT_EQ(BuiltinSprintf(fx.ctx, 2, 1, 0), kOk);
  EXPECT_EQ(TopText(fx.ctx), "5|  7");
  TextioFixture wide;
  PushString(wide.ctx, "%*d");
  PushArg(wide.ctx, N({2147483647.0, 5}));
  EXPECT_EQ(BuiltinSprintf(wide.ctx, 2, 1, 0), kErrDataOverflow);
}

TEST(PrintfEngineTest, FullDescriptorStackFails) {
  TextioFixture fx(kMinContextBlockSize);
  // Fills the descriptor stack until a push is refused. Dropping one value then makes room for the
  // format string alone, leaving no descriptor for a result.
  while (PushEmpty(fx.ctx) == kOk) {
  }
  DropValues(fx.ctx, 0, 1);
  PushString(fx.ctx, "x");
  EXPECT_EQ(BuiltinSprintf(fx.ctx, 1, 1, 0), kErrStackOverflow);
  // Uses the same format string again, so it relies on the failed call above having left it on the
  // stack.
  EXPECT_EQ(BuiltinFprintf(fx.ctx, 1, 1, 0), kErrStackOverflow);
}

TEST(PrintfEngineTest, EmptyResultIsZeroByZero) {
  TextioFixture fx;
  // With no data the conversion ends the output before anything is written. The shape must then be
  // 0 by 0 and not 1 by 0; the -1 start values show that both sizes were stored.
  PushString(fx.ctx, "%d");
  ASSERT_EQ(BuiltinSprintf(fx.ctx, 1, 1, 0), kOk);
  int32_t rows = -1, cols = -1;
  EXPECT_EQ(TopText(fx.ctx, &rows, &cols), "");
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(cols, 0);
}

TEST(PrintfEngineTest, Failures) {
  TextioFixture fx;
  EXPECT_EQ(BuiltinSprintf(fx.ctx, 0, 1, 0), kErrTooFewArgin);
  EXPECT_EQ(BuiltinFprintf(fx.ctx, 0, 1, 0), kErrTooFewArgin);
  // A lone number cannot serve as the format, since that has to be text.
  ASSERT_EQ(PushReal(fx.ctx, 1), kOk);
  EXPECT_EQ(BuiltinSprintf(fx.ctx, 1, 1, 0), kErrBadArg);
  DropValues(fx.ctx, 0, 1);
  // fprintf with a first input that is not a real scalar.
  double* re = nullptr;
  // With two inputs the first is taken as the descriptor, and a row of two elements is not one.
  ASSERT_EQ(PushMatrix(fx.ctx, 1, 2, &re, nullptr), kOk);
  re[0] = re[1] = 1;
  PushString(fx.ctx, "x");
  EXPECT_EQ(BuiltinFprintf(fx.ctx, 2, 1, 0), kErrNonScalarArg);
}

TEST(PrintfEngineTest, FprintfWritesWithTheHostsEndOfLine) {
  struct Case {
    int8_t eol_mode;
    bool with_fd;
    double fd;
    const char* expected;
    double bytes;
  };
  // The returned count is of bytes written, so "ab" and a line feed count 3 with LF but 4 with CR
  // LF.
  const Case cases[] = {
      {kEolModeLf, false, 0, "ab\n", 3},
      {kEolModeCrLf, false, 0, "ab\r\n", 4},
      {kEolModeLf, true, 1.5, "ab\n", 3},  // the descriptor is truncated
  };
  for (const Case& c : cases) {
    TextioFixture fx;
    testing::Captured captured;
    std::vector<LibraryEntry> table = captured.Table(c.eol_mode);
    ASSERT_EQ(RegisterLibrary(fx.ctx, table.data(), true), kOk);
    int nargin = 1;
    if (c.with_fd) {
      ASSERT_EQ(PushReal(fx.ctx, c.fd), kOk);
      ++nargin;
    }
    PushString(fx.ctx, "ab\n");
    ASSERT_EQ(BuiltinFprintf(fx.ctx, nargin, 1, 0), kOk);
    // Descriptor 1 is the default, and 1.5 becomes 1, so all the cases arrive in the same place.
    EXPECT_EQ(captured.out[1], c.expected);
    double n = 0;
    EXPECT_EQ(GetRealScalar(fx.ctx, 0, &n), kOk);
    EXPECT_EQ(n, c.bytes);
  }
}

// Line feeds made by %c and %s become the end-of-line sequence as well.
TEST(PrintfEngineTest, FprintfConvertsEveryLineFeed) {
  struct Case {
    int8_t eol_mode;
    const char* expected;
  };
  // The text before conversion is LF, a, LF, bar, LF: the first from %c, the second from %s, the
  // third from the format. Mode 3 turns each LF into a lone CR.
  for (const Case& c : {Case{kEolModeCrLf, "\r\na\r\n|\r\n"}, Case{3, "\ra\r|\r"}}) {
    TextioFixture fx;
    testing::Captured captured;
    std::vector<LibraryEntry> table = captured.Table(c.eol_mode);
    ASSERT_EQ(RegisterLibrary(fx.ctx, table.data(), true), kOk);
    PushString(fx.ctx, "%c%s|\n");
    PushArg(fx.ctx, N({10}));
    PushArg(fx.ctx, N({97, 10}));
    ASSERT_EQ(BuiltinFprintf(fx.ctx, 3, 0, 0), kOk);
    EXPECT_EQ(captured.out[1], c.expected);
    EXPECT_EQ(fx.ctx->descriptor_top, 0);  // nothing pushed with 0 outputs
  }
}

TEST(PrintfEngineTest, FprintfToAnUnownedDescriptorFails) {
  TextioFixture fx;
  // No hook is registered and 9 is not a standard descriptor, so nothing accepts the write.
  ASSERT_EQ(PushReal(fx.ctx, 9), kOk);
  PushString(fx.ctx, "x");
  EXPECT_EQ(BuiltinFprintf(fx.ctx, 2, 1, 0), kErrBadFileID);
  TextioFixture fx2;
  PushString(fx2.ctx, "x");
  EXPECT_EQ(BuiltinFprintf(fx2.ctx, 1, -1, 0), kOk);  // no hooks: discarded
  EXPECT_EQ(fx2.ctx->descriptor_top, 3);              // the void marker
}

}  // namespace
}  // namespace kvx
