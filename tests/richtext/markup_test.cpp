// The markup engine: templates and expressions, character writers,
// wrapping, the block parser and inline constructs in every built-in
// format, plugins, hostile inputs, and the converter with its style runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "richtext/markup.h"
#include "richtext/markup_converter.h"

namespace kvx {
namespace {

// text is filled only when rc is 0, so an empty text alone does not show that a conversion
// succeeded. The tests that expect "" are therefore clearer with rc looked at too. chars is
// written by MarkupProcess itself, through the pointer it is given.
struct Result {
  int rc = 0;
  std::string text;
  int32_t chars = 0;
};

// Runs one text through MarkupProcess with a buffer that lives for this call only. The default
// flags ask for a fragment, without the format's document begin and end. Passing 0 as flags gives
// the whole document, such as the html and body tags of the HTML format. A test sets `buffer` only
// to provoke a lack of room.
Result Convert(const std::string& text, const MarkupFormat* format, uint32_t flags = kMarkupFragment,
               int32_t font_size = 0, const char* newline = "\n", size_t buffer = 0) {
  // The text may take at most half of the buffer and the output has to stay below half as well, so
  // the size grows with the text and has a fixed reserve for templates. For the six bytes of
  // "abcdef" this is 4 * 6 + 65536 = 65560 bytes, which leaves 32780 for the output.
  std::vector<char> buf(buffer != 0 ? buffer : 4 * text.size() + 65536);
  const char* out = nullptr;
  int32_t length = 0;
  Result r;
  r.rc = MarkupProcess(text.data(), static_cast<int32_t>(text.size()), buf.data(),
                       static_cast<int32_t>(buf.size()), flags, newline, format, font_size, &out,
                       &length, &r.chars);
  // The copy goes by length, so NUL bytes in the output are kept, and the result no longer depends
  // on buf, which is destroyed on return.
  if (r.rc == 0) r.text.assign(out, static_cast<size_t>(length));
  return r;
}

// A context over a buffer of `capacity` bytes, for templates alone.
struct TemplateFixture {
  // The 16 bytes past the capacity and the '#' filling let a test see a write beyond the limit.
  // The context points at this object's own buffer and format, so a copied fixture would still
  // write into the one it was copied from.
  explicit TemplateFixture(int32_t capacity = 4096) : buffer(static_cast<size_t>(capacity) + 16, '#') {
    ctx.output = buffer.data();
    ctx.capacity = capacity;
    ctx.format = &format;
  }
  // Starts each expansion with empty output at column 0, so one fixture serves many templates. The
  // level, index, lists and newline set by the test stay as they are. When the expansion fails,
  // the text written up to that point is still returned and `ok` tells the two cases apart.
  std::string Expand(const char* text, bool* ok = nullptr) {
    ctx.output_length = 0;
    ctx.column = 0;
    const bool done = ExpandTemplate(text, -1, '%', &ctx);
    if (ok != nullptr) *ok = done;
    return std::string(ctx.output, static_cast<size_t>(ctx.output_length));
  }
  MarkupFormat format;
  std::string buffer;
  MarkupContext ctx;
};

// "%{...}" writes the value of an expression and "%%{...}...%%" repeats its body that many times.
// Malformed expressions have fixed results too, mostly 1, and the table pins them down so that a
// change in the evaluator shows.
TEST(MarkupTemplates, ExpressionsAndRepetitions) {
  struct Case {
    const char* text;
    int32_t level, index;
    const char* expected;
  };
  // For "%%{3*l-2} %%- " at level 2 the count is 3 * 2 - 2 = 4, so four blanks precede the dash.
  // In the long size chain at level 2 the test l=1 fails, l=2 holds, and 2 * 10 = 20 is written.
  // Seventeen open parentheses turn the whole expression into 1, even behind a leading "1+".
  const Case cases[] = {
      {"%%{0}abc%%", 0, 0, ""},
      {"%%{150}-%%", 0, 0, nullptr},  // 100 dashes
      {"%{0-3}", 0, 0, "-3"},
      {"%{-3}", 0, 0, "1"},  // no unary minus
      {"%{2*(3+4)}", 0, 0, "14"},
      {"%{7/2}", 0, 0, "3"},
      {"%{1?5:9}", 0, 0, "5"},
      {"%{0?5:9}", 0, 0, "9"},
      {"%{7/0}", 0, 0, "0"},
      {"%{2147483647+1}", 0, 0, "-2147483648"},
      {"%{(1+2}", 0, 0, "3"},             // an unclosed "(" closes at the end
      {"%{1+2)*3}", 0, 0, "9"},           // an unmatched ")" is ignored: 3*3
      {"%{1 $ 2}", 0, 0, "1"},            // a stray character makes it 1
      {"a%{l", 2, 0, "a"},                // no "}": the output stops there
      {"%%{3*l-2} %%- ", 2, 0, "    - "},
      {"%%{i>0}%{i}. %%x", 0, 0, "x"},
      {"%%{i>0}%{i}. %%x", 0, 7, "7. x"},
      {"%%{l=1}\n%%", 1, 0, "\n"},
      {"%%{l=1}\n%%", 2, 0, ""},
      {"%{((((((((((((((((1}", 0, 0, "1"},   // 16 open parentheses are allowed
      {"%{(((((((((((((((((1}", 0, 0, "1"},  // 17 make it 1
      {"%{1+(((((((((((((((((2)))))))))))))))))}", 0, 0, "1"},
      {"%{l=1?3*10:l=2?2*10:l=3?3*10/2|5*10/4}", 2, 0, "20"},
      {"%%{2}ab%{l}%%", 3, 0, "ab3ab3"},
  };
  TemplateFixture t;
  // A count of 150 yields only 100 repetitions. The null entry in the table stands for this
  // string, to spare a long literal.
  const std::string hundred(100, '-');
  for (const Case& c : cases) {
    // These two are what `l` and `i` read in an expression. With index 7, "%%{i>0}%{i}. %%x" has
    // the condition 1, so the number is written once; with index 0 the count is 0 and only "x"
    // remains.
    t.ctx.level = c.level;
    t.ctx.index = c.index;
    const std::string expected = c.expected == nullptr ? hundred : c.expected;
    EXPECT_EQ(t.Expand(c.text), expected) << c.text;
  }
}

TEST(MarkupTemplates, HeadingSizeChainsGroupAsNestedConditionals) {
  // The expressions read only the level and the font size, so this context needs neither an output
  // buffer nor a format.
  MarkupContext ctx;
  ctx.font_size = 10;
  const char* html = "l=1?3*s:l=2?2*s:l=3?3*s/2|5*s/4";
  const char* rtf = "l=1?3*s:l=2?5*s/2:l=3?2*s:3*s/2";
  // With size 10 the first three levels give 3 * 10, 2 * 10 and 3 * 10 / 2. The last part of the
  // html chain follows "|" and not ":", and level 4 yields 0. The rtf chain ends in ":3*s/2", so
  // its level 4 still gets 15.
  const int32_t html_sizes[] = {30, 20, 15, 0};
  const int32_t rtf_sizes[] = {30, 25, 20, 15};
  for (int32_t level = 1; level <= 4; ++level) {
    ctx.level = level;
    EXPECT_EQ(EvalTemplateExpr(html, static_cast<int32_t>(std::strlen(html)), &ctx), html_sizes[level - 1]);
    EXPECT_EQ(EvalTemplateExpr(rtf, static_cast<int32_t>(std::strlen(rtf)), &ctx), rtf_sizes[level - 1]);
  }
}

TEST(MarkupTemplates, NewlinesVariablesAndRoom) {
  TemplateFixture t;
  // A line feed in a template is replaced by the context's newline, here two characters long, so
  // templates can be written with "\n" whatever the caller's line ends are.
  t.ctx.newline[0] = '\r';
  t.ctx.newline[1] = '\n';
  t.ctx.newline_length = 2;
  EXPECT_EQ(t.Expand("a\nb"), "a\r\nb");
  // The format's callback supplies letters such as Q, and its result is written as a plain number:
  // 42 followed by -1 for the letter it does not know gives "42-1".
  t.format.variable = [](char letter, void*) -> int32_t { return letter == 'Q' ? 42 : -1; };
  EXPECT_EQ(t.Expand("%{Q}%{Z}"), "42-1");
  // "%L" writes one marker for each open list from the outermost inwards, so the three entries
  // become "*", "#" and ":". Entries beyond list_depth would not count.
  t.ctx.lists[0] = kListBullet;
  t.ctx.lists[1] = 3;
  t.ctx.lists[2] = kListDescription;
  t.ctx.list_depth = 3;
  EXPECT_EQ(t.Expand("%L "), "*#: ");
  // Output stays below the capacity and is never written past.
  TemplateFixture small(8);
  // `ok` starts as true so that the first check can only pass if Expand really reports the
  // failure.
  bool ok = true;
  // With a capacity of 8 at most seven characters are stored. Plain text is cut at that point,
  // whereas the repetition and the number below are dropped whole.
  EXPECT_EQ(small.Expand("abcdefghij", &ok), "abcdefg");
  EXPECT_FALSE(ok);
  // Index 8 is the first byte past the capacity; it must still hold the filling from the
  // constructor.
  EXPECT_EQ(small.buffer[8], '#');
  EXPECT_EQ(small.Expand("%%{50}x%%", &ok), "");  // a repetition that does not fit leaves nothing
  EXPECT_FALSE(ok);
  EXPECT_EQ(small.Expand("%{123}", &ok), "");  // a number needs 12 bytes of room
  EXPECT_FALSE(ok);
}

TEST(MarkupWriters, RtfAndMarkupCharacters) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // RTF takes the code as a signed 16-bit number, so U+E000 is written as 57344 - 65536 = -8192.
  // The "?" is the substitute for readers that do not know the control word. A character beyond 16
  // bits, such as U+1F600, leaves no output here, and neither does a sequence that is cut off.
  const Case rtf[] = {{"\xC3\xA9", "\\u233?"},
                      {"\xE1\x80\x80", "\\u4096?"},
                      {"\xEE\x80\x80", "\\u-8192?"},
                      {"\xF0\x9F\x98\x80", ""},
                      {"\xC3", ""},  // a cut sequence
                      {"a{\\}", "a\\{\\\\\\}"}};
  for (const Case& c : rtf) {
    TemplateFixture t;
    const auto n = static_cast<int32_t>(std::strlen(c.input));
    // The writer moves p itself, which is why the loop has no step of its own. It has to advance
    // even over a broken sequence, or this loop would not end.
    for (int32_t p = 0; p < n;) ASSERT_EQ(WriteRtfChar(c.input, n, &p, &t.ctx, nullptr), 0);
    EXPECT_EQ(std::string(t.ctx.output, static_cast<size_t>(t.ctx.output_length)), c.expected) << c.input;
  }
  // A tilde before the second character of a pair is enough to break it: "a//b" becomes "a/~/b". A
  // star that opens the text is escaped as well, since it would start a list item there, and a
  // tilde is doubled. A single hyphen inside a word needs nothing.
  const Case markup[] = {{"*", "~*"}, {"a**", "a*~*"}, {"x~", "x~~"}, {"a//b", "a/~/b"}, {"a-b", "a-b"}};
  for (const Case& c : markup) {
    TemplateFixture t;
    const auto n = static_cast<int32_t>(std::strlen(c.input));
    for (int32_t p = 0; p < n;) ASSERT_EQ(WriteMarkupChar(c.input, n, &p, &t.ctx, nullptr), 0);
    EXPECT_EQ(std::string(t.ctx.output, static_cast<size_t>(t.ctx.output_length)), c.expected) << c.input;
  }
}

TEST(MarkupWrapping, BreaksAtBlanksAndKeepsLongWords) {
  // Lines wrap at the last blank before column 70; a word without a break
  // point runs on past it.
  std::string words;
  // Thirty times five characters make 150, so the text needs more than two lines of 70 and is
  // broken more than once.
  for (int k = 0; k < 30; ++k) words += "word ";
  const Result wrapped = Convert(words, &MarkupTextFormat);
  ASSERT_EQ(wrapped.rc, 0);
  std::istringstream lines(wrapped.text);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 70u) << line;
  const std::string long_word(200, 'x');
  const Result kept = Convert(long_word, &MarkupTextFormat);
  EXPECT_EQ(kept.text, long_word + "\n\n");
  // Inside a list, wrapped lines are indented by the list's depth.
  const Result item = Convert("* " + words, &MarkupTextFormat);
  // The item is at depth one, and its continuation lines begin with three blanks, which puts them
  // under the item's text and not under its marker.
  EXPECT_NE(item.text.find("\n   word"), std::string::npos) << item.text;
  // RTF keeps the space that ends a control word before the line end.
  const Result rtf = Convert(words, &MarkupRtfFormat);
  EXPECT_NE(rtf.text.find("word \n"), std::string::npos);
}

