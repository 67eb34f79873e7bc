/*
 * Pins down the exact text that the number formatters write and the values and end positions that
 * the parser reads back. Small wrappers give each formatter a local buffer and return what it
 * wrote as a string, so most tests are tables of input and expected text. Besides ordinary
 * conversions they cover tiny capacities, widths at the limits of int, infinities and NaN. The
 * last test joins both halves by formatting doubles and parsing the text again.
 */
#include "engine/core/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace kvx {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The defaults mean no padding and no flags, so a table row can pass {} and a test sets just the
// flags it is about.
struct Flags {
  int width = 0;
  bool left = false, upper = false, plus = false, space = false, zero = false, alt = false;
};

// Formats into a buffer larger than the capacity it announces, so that a write past the capacity
// lands in memory the test can inspect.
std::string Fmt(double x, int precision, char conversion, Flags f = {}, int capacity = 64) {
  char buf[128];
  std::memset(buf, '#', sizeof buf);
  int pos = 0;
  FormatDouble(buf, &pos, x, precision, conversion, f.width, f.left, f.upper, f.plus, f.space,
               f.zero, f.alt, capacity);
  EXPECT_LE(pos, capacity);
  // Bytes between the end of the text and the capacity may hold leftovers and are not checked;
  // from the capacity on, the fill must be untouched.
  for (int i = std::max(pos, capacity); i < 128; ++i) EXPECT_EQ(buf[i], '#') << "wrote at " << i;
  return std::string(buf, static_cast<size_t>(pos));
}

