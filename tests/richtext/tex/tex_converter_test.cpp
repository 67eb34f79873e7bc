/*
 * Converts TeX snippets to MathML and compares the text, the return code or the sequence of writer
 * calls with fixed expectations. The table-driven tests go through one helper, which runs the
 * converter with the 8-bit reader and the default writer over a buffer of 16-bit units and then
 * takes the UTF-8 result out of that same buffer. The buffer therefore has to hold working data,
 * MathML and UTF-8 text, which is what the tests with small buffers probe. Other tests call the
 * converter directly, to use the 16-bit reader, NUL-terminated input or a recording writer, and
 * one drives the default writer without any converter. The last test feeds generated texts through
 * the helper and checks only general properties of the outcome.
 */
#include "richtext/tex/tex_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/tex/mathml_writer.h"

namespace kvx {
namespace {

struct Result {
  // 0 on success, a positive converter code when the conversion fails, and a negated code when
  // only the step to UTF-8 fails. The sign lets a test tell which of the two stages ran out of
  // room.
  int code;
  std::string mathml;
};

// Converts 8-bit text with the default writer and flags 7 in a buffer of
// `units`, and gives the UTF-8 MathML.
Result Convert(const std::string& tex, int32_t units = 4096, uint32_t flags = kTexDefaultFlags) {
  std::vector<char16_t> buffer(static_cast<size_t>(units));
  const int rc = ConvertTexToMathML(tex.data(), static_cast<int32_t>(tex.size()), &ReadTex8,
                                    &WriteMathML, nullptr, flags, buffer.data(), units);
  if (rc != kTexOk) return {rc, ""};
  const char* text = nullptr;
  int32_t length = 0;
  // Asked for only after a successful conversion, since the output is read back from the buffer
  // that the conversion filled.
  const int u = GetMathMLOutputUtf8(buffer.data(), &text, &length);
  if (u != kTexOk) return {-u, ""};
  // The text is copied here because the buffer it was produced in is destroyed when the function
  // returns.
  return {0, std::string(text, static_cast<size_t>(length))};
}

struct Case {
  const char* tex;
  const char* mathml;  // null: checked apart
};

// The text converts, to `mathml` when given.
void ExpectMathML(const char* tex, const char* mathml) {
  const Result r = Convert(tex);
  EXPECT_EQ(r.code, 0) << tex;
  if (mathml != nullptr) {
    EXPECT_EQ(r.mathml, mathml) << tex;
  }
}
// For tables that assemble their expected text as std::string. The pointer passed on is not null,
// so the text is compared in each of these cases.
void ExpectMathML(const char* tex, const std::string& mathml) { ExpectMathML(tex, mathml.c_str()); }

// A plain parenthesis is written with stretchy="false", while one that follows \left or \right has
// no such attribute. The delimiter table relies on this difference to tell "(x)" from "\\left( x
// \\right)".
constexpr const char* kParen = "<mo stretchy=\"false\">(</mo>";
constexpr const char* kClose = "<mo stretchy=\"false\">)</mo>";

TEST(TexConverter, OperandsAndOperators) {
  const std::string group = std::string("<mrow>") + kParen + "<mi>x</mi>" + kClose + "</mrow>";
  const Case cases[] = {
      {"x", "<mi>x</mi>"},
      {"12.5", "<mn>12.5</mn>"},
      {"12 34", "<mn>1234</mn>"},
      {"x_1 2", "<mrow><msub><mi>x</mi><mn>1</mn></msub><mo>&it;</mo><mn>2</mn></mrow>"},
      {"ab", "<mrow><mi>a</mi><mo>&it;</mo><mi>b</mi></mrow>"},
      {"a b", "<mrow><mi>a</mi><mo>&it;</mo><mi>b</mi></mrow>"},
      {"abc", "<mrow><mi>a</mi><mo>&it;</mo><mi>b</mi><mo>&it;</mo><mi>c</mi></mrow>"},
      {"a+b+c", "<mrow><mi>a</mi><mo>+</mo><mi>b</mi><mo>+</mo><mi>c</mi></mrow>"},
      {"a+b-c", "<mrow><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow><mo>-</mo><mi>c</mi></mrow>"},
      {"a=b", "<mrow><mi>a</mi><mo>=</mo><mi>b</mi></mrow>"},
      {"a:=b", "<mrow><mi>a</mi><mo>:=</mo><mi>b</mi></mrow>"},
      {"a<=b", "<mrow><mi>a</mi><mo>&lt;=</mo><mi>b</mi></mrow>"},
      {"a>b", "<mrow><mi>a</mi><mo>&gt;</mo><mi>b</mi></mrow>"},
      {"-x", "<mrow><mo>-</mo><mi>x</mi></mrow>"},
      {"a+", "<mrow><mi>a</mi><mo>+</mo><none/></mrow>"},
      {"a/b", "<mrow><mi>a</mi><mo>/</mo><mi>b</mi></mrow>"},
      {"a/b/c", "<mrow><mrow><mi>a</mi><mo>/</mo><mi>b</mi></mrow><mo>/</mo><mi>c</mi></mrow>"},
      {"a*b*c", "<mrow><mi>a</mi><mo>*</mo><mi>b</mi><mo>*</mo><mi>c</mi></mrow>"},
      {"a+b*c", "<mrow><mi>a</mi><mo>+</mo><mrow><mi>b</mi><mo>*</mo><mi>c</mi></mrow></mrow>"},
      {"a,b;c", "<mrow><mrow><mi>a</mi><mo>,</mo><mi>b</mi></mrow><mo>;</mo><mi>c</mi></mrow>"},
      {"a \\not= b", "<mrow><mi>a</mi><mo>\xE2\x89\xA0</mo><mi>b</mi></mrow>"},
      {"x \\leq y", "<mrow><mi>x</mi><mo>\xE2\x89\xA4</mo><mi>y</mi></mrow>"},
      {"a\\cdot b", "<mrow><mi>a</mi><mo>\xE2\x8B\x85</mo><mi>b</mi></mrow>"},
      {"\\pm x", "<mrow><mo>\xC2\xB1</mo><mi>x</mi></mrow>"},
      {"\\bigtriangleup", "<mi>\xE2\x96\xB3</mi>"},
      {"\\sin x", "<mrow><mi>sin</mi><mo>&af;</mo><mi>x</mi></mrow>"},
      {"\\sin 2x", "<mrow><mi>sin</mi><mo>&af;</mo><mrow><mn>2</mn><mo>&it;</mo><mi>x</mi></mrow></mrow>"},
      {"\\sin x + y",
       "<mrow><mrow><mi>sin</mi><mo>&af;</mo><mi>x</mi></mrow><mo>+</mo><mi>y</mi></mrow>"},
      {"f(x)", nullptr},
      {"\\hbox{a b}", "<mtext>a b</mtext>"},
      {"\\hbox{\"<\\x>\"}", "<mtext>&quot;&lt;\\x&gt;&quot;</mtext>"},
  };
  for (const Case& c : cases) ExpectMathML(c.tex, c.mathml);
  // The same bracket group follows a letter and a number: after f it is an argument, joined with
  // &af;, and after 2 it is a factor, joined with &it;. Both expected texts need the shared group
  // string, so the table leaves this entry null and it is compared here.
  EXPECT_EQ(Convert("f(x)").mathml, "<mrow><mi>f</mi><mo>&af;</mo>" + group + "</mrow>");
  EXPECT_EQ(Convert("2(x)").mathml, "<mrow><mn>2</mn><mo>&it;</mo>" + group + "</mrow>");
}

TEST(TexConverter, GreekLettersAndSymbols) {
  // Expected symbols are spelled as UTF-8 bytes, so these cases also check the step from 16-bit
  // units to UTF-8. Two control words in a row multiply just as two letters do.
  const Case cases[] = {
      {"\\alpha", "<mi>\xCE\xB1</mi>"},
      {"\\Omega", "<mi>\xCE\xA9</mi>"},
      {"\\varphi", "<mi>\xCF\x86</mi>"},
      {"\\infty", "<mi>\xE2\x88\x9E</mi>"},
      {"\\partial", "<mi>\xE2\x88\x82</mi>"},
      {"\\|", "<mi>\xE2\x80\x96</mi>"},
      {"\\alpha\\beta", "<mrow><mi>\xCE\xB1</mi><mo>&it;</mo><mi>\xCE\xB2</mi></mrow>"},
  };
  for (const Case& c : cases) ExpectMathML(c.tex, c.mathml);
}

TEST(TexConverter, FractionsRootsAndAccents) {
  // An argument without braces is a single token, so "\\frac12" is 1 over 2 and not 12 over
  // something. \over and \atop instead split everything in their group, or the whole formula when
  // there are no braces. The index of \root runs up to \of, which is why "n+1" needs no braces,
  // and it is written after the radicand although it comes first in the input.
  const Case cases[] = {
      {"\\frac12", "<mfrac><mn>1</mn><mn>2</mn></mfrac>"},
      {"\\frac{1}{2}", "<mfrac><mn>1</mn><mn>2</mn></mfrac>"},
      {"\\frac a{b+c}", "<mfrac><mi>a</mi><mrow><mi>b</mi><mo>+</mo><mi>c</mi></mrow></mfrac>"},
      {"\\frac{a}b", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
      {"\\frac\\alpha2", "<mfrac><mi>\xCE\xB1</mi><mn>2</mn></mfrac>"},
      {"{a \\over b}", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
      {"a \\over b", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
      {"x+{a \\over b}", "<mrow><mi>x</mi><mo>+</mo><mfrac><mi>a</mi><mi>b</mi></mfrac></mrow>"},
      {"a \\atop b", "<mtable><mtr><mtd><mi>a</mi></mtd></mtr><mtr><mtd><mi>b</mi></mtd></mtr></mtable>"},
      {"2\\frac12", "<mrow><mn>2</mn><mo>&it;</mo><mfrac><mn>1</mn><mn>2</mn></mfrac></mrow>"},
      {"\\sqrt x", "<msqrt><mi>x</mi></msqrt>"},
      {"\\sqrt{x+1}", "<msqrt><mrow><mi>x</mi><mo>+</mo><mn>1</mn></mrow></msqrt>"},
      {"\\root 3 \\of x", "<mroot><mi>x</mi><mn>3</mn></mroot>"},
      {"\\root n+1 \\of {a}", "<mroot><mi>a</mi><mrow><mi>n</mi><mo>+</mo><mn>1</mn></mrow></mroot>"},
      {"\\vec v", "<mover><mi>v</mi><mo>&RightArrow;</mo></mover>"},
      {"\\hat x", "<mover><mi>x</mi><mo stretchy=\"false\">^</mo></mover>"},
      {"\\acute e", "<mover><mi>e</mi><mo>\xC2\xB4</mo></mover>"},
      {"\\underline{ab}",
       "<munder><mrow><mi>a</mi><mo>&it;</mo><mi>b</mi></mrow><mo>&UnderBar;</mo></munder>"},
  };
  for (const Case& c : cases) ExpectMathML(c.tex, c.mathml);
}

TEST(TexConverter, Scripts) {
  const Case cases[] = {
      {"x^2", "<msup><mi>x</mi><mn>2</mn></msup>"},
      {"x_1^2", "<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup>"},
      {"x^2_1", "<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup>"},
      {"x\\sb 1\\sp 2", "<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup>"},
      {"x^{a+b}", "<msup><mi>x</mi><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow></msup>"},
      {"x_{i}^{2}", "<msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup>"},
      {"x_{i}'", "<msubsup><mi>x</mi><mi>i</mi><mi>'</mi></msubsup>"},
      {"x^{2}_{i}", "<msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup>"},
      {"x''", "<msup><mi>x</mi><mi>''</mi></msup>"},
      {"x_1'", "<msubsup><mi>x</mi><mn>1</mn><mi>'</mi></msubsup>"},
      {"x_1''", "<msubsup><mi>x</mi><mn>1</mn><mi>''</mi></msubsup>"},
      {"^2", "<msup><none/><mn>2</mn></msup>"},
      {"x^2 y^3", "<mrow><msup><mi>x</mi><mn>2</mn></msup><mo>&it;</mo><msup><mi>y</mi><mn>3</mn></msup></mrow>"},
      {"a+b^2", "<mrow><mi>a</mi><mo>+</mo><msup><mi>b</mi><mn>2</mn></msup></mrow>"},
      {"x^\\alpha", "<msup><mi>x</mi><mi>\xCE\xB1</mi></msup>"},
      {"{a}^2", "<msup><mi>a</mi><mn>2</mn></msup>"},
      {"\\frac12^2", "<msup><mfrac><mn>1</mn><mn>2</mn></mfrac><mn>2</mn></msup>"},
      {"\\sum_{i=1}^n",
       "<msubsup><mrow><mo>\xE2\x88\x91</mo></mrow><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow>"
       "<mi>n</mi></msubsup>"},
      {"\\int x", "<mrow><mo>\xE2\x88\xAB</mo><mi>x</mi></mrow>"},
  };
  for (const Case& c : cases) ExpectMathML(c.tex, c.mathml);
}

TEST(TexConverter, Delimiters) {
  const std::string p = kParen, q = kClose;
  const struct {
    const char* tex;
    std::string mathml;
  } cases[] = {
      {"(a,b)", "<mrow>" + p + "<mrow><mi>a</mi><mo>,</mo><mi>b</mi></mrow>" + q + "</mrow>"},
      {"()", "<mrow>" + p + "<none/>" + q + "</mrow>"},
      {"x)", "<mrow><none/><mi>x</mi>" + q + "</mrow>"},
      {"[x)", "<mrow><mo stretchy=\"false\">[</mo><mi>x</mi>" + q + "</mrow>"},
      {"\\{x\\}", "<mrow><mo stretchy=\"false\">{</mo><mi>x</mi><mo stretchy=\"false\">}</mo></mrow>"},
      {"((x))", "<mrow>" + p + "<mrow>" + p + "<mi>x</mi>" + q + "</mrow>" + q + "</mrow>"},
      {"(x)^2", "<msup><mrow>" + p + "<mi>x</mi>" + q + "</mrow><mn>2</mn></msup>"},
      {"\\left( x \\right)", "<mrow><mo>(</mo><mi>x</mi><mo>)</mo></mrow>"},
      {"\\left. x \\right|", "<mrow><none/><mi>x</mi><mo>|</mo></mrow>"},
      {"\\left< x \\right>", "<mrow><mo>&lang;</mo><mi>x</mi><mo>&rang;</mo></mrow>"},
      {"\\left\\{ x \\right/", "<mrow><mo>{</mo><mi>x</mi><mo stretchy=\"true\">/</mo></mrow>"},
      {"\\left\\backslash x \\right.", "<mrow><mo stretchy=\"true\">\\</mo><mi>x</mi><none/></mrow>"},
      {"f\\left(x\\right)",
       "<mrow><mi>f</mi><mo>&af;</mo><mrow><mo>(</mo><mi>x</mi><mo>)</mo></mrow></mrow>"},
  };
  for (const auto& c : cases) ExpectMathML(c.tex, c.mathml);
}

TEST(TexConverter, Matrices) {
  // A \cr at the very end adds no row, but an & at the end does add an empty cell, so
  // "\\matrix{1&}" has two cells. An empty matrix still has one row with one cell. As with \frac,
  // a lone token such as the x in "\\bmatrix x" can stand for the braced body.
  const Case cases[] = {
      {"\\pmatrix{a & b \\cr c & d}",
       "<mfenced><mtable><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd></mtr>"
       "<mtr><mtd><mi>c</mi></mtd><mtd><mi>d</mi></mtd></mtr></mtable></mfenced>"},
      {"\\pmatrix{a \\cr b \\cr}",
       "<mfenced><mtable><mtr><mtd><mi>a</mi></mtd></mtr><mtr><mtd><mi>b</mi></mtd></mtr>"
       "</mtable></mfenced>"},
      {"\\pmatrix{}", "<mfenced><mtable><mtr><mtd><none/></mtd></mtr></mtable></mfenced>"},
      {"\\matrix{1&}", "<mtable><mtr><mtd><mn>1</mn></mtd><mtd><none/></mtd></mtr></mtable>"},
      {"\\bmatrix x",
       "<mfenced open=\"[\" close=\"]\"><mtable><mtr><mtd><mi>x</mi></mtd></mtr></mtable></mfenced>"},
      {"\\Bmatrix{x+1}",
       "<mfenced open=\"{\" close=\"}\"><mtable><mtr><mtd><mrow><mi>x</mi><mo>+</mo><mn>1</mn>"
       "</mrow></mtd></mtr></mtable></mfenced>"},
      {"\\vmatrix{x}", "<mfenced open=\"|\" close=\"|\"><mtable><mtr><mtd><mi>x</mi></mtd></mtr></mtable></mfenced>"},
      {"\\Vmatrix{x}",
       "<mfenced open=\"&Vert;\" close=\"&Vert;\"><mtable><mtr><mtd><mi>x</mi></mtd></mtr></mtable></mfenced>"},
  };
  for (const Case& c : cases) ExpectMathML(c.tex, c.mathml);
}

TEST(TexConverter, FontsColoursAndDollars) {
  // A font or colour set inside braces ends with them, so in "{\\bf a}b" the b carries no
  // attribute. Colour is written where it changes: for "\\color{blue} a+b" it stands once on the
  // row and not again on the children. The TeX name green is written as lime, and orange, which
  // gets no name in the output, as a hex value. Blanks after the closing dollar are accepted.
  const Case cases[] = {
      {"\\bf x", "<mi mathvariant=\"bold\">x</mi>"},
      {"\\rm 2", "<mn mathvariant=\"normal\">2</mn>"},
      {"\\mit\\hbox{t}", "<mtext mathvariant=\"italic\">t</mtext>"},
      {"{\\bf a}b", "<mrow><mi mathvariant=\"bold\">a</mi><mo>&it;</mo><mi>b</mi></mrow>"},
      {"{\\color{red} x}", "<mi mathcolor=\"red\">x</mi>"},
      {"{\\color{green} x}", "<mi mathcolor=\"lime\">x</mi>"},
      {"{\\color{orange} x}", "<mi mathcolor=\"#ff8000\">x</mi>"},
      {"\\color{blue} a+b", "<mrow mathcolor=\"blue\"><mi>a</mi><mo>+</mo><mi>b</mi></mrow>"},
      {"a+{\\color{red}b}", "<mrow><mi>a</mi><mo>+</mo><mi mathcolor=\"red\">b</mi></mrow>"},
      {"$x$ ", "<mi>x</mi>"},
      {"$$x+1$$", "<mrow><mi>x</mi><mo>+</mo><mn>1</mn></mrow>"},
  };
  for (const Case& c : cases) ExpectMathML(c.tex, c.mathml);
}

TEST(TexConverter, ErrorCodes) {
  // The two lengths straddle the limit of a control word: 30 letters are still read and then found
  // unknown, while 31 are already too many for a token.
  const std::string letters30(30, 'q'), letters31(31, 'q');
  // Where the input stops decides the code: "\\sqrt" at the end is a missing argument, but
  // "\\color" and "\\hbox" at the end give kTexErrEnd, and a missing argument only when something
  // other than a brace follows. A prime counts as a superscript, so "x'^2" and "x^2'" both have
  // one too many. "#1" passes the check that rejects "#x" and "#", and ends with kTexErrWrite, the
  // code a conversion returns when its writer gives 0.
  const struct {
    std::string tex;
    int code;
  } cases[] = {
      {"", kTexErrEmptyMath},
      {"  ", kTexErrEmptyMath},
      {"x\\", kTexErrTrailingBackslash},
      {"\\" + letters30, kTexErrUnknownControl},
      {"\\" + letters31, kTexErrTokenTooLarge},
      {"\\,", kTexErrUnknownControl},
      {"\\left x \\right)", kTexErrInvalidParenthesis},
      {"\\left", kTexErrMissingArgument},
      {"{a \\over b \\over c}", kTexErrMultipleOver},
      {"\\frac{1}", kTexErrMissingArgument},
      {"\\frac}", kTexErrMissingArgument},
      {"\\sqrt", kTexErrMissingArgument},
      {"\\frac\\sin x", kTexErrInvalidArgument},
      {"{\\root 3}", kTexErrRootWithoutOf},
      {"\\root 3", kTexErrRootWithoutOf},
      {"\\not+", kTexErrInvalidNot},
      {"\\not", kTexErrMissingArgument},
      {"{x", kTexErrUnclosedGroup},
      {"\\left( x", kTexErrUnclosedGroup},
      {"\\hbox{ab", kTexErrUnclosedGroup},
      {"\\color{red", kTexErrUnclosedGroup},
      {"}", kTexErrUnexpectedBrace},
      {"\\left( x }", kTexErrUnexpectedBrace},
      {"x^2^3", kTexErrMultipleSuperscripts},
      {"x^{2}^3", kTexErrMultipleSuperscripts},
      {"x'^2", kTexErrMultipleSuperscripts},
      {"x^2'", kTexErrMultipleSuperscripts},
      {"x_1_2", kTexErrMultipleSubscripts},
      {"x_1^2_3", kTexErrMultipleSubscripts},
      {"#x", kTexErrIllegalParameter},
      {"#", kTexErrIllegalParameter},
      {"a & b", kTexErrUnexpectedAmpersand},
      {"a \\cr b", kTexErrUnexpectedCr},
      {"$x$ y", kTexErrGarbageAfterDollar},
      {"\\right)", kTexErrUnexpectedRight},
      {"\\of x", kTexErrUnexpectedOf},
      {"\\color{pink} x", kTexErrUnknownColor},
      {"\\color{abcdefghijklmnop} x", kTexErrUnknownColor},
      {"\\color", kTexErrEnd},
      {"\\hbox", kTexErrEnd},
      {"\\hbox x", kTexErrMissingArgument},
      {"\\color red", kTexErrMissingArgument},
      {"#1", kTexErrWrite},
  };
  for (const auto& c : cases) EXPECT_EQ(Convert(c.tex).code, c.code) << c.tex;
  // Flags 6 is 7 with bit 0 cleared. Without that bit a dollar sign is an error, while a formula
  // without dollars converts as before.
  EXPECT_EQ(Convert("$x", 4096, 6).code, kTexErrUnexpectedDollar);
  EXPECT_EQ(Convert("x", 4096, 6).code, 0);
}

TEST(TexConverter, ErrorTexts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{0, "OK"}, {1, "Init"}, {9, "Multiple \\over"}, {10, "Missing argument"},
               {12, "\\root without \\of"}, {26, "Missing \\right"}, {28, "Write"},
               {30, "Not implemented"}, {31, "???"}, {-1, "???"}};
  for (const auto& c : cases) EXPECT_STREQ(MathErrorText(c.code), c.text) << c.code;
}

TEST(TexConverter, BufferLimits) {
  // 256 units is the smallest buffer accepted. One unit less is refused with kTexErrInit, whatever
  // the text.
  EXPECT_EQ(Convert("x", 255).code, kTexErrInit);
  EXPECT_EQ(Convert("x", 256).mathml, "<mi>x</mi>");
  // 401 characters of input, for which a buffer of minimum size has no room.
  std::string long_sum = "a";
  for (int i = 0; i < 200; ++i) long_sum += "+a";
  EXPECT_EQ(Convert(long_sum, 256).code, kTexErrStackOverflow);
  // The braces are left open on purpose. With enough room this would be an unclosed group, so the
  // overflow code shows that the nesting used up the buffer before the end of the text was
  // reached.
  std::string nested;
  for (int i = 0; i < 20; ++i) nested += "{";
  EXPECT_EQ(Convert(nested + "x", 256).code, kTexErrStackOverflow);
  // A deep tree fails instead of walking it in an unbounded recursion.
  std::string roots, closes;
  for (int i = 0; i < 1500; ++i) {
    roots += "\\sqrt{";
    closes += "}";
  }
  // A buffer of 1 << 20 units rules out lack of space, so the failure at 1500 levels comes from
  // the limit on depth.
  EXPECT_EQ(Convert(roots + "x" + closes, 1 << 20).code, kTexErrStackOverflow);
  // "\\sqrt{" is 6 characters long, so 6 * 900 keeps exactly 900 openings to go with the 900
  // closing braces. That depth must still convert.
  EXPECT_EQ(Convert(roots.substr(0, 6 * 900) + "x" + closes.substr(0, 900), 1 << 20).code, 0);
  // The smallest buffer that holds tree and MathML has no room for the UTF-8.
  std::string tex = "\\alpha";
  for (int i = 0; i < 40; ++i) tex += "+\\beta";
  int32_t units = 256;
  ASSERT_NE(Convert(tex, units).code, 0);
  // Grows the buffer one unit at a time until the conversion itself fits. A failed step to UTF-8
  // comes back negated and so differs from both codes tested here, which is what ends the loop at
  // the first such size.
  while (Convert(tex, units).code == kTexErrWrite || Convert(tex, units).code == kTexErrStackOverflow)
    ++units;
  EXPECT_EQ(Convert(tex, units).code, -kTexErrStackOverflow);
  EXPECT_EQ(Convert(tex, units * 2).code, 0);
}

TEST(TexConverter, SixteenBitReaderAndNulTerminatedText) {
  // The alpha is given as a single 16-bit unit, not as a control word, and must come out as an
  // identifier like \alpha.
  const std::u16string tex = u"\u03B1+1";
  std::vector<char16_t> buffer(1024);
  // A length of -1 makes the reader stop at the terminating NUL instead of at a count.
  ASSERT_EQ(ConvertTexToMathML(tex.c_str(), -1, &ReadTex16, &WriteMathML, nullptr,
                               kTexDefaultFlags, buffer.data(), 1024),
            0);
  const char16_t* units = nullptr;
  int32_t count = 0;
  GetMathMLOutputUnits(buffer.data(), &units, &count);
  EXPECT_EQ(std::u16string(units, static_cast<size_t>(count)),
            u"<mrow><mi>\u03B1</mi><mo>+</mo><mn>1</mn></mrow>");
  // The NUL in the middle must end the formula: if "+1" were read as well, the result would be a
  // sum and not just the power.
  const char text8[] = "x^2\0+1";
  ASSERT_EQ(ConvertTexToMathML(text8, -1, &ReadTex8, &WriteMathML, nullptr, kTexDefaultFlags,
                               buffer.data(), 1024),
            0);
  // The second conversion has overwritten the shared buffer, so the pointer and count have to be
  // fetched again.
  GetMathMLOutputUnits(buffer.data(), &units, &count);
  EXPECT_EQ(std::u16string(units, static_cast<size_t>(count)), u"<msup><mi>x</mi><mn>2</mn></msup>");
}

// A writer that records each call and can fail at a chosen one.
struct Recorder {
  std::vector<std::string> calls;
  // Index, counted from 0, of the call to refuse. The default of -1 equals no call count, so
  // nothing is refused.
  int fail_at = -1;
};

int RecordingWriter(const TexWriteCall& call, int32_t* written, void* data) {
  auto* r = static_cast<Recorder*>(data);
  *written = 0;
  // The number of calls recorded so far is the index of the current one. The refused call itself
  // is not recorded.
  if (static_cast<int>(r->calls.size()) == r->fail_at) return 0;
  // Each entry reads type/phase/child count/child index, with a trailing "c" when the node's
  // colour differs from its surroundings. No output is produced, which the converter must accept
  // as a success.
  r->calls.push_back(std::to_string(call.type) + "/" + std::to_string(call.phase) + "/" +
                     std::to_string(call.child_count) + "/" + std::to_string(call.child_index) +
                     (call.same_colour ? "" : "c"));
  return 1;
}

TEST(TexConverter, TreeWalkProtocol) {
  std::vector<char16_t> buffer(1024);
  Recorder r;
  const char tex[] = "a+{\\color{red}b}";
  ASSERT_EQ(ConvertTexToMathML(tex, -1, &ReadTex8, &RecordingWriter, &r, kTexDefaultFlags,
                               buffer.data(), 1024),
            0);
  // The sum is one node with two children. Phase 0 opens a node and phase 3 closes it, both with
  // child index -1, while phases 1 and 2 come before and after each child and carry its index. A
  // leaf has phases 0 and 3 only. The red b is marked with "c" in both of its calls, and the sum
  // around it in none.
  const std::vector<std::string> want = {"0/0/2/-1", "0/1/2/0",  "10/0/0/-1", "10/3/0/-1",
                                         "0/2/2/0",  "0/1/2/1",  "10/0/0/-1c", "10/3/0/-1c",
                                         "0/2/2/1",  "0/3/2/-1"};
  EXPECT_EQ(r.calls, want);
  Recorder failing;
  // Three calls go through, up to the opening of the leaf a, and the fourth returns 0. The
  // converter must report that as kTexErrWrite.
  failing.fail_at = 3;
  EXPECT_EQ(ConvertTexToMathML(tex, -1, &ReadTex8, &RecordingWriter, &failing, kTexDefaultFlags,
                               buffer.data(), 1024),
            kTexErrWrite);
}

TEST(TexConverter, ChildOrderFlags) {
  // Each flag bit swaps one pair of children. 5 is 7 without the bit of value 2, which puts the
  // root's index before its radicand, and 3 is 7 without the bit of value 4, which puts the
  // superscript before the subscript. The element names stay the same.
  const struct {
    const char* tex;
    uint32_t flags;
    const char* mathml;
  } cases[] = {
      {"\\root 3 \\of x", 7, "<mroot><mi>x</mi><mn>3</mn></mroot>"},
      {"\\root 3 \\of x", 5, "<mroot><mn>3</mn><mi>x</mi></mroot>"},
      {"x_1^2", 7, "<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup>"},
      {"x_1^2", 3, "<msubsup><mi>x</mi><mn>2</mn><mn>1</mn></msubsup>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Convert(c.tex, 4096, c.flags).mathml, c.mathml) << c.tex;
}

TEST(MathMLWriter, ColourAttributeAndFullOutput) {
  const char16_t x = u'x';
  char16_t out[64];
  // The top three bytes are red, green and blue, and the lowest byte does not appear in the
  // output. A colour with a name is written by name. Otherwise it is shortened to three digits
  // when both digits of each byte are equal, so 33 66 CC becomes #36c while 12 34 56 keeps all
  // six.
  const struct {
    uint32_t colour;
    const char16_t* text;
  } cases[] = {
      {0x3366CCFF, u"<mi mathcolor=\"#36c\">x</mi>"},
      {0x123456FF, u"<mi mathcolor=\"#123456\">x</mi>"},
      {0x008080FF, u"<mi mathcolor=\"teal\">x</mi>"},
      {0xC0C0C0FF, u"<mi mathcolor=\"silver\">x</mi>"},
  };
  for (const auto& c : cases) {
    // same_colour is false here, which is what makes the writer add the attribute.
    TexWriteCall call{10, 0, 0, -1, &x, 1, 0, false, c.colour, out, 64};
    int32_t n = 0;
    ASSERT_EQ(WriteMathML(call, &n, nullptr), 1);
    EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), c.text);
  }
  // "<mi>x</mi>" takes 4 + 1 + 5 = 10 units, so a room of 9 must fail and a room of 10 must be
  // just enough, with nothing extra needed for a terminator.
  TexWriteCall small{10, 0, 0, -1, &x, 1, 0, true, 0x000000FF, out, 9};
  int32_t n = 0;
  EXPECT_EQ(WriteMathML(small, &n, nullptr), 0);
  small.room = 10;
  EXPECT_EQ(WriteMathML(small, &n, nullptr), 1);
  EXPECT_EQ(n, 10);
  // There is ample room this time, so the refusal is due to type 13 and not to the space.
  TexWriteCall no_row{13, 0, 0, -1, &x, 1, 0, true, 0x000000FF, out, 64};
  EXPECT_EQ(WriteMathML(no_row, &n, nullptr), 0);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Texts built from a table of pieces by a fixed generator: every conversion
// ends with a code of the table, and a success leaves well-formed output
// (as many "<" as ">"), with small and large buffers alike.
TEST(TexConverter, GeneratedTextsEndCleanly) {
  // The pieces mix complete tokens with openers, closers and commands that lack their arguments,
  // so most kinds of unbalanced input can arise.
  const char* pieces[] = {"x", "2", ".", "+", "-", "=", ":", "<", "/", "*", ",", "(", ")", "[",
                          "]", "{", "}", "^", "_", "'", "&", "$", "#1", "\\frac", "\\over",
                          "\\atop", "\\sqrt", "\\root", "\\of", "\\left(", "\\right)",
                          "\\left.", "\\right|", "\\pmatrix", "\\cr", "\\not", "\\alpha",
                          "\\sum", "\\sin", "\\hbox{a}", "\\color{red}", "\\bf", "\\vec",
                          "\\{", "\\}", " ", "\\backslash"};
  const int count = sizeof pieces / sizeof pieces[0];
  // The fixed seed makes every run build the same texts, so a failure can be reproduced.
  uint32_t seed = 12345;
  auto next = [&seed] {
    // The unsigned arithmetic wraps at 32 bits by definition. Only upper bits of the state are
    // returned, as the low bits of such a generator repeat with short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 4000; ++round) {
    std::string tex;
    const int n = 1 + static_cast<int>(next() % 24);
    // Pieces are joined without blanks, so a control word followed by "x" turns into a longer and
    // probably unknown name. That is wanted as a further kind of input.
    for (int i = 0; i < n; ++i) tex += pieces[next() % count];
    // 256 is the smallest size the converter accepts, 300 is slightly above it, and 4096 is the
    // helper's default.
    for (int32_t units : {256, 300, 4096}) {
      const Result r = Convert(tex, units);
      ASSERT_TRUE(r.code >= -kTexErrStackOverflow && r.code <= kTexErrInternal) << tex;
      // The range check above lets kTexErrInternal through as its upper end, so it is ruled out
      // separately.
      ASSERT_NE(r.code, kTexErrInternal) << tex;
      if (r.code != 0) continue;
      int open = 0, close = 0;
      // Counting brackets works because a "<" or ">" from the formula is escaped as &lt; or &gt;,
      // which leaves only those of the tags.
      for (char c : r.mathml) {
        open += c == '<';
        close += c == '>';
      }
      EXPECT_EQ(open, close) << tex;
    }
  }
}

}  // namespace
}  // namespace kvx