// One row of a parser table. The name appears in the failure message, since inputs with line
// breaks are hard to tell apart there. No code is stored because each row is expected to end with
// 0.
struct ParseCase {
  const char* name;
  const MarkupFormat* format;
  uint32_t flags;
  const char* input;
  const char* expected;
};

TEST(MarkupParser, BlocksListsTablesAndInlineConstructs) {
  const MarkupFormat* text = &MarkupTextFormat;
  // The XML format shows the parser's decisions most directly: block tags carry the level in l and
  // the index in i, and blanks in the running text come out as [s].
  const MarkupFormat* xml = &MarkupXmlFormat;
  const MarkupFormat* html = &MarkupHtmlFormat;
  const uint32_t frag = kMarkupFragment;
  // "** x" with no list open is bold, while after "* a" the same stars are a second-level item.
  // Styles left open end with their block. For "**a //b** c//" the italic is closed before the
  // bold ends and opened again after it, so the tags nest. In a list, ": e" directly after another
  // description gets an empty term. Numbering runs per level, so D after B and C is 2 again.
  const ParseCase cases[] = {
      {"numbered title", text, frag | kMarkupNumberLevel1, "= Title =", "   1. Title\n\n"},
      {"joined lines", text, frag, "a\nb", "a b\n\n"},
      {"two paragraphs", text, frag, "a\n\nb", "a\n\nb\n\n"},
      {"line paragraphs", text, frag | kMarkupLineParagraphs, "a\nb", "a\n\nb\n\n"},
      {"bold at block start", xml, frag, "** x", "<p><b>[s]x</b></p>\n"},
      {"two-level list", xml, frag, "* a\n** b",
       "<ul l=\"1\">\n <uli l=\"1\" i=\"0\">a</uli l=\"1\" i=\"0\">\n <ul l=\"2\">\n  <uli l=\"2\" "
       "i=\"0\">b</uli l=\"2\" i=\"0\">\n </ul l=\"2\">\n</ul l=\"1\">\n"},
      {"ordered numbers", text, frag, "# a\n## b\n# c", "1. a\n   1. b\n2. c\n\n"},
      {"term and description on a line", text, frag, "; term : desc", "term \n  desc\n\n"},
      {"description on its own line", text, frag, "; term\n: desc", "term\n  desc\n\n"},
      {"description without a term", xml, frag, "; t\n: d\n: e",
       "<dl l=\"1\">\n <dlt l=\"1\" i=\"0\">t </dlt l=\"1\" i=\"0\">\n <dld l=\"1\" i=\"0\">d "
       "</dld l=\"1\" i=\"0\">\n<dlt/> <dld l=\"1\" i=\"0\">e </dld l=\"1\" i=\"0\">\n</dl l=\"1\">\n"},
      {"table rows", html, frag, "|a|b|\n|c|d|",
       "<table>\n<tr><td>a</td>\n<td>b</td>\n</tr>\n<tr><td>c</td>\n<td>d</td>\n</tr>\n</table>\n"},
      {"header cells and spaces", html, frag, "|= H | v |\nafter",
       "<table>\n<tr><th>H</th>\n<td>v </td>\n</tr>\n</table>\n<p>after</p>\n"},
      {"preformatted", xml, frag, "{{{\nx\n }}}\n}}}",
       "<pre><preline>x</preline>\n<preline>}}}</preline>\n</pre>\n"},
      {"blanks after the delimiter", xml, frag, "{{{  \nx\n}}}",
       "<pre><preline>  </preline>\n<preline>x</preline>\n</pre>\n"},
      {"preformatted tabs", text, frag, "{{{\na\tb\n}}}", "a   b\n\n"},
      {"inline verbatim", html, frag, "{{{**}}}", "<p>**</p>\n"},
      {"inline verbatim as monospace", html, frag | kMarkupVerbatimMono, "a {{{**}}}", "<p>a <tt>**</tt></p>\n"},
      {"escaped bold", html, frag, "~**a**", "<p>**a<b></b></p>\n"},
      {"escaped tilde", html, frag, "~~", "<p>~</p>\n"},
      {"scheme slashes", html, frag, "abc://x//y", "<p>abc://x<i>y</i></p>\n"},
      {"numbered sections", text, frag | 0x18, "= A =\n== B ==\n== C ==\n= D =",
       "   1. A\n\n  1. B\n\n  2. C\n\n   2. D\n\n"},
      {"shifted headings", xml, frag | kMarkupShiftHeadings, "= A", "<h l=\"2\" i=\"0\">A</h>\n"},
      {"deep heading capped", xml, frag, "====== A ======", "<h l=\"4\" i=\"0\">A</h>\n"},
      {"rule", text, frag, "a\n----\nb", "a\n\n----------\n\nb\n\n"},
      {"rule as text", text, frag | kMarkupNoRule, "----", "----\n\n"},
      {"crossing styles", xml, frag, "**a //b** c//",
       "<p><b>a[s]<i>b</i></b><i>[s]c</i></p>\n"},
      {"disabled bold", xml, frag | kMarkupNoBold, "a **b**", "<p>a[s]**b**</p>\n"},
      {"line break", xml, frag, "a\\\\ b", "<p>a<br/>\nb</p>\n"},
      {"empty text", xml, 0, "", "<doc>\n</doc>\n"},
      {"source item", &MarkupSourceFormat, frag, "* a", "* a\n\n"},
      {"source escapes", &MarkupSourceFormat, frag, "~* a ~** b", "~* a *~* b\n\n"},
      {"null format", &MarkupNullFormat, 0, "= a =\n* b **c** [[d]]", ""},
      // Links and images.
      {"link", html, frag, "[[target]]", "<p><a href=\"target\">target</a></p>\n"},
      {"link with text", html, frag, "[[target|text]]", "<p><a href=\"target\">text</a></p>\n"},
      {"blanks in the target", html, frag, "[[ a b |x]]", "<p><a href=\"a%20b\">x</a></p>\n"},
      {"empty link", html, frag, "a [[]] b", "<p>a  b</p>\n"},
      {"stray link end is text", html, frag, "a ]] b", "<p>a ]] b</p>\n"},
      {"link in a link", html, frag, "[[a|[[b]]]]", "<p><a href=\"a\">b</a>]]</p>\n"},
      {"image text without styles", html, frag, "{{pic.png|a **b**}}",
       "<p><img src=\"pic.png\" alt=\"a b\" /></p>\n"},
      {"link in plain text", text, frag, "[[target|text]]", "text\n\n"},
      {"link in LaTeX", &MarkupLatexFormat, frag, "[[http://x|y]]", "\n\\href{http://x}{y}\n"},
      {"unknown plugin", text, frag, "a <<name data>> b", "a  b\n\n"},
      {"links disabled", html, frag | kMarkupNoLinks, "[[a]]", "<p>[[a]]</p>\n"},
  };
  // The loop uses EXPECT and not ASSERT, so one failing row does not hide the results of the rows
  // after it.
  for (const ParseCase& c : cases) {
    const Result r = Convert(c.input, c.format, c.flags);
    EXPECT_EQ(r.rc, 0) << c.name;
    EXPECT_EQ(r.text, c.expected) << c.name;
  }
}