TEST(FormatDoubleTest, Conversions) {
  Flags upper;
  upper.upper = true;
  // For g the precision counts places after the point, not significant digits: 1234567 at 4 keeps
  // all seven digits and 3.14159 becomes 3.1416. P picks its prefix after rounding, so 999.96 at
  // one place turns into 1000.0 and is shown as 1.0 k. The n conversion keeps the exponent a
  // multiple of three, as in 120.0e-6 for 0.00012. With f, 1e18 is still written out in full, but
  // 2e18 gets an exponent.
  struct Case {
    double x;
    int precision;
    char conversion;
    Flags flags;
    const char* text;
  } cases[] = {
      {3.14159, 4, 'g', {}, "3.1416"},
      {2.5, 4, 'g', {}, "2.5"},
      {100, 4, 'g', {}, "100"},
      {0.05, 4, 'g', {}, "5e-2"},
      {3e9, 4, 'g', {}, "3e9"},
      {0, 4, 'g', {}, "0"},
      {-0.5, 4, 'g', {}, "-0.5"},
      {1234567, 4, 'g', {}, "1234567"},
      {0.1, 4, 'g', {}, "0.1"},
      {0.05, 2, 'f', {}, "0.05"},
      {2e18, 2, 'f', {}, "2.00e18"},
      {1e18, 0, 'f', {}, "1000000000000000000"},
      {2.675, 2, 'f', {}, "2.67"},  // the stored value is 2.67499999...
      {0.0, 3, 'f', {}, "0.000"},
      {1e-300, 2, 'f', {}, "0.00"},
      {12346, 3, 'e', {}, "1.235e4"},
      {12346, 3, 'e', upper, "1.235E4"},
      {0.000123, 2, 'e', {}, "1.23e-4"},
      {9.9996, 3, 'e', {}, "1.000e1"},  // the carry moves the exponent on
      {1e300, 1, 'e', {}, "1.0e300"},
      {5e-324, 1, 'e', {}, "4.9e-324"},
      {1.7976931348623157e308, 3, 'e', {}, "1.798e308"},
      {1500, 1, 'P', {}, "1.5 k"},
      {0.002, 1, 'P', {}, "2.0 m"},
      {1.5, 1, 'P', {}, "1.5 "},
      {999.96, 1, 'P', {}, "1.0 k"},
      {4.7e-9, 2, 'P', {}, "4.70 n"},
      {1e27, 1, 'P', upper, "1.0e27"},  // outside the prefixes: n, lower case
      {12345, 2, 'n', {}, "12.35e3"},
      {0.00012, 1, 'n', {}, "120.0e-6"},
      {1500, 4, 'k', {}, "1500"},
      {15000, 4, 'k', {}, "15e3"},
      {0.001, 4, 'k', {}, "1e-3"},
      {0.5, 4, 'k', {}, "0.5"},
      {0, 4, 'k', {}, "0"},
      {123.25, 4, 'k', {}, "123.25"},
      {1e10, 4, 'K', {}, "1e10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fmt(c.x, c.precision, c.conversion, c.flags), c.text)
        << c.x << " /" << c.precision << c.conversion;
  }
}

// From precision 16 on the digits are the correctly rounded digits of the
// binary value (references: its exact decimal expansion), trailing zeros
// still dropped for g and k; below 16 the 1e-6 shortcut stands.
TEST(FormatDoubleTest, ExactDigitsFromPrecisionSixteen) {
  // The first two rows show both sides of the limit: 1 - 1e-6 keeps its digits at precision 17 but
  // prints as 1 at 15. In the k row the mantissa becomes an integer by moving the point 17 places,
  // so the exponent falls from 300 to 283.
  struct Case {
    double x;
    int precision;
    char conversion;
    const char* text;
  } cases[] = {
      {1 - 1e-6, 17, 'g', "0.99999899999999997"},  // 0.99999899999999997324...
      {1 - 1e-6, 15, 'g', "1"},
      {0.1 + 0.2, 17, 'g', "0.30000000000000004"},  // 0.30000000000000004440...
      {0.1 + 0.2, 16, 'g', "0.3"},                  // ...0000 after 16 places
      {0.1, 20, 'f', "0.10000000000000000555"},
      {M_PI, 16, 'e', "3.1415926535897931e0"},
      {9.9999999999999999e22, 17, 'e', "9.99999999999999916e22"},
      {1e23, 16, 'g', "9.9999999999999992e22"},  // the nearest double to 1e23
      {5e-324, 17, 'g', "4.94065645841246544e-324"},
      {2.5, 16, 'g', "2.5"},
      {0.0, 17, 'g', "0"},
      {1e300, 17, 'g', "1.00000000000000005e300"},
      {1e300, 17, 'k', "100000000000000005e283"},  // k: the shorter integer mantissa
      {12345.678, 17, 'n', "12.34567799999999988e3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fmt(c.x, c.precision, c.conversion), c.text) << c.x << " /" << c.precision;
  }
}

TEST(FormatDoubleTest, NonFiniteAndSigns) {
  Flags plus, plusUpper, space, width6, left6, upper;
  plus.plus = true;
  plusUpper.plus = plusUpper.upper = true;
  space.space = true;
  width6.width = 6;
  left6.width = 6;
  left6.left = true;
  upper.upper = true;
  // The plus and space flags put their character before a positive infinity, a negative one keeps
  // its minus, and NaN gets no sign at all.
  EXPECT_EQ(Fmt(kInf, 2, 'g', plusUpper), "+Inf");
  EXPECT_EQ(Fmt(kInf, 2, 'g', plus), "+inf");
  EXPECT_EQ(Fmt(-kInf, 2, 'g', plus), "-inf");
  EXPECT_EQ(Fmt(kInf, 2, 'g', space), " inf");
  EXPECT_EQ(Fmt(kNaN, 2, 'g', plusUpper), "NaN");
  EXPECT_EQ(Fmt(kNaN, 2, 'g', upper), "NaN");
  EXPECT_EQ(Fmt(kNaN, 2, 'g', {}), "nan");
  Flags zero6 = width6;
  zero6.zero = true;
  EXPECT_EQ(Fmt(kInf, 2, 'g', zero6), "   inf");  // no zero padding
  // Width and left alignment still apply to NaN: three letters and three spaces make six.
  EXPECT_EQ(Fmt(kNaN, 2, 'g', left6), "nan   ");
  EXPECT_EQ(Fmt(2.5, 2, 'g', plus), "+2.5");
  EXPECT_EQ(Fmt(2.5, 2, 'g', space), " 2.5");
}

TEST(FormatDoubleTest, WidthAndPadding) {
  Flags right8, left8, zero8, zeroPlus8, alt;
  right8.width = 8;
  left8.width = 8;
  left8.left = true;
  zero8.width = 8;
  zero8.zero = true;
  zeroPlus8 = zero8;
  zeroPlus8.plus = true;
  alt.alt = true;
  EXPECT_EQ(Fmt(3.5, 2, 'f', right8), "    3.50");
  EXPECT_EQ(Fmt(3.5, 2, 'f', left8), "3.50    ");
  // Zeros go between the sign and the digits, and the sign counts towards the width: one sign,
  // three zeros and four characters make eight.
  EXPECT_EQ(Fmt(-3.5, 2, 'f', zero8), "-0003.50");
  EXPECT_EQ(Fmt(3.5, 2, 'f', zeroPlus8), "+0003.50");
  EXPECT_EQ(Fmt(3.5, 1, 'f', zero8), "000003.5");
  // The alternate form keeps the decimal point even though no digit follows it.
  EXPECT_EQ(Fmt(2.0, 4, 'g', alt), "2.");
  // Right alignment needs the widened text to leave 2 bytes free.
  EXPECT_EQ(Fmt(3.5, 2, 'f', right8, 10), "    3.50");
  // The width of 8 plus 2 is 10, which a capacity of 9 cannot give, so the padding is dropped as a
  // whole and not shortened.
  EXPECT_EQ(Fmt(3.5, 2, 'f', right8, 9), "3.50");
}

TEST(FormatDoubleTest, SmallCapacity) {
  // Digits stop two bytes before the capacity.
  EXPECT_EQ(Fmt(123456, 0, 'f', {}, 5), "123");
  // The fraction is cut so that the exponent still fits.
  EXPECT_EQ(Fmt(1.23456789, 8, 'e', {}, 8), "1.23e0");
  // The eight characters of this text leave exactly two bytes of the ten free. At a capacity of 8
  // they cannot, and a single x replaces the number, so that no text with a cut exponent can be
  // mistaken for a value.
  EXPECT_EQ(Fmt(1.5e-100, 4, 'e', {}, 10), "1.5e-100");
  EXPECT_EQ(Fmt(1.5e-100, 4, 'e', {}, 8), "x");
  // Only four characters may be used here, so the fraction digit goes while the space and the
  // prefix, which carry the magnitude, stay.
  EXPECT_EQ(Fmt(1500, 1, 'P', {}, 6), "1. k");
  EXPECT_EQ(Fmt(1500, 1, 'P', {}, 1), "x");
  // With no capacity not even the x is written, and the position stays at 0.
  EXPECT_EQ(Fmt(1500, 1, 'P', {}, 0), "");
  // Earlier text in the buffer is kept when the number becomes "x".
  char buf[16] = "ab";
  // The position is both input and output: writing starts behind the two letters, and one x moves
  // it from 2 to 3.
  int pos = 2;
  FormatDouble(buf, &pos, 1e300, 6, 'e', 0, false, false, false, false, false, false, 8);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(pos)), "abx");
}

