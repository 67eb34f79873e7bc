// The format built-in, continued fractions, rational text and rat.
#include "engine/textio/number_format_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/named_args.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "tests/engine/textio/textio_test_fixture.h"

namespace kvx {
namespace {

// Pushes the words in order, so the last one is on top, and passes their number as the input
// count. An empty list therefore makes the plain call with no arguments, which sets short fixed
// format.
int Format(EngineContext* ctx, std::vector<const char*> words) {
  for (const char* w : words) EXPECT_EQ(PushText(ctx, -1, w), kOk);
  return BuiltinFormat(ctx, static_cast<int>(words.size()), 0, 0);
}

// One call and the display settings it must leave behind: the conversion letter and the digit
// count.
struct FormatCase {
  std::vector<const char*> words;
  char letter;
  int32_t digits;
};

TEST(FormatBuiltin, SetsLetterAndDigits) {
  // The second word picks the letter and the first the digit count: long gives 15 digits and long
  // e gives 'e' with 15. The eng style is 'n' after short and long, but bank eng ends up as plain
  // 'e' with 2 digits.
  const std::vector<FormatCase> cases = {
      {{}, 'f', 4},          {{"short"}, 'f', 4},        {{"short", "e"}, 'e', 4},
      {{"short", "g"}, 'g', 4}, {{"short", "eng"}, 'n', 4}, {{"long"}, 'f', 15},
      {{"long", "e"}, 'e', 15}, {{"long", "g"}, 'g', 15},  {{"long", "eng"}, 'n', 15},
      {{"int"}, 'd', 0},     {{"int", "u"}, 'u', 0},     {{"int", "o"}, 'o', 0},
      {{"int", "x"}, 'x', 0}, {{"int", "b"}, 'b', 0},    {{"int", "d"}, 'd', 0},
      {{"bank"}, 'F', 2},    {{"bank", "e"}, 'e', 2},    {{"bank", "g"}, 'g', 2},
      {{"bank", "eng"}, 'e', 2}, {{"rat"}, '/', 4},      {{"+"}, '+', 4},
  };
  TextioFixture fx;
  for (const FormatCase& c : cases) {
    // No case expects '?' or -1, so a call that leaves either field alone fails here instead of
    // passing on the value set by the case before it.
    fx.ctx->display.letter = '?';
    fx.ctx->display.digits = -1;
    ASSERT_EQ(Format(fx.ctx, c.words), kOk);
    EXPECT_EQ(fx.ctx->display.letter, c.letter) << c.letter;
    EXPECT_EQ(fx.ctx->display.digits, c.digits) << c.letter;
    // The words are consumed and, with 0 outputs requested, nothing is pushed in their place.
    EXPECT_EQ(fx.ctx->descriptor_top, 0);
  }
}

TEST(FormatBuiltin, LongEThenPlainFormatGoesBackToShortFixed) {
  TextioFixture fx;
  // A new context starts with 'g', so the 'f' checked at the end can only come from the format
  // calls.
  EXPECT_EQ(fx.ctx->display.letter, 'g');
  ASSERT_EQ(Format(fx.ctx, {}), kOk);
  ASSERT_EQ(Format(fx.ctx, {"long", "e"}), kOk);
  ASSERT_EQ(Format(fx.ctx, {}), kOk);
  EXPECT_EQ(fx.ctx->display.letter, 'f');
  EXPECT_EQ(fx.ctx->display.digits, 4);
}

TEST(FormatBuiltin, LooseCompactAndImaginaryUnitKeepTheLetter) {
  TextioFixture fx;
  ASSERT_EQ(Format(fx.ctx, {"long"}), kOk);
  ASSERT_EQ(Format(fx.ctx, {"loose"}), kOk);
  // The flag is stored as 0 for loose and -1 for compact.
  EXPECT_EQ(fx.ctx->display.loose, 0);
  ASSERT_EQ(Format(fx.ctx, {"compact"}), kOk);
  EXPECT_EQ(fx.ctx->display.loose, -1);
  ASSERT_EQ(Format(fx.ctx, {"i"}), kOk);
  EXPECT_EQ(fx.ctx->display.imaginary, 'i');
  ASSERT_EQ(Format(fx.ctx, {"j"}), kOk);
  EXPECT_EQ(fx.ctx->display.imaginary, 'j');
  // The letter and digits set by long have survived the four calls that followed it.
  EXPECT_EQ(fx.ctx->display.letter, 'f');
  EXPECT_EQ(fx.ctx->display.digits, 15);
}

TEST(FormatBuiltin, UnknownWordsAreRefusedAndChangeNothing) {
  // The lists are wrong in different ways: a second word that does not belong to the first, wrong
  // case, a doubled letter, one word too many, and a word longer than the known ones.
  const std::vector<std::vector<const char*>> bad = {
      {"short", "x"}, {"int", "q"},     {"compact", "loose"}, {"Short"},
      {"i", "e"},     {"int", "dd"},    {"rat", "e"},         {"bank", "d"},
      {"verylongword"}, {"long", "e", "g"},
  };
  TextioFixture fx;
  for (const auto& words : bad) {
    // Both stack tops go back to zero, so words left behind by a refused call do not pile up under
    // the next case.
    fx.ctx->descriptor_top = 0;
    fx.ctx->data_top = 0;
    EXPECT_EQ(Format(fx.ctx, words), kErrUnknownOpt) << words[0];
    // These are the values of a new context. The context is shared by the whole loop, so a setting
    // changed by one refused call would also show up in the cases after it.
    EXPECT_EQ(fx.ctx->display.letter, 'g');
    EXPECT_EQ(fx.ctx->display.digits, 4);
  }
  fx.ctx->descriptor_top = 0;
  fx.ctx->data_top = 0;
  // A number in place of a word is a type error, not an unknown option.
  ASSERT_EQ(PushReal(fx.ctx, 1), kOk);
  EXPECT_EQ(BuiltinFormat(fx.ctx, 1, 0, 0), kErrWrongType);
}

// The numerator carries the sign, as in -3/4. Infinity is written as 1/0 or -1/0, so dividing the
// two parts gives the input back.
struct FractionCase {
  double x, tol;
  double num, den;
};

TEST(ContinuedFraction, FindsTheFirstConvergentWithinTolerance) {
  const double pi = std::acos(-1.0);
  // The convergents of pi are 3, 22/7, 333/106 and 355/113, with errors of about 0.14, 0.0013,
  // 0.00008 and 0.0000003. A tolerance of 1 therefore stops at 3, 0.01 stops at 22/7, and 1e-6 *
  // pi passes over 333/106 and stops at 355/113. With tolerance 0, the inputs 5 and 0.5 end by
  // themselves because their expansions are finite.
  const std::vector<FractionCase> cases = {
      {0.75, 1e-6, 3, 4},       {-0.75, 1e-6, -3, 4},    {0, 1e-6, 0, 1},
      {pi, 1e-6 * pi, 355, 113}, {pi, 0.01, 22, 7},       {pi, 1, 3, 1},
      {5, 0, 5, 1},             {0.5, 0, 1, 2},          {1.0 / 3, 1e-9, 1, 3},
      {INFINITY, 1e-6, 1, 0},   {-INFINITY, 1e-6, -1, 0},
  };
  for (const FractionCase& c : cases) {
    double terms[kRatTerms];
    // No case expects -99, so an output that is left unwritten is noticed.
    double num = -99, den = -99;
    ContinuedFraction(c.x, c.tol, &num, &den, terms, kRatTerms);
    EXPECT_EQ(num, c.num) << c.x << " tol " << c.tol;
    EXPECT_EQ(den, c.den) << c.x << " tol " << c.tol;
  }
  // There is room for two terms only. The expansion of pi begins 3, 7, and 3 + 1/7 is 22/7.
  double terms[2];
  double num, den;
  ContinuedFraction(pi, 0, &num, &den, terms, 2);  // stops at the term limit: 22/7
  EXPECT_EQ(num, 22);
  EXPECT_EQ(den, 7);
  ContinuedFraction(NAN, 1e-6, &num, &den, terms, 2);
  // Only the quotient is checked, so the test does not fix which of the two parts carries the NaN.
  EXPECT_TRUE(std::isnan(num / den));
}

struct RationalCase {
  double re, im;
  bool space;
  char unit;
  std::string expected;
};

TEST(FormatRational, WritesRealAndImaginaryFractions) {
  // A denominator of 1 is left out, and a zero part is dropped unless both are zero. The unit
  // follows the numerator, as in 1j/2. With space set, a non-negative real part gets a blank where
  // the minus sign would stand, so 1/2 and -1/2 line up; a purely imaginary value gets no blank.
  const std::vector<RationalCase> cases = {
      {0.75, 0.5, false, 'j', "3/4+1j/2"},  {0.5, 0.25, false, 'i', "1/2+1i/4"},
      {-0.75, -0.5, false, 'j', "-3/4-1j/2"}, {0, 0, false, 'j', "0"},
      {0, 0.5, true, 'j', "1j/2"},           {0, -2, false, 'j', "-2j"},
      {0.5, 0, true, 'j', " 1/2"},           {-0.5, 0, true, 'j', "-1/2"},
      {3, 0, false, 'j', "3"},               {INFINITY, 0, false, 'j', "Inf"},
  };
  TextioFixture fx;
  for (const RationalCase& c : cases) {
    fx.ctx->display.imaginary = static_cast<uint8_t>(c.unit);
    char buffer[64];
    // The position is both input and output: text starts at this offset, and afterwards it gives
    // the length used to build the string.
    int position = 0;
    FormatRational(fx.ctx, buffer, &position, c.re, c.im, -1, c.space, sizeof buffer);
    EXPECT_EQ(std::string(buffer, position), c.expected);
  }
  // The full text 3/4+1j/2 needs 8 characters, so it cannot fit in these 5.
  char tiny[5];
  int position = 0;
  FormatRational(fx.ctx, tiny, &position, 0.75, 0.5, -1, false, sizeof tiny);
  EXPECT_LE(position, 5);  // nothing written past the buffer (checked by the sanitizer)
}

class RatTest : public ::testing::Test {
 protected:
  // Copies a value out of the stack; depth 0 is the top. The count is widened to 64 bits before
  // multiplying.
  std::vector<double> Top(int depth) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    EXPECT_EQ(GetMatrix(fx.ctx, depth, &rows, &cols, &re, nullptr), kOk);
    return std::vector<double>(re, re + int64_t{rows} * cols);
  }
  // The push reserves a 1 by n matrix and hands back its storage, which is filled afterwards.
  void Row(std::vector<double> v) {
    double* re = nullptr;
    ASSERT_EQ(PushMatrix(fx.ctx, 1, static_cast<int32_t>(v.size()), &re, nullptr), kOk);
    std::copy(v.begin(), v.end(), re);
  }
  // A value takes three descriptor words, so the word count is divided by 3.
  int Depth() { return fx.ctx->descriptor_top / 3; }
  TextioFixture fx;
};

TEST_F(RatTest, OneOutputReplacesEachElement) {
  const double pi = std::acos(-1.0);
  // The magnitudes add up to about 3.89, which makes the tolerance about 3.9e-6. That is below the
  // error of 333/106 and above that of 355/113.
  Row({0.75, pi, 0});
  ASSERT_EQ(BuiltinRat(fx.ctx, 1, 1, 0), kOk);
  ASSERT_EQ(Depth(), 1);
  // Default tolerance: 1e-6 times the sum of magnitudes.
  EXPECT_EQ(Top(0), (std::vector<double>{0.75, 355.0 / 113, 0}));
}

TEST_F(RatTest, TwoOutputsGiveNumeratorsOnTopOfDenominators) {
  // Zero is written as 0/1, which is why the last denominator is 1 and not 0.
  Row({0.75, 0.5, 0});
  ASSERT_EQ(BuiltinRat(fx.ctx, 1, 2, 0), kOk);
  ASSERT_EQ(Depth(), 2);
  EXPECT_EQ(Top(0), (std::vector<double>{3, 1, 0}));
  EXPECT_EQ(Top(1), (std::vector<double>{4, 2, 1}));
}

TEST_F(RatTest, ToleranceAsSecondInputOrNamedArgument) {
  const double pi = std::acos(-1.0);
  Row({pi});
  ASSERT_EQ(PushReal(fx.ctx, 0.01), kOk);
  ASSERT_EQ(BuiltinRat(fx.ctx, 2, 1, 0), kOk);
  EXPECT_EQ(Top(0), (std::vector<double>{22.0 / 7}));
  fx.ctx->descriptor_top = 0;
  fx.ctx->data_top = 0;
  Row({pi});
  ASSERT_EQ(PushNamedArgMarker(fx.ctx, fx.ctx->standard_name_ids[kStdNameTol]), kOk);
  // The marker and its value count as two inputs, so one matrix with a named tolerance is called
  // with 3.
  ASSERT_EQ(PushReal(fx.ctx, 0.01), kOk);
  ASSERT_EQ(BuiltinRat(fx.ctx, 3, 2, 0), kOk);
  ASSERT_EQ(Depth(), 2);
  EXPECT_EQ(Top(0), (std::vector<double>{22}));
  EXPECT_EQ(Top(1), (std::vector<double>{7}));
}

TEST_F(RatTest, IntegerInputIsConvertedAndComplexLosesItsImaginaryPart) {
  uint8_t* d = nullptr;
  const int32_t dims[2] = {1, 2};
  ASSERT_EQ(PushIntArray(fx.ctx, 2, dims, 1, false, &d), kOk);
  d[0] = 3;
  d[1] = 0xFE;  // -2
  ASSERT_EQ(BuiltinRat(fx.ctx, 1, 1, 0), kOk);
  EXPECT_EQ(Top(0), (std::vector<double>{3, -2}));
  fx.ctx->descriptor_top = 0;
  fx.ctx->data_top = 0;
  ASSERT_EQ(PushComplex(fx.ctx, 0.25, 1), kOk);
  ASSERT_EQ(BuiltinRat(fx.ctx, 1, 1, 0), kOk);
  // The pointer starts out non-null, so the check proves that the call stored a null for a real
  // matrix.
  double* im = reinterpret_cast<double*>(1);
  ASSERT_EQ(GetMatrix(fx.ctx, 0, nullptr, nullptr, nullptr, &im), kOk);
  EXPECT_EQ(im, nullptr);
  EXPECT_EQ(Top(0), (std::vector<double>{0.25}));
}

TEST_F(RatTest, ArgumentErrors) {
  EXPECT_EQ(BuiltinRat(fx.ctx, 0, 1, 0), kErrTooFewArgin);
  Row({1});
  ASSERT_EQ(PushReal(fx.ctx, 1), kOk);
  ASSERT_EQ(PushReal(fx.ctx, 1), kOk);
  EXPECT_EQ(BuiltinRat(fx.ctx, 3, 1, 0), kErrTooManyArgin);
  fx.ctx->descriptor_top = 0;
  fx.ctx->data_top = 0;
  Row({1});
  // A name that is known to the engine but is not an option of rat is refused as well.
  ASSERT_EQ(PushNamedArgMarker(fx.ctx, fx.ctx->standard_name_ids[kStdNameFd]), kOk);
  ASSERT_EQ(PushReal(fx.ctx, 1), kOk);
  EXPECT_EQ(BuiltinRat(fx.ctx, 3, 1, 0), kErrUnknownNamedArg);
  fx.ctx->descriptor_top = 0;
  fx.ctx->data_top = 0;
  Row({1});
  // A tolerance given by position and again by name is one argument too many.
  ASSERT_EQ(PushReal(fx.ctx, 1), kOk);
  ASSERT_EQ(PushNamedArgMarker(fx.ctx, fx.ctx->standard_name_ids[kStdNameTol]), kOk);
  ASSERT_EQ(PushReal(fx.ctx, 1), kOk);
  EXPECT_EQ(BuiltinRat(fx.ctx, 4, 1, 0), kErrTooManyArgin);
}

}  // namespace
}  // namespace kvx