TEST(MarkupParser, DocumentTemplatesFontSizesAndRoom) {
  const Result html = Convert("**bold**", &MarkupHtmlFormat, 0);
  ASSERT_EQ(html.rc, 0);
  // Only the beginning of the generated comment is compared, and the next check searches from its
  // end onwards, because the part in between is not fixed.
  EXPECT_EQ(html.text.rfind("<!-- Generated by Quillmere Markup Engine, ", 0), 0u);
  EXPECT_NE(html.text.find(" -->\n<html>\n<body>\n<p><b>bold</b></p>\n</body>\n</html>\n"),
            std::string::npos);
  // The size of 10 is used as it is for the paragraph and three times over for a first-level
  // heading, hence 10pt and 30pt in the expected text.
  const Result sized = Convert("x\n= H", &MarkupHtmlFormat, kMarkupFragment | kMarkupHeadingIds, 10);
  EXPECT_EQ(sized.text,
            "<p style=\"font-size:10pt\">x</p>\n<h1 id=\"h3\" style=\"font-size:30pt\">H</h1>\n");
  // Heading sizes 3s, 2s, 3s/2 and 5s/4: no level gets an invisible size.
  const Result levels = Convert("= a\n== b\n=== c\n==== d", &MarkupHtmlFormat, kMarkupFragment, 8);
  // Each search string joins the size to the heading's own letter, so a size that lands on the
  // wrong level is noticed. With size 8 the fourth level is 5 * 8 / 4 = 10.
  for (const char* size : {"24pt\">a", "16pt\">b", "12pt\">c", "10pt\">d"})
    EXPECT_NE(levels.text.find(size), std::string::npos) << size << "\n" << levels.text;
  const Result latex = Convert("", &MarkupLatexFormat, 0, 12);
  EXPECT_EQ(latex.text.rfind("\\documentclass[12pt]{article}", 0), 0u);
  // A text longer than half the buffer gives 1 without output; so does an
  // output that does not fit.
  EXPECT_EQ(Convert("abcdef", &MarkupTextFormat, 0, 0, "\n", 10).rc, kMarkupNoRoom);
  // Six bytes do fit into half of 64. Here it is the document's opening comment alone that exceeds
  // the 32 bytes left for the output.
  EXPECT_EQ(Convert("abcdef", &MarkupHtmlFormat, 0, 0, "\n", 64).rc, kMarkupNoRoom);
  // CR LF newlines and characters counted once per UTF-8 character.
  const Result crlf = Convert("\xC3\xA9 a\r\n\r\nb", &MarkupTextFormat, kMarkupFragment, 0, "\r\n");
  EXPECT_EQ(crlf.text, "\xC3\xA9 a\r\n\r\nb\r\n\r\n");
  // The output has 13 bytes: the accented letter takes two, and CR and LF are one each. The letter
  // counts as one character, which makes 12.
  EXPECT_EQ(crlf.chars, static_cast<int32_t>(crlf.text.size()) - 1);
}