// Wraps FormatComplex as Fmt wraps FormatDouble, but checks the final position only; this buffer
// has no fill pattern to show stray writes.
std::string FmtComplex(double re, double im, int width, int precision, char conversion,
                       bool left = false, bool upper = false, char unit = 'i',
                       int capacity = 64) {
  char buf[128];
  int pos = 0;
  FormatComplex(buf, &pos, re, im, width, precision, conversion, left, upper, unit, false,
                false, false, capacity);
  EXPECT_LE(pos, capacity);
  return std::string(buf, static_cast<size_t>(pos));
}

// Widths and digit counts at the ends of the int range: the text is cut at
// the capacity, and nothing overflows on the way.
TEST(FormatDoubleTest, WidthsAtTheEndsOfTheIntRange) {
  Flags widest, widest_left, narrowest;
  widest.width = INT32_MAX;
  widest_left = widest;
  widest_left.left = true;
  narrowest.width = INT32_MIN;
  // Right alignment to this width can never fit, so the number comes out unpadded, as with any
  // width that is too large for the buffer.
  EXPECT_EQ(Fmt(1e308, 4, 'g', widest, 16), "1e308");
  // Left alignment acts differently: the number is written first and spaces follow up to the
  // capacity, here three characters and five spaces.
  EXPECT_EQ(Fmt(1.5, 1, 'f', widest_left, 8), "1.5     ");
  EXPECT_EQ(Fmt(kInf, 4, 'g', widest_left, 8), "inf     ");
  // A negative width, even the lowest int, which has no positive counterpart, adds no padding.
  EXPECT_EQ(Fmt(kInf, 4, 'g', narrowest, 8), "inf");
  EXPECT_EQ(Fmt(-2, 4, 'g', narrowest, 8), "-2");
  EXPECT_EQ(FmtComplex(1, 2, INT32_MIN, 4, 'g'), "1 +2i");
}

TEST(FormatComplexTest, Parts) {
  // Left alignment joins the parts without a gap; without it a space precedes the sign, as in the
  // rows with a width below.
  EXPECT_EQ(FmtComplex(1, 2, 0, 4, 'g', true), "1+2i");
  // The sign of the imaginary part serves as the joining sign, and the upper-case flag applies to
  // the unit letter too.
  EXPECT_EQ(FmtComplex(1, -2.5, 0, 4, 'g', true, true, 'j'), "1-2.5J");
  EXPECT_EQ(FmtComplex(1, 2, 10, 2, 'f'), "1.00 +2.00i");
  // The real part gets 4 columns and the imaginary part 5, so 1.0 is padded by one space and 2.0
  // by two.
  EXPECT_EQ(FmtComplex(1, 2, 11, 1, 'f'), " 1.0 +  2.0i");
  EXPECT_EQ(FmtComplex(1, kNaN, 0, 4, 'g', true), "1+nani");
  EXPECT_EQ(FmtComplex(kNaN, 0, 0, 4, 'g', true), "nan");
  // An imaginary part too small to change the real part is not shown.
  EXPECT_EQ(FmtComplex(1, 1e-20, 6, 4, 'g'), " 1    ");
  EXPECT_EQ(FmtComplex(1, 0, 0, 4, 'g', true), "1");
  // The full text 1+2i has four characters, but the imaginary part is left out as a whole when it
  // does not fit with room to spare.
  EXPECT_EQ(FmtComplex(1, 2, 0, 4, 'g', true, false, 'i', 4), "1");
}

// Runs one integer formatter through a plain function pointer and makes the same check for writes
// past the capacity as Fmt.
std::string FmtInt(void (*f)(char*, int*, int, int), int capacity = 64) {
  char buf[128];
  std::memset(buf, '#', sizeof buf);
  int pos = 0;
  f(buf, &pos, 0, capacity);
  EXPECT_LE(pos, capacity);
  for (int i = std::max(pos, capacity); i < 128; ++i) EXPECT_EQ(buf[i], '#');
  return std::string(buf, static_cast<size_t>(pos));
}

// A lambda without captures converts to a function pointer, which lets calls with different
// argument lists share one table. The expression refers to b, p and cap by name; rows with a
// literal capacity leave cap unused, hence the attribute.
#define INT_CASE(expr) [](char* b, int* p, int, [[maybe_unused]] int cap) { expr; }