TEST(MarkupParser, EveryFormatEscapesItsSpecialCharacters) {
  // The line feed before ".o" is inside a paragraph and becomes a blank, so the dot does not open
  // a line. The man format, where that position matters, has an input of its own in the table.
  const char* input = "a<b>&\"c\" \\d{e}#f$g%h_i^j~ k 'l `m |n\n.o";
  // In man output a dot or an apostrophe at the start of a line begins a request, so "\&", which
  // prints nothing, is put before it. A backslash becomes "\e". LaTeX switches to math mode for
  // characters such as "<" and the backslash.
  const ParseCase cases[] = {
      {"html", &MarkupHtmlFormat, kMarkupFragment, input,
       "<p>a&lt;b&gt;&amp;&quot;c&quot; \\d{e}#f$g%h_i^j~ k 'l `m |n .o</p>\n"},
      {"xml", &MarkupXmlFormat, kMarkupFragment, input,
       "<p>a&lt;b&gt;&amp;&quot;c&quot;[s]\\d{e}#f$g%h_i^j~[s]k[s]'l[s]`m[s]|n[s].o</p>\n"},
      {"latex", &MarkupLatexFormat, kMarkupFragment, input,
       "\na$<$b$>$\\&\"c\" $\\backslash$d\\{e\\}\\#f\\$g\\%h\\_i$\\,\\hat{}\\,$j$\\,\\tilde{}\\,$ k "
       "'{}l `{}m $|$n .o\n"},
      {"rtf", &MarkupRtfFormat, kMarkupFragment, input,
       "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 a<b>&\"c\" \\\\d\\{e\\}#f$g%h_i^j~ k 'l `m |n "
       ".o\\par}\n"},
      {"man", &MarkupManFormat, kMarkupFragment, "a \\fB b\n\n.TH x\n\n'y",
       ".P\na \\efB b\n.P\n\\&.TH x\n.P\n\\&'y\n"},
  };
  for (const ParseCase& c : cases) {
    // The formats are shared objects, so the width is changed in a copy and the other tests keep
    // the wrapping they rely on.
    MarkupFormat unwrapped = *c.format;  // the escapes alone, without line breaks
    unwrapped.line_width = 0;
    const Result r = Convert(c.input, &unwrapped, c.flags);
    EXPECT_EQ(r.rc, 0) << c.name;
    EXPECT_EQ(r.text, c.expected) << c.name;
  }
  // Targets and preformatted text cannot leave their place either.
  EXPECT_EQ(Convert("[[\" onclick=\"x|y]] [[JavaScript:alert(1)|z]]", &MarkupHtmlFormat).text,
            "<p><a href=\"&quot;%20onclick=&quot;x\">y</a> <a href=\"#\">z</a></p>\n");
  // The closing tag inside the text is escaped, so the only real one is that of the block itself.
  EXPECT_EQ(Convert("{{{\n</pre><b>\n}}}", &MarkupHtmlFormat).text, "<pre>\n&lt;/pre&gt;&lt;b&gt;\n</pre>\n");
  // A verbatim environment ends at the literal "\end{verbatim}", and escapes are not interpreted
  // inside it. A blank after the backslash breaks the match, while the harmless "\x" passes
  // unchanged.
  EXPECT_EQ(Convert("{{{\n\\end{verbatim}\\x\n}}}", &MarkupLatexFormat).text,
            "\n\\begin{verbatim}\n\\ end{verbatim}\\x\n\\end{verbatim}\n");
  // Braces and the backslash are percent-encoded to keep the argument's braces balanced, and the
  // percent signs are then escaped for LaTeX: "{" turns into "\%7B".
  EXPECT_EQ(Convert("[[http://a/{b}%#\\|t]]", &MarkupLatexFormat).text,
            "\n\\href{http://a/\\%7Bb\\%7D\\%\\#\\%5C}{t}\n");
  // The target stands in quotes inside an RTF group. The quote therefore becomes %22 and the brace
  // gets a backslash, so neither the string nor the group ends early.
  EXPECT_EQ(Convert("[[a\"b}|t]]", &MarkupRtfFormat).text,
            "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 {\\field{\\*\\fldinst{HYPERLINK "
            "\"a%22b\\}\"}}{\\fldrslt t}}\\par}\n");
  // A wrapped man line never starts with a request.
  std::string words;
  // Every second word starts with a dot, so that many possible break points would put a dot at the
  // start of a line.
  for (int k = 0; k < 20; ++k) words += "word .x ";
  const Result man = Convert(words, &MarkupManFormat);
  std::istringstream lines(man.text);
  for (std::string line; std::getline(lines, line);)
    if (line != ".P") {
      // ".P" is the format's own paragraph request and is left out of the check. An empty line is
      // no problem, as indexing a std::string at its size gives the NUL character.
      EXPECT_NE(line[0], '.') << line;
    }
}

// Checked-in outputs of one document with every construct.
TEST(MarkupFormats, SampleDocumentInEveryFormat) {
  // The macro must expand to a string literal, as it is joined to the path by literal
  // concatenation.
  const std::string dir = KVX_SOURCE_DIR "/tests/richtext/markup/";
  // Binary mode keeps the line ends as they are stored. A translation on reading or writing would
  // make the comparison depend on the platform.
  std::ifstream in(dir + "sample.wiki", std::ios::binary);
  ASSERT_TRUE(in) << dir;
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    const char* file;
    const MarkupFormat* format;
  };
  const Case cases[] = {{"sample.txt", &MarkupTextFormat},   {"sample.compact.txt", &MarkupCompactTextFormat},
                        {"sample.xml", &MarkupXmlFormat},    {"sample.source", &MarkupSourceFormat},
                        {"sample.html", &MarkupHtmlFormat},  {"sample.rtf", &MarkupRtfFormat},
                        {"sample.tex", &MarkupLatexFormat},  {"sample.man", &MarkupManFormat}};
  // The variable counts as soon as it exists, even with an empty value. The expected files are
  // then overwritten with the current output and nothing is compared, so the changes have to be
  // read before they are kept.
  const bool regenerate = std::getenv("KVX_MARKUP_REGENERATE") != nullptr;
  for (const Case& c : cases) {
    // The HTML begin template holds the build time: the fragment is compared.
    const Result r = Convert(text, c.format, c.format == &MarkupHtmlFormat ? uint32_t{kMarkupFragment} : 0u, 0);
    ASSERT_EQ(r.rc, 0) << c.file;
    if (regenerate) {
      std::ofstream(dir + c.file, std::ios::binary) << r.text;
      continue;
    }
    std::ifstream expected_in(dir + c.file, std::ios::binary);
    ASSERT_TRUE(expected_in) << c.file;
    const std::string expected((std::istreambuf_iterator<char>(expected_in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(r.text, expected) << c.file;
  }
  // The null format runs the same parser over the sample but writes nothing.
  EXPECT_EQ(Convert(text, &MarkupNullFormat, 0).text, "");
}

// Plugins: inline and block, three brackets, prefix names, output parsed
// again, and a callback's code passed on.
TEST(MarkupPlugins, RunFindAndReparse) {
  // The callbacks capture nothing, since they are stored in the plugin table next to a user
  // pointer. The log reaches them through that pointer and has to outlive each conversion.
  struct Log {
    std::vector<std::string> calls;
  } log;
  // Records the name as written in the text, which can be longer than the table's for a prefix
  // entry, and the data, then writes the data as its output. Both come with a length and are
  // copied by it.
  const auto echo = [](const char* name, int32_t name_length, const char* data, int32_t data_length,
                       MarkupContext* ctx, void* user) -> int {
    static_cast<Log*>(user)->calls.push_back(std::string(name, static_cast<size_t>(name_length)) + ":" +
                                             std::string(data, static_cast<size_t>(data_length)));
    return AppendOutputText(ctx, data, data_length);
  };
  const auto fail = [](const char*, int32_t, const char*, int32_t, MarkupContext*, void*) -> int { return 77; };
  // The entry with a null name ends the table. "pre" is found by the start of a name and needs
  // three brackets, so "<<<prefixed data>>>" reaches it.
  const PluginEntry plugins[] = {
      {"raw", 0, echo, &log},
      {"wiki", kPluginReparse, echo, &log},
      {"blk", kPluginBlock, echo, &log},
      {"pre", kPluginPrefix | kPluginTriple, echo, &log},
      {"fail", 0, fail, nullptr},
      {nullptr, 0, nullptr, nullptr}};
  // A copy again, so that installing plugins does not change the shared XML format.
  MarkupFormat format = MarkupXmlFormat;
  format.plugins = plugins;
  // Output of a plugin without kPluginReparse is taken as finished text: the stars stay. The same
  // data through "wiki" turns into bold.
  EXPECT_EQ(Convert("a <<raw **x**>> b", &format).text, "<p>a[s]**x**[s]b</p>\n");
  EXPECT_EQ(Convert("a <<wiki **x**>> b", &format).text, "<p>a[s]<b>x</b>[s]b</p>\n");
  EXPECT_EQ(Convert("<<<prefixed data>>>", &format).text, "<p>data</p>\n");
  // A block plugin ends the open list and its output stands outside any paragraph. The text after
  // it opens a new one.
  EXPECT_EQ(Convert("* i\n<<blk\nline1\nline2\n>>\nafter", &format).text,
            "<ul l=\"1\">\n <uli l=\"1\" i=\"0\">i</uli l=\"1\" i=\"0\">\n</ul l=\"1\">\nline1\nline2<p>after</p>\n");
  // The line break after the name and the one before the closing brackets belong to the syntax and
  // are not part of the data.
  EXPECT_EQ(log.calls.back(), "blk:line1\nline2");
  // Without a terminator the last byte is text again.
  EXPECT_EQ(Convert("<<raw unterminated", &format).text, "<p>unterminated</p>\n");
  // The callback's own code comes back to the caller unchanged, so it can be told apart from the
  // engine's codes.
  EXPECT_EQ(Convert("x <<fail y>>", &format).rc, 77);
  EXPECT_EQ(Convert("<<none data>>", &format).text, "");
  // With plugins turned off the brackets are ordinary characters and are escaped like any others.
  EXPECT_EQ(Convert("a <<raw b>>", &format, kMarkupFragment | kMarkupNoPlugins).text, "<p>a[s]&lt;&lt;raw[s]b&gt;&gt;</p>\n");
  // A plugin whose output is itself again ends instead of running forever.
  const auto again = [](const char*, int32_t, const char*, int32_t, MarkupContext* ctx, void*) -> int {
    return AppendOutputText(ctx, "<<loop>>", -1);
  };
  // The plugin writes its own call, so each pass yields another one. Room in the buffer is what
  // ends it, which is why the result is kMarkupNoRoom.
  const PluginEntry loop[] = {{"loop", kPluginReparse, again, nullptr}, {nullptr, 0, nullptr, nullptr}};
  format.plugins = loop;
  EXPECT_EQ(Convert("<<loop>>", &format).rc, kMarkupNoRoom);
}

// The hooks walk the structure: sections, blocks and styles with their
// levels, indexes and positions in the caller's text, also behind text a
// plugin or an autoconversion wrote.
struct HookLog {
  std::vector<std::string> calls;
  std::vector<int32_t> positions;
};

// Turns one hook call into a line such as "+# 1 2 @16:3": begin, tag, level, index, byte position
// and line number. All three kinds of hook share it, so the log also holds the order between them.
int LogHook(int32_t level, int32_t index, int begin, const char* tag, int32_t position, int32_t line,
            MarkupContext*, void* data) {
  static_cast<HookLog*>(data)->calls.push_back(std::string(begin != 0 ? "+" : "-") + tag + " " +
                                               std::to_string(level) + " " + std::to_string(index) +
                                               " @" + std::to_string(position) + ":" + std::to_string(line));
  return 0;
}

TEST(MarkupHooks, SectionsBlocksStylesAndPositions) {
  HookLog log;
  // The null format writes nothing, which leaves the hook calls as the only result to compare.
  MarkupFormat format = MarkupNullFormat;
  format.section_hook = format.block_hook = format.style_hook = LogHook;
  format.hook_data = &log;
  EXPECT_EQ(Convert("= A =\n# x **y**\n# z\n\n|c|", &format, kMarkupNumberLevel1).text, "");
  // The first line has six bytes with its line feed, so the list begins at 6. The bold runs from
  // the stars at 10 to those at 13, and styles report level -1. The first item ends where the
  // second begins, at 16.
  const std::vector<std::string> expected = {
      "+= 1 0 @0:1",  "+= 1 1 @0:1", "-= 1 0 @3:1",  "+# 1 0 @6:2",  "+# 1 1 @6:2",
      "+** -1 0 @10:2", "-** -1 0 @13:2", "-# 1 1 @16:3", "+# 1 2 @16:3", "-# 1 2 @20:5",
      "-# 1 0 @20:5", "+| 0 0 @21:5", "+| 0 0 @21:5", "-| 0 0 @23:5",  "-| 0 0 @23:5"};
  EXPECT_EQ(log.calls, expected);
  // Positions behind a plugin's text that is parsed again, and behind an
  // autoconversion's, are those of the caller's text.
  const auto plugin = [](const char*, int32_t, const char* data, int32_t length, MarkupContext* ctx,
                         void*) -> int { return AppendOutputText(ctx, data, length); };
  const PluginEntry plugins[] = {{"p", kPluginReparse, plugin, nullptr}, {nullptr, 0, nullptr, nullptr}};
  // Returns 0 without moving the position when the text does not match, and 1 after it has written
  // a replacement. The length is tested before the comparison, so memcmp does not read past the
  // end. The stars it writes are parsed as markup.
  const auto smile = [](const char* s, int32_t n, int32_t* p, MarkupContext* ctx, void*) -> int {
    if (*p + 2 > n || std::memcmp(s + *p, ":)", 2) != 0) return 0;
    *p += 2;
    return AppendOutputText(ctx, "**:-)**", -1) == 0 ? 1 : 0;
  };
  const AutoConvertEntry converts[] = {{smile, nullptr}, {nullptr, nullptr}};
  MarkupFormat xml = MarkupXmlFormat;
  xml.plugins = plugins;
  xml.auto_converts = converts;
  xml.position_hook = [](int32_t position, MarkupContext*, void* data) {
    static_cast<HookLog*>(data)->positions.push_back(position);
    return 0;
  };
  HookLog positions;
  xml.position_hook_data = &positions;
  // In the caller's text "d" is byte 13 and "e" byte 18. The plugin and the replacement for ":)"
  // both write texts of another length, so counting in the expanded text would give different
  // numbers.
  EXPECT_EQ(Convert("a<<p **bc**>>d :) e", &xml).text,
            "<p>a<b>bc</b>d[s]<b>:-)</b>[s]e</p>\n");
  ASSERT_FALSE(positions.positions.empty());
  EXPECT_EQ(positions.positions.front(), 0);  // "a"
  EXPECT_EQ(positions.positions.back(), 18);  // "e"
  EXPECT_NE(std::find(positions.positions.begin(), positions.positions.end(), 13),
            positions.positions.end());  // "d"
  // The flag that turns plugins off also turns off the automatic conversions.
  EXPECT_EQ(Convert("a :) b", &xml, kMarkupFragment | kMarkupNoPlugins).text, "<p>a[s]:)[s]b</p>\n");
}

TEST(MarkupHostileInput, BoundedAndTerminating) {
  std::vector<std::string> inputs = {
      "[[", "[[a", "{{", "{{a|", "{{{", "{{{\n", "<<", "<<<", "<<x", "**", "//", "|", "|=", "~",
      "= ", ";", ":", "; a :", "#", "* a\n**", "{{{a", "}}}", "]]", "}}", "\\\\", "----", "|a|\n",
      "[[a|{{b|**c", std::string("\0\0", 2), "\xFF\xFE\xC3", "\r\r\n\r", "= a ==\n=",
  };
  std::string nested;
  // The depth runs from 1 to 12 and starts over, so the list repeatedly grows past the limit of
  // eight levels and falls back to one.
  for (int k = 0; k < 100000; ++k) nested += std::string(static_cast<size_t>(k % 12 + 1), '*') + " x\n";
  inputs.push_back(nested);
  inputs.push_back(std::string(100000, '*'));
  inputs.push_back(std::string(100000, ':') + " a");
  // One megabyte without a blank gives the wrapping no place to break.
  inputs.push_back(std::string(1 << 20, 'x'));
  std::string markers;
  // None of these links and styles is ever closed, so they pile up over the whole text.
  for (int k = 0; k < 50000; ++k) markers += "[[a|**b //c ";
  inputs.push_back(markers);
  const MarkupFormat* formats[] = {&MarkupTextFormat, &MarkupCompactTextFormat, &MarkupXmlFormat,
                                   &MarkupNullFormat, &MarkupSourceFormat,      &MarkupHtmlFormat,
                                   &MarkupRtfFormat,  &MarkupLatexFormat,       &MarkupManFormat};
  for (const std::string& input : inputs) {
    for (const MarkupFormat* format : formats) {
      // The size is passed explicitly because some inputs contain NUL bytes.
      MarkupConverter converter(input.data(), static_cast<int32_t>(input.size()));
      converter.SetFormat(*format);
      const char* out = nullptr;
      int32_t length = 0;
      const int rc = converter.ConvertWithRuns(&out, &length);
      // Collecting style runs can fail in a way of its own, so one more code is accepted here than
      // in the random rounds below, which use MarkupProcess alone.
      EXPECT_TRUE(rc == 0 || rc == kMarkupNoRoom || rc == kMarkupRunsFull)
          << rc << " " << input.substr(0, 20);
      EXPECT_LE(length, converter.SizeLimit());
      if (input.size() > 1000) break;  // the long inputs once, in the text format
    }
  }
  // Random texts of markup characters, through every format with plugins
  // and hooks installed: each ends with success or no room, and the output
  // keeps below its half of the buffer.
  const auto plugin = [](const char*, int32_t, const char* data, int32_t length, MarkupContext* ctx,
                         void*) -> int { return AppendOutputText(ctx, data, length) == 0 ? 0 : 1; };
  // The three entries cover the different bracket forms, all parsed again. The callback reports
  // any failure to append as 1, the code for no room, so the check on the result holds for plugins
  // too.
  const PluginEntry plugins[] = {{"p", kPluginReparse | kPluginPrefix, plugin, nullptr},
                                 {"b", kPluginBlock | kPluginReparse, plugin, nullptr},
                                 {"t", kPluginTriple | kPluginReparse, plugin, nullptr},
                                 {nullptr, 0, nullptr, nullptr}};
  const auto hook = [](int32_t, int32_t, int, const char*, int32_t, int32_t, MarkupContext*, void*) { return 0; };
  // The letters include the plugin names, so that random texts contain real calls now and then.
  const char alphabet[] = "*#;:=|-{}[]<>~/\\_^, \n\r\tabpt";
  uint32_t seed = 12345;
  // A fixed seed gives the same texts in every run, so a failure can be repeated. The upper half
  // of the state is used because the low bits of such a generator repeat after short periods. The
  // multiplication wraps, which is defined for unsigned numbers.
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text(next() % 120, ' ');
    // The -1 leaves out the literal's terminating NUL.
    for (char& c : text) c = alphabet[next() % (sizeof alphabet - 1)];
    MarkupFormat format = *formats[round % 9];
    format.plugins = plugins;
    format.section_hook = format.block_hook = format.style_hook = hook;
    const uint32_t flags = (round & 1) != 0 ? next() & 0x3FFFFF : 0;
    // The small buffer makes most rounds run out of room at arbitrary points; the large one lets
    // the text run to its end.
    for (size_t size : {size_t{64}, 4 * text.size() + 4096}) {
      const Result r = Convert(text, &format, flags, 0, "\r\n", size);
      EXPECT_TRUE(r.rc == 0 || r.rc == kMarkupNoRoom) << r.rc << " [" << text << "]";
      EXPECT_LT(r.text.size(), size / 2);
    }
  }
  // A list deeper than eight levels stays at eight.
  const Result deep = Convert("* a\n" + std::string(20, '*') + " b", &MarkupXmlFormat);
  EXPECT_NE(deep.text.find("<ul l=\"8\">"), std::string::npos);
  EXPECT_EQ(deep.text.find("<ul l=\"9\">"), std::string::npos);
}

// Plugins whose text is parsed again, nested in each other's text or many
// in a row: the bytes handed to the plugins, and so the text parsed again,
// stay within a multiple of the text's size, where nested ones once parsed
// the whole rest once per plugin (seconds for 150 kB). The converter's
// retries with larger buffers count as well; a few plugins still expand.
TEST(MarkupPlugins, ReparsedTextIsBoundedByTheBuffer) {
  // Counts what the plugins are handed. This measures the work without a clock, so the test does
  // not depend on the speed of the machine.
  struct Work {
    int64_t bytes = 0;
    int64_t calls = 0;
  };
  const auto echo = [](const char*, int32_t, const char* data, int32_t length, MarkupContext* ctx,
                       void* user) -> int {
    auto* w = static_cast<Work*>(user);
    w->bytes += length;
    ++w->calls;
    return AppendOutputText(ctx, data, length) == 0 ? 0 : 1;
  };
  Work work;
  const PluginEntry plugins[] = {{"p", kPluginReparse | kPluginPrefix, echo, &work},
                                 {"t", kPluginTriple | kPluginReparse, echo, &work},
                                 {nullptr, 0, nullptr, nullptr}};
  MarkupFormat format = MarkupHtmlFormat;
  format.plugins = plugins;
  auto repeat = [](const std::string& piece, int n) {
    std::string text;
    for (int k = 0; k < n; ++k) text += piece;
    return text;
  };
  // The first text nests 12000 calls and closes them all, the second leaves its calls open, and
  // the third puts 20000 side by side.
  const std::string texts[] = {
      repeat("<<p <<p <<p x", 4000) + repeat(">>", 12000),
      repeat("<<<t <<<t x", 4000),
      repeat("<<p x>> ", 20000),
  };
  for (const std::string& text : texts) {
    // Assigned in place, since the plugin table holds the address of this object.
    work = Work{};
    MarkupConverter converter(text.data(), static_cast<int32_t>(text.size()));
    converter.SetFormat(format);
    const char* out = nullptr;
    int32_t length = 0;
    const int rc = converter.Convert(&out, &length);
    EXPECT_TRUE(rc == 0 || rc == kMarkupNoRoom) << rc;
    // The first text has 76000 bytes, so the limit is about 4.9 million. If each of the 12000
    // nested calls were handed its full contents, 38000 bytes on average, the sum would be some
    // 456 million.
    EXPECT_LT(work.bytes, 64 * static_cast<int64_t>(text.size())) << text.substr(0, 16);
  }
  // Many plugins that each expand to a little text are all parsed again.
  work = Work{};
  // This goes through Convert and its single large buffer and not through MarkupConverter, whose
  // retries would call the plugins again and spoil the exact count.
  const Result r = Convert(repeat("<<p **x**>> ", 2000), &format);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(work.calls, 2000);
  EXPECT_NE(r.text.find("<b>x</b>"), std::string::npos);
}

TEST(MarkupConverterTest, StyleRunsAndGrowth) {
  // The runs are returned by value, because the converter that holds them is gone when the lambda
  // returns.
  const auto runs_of = [](const char* text, const MarkupFormat& format, std::string* out) {
    MarkupConverter c(text, -1);
    c.SetFormat(format);
    c.SetCountChars(true);
    const char* o = nullptr;
    int32_t n = 0;
    EXPECT_EQ(c.ConvertWithRuns(&o, &n), 0);
    *out = std::string(o, static_cast<size_t>(n));
    return c.GetStyleRuns()->runs;
  };
  std::string out;
  auto runs = runs_of("**b** //i//", MarkupRichViewFormat, &out);
  EXPECT_EQ(out, "b i\n");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].code, kRunParagraph);
  EXPECT_EQ(runs[1].code, kRunBold);
  // A run covers start up to but not including end. Positions are in characters, and cutting by
  // them works here only because this output is plain ASCII.
  EXPECT_EQ(out.substr(runs[1].start, runs[1].end - runs[1].start), "b");
  EXPECT_EQ(runs[2].code, kRunItalic);
  EXPECT_EQ(out.substr(runs[2].start, runs[2].end - runs[2].start), "i");
  runs = runs_of("; t\n: d", MarkupRichViewFormat, &out);
  EXPECT_EQ(out, "t d\n");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].code, kRunTerm);
  EXPECT_EQ(runs[1].code, kRunTermBold);
  // The term's run includes the blank that separates it from the description.
  EXPECT_EQ(out.substr(runs[1].start, runs[1].end - runs[1].start), "t ");
  EXPECT_EQ(runs[2].code, kRunDescription);
  runs = runs_of("= Title =\n\xC3\xA9 **x**", MarkupRichViewFormat, &out);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].code, kRunHeading);
  EXPECT_EQ(runs[0].level, 1);
  // The accented letter has two bytes, so a position counted in bytes would be 9.
  EXPECT_EQ(runs[2].start, 8);  // in characters: "Title\n" and "é "
  // The output buffer grows from its first size; runs of a failed attempt
  // are not kept.
  std::string many;
  // Each row has 19 bytes, 5700 in all. The tags around its two cells make the output much longer
  // than the text, beyond the 12424 bytes checked below.
  for (int k = 0; k < 300; ++k) many += "|= **a** | //b// |\n";
  runs = runs_of(many.c_str(), MarkupHtmlFormat, &out);
  EXPECT_GT(out.size(), 2 * many.size() + 1024);
  int32_t cells = 0;
  for (const StyleRun& r : runs) cells += r.code == kRunCell;
  // Two cells in each of 300 rows. Runs left over from an attempt with too small a buffer would
  // raise the count.
  EXPECT_EQ(cells, 600);
  // An output beyond ten times the text plus 64 KiB is refused.
  MarkupFormat huge = MarkupTextFormat;
  // One hundred times 40 characters put 4000 bytes before every paragraph. The 100 paragraphs need
  // over 400000, while their 300 bytes of text allow only 10 * 300 + 65536 = 68536.
  huge.para_begin = "%%{100}0123456789012345678901234567890123456789%%";
  std::string paragraphs;
  for (int k = 0; k < 100; ++k) paragraphs += "x\n\n";
  MarkupConverter big(paragraphs.c_str(), -1);
  big.SetFormat(huge);
  const char* o = nullptr;
  int32_t n = 0;
  EXPECT_EQ(big.Convert(&o, &n), kMarkupNoRoom);
  EXPECT_EQ(big.GetStyleRuns(), nullptr);
}

}  // namespace
}  // namespace kvx