TEST(FormatIntegerTest, Table) {
  // Zero with a minimum of 0 digits produces no digits and no prefix, only padding if there is a
  // width. The minimum counts digits without the sign, so -42 with 3 digits becomes -042. Unlike
  // FormatDouble, these functions use the capacity to the last byte: 123456 in 4 bytes gives 1234,
  // and right-aligned padding may take all the room and leave none for digits.
  struct Case {
    void (*f)(char*, int*, int, int);
    const char* text;
  } cases[] = {
      {INT_CASE(FormatHex(b, p, 255, 6, false, false, true, 0, cap)), "  0xff"},
      {INT_CASE(FormatHex(b, p, 255, 6, true, true, true, 0, cap)), "0xFF  "},
      {INT_CASE(FormatHex(b, p, 0, 0, false, false, true, 0, cap)), ""},
      {INT_CASE(FormatHex(b, p, 0, 0, false, false, true, 1, cap)), "0"},
      {INT_CASE(FormatHex(b, p, 0xBEEF, 0, false, false, false, 6, cap)), "00beef"},
      {INT_CASE(FormatHex64(b, p, 0xFFFFFFFFFFFFFFFFull, 0, false, true, false, 0, cap)),
       "FFFFFFFFFFFFFFFF"},
      {INT_CASE(FormatDecimal(b, p, 0, false, 3, false, false, false, 0, cap)), "   "},
      {INT_CASE(FormatDecimal(b, p, 0, false, 0, false, false, false, 1, cap)), "0"},
      {INT_CASE(FormatDecimal(b, p, -42, false, 5, false, false, false, 0, cap)), "  -42"},
      {INT_CASE(FormatDecimal(b, p, -42, false, 5, true, false, false, 3, cap)), "-042 "},
      {INT_CASE(FormatDecimal(b, p, 42, false, 0, false, true, false, 0, cap)), "+42"},
      {INT_CASE(FormatDecimal(b, p, 42, false, 0, false, false, true, 0, cap)), " 42"},
      {INT_CASE(FormatDecimal(b, p, -1, true, 0, false, false, false, 0, cap)), "4294967295"},
      {INT_CASE(FormatDecimal(b, p, INT32_MIN, false, 0, false, false, false, 0, cap)),
       "-2147483648"},
      {INT_CASE(FormatDecimal64(b, p, INT64_MIN, false, 0, false, false, false, 0, cap)),
       "-9223372036854775808"},
      {INT_CASE(FormatDecimal64(b, p, -1, true, 0, false, false, false, 0, cap)),
       "18446744073709551615"},
      {INT_CASE(FormatOctal(b, p, 7, 0, false, true, 0, cap)), "07"},
      {INT_CASE(FormatOctal(b, p, 8, 0, false, false, 0, cap)), "10"},
      {INT_CASE(FormatOctal(b, p, 8, 0, false, true, 0, cap)), "0010"},
      {INT_CASE(FormatOctal(b, p, 8, 0, false, true, 3, cap)), "0010"},
      {INT_CASE(FormatOctal64(b, p, 01777, 6, false, false, 0, cap)), "  1777"},
      {INT_CASE(FormatBinary(b, p, 5, 0, false, false, 0, cap)), "101"},
      {INT_CASE(FormatBinary(b, p, 5, 0, false, true, 0, cap)), "0b0101"},
      {INT_CASE(FormatBinary(b, p, 0, 0, false, true, 0, cap)), ""},
      {INT_CASE(FormatBinary64(b, p, 1ull << 40, 0, false, false, 0, cap)),
       "10000000000000000000000000000000000000000"},
      // Bounded: only the leading places that fit are written.
      {INT_CASE(FormatDecimal(b, p, 123456, false, 0, false, false, false, 0, 4)), "1234"},
      {INT_CASE(FormatDecimal(b, p, 5, false, 8, false, false, false, 0, 4)), "    "},
      {INT_CASE(FormatHex(b, p, 255, 0, false, false, true, 0, 3)), "0xf"},
      // Widths and digit counts at the top of the int range.
      {INT_CASE(FormatHex(b, p, 1, 0, false, false, true, INT32_MAX, 6)), "0x0000"},
      {INT_CASE(FormatDecimal(b, p, 7, false, INT32_MAX, false, false, false, 1, 5)), "     "},
      {INT_CASE(FormatDecimal(b, p, 7, false, INT32_MAX, true, false, false, 1, 5)), "7    "},
      {INT_CASE(FormatDecimal(b, p, -7, false, INT32_MIN, false, false, false, 1, cap)), "-7"},
      {INT_CASE(FormatOctal64(b, p, 8, INT32_MAX, true, false, INT32_MAX, 4)), "0000"},
      {INT_CASE(FormatDecimal64(b, p, -12, false, 0, false, false, false, 4, cap)), "-0012"},
  };
  for (const Case& c : cases) EXPECT_EQ(FmtInt(c.f), c.text);
}

TEST(ParseNumberTest, Table) {
  // Overflow and underflow count as success: 1e400 yields HUGE_VAL and 1e-400 yields zero.
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even neighbour
  // ending in 992. The end position is checked for failures too; for a lone sign after two spaces
  // it is 3.
  struct Case {
    const char* text;
    bool ok;
    double value;
    int end;
  } cases[] = {
      {"  -1.5e2x", true, -150, 8},
      {"e5", false, 0, 0},
      {"  +", false, 0, 3},
      {"\t42", true, 42, 3},
      {".5", true, 0.5, 2},
      {"-.25e-1", true, -0.025, 7},
      {"7.", true, 7, 2},
      {"1e", true, 1, 1},
      {"1e+3", true, 1000, 4},
      {"1ex", true, 1, 2},
      {"0.1", true, 0.1, 3},
      {"0.3", true, 0.3, 3},
      {"1e23", true, 1e23, 4},
      {"9007199254740993", true, 9007199254740992.0, 16},
      {"123456789012345678901234567890", true, 123456789012345678901234567890.0, 30},
      {"3.14159265358979323846264338", true, 3.14159265358979323846264338, 28},
      {"2.2250738585072014e-308", true, 2.2250738585072014e-308, 23},
      {"1.7976931348623157e308", true, 1.7976931348623157e308, 22},
      {"4.9406564584124654e-324", true, 4.9406564584124654e-324, 23},
      {"0.000001", true, 1e-6, 8},
      {"1e400", true, HUGE_VAL, 5},
      {"1e-400", true, 0.0, 6},
      {"1e99999999999", true, HUGE_VAL, 13},
      {"000000000000000000000000001.5", true, 1.5, 29},
  };
  for (const Case& c : cases) {
    // No row expects -7, so a parse that reports success without storing a value is caught.
    double v = -7;
    int pos = 0;
    EXPECT_EQ(ParseNumber(c.text, -1, &pos, &v), c.ok) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  double v = 0;
  // A null position is accepted and means reading from the start of the text.
  EXPECT_TRUE(ParseNumber("12345", 3, nullptr, &v));  // length bounds the text
  EXPECT_EQ(v, 123);
  int pos = 4;
  // Reading begins at index 4, behind the letters and the space, and ends at 7, the end of the
  // text.
  EXPECT_TRUE(ParseNumber("abc 2.5", -1, &pos, &v));
  EXPECT_EQ(v, 2.5);
  EXPECT_EQ(pos, 7);
}

// Seventeen significant digits written by FormatDouble read back exactly.
TEST(ParseNumberTest, RoundTripsFormattedValues) {
  const double values[] = {0.1,  0.3,  1.0 / 3, 2.0 / 3, M_PI, M_E, 1e23, 5e-324,
                           2.2250738585072014e-308, 1.7976931348623157e308, 123456789.123456789,
                           9007199254740993.0, 0.000123456789, 6.02214076e23, 1.602176634e-19};
  for (double x : values) {
    for (double s : {x, -x}) {
      // One digit before the point and 16 after it make the 17 significant digits that are enough
      // to identify any double.
      std::string text = Fmt(s, 16, 'e');
      double back = 0;
      int pos = 0;
      ASSERT_TRUE(ParseNumber(text.c_str(), -1, &pos, &back)) << text;
      EXPECT_EQ(back, s) << text;
      EXPECT_EQ(pos, static_cast<int>(text.size()));
    }
  }
  // A deterministic sweep over many magnitudes.
  uint64_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned arithmetic wraps by definition, so this generator yields the same sequence on every
    // run and a failure can be repeated.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The mask clears the sign and the lowest exponent bit. The exponent field is then at most
    // 0x7FE, so the pattern is never an infinity or a NaN.
    uint64_t bits = (state >> 1) & 0x7FEFFFFFFFFFFFFFull;
    double x;
    // Copying the bytes reads the pattern as a double without breaking the aliasing rules.
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    std::string text = Fmt(x, 16, 'e');
    double back = 0;
    ASSERT_TRUE(ParseNumber(text.c_str(), -1, nullptr, &back));
    // ASSERT ends the sweep at the first mismatch instead of reporting thousands of them.
    ASSERT_EQ(back, x) << text;
  }
}

}  // namespace
}  // namespace kvx
